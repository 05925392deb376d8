#pragma once

#include "connector-tool/Assente.hpp"
#include "connector/mcp/SessioneMCP.hpp"
#include "platform/defaults/Defaults.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvanto {

// The relay between an MCP client on two descriptors and the application's
// socket: one thread, one poll loop; local answers while the application is
// absent, and its start for an action call.
class Relay {
public:
    using Orologio = std::chrono::steady_clock;

    struct Tempi {
        std::chrono::milliseconds grazia{5000};
        std::chrono::milliseconds graziaAzione{50000};
        std::chrono::milliseconds pollDopoFine{200};
        std::chrono::milliseconds attesaAvvio{20000};
        std::chrono::milliseconds passoAvvio{250};
        std::chrono::milliseconds intervalloAvvii{30000};

        // Every duration times `fattore`.
        Tempi scalati(double fattore) const;
    };

    // What the relay reaches outside itself; tests put their own.
    struct Ambiente {
        int ingresso = 0;
        int uscita = 1;
        std::string percorsoSocket;
        bool italiano = false;
        std::map<std::string, std::string> testi;
        std::string versioneApp = "connector";
        // The application's settings as they stand now.
        std::function<DefaultsDictionary()> impostazioni = [] { return DefaultsDictionary{}; };
        // Starts the program of argv[0]; false when it could not.
        std::function<bool(const std::vector<std::string>& argv)> avvia;
        // `orvanto` beside an installed helper, when there is one.
        std::optional<std::filesystem::path> ripiego;
        // Whether a display is there for the application to start on.
        bool schermo = true;
        std::function<Orologio::time_point()> adesso = [] { return Orologio::now(); };
        std::function<void(Orologio::duration)> dormi;
        Tempi tempi;
    };

    static constexpr std::size_t limiteRiga = 1048576;

    explicit Relay(Ambiente ambiente);
    ~Relay();

    // Runs until the end of input: the process's exit status.
    int esegui();

private:
    struct RichiestaInAttesa {
        std::string chiave;
        std::string riga;
        nlohmann::json richiesta;
    };
    struct Uscita {};

    int collega() const;
    // A client line past the cap is dropped up to its line feed and gets
    // one error reply, so its tail never becomes a line of its own.
    void daCliente(std::string_view letti);
    void rigaDalCliente(const std::string& riga);
    void rigaDallApp(const std::string& riga);
    void rinnovaSessione();
    void connessionePersa();
    void avviaApp();
    void rispondiLocale(const std::string& riga);
    void scriviRiga(const std::string& riga);
    std::chrono::milliseconds grazia() const;
    std::string testo(std::string_view chiave, std::string_view it, std::string_view en) const;

    Ambiente ambiente_;
    std::shared_ptr<Assente> assente_;
    std::shared_ptr<SessioneMCP> sessione_;
    int fd_ = -1;
    std::optional<nlohmann::json> inizializzazione_;
    std::vector<RichiestaInAttesa> inAttesa_;
    std::set<std::string> rinnovi_;
    std::uint64_t contatoreRinnovi_ = 0;
    std::optional<Orologio::time_point> ultimoAvvio_;
    std::string bufferCliente_;
    std::string bufferApp_;
    bool scartaFinoACapo_ = false;
    std::vector<char> blocco_;
    std::optional<Orologio::time_point> fineInput_;
};

// The JSON-RPC id's key: "s:" and a text, "n:" and a number; none for any
// other kind.
std::optional<std::string> chiaveRichiesta(const nlohmann::json& id);

// Whether a request calls one of the action tools.
bool eAzioneUtente(const nlohmann::json& richiesta);

// The complete lines of `buffer`, taken out: UTF-8 repaired, trimmed, blank
// ones dropped.
std::vector<std::string> dividiRighe(std::string& buffer);

} // namespace orvanto
