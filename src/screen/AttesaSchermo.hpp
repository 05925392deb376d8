#pragma once

#include "screen/StatoAttesa.hpp"

#include "foundation/network/TipoCollegamento.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "screen/DecisioneSchermo.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {

class AlimentazioneAttesa;
class WorkQueue;

// The screen machine's half of waiting for a sleeping main machine: tells
// the main machine whether it would wait, takes its "going to sleep" as a
// promise, and when the session then closes in time stays awake, busy for
// everybody else, behind the waiting window, until that machine is back or
// the wait ends. Used on the main queue only.
class AttesaSchermo {
public:
    // The main machine of a session.
    struct Chi {
        std::string id;
        // The identity key proven in this session's handshake; "full" is 32 bytes.
        std::optional<std::vector<std::uint8_t>> chiave;
        std::string nome;
        std::optional<TipoCollegamento> strada;
        friend bool operator==(const Chi&, const Chi&) = default;
    };
    // Sends "tiAspetto" with a number of hours on the session's channel.
    using Dici = std::function<void(std::uint32_t ore)>;

    static constexpr double etaMassimaPromessa = 30;
    static constexpr double gestoRecente = 3;
    static constexpr std::uint32_t senzaLimite = 0xFFFFFFFF;
    // Shown by the desktop beside the hold: words for the user.
    static constexpr const char* motivoBlocco = "Orvanto: in attesa del computer principale";

    // The application's instance: providers read the stored settings; the
    // application fills those of the windows, the stay-awake switch and presence.
    static AttesaSchermo& condiviso();
    // Ages and deadlines: a clock that keeps counting while the machine sleeps.
    static std::function<double()> orologio;

    AttesaSchermo(AlimentazioneAttesa& alimentazione, WorkQueue& principale, Defaults& preferenze);
    ~AttesaSchermo();
    AttesaSchermo(const AttesaSchermo&) = delete;
    AttesaSchermo& operator=(const AttesaSchermo&) = delete;

    std::function<bool()> restaSveglio = [] { return false; };
    std::function<DurataAttesa()> durata = &DurataAttesa::salvata;
    std::function<ModoAttesa()> modo = &ModoAttesa::salvato;
    std::function<bool()> tindro = [] { return false; };
    // Shows the waiting window for a name; the callback runs when the user leaves it.
    std::function<void(const std::string& nome, std::function<void()> suUscita)> mostraFinestra = [](auto&&, auto&&) {};
    std::function<void()> chiudiFinestra = [] {};
    // Runs the callback once no received screen is still leaving full screen.
    std::function<void(std::function<void()>)> dopoIlTuttoSchermo = [](std::function<void()> poi) { poi(); };
    std::function<void()> riprendiFunzioni = [] {};
    // Told of every change of the standby in progress (its machine, or none).
    std::function<void(const std::optional<Chi>&)> cambioAttesa = [](const std::optional<Chi>&) {};
    std::function<bool()> schermoBloccato = [] { return false; };
    std::function<bool()> schermiSvegli = [] { return true; };
    std::function<double()> secondiDallUltimoGesto = [] { return std::numeric_limits<double>::infinity(); };
    // The process and window class in front.
    std::function<std::pair<std::optional<int>, std::optional<std::string>>()> appDavantiAdesso = [] {
        return std::pair<std::optional<int>, std::optional<std::string>>{};
    };
    // Watches activations while the window is up: each one's process and
    // class, on the main queue; the watch lasts while the answer is held.
    using SuApp = std::function<void(std::optional<int> pid, std::optional<std::string> classe)>;
    std::function<std::shared_ptr<void>(SuApp)> osservaApp = [](SuApp) { return std::shared_ptr<void>(); };

    void sessioneAperta(Chi chi, Dici dici);
    void sessioneFinita();
    void vadoInStop();
    void lasciaPromessa(const std::string& motivo);
    // The session of the receiving role ended; `poi` ends the role.
    void sessioneChiusa(const std::function<void()>& poi);
    void altroRuolo(bool ricevo, const std::optional<Chi>& chi);
    void ruoloFermato();
    void finisci(const std::string& motivo, bool riprendi = true);
    void chiusura();
    bool puoEntrare(const std::optional<std::vector<std::uint8_t>>& chiave) const;
    bool staAspettando() const { return inAttesa_.has_value(); }
    std::optional<std::string> nomeAtteso() const;
    bool occupato() const { return decisa_.has_value() || inAttesa_.has_value(); }
    // Wraps the user's answer to a request from `nome`: while this machine
    // waits, a no (cancelled here, refused, blocked) ends the wait first;
    // the answer then goes on in every case. Usable after this object is gone.
    std::function<void(DecisioneSchermo)> conDecisione(std::string nome,
                                                       std::function<void(DecisioneSchermo)> decisione);
    // Would this machine wait now, and why.
    std::pair<bool, std::string> decisione() const;
    void appPassataDavanti(std::optional<int> pid, const std::optional<std::string>& classe);

private:
    struct Sessione {
        Chi chi;
        Dici dici;
        std::optional<std::uint32_t> detto;
    };
    struct Promessa {
        Chi chi;
        double quando;
    };
    struct InAttesa {
        Chi chi;
        ModoAttesa modo;
        std::optional<double> scadenza;
    };

    void annuncia();
    void ripetiAnnuncio(int numero);
    void prendiBlocchi(ModoAttesa modo);
    void bloccoRisposto(bool schermo, std::uint32_t id, bool preso);
    // Drops the holds asked and not answered yet.
    void lasciaInArrivo();
    void lasciaBlocchiDiPassaggio();
    void lascia(std::vector<std::uint32_t>& blocchi);
    void mostra(int numero, const Chi& chi);
    void impostaAttesa(std::optional<InAttesa> valore);
    void aggiornaOrologio();
    void controlla();
    bool davantiUnBlocco(const std::optional<std::string>& classe) const;

    AlimentazioneAttesa& alimentazione_;
    WorkQueue& principale_;
    Defaults& preferenze_;
    // Delayed and observed work holds this weakly: gone, it does nothing.
    std::shared_ptr<AttesaSchermo*> vivo_ = std::make_shared<AttesaSchermo*>(this);

    std::optional<Sessione> sessione_;
    int numeroSessione_ = 0;
    std::optional<Promessa> promessa_;
    std::optional<InAttesa> inAttesa_;
    int numeroStandby_ = 0;
    std::optional<Chi> decisa_;
    std::vector<std::uint32_t> blocchi_;
    std::vector<std::uint32_t> blocchiDiPassaggio_;
    // Holds of this standby asked and not answered yet: those kept in passing
    // are let go once none is left, or when the standby ends.
    std::vector<std::uint32_t> inArrivo_;
    std::optional<DispatchTimer> orologioControlli_;
    std::optional<Defaults::Observation> osservatorePreferenze_;
    std::shared_ptr<void> osservatoreApp_;
};

} // namespace orvanto
