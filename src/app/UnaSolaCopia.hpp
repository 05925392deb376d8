#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

class WorkQueue;

// One copy of the application per user session. The copy that holds the
// lock file of the session's private runtime folder runs; it listens on a
// local socket beside the lock, where a later copy asks it to come forward
// and hands it its links before exiting. A lock, unlike a list of running
// processes, cannot be lost by two copies started at the same moment.
class UnaSolaCopia {
public:
    // What a later copy hands over: its "orvanto:" links, in order, and the
    // launcher's startup token (empty when there was none).
    struct Consegna {
        std::vector<std::string> indirizzi;
        std::string tokenAvvio;

        bool operator==(const Consegna&) const = default;
    };

    struct Attese {
        std::chrono::milliseconds normale{2000};
        std::chrono::milliseconds dopoCambioLingua{20000};
        std::chrono::milliseconds intervallo{100};
        // For reaching the running copy and seeing it take the request.
        std::chrono::milliseconds consegna{3000};
    };

    struct Impostazioni {
        std::filesystem::path cartella;
        // The command line without the program's name.
        std::vector<std::string> argomenti;
        std::string tokenAvvio;
        Attese attese;
    };

    // The session's private runtime folder ("$XDG_RUNTIME_DIR/orvanto", or
    // "orvanto/run" of the user's cache folder without a runtime folder).
    static std::filesystem::path cartellaDiSessione();
    // DESKTOP_STARTUP_ID, else XDG_ACTIVATION_TOKEN, else empty.
    static std::string tokenDalLanciatore();
    // The arguments that are "orvanto:" links (the scheme in any case).
    static std::vector<std::string> indirizziTra(const std::vector<std::string>& argomenti);

    // Waits while another copy holds the lock (longer after a language
    // change), polling. Answers the lock holder when this copy may launch,
    // or none once the running copy has been asked to come forward: the
    // caller then exits with status 0. A folder that cannot be made private
    // skips the rule (logged) rather than keep the application from starting.
    static std::optional<UnaSolaCopia> verifica(const Impostazioni& impostazioni);

    UnaSolaCopia(UnaSolaCopia&&) noexcept;
    UnaSolaCopia& operator=(UnaSolaCopia&&) noexcept;
    // Stops listening, removes the socket, then lets the lock go.
    ~UnaSolaCopia();

    // Starts reading the requests of later copies, off the main queue;
    // each one arrives on `coda`. Requests made before this wait in the
    // socket's backlog.
    void accogli(WorkQueue& coda, std::function<void(Consegna)> richiesta);

private:
    struct Impl;
    explicit UnaSolaCopia(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace orvanto
