#pragma once

#include "connector/Anonimato.hpp"
#include "connector/Comandi.hpp"
#include "connector/mcp/Attrezzi.hpp"
#include "foundation/AppRole.hpp"
#include "foundation/network/InterfacciaCavo.hpp"
#include "foundation/network/NetworkPreferences.hpp"
#include "mirror/MotoreSpecchio.hpp"
#include "transfer/SchermoTrasferimento.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanto {

class Displays;
class EsecutoreAzioni;
struct DispositivoSchermo;
class MotoreControllo;
class MotoreSchermo;
class MotoreTrasferimento;

// The application's tool provider: answers the read tools at once from the
// live engines and hands the action tools on. Names of computers and devices
// go through `anonimato` while the user asks for anonymous names. Main
// thread only; the engines are read without locks.
class AttrezziOrvanto : public Attrezzi {
public:
    // The virtual display's screen name when the sender gives it no other.
    static constexpr std::string_view nomeSchermoVirtuale = "Orvanto Virtual";

    // What the provider reads; the shared one reads the application's own.
    struct Ambiente {
        std::function<MotoreControllo&()> controllo;
        std::function<MotoreSchermo&()> schermo;
        std::function<MotoreTrasferimento&()> trasferimento;
        std::function<MotoreSpecchio::PermessoMancante()> permessoMancante;
        // The names this application gave the current screens, in the
        // server's order; empty for the screens it did not make.
        std::function<std::vector<std::string>()> schermi;
        std::function<std::vector<InterfacciaCavo>()> cablate;
        std::function<bool()> lockdown;
        // Whether input can be performed here, and the screen recorded.
        std::function<bool()> accessibilita;
        std::function<bool()> registrazione;
        std::function<NetworkPreferences()> reti;
        std::function<std::vector<std::string>()> registroSpecchio;
        std::function<std::vector<Comandi::Voce>()> registroComandi;
        // The date pattern of log lines (ICU's letters).
        std::function<std::string()> formatoData;
        // The build's number; empty when none.
        std::function<std::string()> build;
        std::function<EsecutoreAzioni&()> esecutore;
        Anonimato::Ambiente anonimato;

        static Ambiente vero();
    };

    // A text and the same facts as data; a feature's report always sets "state".
    struct Rapporto {
        std::string testo;
        nlohmann::json dati;
    };

    // Never released: sessions hold it weakly.
    static std::shared_ptr<AttrezziOrvanto> condiviso();

    explicit AttrezziOrvanto(Ambiente ambiente);

    std::optional<RispostaAttrezzo> rispondi(const std::string& nome, const nlohmann::json& argomenti) override;
    // Only the catalogue's action tools reach the executor: any other name,
    // one that no tool lists included, is answered here or is unknown.
    void chiama(const std::string& nome, const nlohmann::json& argomenti, const std::string& cliente,
                Completamento completamento) override;

    // Replaced once at launch; absent while no role runs.
    std::function<std::optional<AppRole>()> ruolo = [] { return std::optional<AppRole>(); };
    // Kept for the life of the provider, so an alias stays the same across
    // calls and sessions.
    Anonimato anonimato;

    // Get_status's screen: the state value and its text key.
    struct StatoEChiave {
        std::string_view valore;
        std::string_view chiave;
    };
    static StatoEChiave statoSchermo(std::optional<AppRole> ruolo, bool schermoVirtuale);
    static bool eSchermoVirtuale(std::string_view nome);
    bool schermoVirtualePresente() const;
    // What `schermi` reads of an X server; none when it cannot be reached.
    static std::vector<std::string> nomiSchermi(Displays& displays);
    // The version and the build ("?" when none), in words.
    std::string chiE() const;
    static std::string_view indirizzoAssistenza();
    // Absolute, normalised, without a trailing "/", the home folder written "~".
    static std::string standardizzato(const std::filesystem::path& percorso);
    // The same with `casa` for the home folder; no "~" when it is empty.
    static std::string standardizzato(const std::filesystem::path& percorso, const std::filesystem::path& casa);

    Rapporto statoTrasferimento();
    Rapporto statoControllo();
    static std::string attesaControllo(std::size_t trovati, const std::string& strada);
    static std::string_view chiaveComanda(bool diLa);
    bool controlloInPausa() const;
    static bool trasferimentoInPausa(const MotoreTrasferimento& motore);

    // The mirrorable devices in one sentence, those mirrored now marked.
    std::string rigaSpecchio();
    // {"devices", "permissions"}.
    nlohmann::json datiSpecchio();
    // A feature's computers ({"name", "connection"} each) in one sentence,
    // or why there is none.
    static std::string elencoMac(const nlohmann::json& macs, bool acceso, bool senzaCavo);

    // One transfer of the log: its date, then what became of it.
    std::string rigaTrasferimento(const FTReceivedLogView::Entry& voce,
                                  std::chrono::system_clock::time_point quando);
    // The guide's note on Lockdown: a heading and what it does.
    static std::string notaLockdown();
    // The virtual-display settings that extending onto a found screen device
    // would use, for `nome` (already through anonymity).
    static Rapporto descriviSchermo(const DispositivoSchermo& dispositivo, const std::string& nome);
    // The interface density with the multiplication sign ("1.5×"), as the
    // current language or `lingua` (a BCP 47 tag) writes numbers.
    static std::string testoDensita(double densita);
    static std::string testoDensita(double densita, std::string_view lingua);
    // Whether a guide search asks who made the application.
    static bool chiedeDelProduttore(const std::string& ricerca);
    // Whether a guide search names Lockdown.
    static bool parlaDiLockdown(const std::string& ricerca);

private:
    RispostaAttrezzo stato(const nlohmann::json& argomenti);
    RispostaAttrezzo elencoDeiMac(const nlohmann::json& argomenti);
    RispostaAttrezzo elencoDelloSpecchio(const nlohmann::json& argomenti);
    RispostaAttrezzo leggiRegistro(const nlohmann::json& argomenti);
    RispostaAttrezzo diagnosi(const nlohmann::json& argomenti);
    RispostaAttrezzo impostazioni(const nlohmann::json& argomenti);
    RispostaAttrezzo guida(const nlohmann::json& argomenti);

    Ambiente a_;
};

} // namespace orvanto
