#pragma once

#include "platform/dispatch/Clock.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace orvanto {

class SessioneMCP;
class WorkQueue;

// A channel's limits, and the one system call a test makes fail.
struct RegoleCanale {
    // From a connection's first unwritten byte to its closing.
    std::chrono::nanoseconds scrittura = std::chrono::seconds(5);
    // What `ferma` gives each connection to take its last replies.
    std::chrono::milliseconds svuotamento{100};
    std::size_t bufferScrittura = 4 * 1024 * 1024;
    std::function<int(int fd, int backlog)> ascolta;
};


// The application's end of the assistants' road: a Unix stream socket in the
// session's private folder, one MCP session per connection. Bytes are read,
// cut into lines and written on the channel's own queue; the sessions run on
// the main queue. Only this user's processes connect; with `verificaFirma`,
// where the kernel reports the peer's process, only a byte-identical copy of
// this install's `orvanto-mcp`.
class CanaleLocale {
public:
    // Why a start failed.
    struct Occupato {
        std::string percorso;
        bool operator==(const Occupato&) const = default;
    };
    struct Cartella {
        std::string cartella;
        bool operator==(const Cartella&) const = default;
    };
    struct Socket {
        std::string chiamata;
        int errore = 0;
        bool operator==(const Socket&) const = default;
    };
    struct AltraCopia {
        bool operator==(const AltraCopia&) const = default;
    };
    struct Guasto {
        std::variant<Occupato, Cartella, Socket, AltraCopia> caso;
        bool operator==(const Guasto&) const = default;
    };

    using NuovaSessione = std::function<std::shared_ptr<SessioneMCP>()>;

    using Regole = RegoleCanale;

    // `nuovaSessione` runs on `principale`, once per accepted connection.
    CanaleLocale(std::filesystem::path percorsoSocket, bool verificaFirma, NuovaSessione nuovaSessione,
                 WorkQueue& principale, Regole regole = {});
    // Stops first.
    ~CanaleLocale();
    CanaleLocale(const CanaleLocale&) = delete;
    CanaleLocale& operator=(const CanaleLocale&) = delete;

    static std::filesystem::path percorsoPredefinito();

    // Throws Guasto and stays stopped; started already, does nothing.
    void avvia();
    // Gives each connection a moment to take what was written to it, closes
    // them, and removes the socket file if it is still the one made here.
    void ferma();
    bool attivo();

    // Whether another process serves `percorso`.
    static bool qualcunoAscolta(const std::filesystem::path& percorso);
    // This user's process, and where the kernel tells, this install's helper.
    static bool verificaPeer(int fd);
    // The helper's program that peers must be a copy of.
    static std::filesystem::path programmaAtteso();

    static constexpr std::size_t massimoConnessioni = 8;
    static constexpr std::size_t massimoNonDiviso = 1024 * 1024;
    // Lines of one connection waiting for the main queue before it is no longer read.
    static constexpr int massimoRigheInAttesa = 32;

    struct Stato;

private:
    std::shared_ptr<Stato> stato_;
};

} // namespace orvanto
