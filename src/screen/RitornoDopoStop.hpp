#pragma once

#include "screen/DispositivoSchermo.hpp"
#include "screen/StatoAttesa.hpp"

#include "foundation/network/TipoCollegamento.hpp"
#include "platform/dispatch/DispatchTimer.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

class LoginSession;
class SleepDelay;
class WorkQueue;

// The extending machine's half of the standby agreement: while it extends
// onto another machine it keeps what that machine promised ("tiAspetto");
// about to sleep, it tells it ("vadoInStop") and remembers it; after a real
// wake it finds it again on the same line class and dials it once as a
// return, within 3 minutes. One attempt per sleep. Used on the main queue.
class RitornoDopoStop {
public:
    // The screen to come back to after sleep.
    struct Ricordo {
        DispositivoSchermo dispositivo;
        std::string codice;
        // Exactly 32 bytes.
        std::vector<std::uint8_t> chiave;
        // Clock time when its promised wait ends; none for no limit.
        std::optional<double> scadenza;
    };
    using SuVerifica = std::function<void(std::optional<DispositivoSchermo>)>;

    static constexpr double finestraRitorno = 180;
    static constexpr double attesaInvio = 0.3;
    static constexpr double pausaTraProve = 5;
    static constexpr double limiteVerifica = 15;
    static constexpr const char* motivoRitardo = "Orvanto: avvisa lo schermo prima dello stop";

    // The application's instance, on the main queue; the engine wires its providers.
    static RitornoDopoStop& condiviso();

    explicit RitornoDopoStop(WorkQueue& principale);
    ~RitornoDopoStop();
    RitornoDopoStop(const RitornoDopoStop&) = delete;
    RitornoDopoStop& operator=(const RitornoDopoStop&) = delete;

    // A clock that keeps counting while the machine sleeps: the 3 minutes
    // and the promised duration both count time asleep.
    std::function<double()> orologio;
    // Would starting a session ask to confirm a Wi-Fi-only policy.
    std::function<bool()> avvisoSoloWiFi;
    std::function<void()> mandaNonAspettarmi = [] {};
    std::function<bool()> schermiSvegli = [] { return true; };
    // Sends "vadoInStop"; whether it was written within `attesaInvio`.
    std::function<bool()> mandaVadoInStop = [] { return false; };
    // A discovered machine screen by its screen code.
    std::function<std::optional<DispositivoSchermo>(const std::string& codice)> cerca = [](const std::string&) {
        return std::optional<DispositivoSchermo>();
    };
    // Resolves and checks the device's route, then calls back on the main queue.
    std::function<void(const DispositivoSchermo&, SuVerifica)> verifica = [](const DispositivoSchermo&,
                                                                             const SuVerifica& poi) { poi({}); };
    // Could a screen session start now.
    std::function<bool()> libero = [] { return false; };
    // Starts extending onto the device without the user; true when a dial is under way.
    std::function<bool(const DispositivoSchermo&)> estendi = [](const DispositivoSchermo&) { return false; };
    std::function<void()> annulla = [] {};
    std::function<void()> cambiato = [] {};
    // Where sleep and wake are told; read once, at the start.
    std::function<std::shared_ptr<LoginSession>()> centro;

    void avvia();
    void nuovaChiamata();
    bool faseChiamata(bool senzaDomanda);
    bool collegato(const DispositivoSchermo& dispositivo, const std::optional<std::vector<std::uint8_t>>& chiave);
    void tiAspetto(std::uint32_t valore);
    void sessioneFinita();
    void trovato(const DispositivoSchermo& dispositivo);
    void tentativoFallito(const std::string& motivo);
    void lascia(const std::string& motivo);
    void chiusura();
    std::optional<DispositivoSchermo> dispositivoInRitorno() const;
    // Whether a return dial is under way.
    bool tentativoInCorso() const { return tentativo_.has_value(); }
    // Whether the role start now is the return; clears that mark.
    bool prendiAvvioDelRitorno();

    // Thunderbolt 1, a wire 2, Wi-Fi 3; an unknown link has no class.
    static std::optional<int> linea(TipoCollegamento tipo);
    static bool stessaLinea(TipoCollegamento a, TipoCollegamento b);

private:
    struct Sessione {
        DispositivoSchermo dispositivo;
        std::optional<std::vector<std::uint8_t>> chiave;
        bool senzaDomanda = false;
        // What the screen announced; none: it will not wait.
        std::optional<DurataAttesa> attesa;
    };

    // The sleep and the wake as the login manager tells them; the screens'
    // own wake is seen by asking them.
    void vadoInStop();
    void risveglio();
    void schermiRisvegliati();
    // A plan kept through the sleep, waiting for a real wake.
    bool inAttesaDelRisveglio() const;
    void arma();
    void provaFra1s();
    void prova();
    void verificato(int numero, const std::string& codice, std::optional<DispositivoSchermo> trovato);
    void avviaRitorno(const DispositivoSchermo& verificato);
    bool scaduto(const Ricordo& ricordo) const;
    // Forgets the plan once the 3 minutes or the promised wait are over.
    bool dimenticatoAllaFine();
    void dimentica(const std::string& motivo);
    void aggiornaOrologio();
    void controlla();

    WorkQueue& principale_;
    std::shared_ptr<RitornoDopoStop*> vivo_ = std::make_shared<RitornoDopoStop*>(this);

    std::optional<Sessione> sessione_;
    bool chiamataSenzaDomanda_ = false;
    std::optional<Ricordo> ricordo_;
    std::optional<double> armatoDal_;
    std::optional<Ricordo> tentativo_;
    std::optional<double> verificaDal_;
    int verificaNumero_ = 0;
    double ultimaProva_ = 0;
    bool lineaDetta_ = false;
    bool avvioDelRitorno_ = false;
    // Counts arming and forgetting: a delayed search acts only for its own plan.
    int numeroPiano_ = 0;
    std::optional<DispatchTimer> orologioControlli_;
    // Polls the screens after a wake with them off, until they are on.
    std::optional<DispatchTimer> attesaSchermi_;
    std::shared_ptr<LoginSession> sessioneLogin_;
    std::unique_ptr<SleepDelay> osservatore_;
};

} // namespace orvanto
