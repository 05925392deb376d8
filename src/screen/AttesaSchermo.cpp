#include "screen/AttesaSchermo.hpp"

#include "screen/AlimentazioneAttesa.hpp"
#include "screen/AlimentazioneVera.hpp"
#include "screen/Debole.hpp"

#include "foundation/AppEdition.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"
#include "platform/presence/UserPresence.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string_view>

#include <strings.h>
#include <unistd.h>

namespace orvanto {
namespace {

void riga(const std::string& testo) {
    Log::line("Schermo", testo);
}

bool intera(const std::optional<std::vector<std::uint8_t>>& chiave) {
    return chiave && chiave->size() == 32;
}

// Lockers and screen savers in front do not mean somebody uses the machine.
constexpr std::array<std::string_view, 9> appDiBlocco = {
    "xscreensaver",     "xlock",           "i3lock",
    "xsecurelock",      "light-locker",    "gnome-screensaver",
    "mate-screensaver", "cinnamon-screensaver", "xfce4-screensaver"};

std::string nomeBlocco(bool schermo) {
    return schermo ? "schermo" : "Mac";
}

} // namespace

std::function<double()> AttesaSchermo::orologio = &AlimentazioneVera::orologio;

AttesaSchermo& AttesaSchermo::condiviso() {
    static const std::shared_ptr<AlimentazioneVera> alimentazione = AlimentazioneVera::sistema();
    static AttesaSchermo attesa(*alimentazione, MainQueue::shared(), Defaults::standard());
    static const bool impostata = [] {
        attesa.tindro = &AppEdition::isTindro;
        attesa.schermoBloccato = [] { return AlimentazioneVera::schermoBloccato(); };
        // Read only while a standby runs: the X connections open then.
        static const auto presenza = [] {
            static const std::shared_ptr<UserPresence> x11 = UserPresence::x11();
            return x11;
        };
        attesa.schermiSvegli = [] { return presenza()->schermiSvegli(); };
        attesa.secondiDallUltimoGesto = [] { return presenza()->secondiDallUltimoGesto(); };
        attesa.appDavantiAdesso = [] {
            const auto davanti = presenza()->appDavantiAdesso();
            return std::pair<std::optional<int>, std::optional<std::string>>{davanti.pid, davanti.classe};
        };
        attesa.osservaApp = [](SuApp su) -> std::shared_ptr<void> {
            return presenza()->osservaAttivazioni(MainQueue::shared(), [su = std::move(su)](
                                                                            const UserPresence::AppDavanti& app) {
                su(app.pid, app.classe);
            });
        };
        return true;
    }();
    (void)impostata;
    return attesa;
}

AttesaSchermo::AttesaSchermo(AlimentazioneAttesa& alimentazione, WorkQueue& principale, Defaults& preferenze)
    : alimentazione_(alimentazione), principale_(principale), preferenze_(preferenze) {}

AttesaSchermo::~AttesaSchermo() = default;

std::pair<bool, std::string> AttesaSchermo::decisione() const {
    if (tindro()) return {false, "Tindro"};
    if (!restaSveglio()) return {false, "«Resta sveglio» spento"};
    const DurataAttesa quanto = durata();
    return {quanto != DurataAttesa::mai, quanto.descrizione() + ", " + std::string(modo().descrizione())};
}

void AttesaSchermo::sessioneAperta(Chi chi, Dici dici) {
    sessione_ = Sessione{std::move(chi), std::move(dici), std::nullopt};
    ++numeroSessione_;
    if (!osservatorePreferenze_) {
        // Told on the writer's thread: holds the queue, which outlives this
        // object, and the object only weakly.
        auto annuncio = debole(vivo_, [](AttesaSchermo& attesa) { attesa.annuncia(); });
        osservatorePreferenze_ = preferenze_.observe([&coda = principale_, annuncio] {
            if (coda.isCurrent())
                annuncio();
            else
                coda.async(annuncio);
        });
    }
    annuncia();
    // The first may have arrived before the other side listened.
    for (const int secondi : {1, 5})
        principale_.asyncAfter(std::chrono::seconds(secondi),
                               debole(vivo_, [numero = numeroSessione_](AttesaSchermo& attesa) {
                                   attesa.ripetiAnnuncio(numero);
                               }));
}

void AttesaSchermo::ripetiAnnuncio(int numero) {
    if (numero != numeroSessione_ || !sessione_ || !sessione_->detto) return;
    sessione_->dici(*sessione_->detto);
    riga("Ripeto a " + sessione_->chi.nome + " il «ti aspetto» (" + std::to_string(*sessione_->detto) +
         "): il primo può essere arrivato prima che ascoltasse");
}

void AttesaSchermo::annuncia() {
    if (!sessione_) return;
    const auto [aspetto, perche] = decisione();
    const bool chiaveIntera = intera(sessione_->chi.chiave);
    std::uint32_t valore = 0;
    if (chiaveIntera && aspetto) {
        const DurataAttesa quanto = durata();
        valore = quanto == DurataAttesa::sempre ? senzaLimite : static_cast<std::uint32_t>(quanto.rawValue());
    }
    if (sessione_->detto == valore) return;
    sessione_->detto = valore;
    sessione_->dici(valore);
    std::string come;
    if (valore != 0)
        come = "se va in stop lo aspetto (" + perche + ")";
    else if (chiaveIntera)
        come = "se va in stop non lo aspetto (" + perche + ")";
    else
        come = "se va in stop non lo aspetto (non ho la sua chiave intera)";
    riga("Dico a " + sessione_->chi.nome + ": " + come);
}

void AttesaSchermo::sessioneFinita() {
    sessione_.reset();
    osservatorePreferenze_.reset();
}

void AttesaSchermo::vadoInStop() {
    if (!sessione_) return;
    const std::string& nome = sessione_->chi.nome;
    if (!intera(sessione_->chi.chiave)) {
        promessa_.reset();
        riga(nome + " va in stop: non ho la sua chiave intera, non lo aspetto (tutto come sempre)");
        return;
    }
    const auto [aspetto, perche] = decisione();
    if (!aspetto) {
        promessa_.reset();
        riga(nome + " va in stop: non lo aspetto (" + perche + "), tutto come sempre");
        return;
    }
    promessa_ = Promessa{sessione_->chi, orologio()};
    riga(nome + " va in stop: lo aspetto (" + perche + ") se la sessione si chiude entro 30 s");
    aggiornaOrologio();
}

void AttesaSchermo::lasciaPromessa(const std::string& motivo) {
    if (!promessa_) return;
    const std::string nome = promessa_->chi.nome;
    promessa_.reset();
    riga("Niente standby per " + nome + ": " + motivo);
    aggiornaOrologio();
}

void AttesaSchermo::sessioneChiusa(const std::function<void()>& poi) {
    decisa_.reset();
    if (promessa_) {
        const Promessa presa = *std::exchange(promessa_, std::nullopt);
        aggiornaOrologio();
        const double eta = orologio() - presa.quando;
        const auto [aspetto, perche] = decisione();
        if (eta > etaMassimaPromessa)
            riga("La sessione con " + presa.chi.nome + " si chiude " + std::to_string(static_cast<long long>(eta)) +
                 " s dopo «vado in stop», oltre i 30: niente standby");
        else if (!aspetto)
            riga("La sessione con " + presa.chi.nome + " si chiude, ma adesso non lo aspetto (" + perche +
                 "): niente standby");
        else
            decisa_ = presa.chi;
    }
    // While the role ends, `decisa_` keeps it from undoing the standby being set up.
    if (poi) poi();
    if (!decisa_) return;
    const Chi chi = *std::exchange(decisa_, std::nullopt);
    const ModoAttesa come = modo();
    const DurataAttesa quanto = durata();
    std::optional<double> scadenza;
    if (auto secondi = quanto.secondi()) scadenza = orologio() + *secondi;

    impostaAttesa(InAttesa{chi, come, scadenza});
    ++numeroStandby_;
    riga("Standby: aspetto " + chi.nome + " (" + std::string(come.descrizione()) + ", " + quanto.descrizione() +
         "): occupato per gli altri, altre funzioni ferme");
    prendiBlocchi(come);
    dopoIlTuttoSchermo(
        debole(vivo_, [numero = numeroStandby_, chi](AttesaSchermo& attesa) { attesa.mostra(numero, chi); }));
    aggiornaOrologio();
}

void AttesaSchermo::prendiBlocchi(ModoAttesa come) {
    blocchi_.clear();
    std::vector<bool> quali{false};
    if (come == ModoAttesa::schermoAcceso) quali.push_back(true);
    for (const bool schermo : quali) {
        auto risposta = debole(vivo_, [schermo](AttesaSchermo& attesa, std::uint32_t id,
                                                const AlimentazioneAttesa::Risposta& r) {
            attesa.bloccoRisposto(schermo, id, r.preso);
        });
        if (const auto id = alimentazione_.prendiBlocco(schermo, motivoBlocco, principale_, std::move(risposta)))
            inArrivo_.push_back(*id);
        else
            riga("⚠️ Standby: il sistema non concede il blocco dello stop (" + nomeBlocco(schermo) + ")");
    }
    if (inArrivo_.empty()) lasciaBlocchiDiPassaggio();
}

void AttesaSchermo::bloccoRisposto(bool schermo, std::uint32_t id, bool preso) {
    // Asked for a standby that is over: nothing needs it any more.
    if (std::erase(inArrivo_, id) == 0) {
        if (preso) alimentazione_.lasciaBlocco(id);
        return;
    }
    if (preso) {
        blocchi_.push_back(id);
        riga(std::string("Standby: blocco dello stop preso (") + (schermo ? "schermo acceso" : "Mac acceso") + ", " +
             std::to_string(id) + ")");
    } else {
        alimentazione_.lasciaBlocco(id);
        riga("⚠️ Standby: il sistema non concede il blocco dello stop (" + nomeBlocco(schermo) + ")");
    }
    // The new holds answered first: the machine is never left without one.
    if (inArrivo_.empty()) lasciaBlocchiDiPassaggio();
}

void AttesaSchermo::lasciaInArrivo() {
    for (const std::uint32_t id : std::exchange(inArrivo_, {}))
        alimentazione_.lasciaBlocco(id);
}

void AttesaSchermo::lascia(std::vector<std::uint32_t>& blocchi) {
    for (const std::uint32_t id : blocchi) {
        alimentazione_.lasciaBlocco(id);
        riga("Blocco dello stop lasciato (" + std::to_string(id) + ")");
    }
    blocchi.clear();
}

void AttesaSchermo::lasciaBlocchiDiPassaggio() {
    lascia(blocchiDiPassaggio_);
}

void AttesaSchermo::mostra(int numero, const Chi& chi) {
    if (numero != numeroStandby_ || !inAttesa_) return;
    osservatoreApp_ = osservaApp(
        debole(vivo_, [](AttesaSchermo& attesa, std::optional<int> pid, std::optional<std::string> classe) {
            attesa.appPassataDavanti(pid, classe);
        }));
    riga("Standby: la schermata d'attesa per " + chi.nome);
    mostraFinestra(chi.nome, debole(vivo_, [](AttesaSchermo& attesa) { attesa.finisci("Esc o finestra chiusa"); }));
}

void AttesaSchermo::impostaAttesa(std::optional<InAttesa> valore) {
    inAttesa_ = std::move(valore);
    cambioAttesa(inAttesa_ ? std::optional<Chi>(inAttesa_->chi) : std::nullopt);
}

bool AttesaSchermo::puoEntrare(const std::optional<std::vector<std::uint8_t>>& chiave) const {
    if (!inAttesa_) return true;
    if (!intera(chiave) || !intera(inAttesa_->chi.chiave)) return false;
    return *chiave == *inAttesa_->chi.chiave;
}

std::optional<std::string> AttesaSchermo::nomeAtteso() const {
    if (!inAttesa_) return std::nullopt;
    return inAttesa_->chi.nome;
}

void AttesaSchermo::altroRuolo(bool ricevo, const std::optional<Chi>& chi) {
    if (!inAttesa_) return;
    if (!ricevo) {
        finisci("questo Mac comincia a estendere");
        return;
    }
    if (!chi || !intera(chi->chiave) || !intera(inAttesa_->chi.chiave) || *chi->chiave != *inAttesa_->chi.chiave) {
        finisci("è partita una sessione con un altro dispositivo", false);
        return;
    }
    const std::string nome = inAttesa_->chi.nome;
    impostaAttesa(std::nullopt);
    osservatoreApp_.reset();
    // Awake through the new session until the role stops, on the holds this
    // standby got and those still kept from a return before; the ones not
    // answered yet are not waited for.
    lasciaInArrivo();
    blocchiDiPassaggio_.insert(blocchiDiPassaggio_.end(), blocchi_.begin(), blocchi_.end());
    blocchi_.clear();
    chiudiFinestra();
    riga("Standby finito: è tornato " + nome + ", lo schermo esteso riprende");
    aggiornaOrologio();
}

void AttesaSchermo::ruoloFermato() {
    if (decisa_) return;
    lasciaBlocchiDiPassaggio();
    lasciaPromessa("la sessione si è chiusa da questo Mac");
}

void AttesaSchermo::finisci(const std::string& motivo, bool riprendi) {
    if (!inAttesa_) return;
    const std::string nome = inAttesa_->chi.nome;
    impostaAttesa(std::nullopt);
    osservatoreApp_.reset();
    chiudiFinestra();
    lascia(blocchi_);
    // Those kept in passing too, when the wait ends before its holds answered.
    lasciaInArrivo();
    lasciaBlocchiDiPassaggio();
    riga("Standby finito: " + motivo + "; " + nome + " non si aspetta più, questo Mac torna libero");
    aggiornaOrologio();
    if (riprendi) riprendiFunzioni();
}

std::function<void(DecisioneSchermo)> AttesaSchermo::conDecisione(std::string nome,
                                                                 std::function<void(DecisioneSchermo)> decisione) {
    return [vivo = std::weak_ptr(vivo_), nome = std::move(nome), decisione = std::move(decisione)](
               DecisioneSchermo risposta) {
        const bool no = risposta == DecisioneSchermo::annullaQui || risposta == DecisioneSchermo::rifiuta ||
                        risposta == DecisioneSchermo::blocca;
        if (const auto presente = vivo.lock(); presente && no)
            (*presente)->finisci("chi è qui ha detto no al ritorno di " + nome);
        decisione(risposta);
    };
}

void AttesaSchermo::chiusura() {
    promessa_.reset();
    decisa_.reset();
    sessioneFinita();
    if (inAttesa_) {
        const std::string nome = inAttesa_->chi.nome;
        impostaAttesa(std::nullopt);
        osservatoreApp_.reset();
        chiudiFinestra();
        riga("Standby finito: Orvanto si chiude (" + nome + " non si aspetta più)");
    }
    lascia(blocchi_);
    lasciaInArrivo();
    lasciaBlocchiDiPassaggio();
    orologioControlli_.reset();
}

void AttesaSchermo::aggiornaOrologio() {
    if (!promessa_ && !inAttesa_) {
        orologioControlli_.reset();
        return;
    }
    if (!orologioControlli_)
        orologioControlli_.emplace(principale_, std::chrono::seconds(1),
                                   debole(vivo_, [](AttesaSchermo& attesa) { attesa.controlla(); }));
}

void AttesaSchermo::controlla() {
    const double adesso = orologio();
    if (promessa_ && adesso - promessa_->quando > etaMassimaPromessa)
        lasciaPromessa("la sessione non si è chiusa entro 30 s da «vado in stop»");
    if (inAttesa_ && inAttesa_->scadenza && adesso >= *inAttesa_->scadenza) finisci("durata scaduta");
    if (inAttesa_ && !schermoBloccato() && schermiSvegli()) {
        const auto [pid, classe] = appDavantiAdesso();
        if (pid && *pid != ::getpid() && !davantiUnBlocco(classe) && secondiDallUltimoGesto() < gestoRecente)
            finisci("qualcuno usa il Mac con un'altra app davanti (" + classe.value_or("?") + ")");
    }
    aggiornaOrologio();
}

bool AttesaSchermo::davantiUnBlocco(const std::optional<std::string>& classe) const {
    return classe && std::any_of(appDiBlocco.begin(), appDiBlocco.end(), [&](std::string_view blocco) {
               return blocco.size() == classe->size() &&
                      ::strncasecmp(blocco.data(), classe->data(), blocco.size()) == 0;
           });
}

void AttesaSchermo::appPassataDavanti(std::optional<int> pid, const std::optional<std::string>& classe) {
    if (!inAttesa_ || (pid && *pid == ::getpid())) return;
    const std::string nome = classe.value_or("?");
    if (davantiUnBlocco(classe)) {
        riga("Standby: davanti " + nome + " (blocco o salvaschermo): continuo ad aspettare");
        return;
    }
    if (schermoBloccato() || !schermiSvegli()) {
        riga("Standby: un'app passa davanti con lo schermo bloccato o spento: continuo ad aspettare");
        return;
    }
    const double gesto = secondiDallUltimoGesto();
    if (gesto < gestoRecente) {
        finisci("un'altra app è passata davanti (" + nome + ")");
        return;
    }
    riga("Standby: davanti " + nome + ", ma nessuno usa il Mac (ultimo gesto: " +
         (std::isfinite(gesto) ? std::to_string(static_cast<long long>(gesto)) + " s fa" : std::string("mai")) +
         "): continuo ad aspettare");
}

} // namespace orvanto
