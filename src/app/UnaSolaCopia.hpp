#pragma once

#include "foundation/AppRole.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvanto {

class WorkQueue;

// One copy of the application per user session. The copy that holds the
// lock file of the session's private runtime folder runs; it listens on a
// local socket beside the lock, where a later copy asks it to come forward
// and hands it its links before exiting; the running copy answers with the
// role it runs. A lock, unlike a list of running processes, cannot be lost
// by two copies started at the same moment.
class UnaSolaCopia {
public:
    // What a later copy hands over: its "orvanto:" links, in order, and the
    // launcher's startup token (empty when there was none).
    struct Consegna {
        std::vector<std::string> indirizzi;
        std::string tokenAvvio;

        bool operator==(const Consegna&) const = default;
    };

    // What a copy that gave way learnt from the running one.
    struct Ceduta {
        // Whether the running copy took the request.
        bool accolta = false;
        // The role the running copy runs, when it took the request.
        std::optional<AppRole> ruoloInCorso;
    };

    struct Attese {
        // How long a copy that does not take the request may take to quit.
        std::chrono::milliseconds normale{2000};
        std::chrono::milliseconds dopoCambioLingua{20000};
        std::chrono::milliseconds intervallo{100};
        // For one request to be taken, once the running copy is reached.
        std::chrono::milliseconds consegna{3000};
    };

    struct Impostazioni {
        std::filesystem::path cartella;
        // The command line without the program's name.
        std::vector<std::string> argomenti;
        std::string tokenAvvio;
        Attese attese;
    };

    // The session's private runtime folder (orvanto::cartellaDiSessione()).
    static std::filesystem::path cartellaDiSessione();
    // DESKTOP_STARTUP_ID, else XDG_ACTIVATION_TOKEN, else empty.
    static std::string tokenDalLanciatore();
    // The arguments that are "orvanto:" links (the scheme in any case).
    static std::vector<std::string> indirizziTra(const std::vector<std::string>& argomenti);

    // Answers the lock holder when this copy may launch, or what it learnt
    // once it gave way: the caller then exits. While another copy holds the
    // lock, this one asks it to come forward at once and gives way as soon
    // as it takes the request; a copy that does not take it (it is quitting,
    // or hangs) is given the usual wait to let go of the lock. After a
    // language change the old copy is quitting: it is only waited for, and
    // asked at the end of the long wait. A folder that cannot be made
    // private skips the rule (logged) rather than keep the application from
    // starting.
    static std::variant<UnaSolaCopia, Ceduta> verifica(const Impostazioni& impostazioni);

    UnaSolaCopia(UnaSolaCopia&&) noexcept;
    UnaSolaCopia& operator=(UnaSolaCopia&&) noexcept;
    // Stops listening, removes the socket, then lets the lock go.
    ~UnaSolaCopia();

    // Starts reading the requests of later copies, off the main queue;
    // each one arrives on `coda`, and what `richiesta` answers there (the
    // role this copy runs) goes back to the later copy. Requests made before
    // this wait in the socket's backlog.
    void accogli(WorkQueue& coda, std::function<std::optional<AppRole>(Consegna)> richiesta);

private:
    struct Impl;
    explicit UnaSolaCopia(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace orvanto
