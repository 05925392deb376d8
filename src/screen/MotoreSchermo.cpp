#include "screen/MotoreSchermo.hpp"

#include "control/Attuatore.hpp"
#include "control/SchermiEstesi.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "foundation/TracciaFotogrammi.hpp"
#include "foundation/Lockdown.hpp"
#include "foundation/network/InterfacceCavo.hpp"
#include "foundation/network/Percorsi.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/ChiamataInCorso.hpp"
#include "peer/Contenuto.hpp"
#include "foundation/DomandaInCorso.hpp"
#include "peer/ReteLocale.hpp"
#include "platform/clipboard/Clipboard.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/displays/Displays.hpp"
#include "platform/input/EventPoster.hpp"
#include "platform/input/WireKeyCodes.hpp"
#include "platform/text/OrdineNomi.hpp"
#include "platform/discovery/AvahiDirectory.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"
#include "screen/AscoltatoreSchermo.hpp"
#include "screen/AttesaSchermo.hpp"
#include "screen/AutorizzazioniSchermo.hpp"
#include "screen/ChiamanteSchermo.hpp"
#include "screen/DecodificaFerma.hpp"
#include "screen/Debole.hpp"
#include "screen/PannelliSchermo.hpp"
#include "screen/RitmoSchermo.hpp"
#include "screen/RitornoDopoStop.hpp"
#include "screen/ScopertaSchermo.hpp"
#include "virtualdisplay/VirtualDisplayConfig.hpp"


#include <algorithm>
#include <chrono>
#include <cmath>

namespace orvanto {
namespace {

constexpr std::string_view chiaveAutomatico = "schermo.automatico";
constexpr auto intervalloVedetta = std::chrono::seconds(2);
constexpr auto intervalloRinfresco = std::chrono::seconds(30);
constexpr auto durataAvviso = std::chrono::seconds(8);
// The most clipboard text the session takes from the device it extends onto.
constexpr std::size_t massimoAppunti = 65021;

Clock::Duration durataSecondi(double s) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(s));
}

std::vector<InterfacciaCavo> ammesseDa(const InterfaceInfo& interfacce, bool wifi) {
    auto elenco = InterfacceCavo::cablate(interfacce);
    if (wifi)
        if (auto aria = InterfacceCavo::primaWiFi(interfacce)) elenco.push_back(*aria);
    return elenco;
}

// By name as people read it (case ignored), then by service name.
void ordinaPerNome(std::vector<DispositivoSchermo>& elenco) {
    const OrdineNomi ordine("", {.maiuscoleUguali = true});
    std::stable_sort(elenco.begin(), elenco.end(), [&](const DispositivoSchermo& a, const DispositivoSchermo& b) {
        if (const int esito = ordine.confronta(a.nome, b.nome)) return esito < 0;
        return a.servizio < b.servizio;
    });
}

bool erroreDiSicurezza(const ErroreSalutoSchermo& errore) {
    if (const auto* s = std::get_if<ErroreSchermo>(&errore))
        return s->caso() == ErroreSchermo::Caso::firmaSbagliata || s->caso() == ErroreSchermo::Caso::chiaveCambiata;
    return std::get<ErroreCifratura>(errore).caso() == ErroreCifratura::Caso::impegnoTradito;
}

// Worth another dial: everything that is neither final nor a security fault.
bool daRiprovare(const ErroreSalutoSchermo& errore) {
    if (erroreDiSicurezza(errore)) return false;
    const auto* s = std::get_if<ErroreSchermo>(&errore);
    if (!s) return true;
    using C = ErroreSchermo::Caso;
    switch (s->caso()) {
    case C::versioneDiversa:
    case C::rifiutato:
    case C::scaduta:
    case C::annullatoDallAltro:
    case C::occupato:
    case C::nessunaRisposta:
    case C::nonAbbinato:
        return false;
    default:
        return true;
    }
}

std::string siNo(bool valore) { return valore ? "sì" : "no"; }

// The route the session's link really took, from its own two addresses:
// the video follows the link's peer, not whoever announces the screen's code.
std::optional<Percorso> percorsoDelFilo(const CanaleControllo& filo, const InterfaceInfo& interfacce) {
    if (!filo.ipLocale() || !filo.ipAltrui()) return std::nullopt;
    Percorso percorso{*filo.ipLocale(), {}, {}, filo.strada(), *filo.ipAltrui()};
    for (const auto& propria : InterfacceCavo::tutte(interfacce))
        if (propria.ip == percorso.sorgente) {
            percorso.bsd = propria.bsd;
            percorso.nome = propria.nome;
            break;
        }
    return percorso;
}

} // namespace

// One dial: the screen as it was asked, the dial's handle, and whether it
// is a return after sleep.
struct MotoreSchermo::Chiamata {
    DispositivoSchermo dispositivo;
    std::shared_ptr<ChiamataInCorso> inCorso;
    bool ritorno = false;
};

MotoreSchermo::Ambiente MotoreSchermo::Ambiente::vero() {
    Ambiente a;
    a.principale = &MainQueue::shared();
    a.deposito = &Defaults::standard();
    a.lockdown = Lockdown::attivo;
    a.preferenzeRete = NetworkPreferences::current;
    a.salvaPreferenzeRete = NetworkPreferences::save;
    a.notifiche = &NotificationCenter::defaultCenter();
    a.creaScoperta = [] {
        static AvahiDirectory directory(MainQueue::shared());
        return ScopertaSchermo::crea(directory, MainQueue::shared());
    };
    a.creaAscoltatore = [] { return AscoltatoreSchermo::crea(); };
    a.chiama = [](DispositivoSchermo d, std::shared_ptr<ChiamataInCorso> c, std::uint8_t ruolo,
                  std::function<void(std::string)> suCodice, std::function<void(SalutoSchermo::Segnale)> suSegnale,
                  std::function<bool(EsitoChiamata)> completamento) {
        ChiamanteSchermo::chiama(std::move(d), std::move(c), ruolo, std::move(suCodice), std::move(suSegnale),
                                 std::move(completamento));
    };
    a.verificaReteLocale = [](std::function<void(bool)> poi) { ReteLocale::verifica(std::move(poi)); };
    a.senzaMemoria = [] { return AutorizzazioniSchermo::senzaMemoria.load(); };
    a.segnaAttesa = [](bool attesa) {
        if (attesa)
            DomandaInCorso::segnaAttesa(DomandaInCorso::Funzione::schermo);
        else
            DomandaInCorso::togliAttesa(DomandaInCorso::Funzione::schermo);
    };
    a.ritorno = &RitornoDopoStop::condiviso();
    a.attesa = &AttesaSchermo::condiviso();
    a.creaAttuatore = [] {
        return std::make_unique<Attuatore>(Attuatore::Collegamenti{
            EventPoster::x11(), WireKeyCodes::x11(),
            std::shared_ptr<Displays>(&Displays::shared(), [](Displays*) {}), &MainQueue::shared()});
    };
    a.accessibilita = Attuatore::accessibilitaConcessa;
    a.chiediAccessibilita = Attuatore::chiediPermesso;
    a.appunti = [] { return std::shared_ptr<Clipboard>(Clipboard::x11()); };
    return a;
}

MotoreSchermo& MotoreSchermo::condiviso() {
    static MotoreSchermo motore(Ambiente::vero());
    return motore;
}

MotoreSchermo::MotoreSchermo(Ambiente ambiente) : a_(std::move(ambiente)) {
    if (!a_.lockdown) a_.lockdown = Lockdown::attivo;
    if (!a_.preferenzeRete) a_.preferenzeRete = NetworkPreferences::current;
    if (!a_.salvaPreferenzeRete) a_.salvaPreferenzeRete = NetworkPreferences::save;
    if (!a_.senzaMemoria) a_.senzaMemoria = [] { return false; };
    if (!a_.segnaAttesa) a_.segnaAttesa = [](bool) {};
    if (!a_.schermiSvegli) a_.schermiSvegli = [] { return true; };
    if (!a_.accessibilita) a_.accessibilita = [] { return false; };
    if (!a_.chiediAccessibilita) a_.chiediAccessibilita = [] {};
    if (auto* r = a_.ritorno) {
        r->schermiSvegli = [svegli = a_.schermiSvegli] { return svegli(); };
        r->mandaVadoInStop = [vivo = std::weak_ptr(vivo_)] {
            const auto m = vivo.lock();
            if (!m || !(*m)->filo_) return false;
            Messaggio segnale{TipoMessaggio::schermo};
            segnale.codice = static_cast<std::uint16_t>(SalutoSchermo::Segnale::vadoInStop);
            return (*m)->filo_->mandaEAspetta(segnale, RitornoDopoStop::attesaInvio);
        };
        r->mandaNonAspettarmi =
            debole(vivo_, [](MotoreSchermo& m) { m.mandaSegnale(SalutoSchermo::Segnale::nonAspettarmi, 0); });
        r->cerca = [vivo = std::weak_ptr(vivo_)](const std::string& codice) -> std::optional<DispositivoSchermo> {
            const auto m = vivo.lock();
            if (!m) return std::nullopt;
            for (const auto& d : (*m)->trovati_)
                if (d.codice == codice && d.dispositivo == "mac") return d;
            return std::nullopt;
        };
        r->verifica = [vivo = std::weak_ptr(vivo_)](const DispositivoSchermo& d, RitornoDopoStop::SuVerifica poi) {
            const auto m = vivo.lock();
            if (!m || !(*m)->scoperta_) return poi(std::nullopt);
            (*m)->scoperta_->verificaOra(d.servizio, true, std::move(poi));
        };
        r->libero = [vivo = std::weak_ptr(vivo_)] {
            const auto m = vivo.lock();
            return m && (*m)->libero();
        };
        r->estendi = [vivo = std::weak_ptr(vivo_)](const DispositivoSchermo& d) {
            const auto m = vivo.lock();
            if (!m) return false;
            (*m)->estendi(d, false);
            return (*m)->chiamata_ != nullptr;
        };
        r->annulla = debole(vivo_, [](MotoreSchermo& m) { m.annullaTentativo(); });
        r->cambiato = debole(vivo_, [](MotoreSchermo& m) { m.notificaCambiamento(); });
    }
    if (auto* attesa = a_.attesa)
        attesa->cambioAttesa = debole(vivo_, [](MotoreSchermo& m, const std::optional<AttesaSchermo::Chi>& chi) {
            if (!m.ascoltatore_) return;
            if (chi && chi->chiave && chi->strada)
                m.ascoltatore_->attesoPer(AscoltatoreSchermo::Atteso{*chi->chiave, *chi->strada});
            else
                m.ascoltatore_->attesoPer(std::nullopt);
        });
}

MotoreSchermo::~MotoreSchermo() {
    vivo_.reset();
    if (scoperta_) {
        scoperta_->interfacceAmmesse = {};
        scoperta_->inPausa = {};
    }
}

// --- Switch, rules and watch ---

void MotoreSchermo::scrivi(const std::string& testo) const { Log::line("Schermo", testo); }

void MotoreSchermo::notificaCambiamento() {
    a_.principale->async(debole(vivo_, [](MotoreSchermo& m) {
        const auto osservatori = m.suCambiamento;
        for (const auto& [chi, fare] : osservatori)
            if (fare) fare();
    }));
}

void MotoreSchermo::mostraAvviso(const std::string& testo, bool grave) {
    scrivi(testo);
    avviso_ = Avviso{testo, grave};
    scadenzaAvviso_.emplace(*a_.principale, durataAvviso, debole(vivo_, [](MotoreSchermo& m) {
                                m.avviso_.reset();
                                m.notificaCambiamento();
                            }),
                            DispatchTimer::Repeat::once);
    notificaCambiamento();
}

bool MotoreSchermo::automatico() const {
    if (!a_.deposito) return true;
    const auto valore = a_.deposito->object(chiaveAutomatico);
    if (const bool* b = valore ? std::get_if<bool>(&*valore) : nullptr) return *b;
    return true;
}

void MotoreSchermo::automatico(bool valore) {
    a_.deposito->set(chiaveAutomatico, valore);
    scrivi("Accensione automatica: " + siNo(valore));
    applicaRegole();
    notificaCambiamento();
}

bool MotoreSchermo::wifiAmmesso() const { return a_.preferenzeRete().allowWiFi && !a_.lockdown(); }

void MotoreSchermo::wifiAmmesso(bool valore) {
    auto preferenze = a_.preferenzeRete();
    preferenze.allowWiFi = valore;
    a_.salvaPreferenzeRete(preferenze);
    scrivi("Usa anche il Wi-Fi: " + siNo(valore));
    applicaRegole();
    notificaCambiamento();
}

bool MotoreSchermo::acceso() const { return !sospeso_ && (automatico() || intentoAcceso_); }

// Every Linux desktop this runs on can extend its screen.
bool MotoreSchermo::puoEstendere() const { return true; }

std::uint16_t MotoreSchermo::porta() const { return ascoltatore_ ? ascoltatore_->porta() : 0; }

std::vector<InterfacciaCavo> MotoreSchermo::connessioniAmmesse() const {
    return ammesseDa(a_.interfacce, wifiAmmesso());
}

std::string MotoreSchermo::calcolaFirmaRete() const {
    return InterfacceCavo::impronta(a_.interfacce) + "|" + (wifiAmmesso() ? "true" : "false") + "|" +
           (a_.lockdown() ? "true" : "false");
}

void MotoreSchermo::avvia() {
    if (a_.ritorno) a_.ritorno->avvia();
    if (!osservatoreLockdown_ && a_.notifiche)
        osservatoreLockdown_ = a_.notifiche->addObserver(std::string(Lockdown::cambiata), *a_.principale,
                                                         debole(vivo_, [](MotoreSchermo& m) { m.lockdownCambiato(); }));
    if (vedetta_) return;
    firmaRete_ = calcolaFirmaRete();
    vedetta_.emplace(*a_.principale, intervalloVedetta, debole(vivo_, [](MotoreSchermo& m) { m.controllaRete(); }));
    applicaRegole();
}

void MotoreSchermo::controllaRete() {
    auto firma = calcolaFirmaRete();
    if (firma == firmaRete_) return;
    firmaRete_ = std::move(firma);
    applicaRegole();
}

void MotoreSchermo::applicaRegole() {
    const auto ammesse = connessioniAmmesse();
    if (porta() != 0) {
        if (!ammesse.empty()) {
            if (scoperta_->annuncioCambiato()) {
                scoperta_->aggiornaTXT();
                scoperta_->verificaTutti();
                scrivi("Connessioni cambiate: annuncio aggiornato (" + descrizioneCollegamenti() + ")");
            }
            scoperta_->avviaSerieCavo();
            notificaCambiamento();
            return;
        }
        if (inSessione_) return;
        scrivi("Nessuna connessione permessa disponibile: mi fermo");
        fermaAscolto();
    } else if (!sospeso_ && (automatico() || intentoAcceso_) && !ammesse.empty()) {
        avviaAscolto();
        return;
    }
    stato_ = acceso() ? StatoSchermo::senzaRete() : StatoSchermo::spento();
    notificaCambiamento();
}

void MotoreSchermo::aRiposo() {
    if (porta() != 0)
        stato_ = StatoSchermo::inAscolto();
    else
        stato_ = acceso() ? StatoSchermo::senzaRete() : StatoSchermo::spento();
    notificaCambiamento();
}

void MotoreSchermo::lockdownCambiato() {
    if (a_.lockdown() && inSessione_ && stradaSessione_ == TipoCollegamento::wifi) {
        scrivi("Modalità Lockdown: la sessione passava sul Wi-Fi, la fermo");
        if (a_.attesa) a_.attesa->lasciaPromessa("Modalità Lockdown");
        chiudiSessione(true, true);
        mostraAvviso(L10n::text("sc.lockdown.fermato"), false);
    }
    applicaRegole();
    notificaCambiamento();
}

void MotoreSchermo::accendi() {
    sospeso_ = false;
    intentoAcceso_ = true;
    avviaAscolto();
}

void MotoreSchermo::spegni() {
    if (inSessione_) return;
    if (a_.ritorno) a_.ritorno->lascia("funzione spenta a mano");
    sospeso_ = true;
    intentoAcceso_ = false;
    fermaAscolto();
    stato_ = StatoSchermo::spento();
    notificaCambiamento();
}

void MotoreSchermo::termina() {
    if (a_.ritorno) a_.ritorno->chiusura();
    if (inSessione_) chiudiSessione(true, false);
    fermaAscolto();
}

std::optional<DispositivoSchermo> MotoreSchermo::dispositivoInRitorno() const {
    return a_.ritorno ? a_.ritorno->dispositivoInRitorno() : std::nullopt;
}

std::optional<std::string> MotoreSchermo::dispositivoIOSViaCavo() const {
    if (!inSessione_ || stato_.caso != StatoSchermo::Caso::inUso || !stato_.estendo) return std::nullopt;
    if (dispositivoEsteso_ != "iphone" && dispositivoEsteso_ != "ipad") return std::nullopt;
    if (!stradaSessione_ || *stradaSessione_ == TipoCollegamento::wifi) return std::nullopt;
    return nomeEsteso_ ? nomeEsteso_ : dispositivoEsteso_;
}

std::optional<std::vector<std::uint8_t>> MotoreSchermo::chiaveAudio() const {
    if (!filo_ || !filo_->chiaveAudio()) return std::nullopt;
    const auto& chiave = *filo_->chiaveAudio();
    return std::vector<std::uint8_t>(chiave.begin(), chiave.end());
}

std::optional<std::string> MotoreSchermo::sorgenteSessione() const {
    return sorgenteSessione_;
}

std::string MotoreSchermo::testoStato(const std::string& nome, bool estendo) const {
    if (!stradaSessione_) return L10n::format(estendo ? "sc.stato.estendo" : "sc.stato.faccio.schermo", {nome});
    return L10n::format(estendo ? "sc.stato.estendo.via" : "sc.stato.faccio.schermo.via",
                        {nome, stradaSessione_->nomeDaMostrare()});
}

// --- Listening and found screens ---

std::string MotoreSchermo::descrizioneCollegamenti() const {
    std::vector<TipoCollegamento> tipi;
    if (!trovati_.empty()) {
        for (const auto& d : trovati_)
            if (d.percorso) tipi.push_back(d.percorso->tipo);
    } else {
        for (const auto& i : connessioniAmmesse()) tipi.push_back(i.tipo);
    }
    std::vector<TipoCollegamento> unici;
    for (const auto& t : tipi)
        if (std::find(unici.begin(), unici.end(), t) == unici.end()) unici.push_back(t);
    std::stable_sort(unici.begin(), unici.end(), [](const TipoCollegamento& a, const TipoCollegamento& b) {
        const int ra = Percorsi::rango(a), rb = Percorsi::rango(b);
        if (ra != rb) return ra < rb;
        return a.nomeDaMostrare() < b.nomeDaMostrare();
    });
    std::string testo;
    for (const auto& t : unici) testo += (testo.empty() ? "" : " + ") + t.nomeDaMostrare();
    return testo;
}

std::vector<DispositivoSchermo> MotoreSchermo::ordinati(std::vector<DispositivoSchermo> elenco) const {
    std::vector<std::string> preferiti;
    if (const auto ritorno = dispositivoInRitorno()) preferiti.push_back(ritorno->id());
    if (ultimoMonitor_) preferiti.push_back(*ultimoMonitor_);
    for (const auto& id : preferiti) {
        auto scelto = elenco.end();
        for (auto it = elenco.begin(); it != elenco.end(); ++it) {
            if (it->id() != id) continue;
            if (scelto == elenco.end()) scelto = it;
            if (servizioInUso_ && it->servizio == *servizioInUso_) {
                scelto = it;
                break;
            }
        }
        if (scelto == elenco.end()) continue;
        std::rotate(elenco.begin(), scelto, scelto + 1);
        return elenco;
    }
    return elenco;
}

void MotoreSchermo::collegaAscoltatore() {
    if (!ascoltatore_) {
        ascoltatore_ = a_.creaAscoltatore();
        ascoltatore_->interfacce = a_.interfacce;
        // Asked on the listener's thread: it reads the settings, never the engine.
        ascoltatore_->ammetteWiFi = [preferenze = a_.preferenzeRete, lockdown = a_.lockdown] {
            return preferenze().allowWiFi && !lockdown();
        };
    }
    auto richiesta = [this](bool ritorno) {
        return [vivo = std::weak_ptr(vivo_), ritorno](const std::string& nome, const std::vector<std::uint8_t>& chiave,
                                                      const std::string& codice, bool consentito,
                                                      AscoltatoreSchermo::Decisione decisione) {
            const auto m = vivo.lock();
            if (!m) return decisione(DecisioneSchermo::rifiuta);
            auto& motore = **m;
            if (motore.a_.attesa) decisione = motore.a_.attesa->conDecisione(nome, std::move(decisione));
            motore.richiestaInArrivo(nome, chiave, codice, consentito, ritorno, std::move(decisione));
        };
    };
    ascoltatore_->suRichiesta = richiesta(false);
    ascoltatore_->suRitorno = richiesta(true);
    ascoltatore_->suFilo = debole(vivo_, [](MotoreSchermo& m, std::shared_ptr<CanaleControllo> filo) {
        m.avviaSessione(std::move(filo), false, std::nullopt);
    });
    ascoltatore_->suErrore = debole(vivo_, [](MotoreSchermo& m, const std::string& testo) { m.mostraAvviso(testo, false); });
    ascoltatore_->suRifiutatoDaSolo = debole(vivo_, [](MotoreSchermo& m, const std::string& nome) {
        m.scrivi(nome + " chiede di usare questo Mac come schermo: è fra i bloccati, respinto senza chiedere");
        m.mostraAvviso(L10n::format("sc.rifiutato.da.solo", {nome}), false);
    });
    ascoltatore_->suRichiestaDecaduta = [] { PannelliSchermo::chiudiTutto(); };
}

void MotoreSchermo::collegaScoperta() {
    if (!scoperta_) scoperta_ = a_.creaScoperta();
    scoperta_->interfacceAmmesse = [vivo = std::weak_ptr(vivo_), interfacce = a_.interfacce,
                                    preferenze = a_.preferenzeRete, lockdown = a_.lockdown] {
        if (vivo.expired()) return std::vector<InterfacciaCavo>{};
        return ammesseDa(interfacce, preferenze().allowWiFi && !lockdown());
    };
    scoperta_->inPausa = [vivo = std::weak_ptr(vivo_)](const std::string& servizio) {
        const auto m = vivo.lock();
        return m && (*m)->inSessione_ && (*m)->servizioInUso_ == servizio;
    };
}

void MotoreSchermo::avviaAscolto() {
    if (porta() != 0) {
        applicaRegole();
        return;
    }
    if (connessioniAmmesse().empty()) {
        stato_ = StatoSchermo::senzaRete();
        notificaCambiamento();
        return;
    }
    collegaAscoltatore();
    try {
        ascoltatore_->avvia();
    } catch (const ErroreSchermo& errore) {
        scrivi("Non riesco ad accendermi: " + errore.descrizione());
        stato_ = StatoSchermo::spento();
        notificaCambiamento();
        return;
    }
    collegaScoperta();
    if (!scoperta_->annuncia(porta())) {
        ascoltatore_->ferma();
        stato_ = StatoSchermo::senzaRete();
        notificaCambiamento();
        return;
    }
    scoperta_->suAnnuncio = debole(vivo_, [](MotoreSchermo& m, bool ok, const std::string& testo) {
        if (!ok && !testo.empty()) m.mostraAvviso(testo, true);
    });
    scoperta_->suTrovato = debole(vivo_, [](MotoreSchermo& m, const DispositivoSchermo& d) { m.suTrovato(d); });
    scoperta_->suPerso = debole(vivo_, [](MotoreSchermo& m, const std::string& servizio) { m.suPerso(servizio); });
    scoperta_->suRicercaFerma =
        debole(vivo_, [](MotoreSchermo& m, const std::optional<ServiceDirectory::Failure>& perche) {
            m.ricercaFerma_.reset();
            if (perche)
                m.ricercaFerma_ = ServiceDirectory::daemonAbsent(*perche) ? L10n::text("sc.ricerca.senza.demone")
                                                                         : Testo::perMostrare(perche->message);
            m.notificaCambiamento();
        });
    scoperta_->cerca();
    ricercaDa_ = a_.principale->clock().now();
    timerRinfresco_.emplace(*a_.principale, intervalloRinfresco, debole(vivo_, [](MotoreSchermo& m) { m.rinfresca(); }));
    scrivi("Acceso sulla porta " + std::to_string(porta()) + ", su " + descrizioneCollegamenti());
    if (!inSessione_) stato_ = StatoSchermo::inAscolto();
    notificaCambiamento();
    pianificaRicerca(1, 3);
}

void MotoreSchermo::fermaAscolto() {
    timerRinfresco_.reset();
    timerRicerca_.reset();
    ++numeroRicerca_;
    reteLocaleNegata_ = false;
    ricercaFerma_.reset();
    annullaTentativo();
    if (scoperta_) {
        scoperta_->smettiDiAnnunciare();
        scoperta_->fermaRicerca();
    }
    if (ascoltatore_) ascoltatore_->ferma();
    trovati_.clear();
    ricercaDa_.reset();
    notificaCambiamento();
}

void MotoreSchermo::suTrovato(const DispositivoSchermo& dispositivo) {
    const bool nuovo = std::none_of(trovati_.begin(), trovati_.end(),
                                    [&](const DispositivoSchermo& d) { return d.servizio == dispositivo.servizio; });
    std::erase_if(trovati_, [&](const DispositivoSchermo& d) { return d.servizio == dispositivo.servizio; });
    trovati_.push_back(dispositivo);
    ordinaPerNome(trovati_);
    reteLocaleNegata_ = false;
    if (nuovo) scrivi("Trovato: " + dispositivo.descrizione(a_.interfacce));
    notificaCambiamento();
    if (a_.ritorno) a_.ritorno->trovato(dispositivo);
}

void MotoreSchermo::suPerso(const std::string& servizio) {
    const auto primo = std::find_if(trovati_.begin(), trovati_.end(),
                                    [&](const DispositivoSchermo& d) { return d.servizio == servizio; });
    if (primo == trovati_.end()) return;
    const std::string nome = primo->nome;
    std::erase_if(trovati_, [&](const DispositivoSchermo& d) { return d.servizio == servizio; });
    scrivi("Non si raggiunge più: " + nome);
    notificaCambiamento();
}

void MotoreSchermo::pianificaRicerca(int giro, double dopo) {
    const std::uint64_t numero = ++numeroRicerca_;
    timerRicerca_.emplace(*a_.principale, durataSecondi(dopo), debole(vivo_, [giro, numero](MotoreSchermo& m) {
                              if (m.numeroRicerca_ == numero) m.giroDiRicerca(giro);
                          }),
                          DispatchTimer::Repeat::once);
}

void MotoreSchermo::giroDiRicerca(int giro) {
    if (porta() == 0 || !trovati_.empty() || inSessione_) return;
    if (giro <= 2) {
        scrivi("Non ho ancora visto nessuno: rifaccio la ricerca da zero (giro " + std::to_string(giro) + ")");
        scoperta_->ricomincia();
        pianificaRicerca(giro + 1, 5);
        return;
    }
    a_.verificaReteLocale(debole(vivo_, [numero = numeroRicerca_](MotoreSchermo& m, bool negata) {
        m.esitoReteLocale(negata, numero);
    }));
}

void MotoreSchermo::esitoReteLocale(bool negata, std::uint64_t numero) {
    if (porta() == 0 || !trovati_.empty() || numero != numeroRicerca_) return;
    reteLocaleNegata_ = negata;
    scrivi(negata ? L10n::text("pcl.rete.locale.negata") : "Nessun altro dispositivo trovato per ora");
    notificaCambiamento();
}

void MotoreSchermo::rinfresca() {
    if (porta() == 0 || inSessione_) return;
    scoperta_->verificaTutti();
    scoperta_->riapriRicerca();
}

// --- Extending a screen ---

bool MotoreSchermo::ruoloInCorso() const { return ruoloAttuale && ruoloAttuale().has_value(); }

bool MotoreSchermo::riprovaInCorso() const { return timerRiprova_ || verificaRiprova_ != 0; }

bool MotoreSchermo::libero() const {
    return porta() != 0 && !inSessione_ && !chiamata_ && !riprovaInCorso() && !ruoloInCorso() &&
           !ascoltatore_->occupato();
}

bool MotoreSchermo::ritornoInCorso() const { return a_.ritorno && a_.ritorno->tentativoInCorso(); }

void MotoreSchermo::impostaCifreInVista(bool valore) {
    if (cifreInVista_ == valore) return;
    cifreInVista_ = valore;
    a_.segnaAttesa(valore);
}

void MotoreSchermo::avvisaOScrivi(const std::string& testo, bool grave, bool ritorno) {
    if (ritorno)
        scrivi("Ritorno: " + testo + " (niente avviso: è il ritorno dopo lo stop)");
    else
        mostraAvviso(testo, grave);
}

void MotoreSchermo::estendi(const DispositivoSchermo& dispositivo, bool aMano) {
    bool ritorno = false;
    if (aMano) {
        if (a_.ritorno) a_.ritorno->lascia("«Estendi»");
        if (a_.attesa) a_.attesa->finisci("«Estendi» da questo Mac");
    } else {
        ritorno = ritornoInCorso();
    }
    if (inSessione_ || chiamata_) {
        scrivi("Estendi ignorato: c'è già una richiesta o una sessione");
        return;
    }
    if (aMano) {
        timerRiprova_.reset();
        verificaRiprova_ = 0;
        tentativi_ = 0;
    }
    if (ruoloInCorso()) return;
    if (ascoltatore_ && ascoltatore_->occupato()) {
        scrivi("Estendi rimandato: c'è una richiesta in arrivo da decidere");
        return;
    }
    if (dispositivo.tipoCollegamento(a_.interfacce) == TipoCollegamento::wifi && !wifiAmmesso()) {
        avvisaOScrivi(L10n::format("pcl.raggiunge.solo.via.permesso", {dispositivo.nome}), false, ritorno);
        tentativi_ = 0;
        servizioInUso_.reset();
        aRiposo();
        return;
    }
    if (ascoltatore_) ascoltatore_->occupato(true);
    servizioInUso_ = dispositivo.servizio;
    avviso_.reset();
    stato_ = StatoSchermo::inCorso(dispositivo.nome);
    notificaCambiamento();
    scrivi("Chiedo a " + dispositivo.descrizione(a_.interfacce));
    chiamata_ = std::make_shared<ChiamataInCorso>();
    if (a_.ritorno) a_.ritorno->nuovaChiamata();
    auto chiamata = std::make_shared<Chiamata>(Chiamata{dispositivo, chiamata_, ritorno});
    a_.chiama(dispositivo, chiamata_, ritorno ? SalutoSchermo::ruoloRitorno : SalutoSchermo::ruoloRichiesta,
              debole(vivo_, [chiamata](MotoreSchermo& m, std::string codice) { m.codiceChiamata(chiamata, codice); }),
              debole(vivo_, [chiamata](MotoreSchermo& m, SalutoSchermo::Segnale segnale) {
                  m.segnaleChiamata(chiamata, segnale);
              }),
              [vivo = std::weak_ptr(vivo_), chiamata](EsitoChiamata esito) {
                  const auto m = vivo.lock();
                  return m && *m && (*m)->esitoChiamata(chiamata, std::move(esito));
              });
}

void MotoreSchermo::codiceChiamata(const std::shared_ptr<Chiamata>& chiamata, std::string codice) {
    if (chiamata_ == chiamata->inCorso) codiceRichiesta_ = std::move(codice);
}

void MotoreSchermo::segnaleChiamata(const std::shared_ptr<Chiamata>& chiamata, SalutoSchermo::Segnale segnale) {
    if (chiamata_ != chiamata->inCorso) return;
    const auto& nome = chiamata->dispositivo.nome;
    if (segnale == SalutoSchermo::Segnale::attendiAvviso) {
        if (a_.ritorno) a_.ritorno->faseChiamata(true);
        avvisaOScrivi(L10n::format("sc.stato.avviso.altro", {nome}), false, chiamata->ritorno);
    } else if (segnale == SalutoSchermo::Segnale::attendiCifre) {
        if (a_.ritorno && a_.ritorno->faseChiamata(false)) return;
        impostaCifreInVista(true);
        notificaCambiamento();
        PannelliSchermo::mostraCifreInAttesa(nome, codiceRichiesta_.value_or(""));
    }
}

bool MotoreSchermo::esitoChiamata(const std::shared_ptr<Chiamata>& chiamata, EsitoChiamata esito) {
    const DispositivoSchermo& d = chiamata->dispositivo;
    chiamata_.reset();
    codiceRichiesta_.reset();
    impostaCifreInVista(false);
    PannelliSchermo::chiudiTutto();
    if (auto* errore = std::get_if<ErroreSalutoSchermo>(&esito)) {
        if (ascoltatore_) ascoltatore_->occupato(false);
        servizioInUso_.reset();
        aRiposo();
        if (std::exchange(annullataQui_, false)) {
            tentativi_ = 0;
            if (a_.ritorno) a_.ritorno->tentativoFallito("annullato");
            return false;
        }
        const std::string descrizioneErrore = descrizione(*errore);
        const int massimo = static_cast<int>(atteseRiprova_.size());
        if (daRiprovare(*errore)) {
            ++tentativi_;
            if (tentativi_ > massimo) {
                tentativi_ = 0;
                if (scoperta_) scoperta_->verificaOra(d.servizio, false, {});
                scrivi("Non ci riesco dopo " + std::to_string(massimo) + " tentativi (" + descrizioneErrore + ")");
                avvisaOScrivi(L10n::format("sc.esito.non.riuscito", {d.nome}), false, ritornoInCorso());
                if (a_.ritorno) a_.ritorno->tentativoFallito("non riuscito dopo " + std::to_string(massimo) + " tentativi");
                return false;
            }
            const double attesa = atteseRiprova_[static_cast<std::size_t>(tentativi_ - 1)];
            scrivi("Collegamento con " + d.nome + " non riuscito (" + descrizioneErrore + "): riprovo fra " +
                   std::to_string(static_cast<int>(attesa)) + " s — " + std::to_string(tentativi_) + " di " +
                   std::to_string(massimo));
            servizioInUso_ = d.servizio;
            stato_ = StatoSchermo::inCorso(d.nome);
            notificaCambiamento();
            timerRiprova_.emplace(*a_.principale, durataSecondi(attesa),
                                  debole(vivo_, [d](MotoreSchermo& m) { m.riprova(d); }), DispatchTimer::Repeat::once);
            return false;
        }
        tentativi_ = 0;
        avvisaOScrivi(testoEsito(*errore, d.nome, d.dispositivo), erroreDiSicurezza(*errore), chiamata->ritorno);
        if (a_.ritorno) a_.ritorno->tentativoFallito(descrizioneErrore);
        return false;
    }
    auto filo = std::get<std::shared_ptr<CanaleControllo>>(std::move(esito));
    if (std::exchange(annullataQui_, false)) {
        filo->chiudi("annullato");
        if (ascoltatore_) ascoltatore_->occupato(false);
        servizioInUso_.reset();
        aRiposo();
        if (a_.ritorno) a_.ritorno->tentativoFallito("annullato");
        return false;
    }
    if (a_.ritorno && !a_.ritorno->collegato(d, filo->chiaveAltrui())) {
        Messaggio ferma{TipoMessaggio::schermo};
        ferma.codice = static_cast<std::uint16_t>(SalutoSchermo::Segnale::ferma);
        filo->manda(Contenuto{ferma});
        filo->chiudiDopoInvio("non è il dispositivo di prima");
        tentativi_ = 0;
        if (ascoltatore_) ascoltatore_->occupato(false);
        servizioInUso_.reset();
        aRiposo();
        return false;
    }
    tentativi_ = 0;
    tracciaAvvio(TracciaFotogrammi::Tappa::siRicevuto);
    scrivi(d.nome + " ha detto sì");
    dispositivoEsteso_ = d.dispositivo;
    nomeEsteso_ = d.nome;
    chiaveEstesa_ = d.id();
    ultimoMonitor_ = d.id();
    percorsoEsteso_ = percorsoDelFilo(*filo, a_.interfacce);
    avviaSessione(std::move(filo), true, d.codice);
    return true;
}

void MotoreSchermo::riprova(const DispositivoSchermo& dispositivo) {
    timerRiprova_.reset();
    if (porta() == 0 || inSessione_ || chiamata_) {
        tentativi_ = 0;
        if (!inSessione_) {
            servizioInUso_.reset();
            aRiposo();
        }
        if (a_.ritorno) a_.ritorno->tentativoFallito("la funzione si è fermata");
        return;
    }
    const std::uint64_t numero = ++verificaRiprova_;
    scoperta_->verificaOra(dispositivo.servizio, true,
                           debole(vivo_, [dispositivo, numero](MotoreSchermo& m, std::optional<DispositivoSchermo> d) {
                               m.riprovaVerificata(dispositivo, numero, d);
                           }));
}

void MotoreSchermo::riprovaVerificata(const DispositivoSchermo& dispositivo, std::uint64_t numero,
                                      const std::optional<DispositivoSchermo>& trovato) {
    if (numero != verificaRiprova_) return;
    verificaRiprova_ = 0;
    if (porta() == 0 || inSessione_ || chiamata_ || servizioInUso_ != dispositivo.servizio) {
        if (a_.ritorno) a_.ritorno->tentativoFallito("è cambiato qualcosa");
        return;
    }
    if (!trovato) {
        tentativi_ = 0;
        servizioInUso_.reset();
        aRiposo();
        avvisaOScrivi(L10n::format("sc.esito.nessuna.risposta", {dispositivo.nome}), false, ritornoInCorso());
        if (a_.ritorno) a_.ritorno->tentativoFallito("non risponde più");
        return;
    }
    estendi(*trovato, false);
    if (chiamata_ || inSessione_) return;
    // Put off or refused: nothing is pending any more.
    tentativi_ = 0;
    servizioInUso_.reset();
    aRiposo();
    if (a_.ritorno) a_.ritorno->tentativoFallito("il collegamento non è partito");
}

void MotoreSchermo::annullaTentativo() {
    if (timerRiprova_ || verificaRiprova_ != 0) {
        timerRiprova_.reset();
        verificaRiprova_ = 0;
        tentativi_ = 0;
        servizioInUso_.reset();
        aRiposo();
        scrivi("Ritentativo annullato");
        if (a_.ritorno) a_.ritorno->tentativoFallito("fermato fra due tentativi");
    }
    if (chiamata_ && !annullataQui_) {
        annullataQui_ = true;
        chiamata_->annulla();
        impostaCifreInVista(false);
        PannelliSchermo::chiudiTutto();
        servizioInUso_.reset();
        aRiposo();
    }
}

void MotoreSchermo::annulla() {
    if (a_.ritorno) a_.ritorno->lascia("«Annulla»");
    annullaTentativo();
}

void MotoreSchermo::ferma() {
    if (a_.ritorno) a_.ritorno->lascia("«Ferma»");
    if (a_.attesa) a_.attesa->lasciaPromessa("«Ferma» su questo Mac");
    if (inSessione_) {
        chiudiSessione(true, true);
        return;
    }
    if (a_.ritorno) a_.ritorno->lascia("«Annulla»");
    annullaTentativo();
}

void MotoreSchermo::annullaRitorno(const std::string& motivo) {
    if (a_.ritorno) a_.ritorno->lascia(motivo);
}

std::string MotoreSchermo::testoEsito(const ErroreSalutoSchermo& errore, const std::string& nome,
                                      const std::string& dispositivo) {
    std::string_view chiave = "sc.esito.non.riuscito";
    if (const auto* s = std::get_if<ErroreSchermo>(&errore)) {
        using C = ErroreSchermo::Caso;
        switch (s->caso()) {
        case C::versioneDiversa: chiave = "sc.esito.versione"; break;
        case C::rifiutato: {
            const bool suIOS = VirtualDisplayConfig::dispositiviIOS().contains(dispositivo);
            chiave = suIOS ? "sc.esito.rifiutato.ios" : "sc.esito.rifiutato";
            break;
        }
        case C::scaduta: chiave = "sc.esito.scaduta"; break;
        case C::annullatoDallAltro: chiave = "sc.esito.annullato"; break;
        case C::occupato: chiave = s->numero() > 0 ? "sc.esito.attendi" : "sc.esito.occupato"; break;
        case C::nessunaRisposta: chiave = "sc.esito.nessuna.risposta"; break;
        case C::nonAbbinato: chiave = "sc.esito.non.abbinato"; break;
        case C::chiaveCambiata: chiave = "sc.esito.chiave.cambiata"; break;
        default: break;
        }
    }
    return L10n::format(chiave, {nome});
}

// --- Requests and the running session ---

void MotoreSchermo::richiestaInArrivo(const std::string& nome, const std::vector<std::uint8_t>& chiave,
                                      const std::string& codice, bool consentito, bool ritorno,
                                      std::function<void(DecisioneSchermo)> decisione) {
    if (ruoloInCorso() || inSessione_ || chiamata_ || riprovaInCorso()) {
        scrivi(nome + " chiede di usare questo Mac come schermo: occupato");
        return decisione(DecisioneSchermo::occupato);
    }
    if (a_.attesa && !a_.attesa->puoEntrare(chiave)) {
        scrivi(nome + " chiede di usare questo Mac come schermo: occupato, aspetto " +
               a_.attesa->nomeAtteso().value_or("il Mac principale"));
        return decisione(DecisioneSchermo::occupato);
    }
    chiaveUltimaRichiesta_ = chiave;
    ritornoUltimaRichiesta_ = false;
    if (const auto altra = connessioneInCorso ? connessioneInCorso() : std::nullopt) {
        scrivi(nome + " chiede di usare questo Mac come schermo: c'è un collegamento in corso, chiedo");
        if (riportaIlPuntatore) riportaIlPuntatore();
        const double arrivata = std::chrono::duration<double>(a_.principale->clock().now().time_since_epoch()).count();
        std::optional<std::string> altro;
        if (altra->tipo == ConnessioneInCorso::Tipo::controllo) altro = altra->nome;
        PannelliSchermo::mostraConnessioneInCorso(
            nome, altro, SalutoSchermo::secondiPerDecidere - 6,
            [vivo = std::weak_ptr(vivo_), nome, decisione] {
                if (const auto m = vivo.lock()) (*m)->scrivi(nome + ": la persona qui tiene il collegamento in corso");
                decisione(DecisioneSchermo::annullaQui);
            },
            [vivo = std::weak_ptr(vivo_), nome, codice, consentito, arrivata, decisione] {
                const auto m = vivo.lock();
                if (!m) return decisione(DecisioneSchermo::annullaQui);
                (*m)->accettaConConnessioneInCorso(nome, codice, consentito, arrivata, decisione);
            });
        return;
    }
    if (ritorno && consentito && !a_.senzaMemoria() && a_.attesa && a_.attesa->staAspettando()) {
        scrivi(nome + " torna dopo lo stop: collego subito, senza l'avviso dei 5 secondi");
        ritornoUltimaRichiesta_ = true;
        return decisione(DecisioneSchermo::consentiUnaVolta);
    }
    mostraDecisione(nome, codice, consentito, SalutoSchermo::secondiPerDecidere, std::move(decisione));
}

void MotoreSchermo::accettaConConnessioneInCorso(const std::string& nome, const std::string& codice, bool consentito,
                                                 double arrivata, std::function<void(DecisioneSchermo)> decisione) {
    scrivi(nome + ": collegamento in corso chiuso, si prosegue");
    if (chiudiConnessioneInCorso) chiudiConnessioneInCorso();
    const double adesso = std::chrono::duration<double>(a_.principale->clock().now().time_since_epoch()).count();
    int resto = SalutoSchermo::secondiPerDecidere - static_cast<int>(std::floor(adesso - arrivata)) - 2;
    if (resto < 6) resto = 5;
    mostraDecisione(nome, codice, consentito, resto, std::move(decisione));
}

void MotoreSchermo::mostraDecisione(const std::string& nome, const std::string& codice, bool consentito,
                                    int secondiCifre, std::function<void(DecisioneSchermo)> decisione) {
    scrivi(nome + " chiede di usare questo Mac come schermo" + (consentito ? " (già consentito)" : ""));
    if (!consentito || a_.senzaMemoria()) {
        PannelliSchermo::mostraCifre(nome, codice, secondiCifre, std::move(decisione));
        return;
    }
    PannelliSchermo::mostraArrivo(
        nome, std::min(SalutoSchermo::secondiPerDecidere, 5), [decisione] { decisione(DecisioneSchermo::annullaQui); },
        [decisione] { decisione(DecisioneSchermo::consentiUnaVolta); });
}

void MotoreSchermo::avviaSessione(std::shared_ptr<CanaleControllo> filo, bool estendo, std::optional<std::string> codice) {
    timerRiprova_.reset();
    verificaRiprova_ = 0;
    tentativi_ = 0;
    flussoArrivato_ = false;
    filo_ = filo;
    stradaSessione_ = filo->strada();
    sorgenteSessione_ = filo->ipAltrui();
    inSessione_ = true;
    if (ascoltatore_) {
        ascoltatore_->inSessione(true);
        ascoltatore_->occupato(false);
    }
    // Only the key this link proved, byte for byte, is the session's peer.
    chiaveAltruiSessione_.reset();
    if (!estendo && chiaveUltimaRichiesta_ && filo->chiaveAltrui() == chiaveUltimaRichiesta_)
        chiaveAltruiSessione_ = chiaveUltimaRichiesta_;
    chiaveUltimaRichiesta_.reset();
    const std::string nome = filo->nomeAltrui();
    if (estendo) {
        ritornoUltimaRichiesta_ = false;
        ricezioneDelRitorno_ = false;
    } else {
        ricezioneDelRitorno_ = chiaveAltruiSessione_.has_value() && ritornoUltimaRichiesta_;
        ritornoUltimaRichiesta_ = false;
        if (a_.attesa)
            a_.attesa->sessioneAperta(
                AttesaSchermo::Chi{filo->idAltrui(), chiaveAltruiSessione_, nome, filo->strada()},
                debole(vivo_, [](MotoreSchermo& m, std::uint32_t valore) { m.mandaTiAspetto(valore); }));
        servizioInUso_.reset();
        for (const auto& d : trovati_)
            if (d.nome == nome) {
                servizioInUso_ = d.servizio;
                break;
            }
    }
    auto decodificaDetta = std::make_shared<bool>(false);
    filo->suMessaggio(debole(vivo_, [estendo, nome, decodificaDetta](MotoreSchermo& m, const Contenuto& contenuto) {
        m.messaggioSessione(contenuto, estendo, nome, *decodificaDetta);
    }));
    filo->suFine([vivo = std::weak_ptr(vivo_), debole = std::weak_ptr(filo)](const std::string& motivo) {
        const auto m = vivo.lock();
        if (m && (*m)->filo_ && (*m)->filo_ == debole.lock()) (*m)->filoChiuso(motivo);
    });
    stato_ = StatoSchermo::inUso(nome, estendo);
    notificaCambiamento();
    if (estendo) {
        idEsteso_ = filo->idAltrui();
        SchermiEstesi::condiviso().registra(*idEsteso_, [vivo = std::weak_ptr(vivo_)]() -> std::optional<std::uint32_t> {
            const auto m = vivo.lock();
            if (!m || !(*m)->schermoVirtualeAttuale) return std::nullopt;
            return (*m)->schermoVirtualeAttuale();
        });
        if (!attuatoreTocco_ && a_.creaAttuatore) attuatoreTocco_ = a_.creaAttuatore();
        if (attuatoreTocco_) {
            attuatoreTocco_->impostaDispositivo(idEsteso_);
            attuatoreTocco_->impostaSuToccoSenzaSchermo(debole(vivo_, [nome](MotoreSchermo& m) {
                m.scrivi(nome + " tocca uno schermo esteso che da qui non gli arriva: tocco ignorato");
            }));
        }
        toccoVisto_ = false;
        accessibilitaChiestaPerTocco_ = false;
        if (impostaMacSchermoScelto) impostaMacSchermoScelto(codice);
        if (avviaEstensione) avviaEstensione();
        if (!ruoloAttuale || ruoloAttuale() != AppRole::sender) {
            scrivi("L'estensione non è partita: chiudo la sessione");
            chiudiSessione(true, false);
        }
        return;
    }
    if (avviaRicezione) avviaRicezione();
    if (!ruoloAttuale || ruoloAttuale() != AppRole::receiver) {
        scrivi("La ricezione non è partita: chiudo la sessione");
        chiudiSessione(true, false);
    }
}

void MotoreSchermo::mandaSegnale(SalutoSchermo::Segnale segnale, std::uint32_t flag) {
    if (!filo_) return;
    Messaggio record{TipoMessaggio::schermo};
    record.codice = static_cast<std::uint16_t>(segnale);
    record.flag = flag;
    filo_->manda(Contenuto{record});
}

void MotoreSchermo::chiudiSessione(bool avvisa, bool fermaRuolo) {
    if (filo_) {
        const auto filo = std::exchange(filo_, nullptr);
        if (avvisa) {
            Messaggio ferma{TipoMessaggio::schermo};
            ferma.codice = static_cast<std::uint16_t>(SalutoSchermo::Segnale::ferma);
            filo->manda(Contenuto{ferma});
            filo->chiudiDopoInvio("fine sessione");
        } else {
            filo->chiudi("fine sessione");
        }
    }
    if (idEsteso_) SchermiEstesi::condiviso().rimuovi(*std::exchange(idEsteso_, std::nullopt));
    if (attuatoreTocco_) attuatoreTocco_->rilasciaTutto();
    stradaSessione_.reset();
    if (impostaMacSchermoScelto) impostaMacSchermoScelto(std::nullopt);
    dispositivoEsteso_.reset();
    nomeEsteso_.reset();
    chiaveEstesa_.reset();
    percorsoEsteso_.reset();
    sorgenteSessione_.reset();
    schermoInAffanno_ = false;
    ritmoSchermo_.reset();
    inSessione_ = false;
    if (ascoltatore_) {
        ascoltatore_->inSessione(false);
        ascoltatore_->occupato(false);
    }
    servizioInUso_.reset();
    aRiposo();
    if (scoperta_) {
        scoperta_->verificaTutti();
        scoperta_->rileggiTutti();
    }
    if (fermaRuolo && fermaSessione) fermaSessione();
    chiaveAltruiSessione_.reset();
    ricezioneDelRitorno_ = false;
    if (a_.ritorno) a_.ritorno->sessioneFinita();
    if (a_.attesa) a_.attesa->sessioneFinita();
    PannelliSchermo::chiudiBarraLibera();
}

void MotoreSchermo::filoChiuso(const std::string& motivo) {
    filo_.reset();
    // Before the stream, a peer gone after the yes would hold this screen
    // until the receiver's first wait ran out; once it runs, the stream's
    // own time-out ends the session, or a standby for the sleeping peer.
    if (!stato_.estendo && !flussoArrivato_) {
        scrivi("Filo della sessione chiuso (" + motivo + ") prima del flusso: chiudo la sessione");
        const std::string nome = stato_.nome;
        chiudiSessione(false, true);
        mostraAvviso(L10n::format("sc.sessione.finita", {Testo::perMostrare(nome)}), false);
        return;
    }
    scrivi("Filo della sessione chiuso (" + motivo + "): lo schermo decide da sé");
}

void MotoreSchermo::flussoArrivato() {
    if (inSessione_) flussoArrivato_ = true;
}

void MotoreSchermo::messaggioSessione(const Contenuto& contenuto, bool estendo, const std::string& nome,
                                      bool& decodificaDetta) {
    if (const auto* appunti = std::get_if<Contenuto::Appunti>(&contenuto.caso))
        return appuntiDallAltro(appunti->testo, estendo);
    const auto* record = std::get_if<Messaggio>(&contenuto.caso);
    if (!record) return;
    if (record->tipo != TipoMessaggio::schermo) return eseguiInput(*record, estendo, nome);
    const auto segnale = SalutoSchermo::segnaleDa(record->codice);
    if (!segnale) return;
    using S = SalutoSchermo::Segnale;
    switch (*segnale) {
    case S::ferma: {
        scrivi(nome + " ha finito: chiudo anche qui");
        PannelliSchermo::chiusoDallAltro(nome);
        chiudiSessione(false, true);
        // The screen's user sees its full-screen window go: this says why.
        if (!estendo) mostraAvviso(L10n::format("sc.sessione.finita", {Testo::perMostrare(nome)}), false);
        break;
    }
    case S::strada: {
        const auto tipo = SalutoSchermo::stradaDaCodice(record->flag);
        if (!tipo) break;
        if (!estendo && *tipo == TipoCollegamento::wifi && !wifiAmmesso()) {
            scrivi(nome + " manda il video via Wi-Fi, e qui il Wi-Fi non è permesso: chiudo la sessione");
            if (a_.attesa) a_.attesa->lasciaPromessa("Wi-Fi non permesso");
            chiudiSessione(true, true);
            mostraAvviso(L10n::text("sc.rifiutato.wifi"), false);
            break;
        }
        if (stradaSessione_ != *tipo) scrivi(nome + " manda il video via " + std::string(tipo->rawValue()));
        stradaSessione_ = *tipo;
        notificaCambiamento();
        break;
    }
    case S::ritmo: {
        if (!estendo) break;
        const auto letta = RitmoSchermo::leggiParola(record->flag);
        const std::string conti = std::to_string(letta.disegnati) + " di " + std::to_string(letta.decodificati);
        if (letta.affanno != schermoInAffanno_)
            scrivi(letta.affanno
                       ? nome + " perde i disegni (" + conti + " al secondo): consiglio i 30 fotogrammi al secondo"
                       : nome + " disegna di nuovo tutto (" + conti + " al secondo)");
        schermoInAffanno_ = letta.affanno;
        ritmoSchermo_ = Ritmo{letta.disegnati, letta.decodificati};
        notificaCambiamento();
        break;
    }
    case S::decodifica:
        if (!estendo || std::exchange(decodificaDetta, true)) break;
        scrivi(SalutoSchermo::DecodificaFerma::da(*record).descrizione(nome));
        break;
    case S::vadoInStop:
        if (!estendo && a_.attesa) a_.attesa->vadoInStop();
        break;
    case S::tiAspetto:
        if (estendo && a_.ritorno) a_.ritorno->tiAspetto(record->flag);
        break;
    case S::nonAspettarmi:
        if (!estendo && a_.attesa) a_.attesa->lasciaPromessa(nome + " dice di non aspettarlo");
        break;
    case S::attendiCifre:
    case S::attendiAvviso:
        break;
    }
}

// Only the side that extends takes the device's input, and never under
// Lockdown: the screen side's own user is the one at its keyboard.
void MotoreSchermo::appuntiDallAltro(const std::string& testo, bool estendo) {
    if (!estendo || a_.lockdown() || !a_.accessibilita()) return;
    if (testo.size() > massimoAppunti || !Testo::utf8Valido(testo)) return;
    if (!appunti_ && a_.appunti) appunti_ = a_.appunti();
    if (appunti_) appunti_->write(testo);
}

void MotoreSchermo::eseguiInput(const Messaggio& record, bool estendo, const std::string& nome) {
    using T = TipoMessaggio;
    switch (record.tipo) {
    case T::rotella:
    case T::tasto:
    case T::modificatori:
    case T::rilasciaTutto:
    case T::tocco:
    // With the device set, the injector drops and counts these.
    case T::movimento:
    case T::pulsante:
    case T::confine:
        break;
    default:
        return;
    }
    if (!estendo || a_.lockdown() || !attuatoreTocco_) return;
    const bool delDispositivo = record.tipo != T::movimento && record.tipo != T::pulsante && record.tipo != T::confine;
    if (!a_.accessibilita()) {
        if (!delDispositivo || std::exchange(accessibilitaChiestaPerTocco_, true)) return;
        scrivi(nome + " tocca lo schermo esteso ma manca l'Accessibilità: la chiedo al sistema, lo schermo continua");
        a_.chiediAccessibilita();
        mostraAvviso(L10n::format("sc.tocco.accessibilita", {nome}), true);
        return;
    }
    if (delDispositivo && !std::exchange(toccoVisto_, true))
        scrivi(nome + " tocca lo schermo esteso: il dito è il cursore là, e il cursore torna dov'era dopo ogni gesto");
    attuatoreTocco_->esegui(record);
}

void MotoreSchermo::cambiaStrada(TipoCollegamento tipo) {
    if (!inSessione_) return;
    if (stradaSessione_ != tipo) {
        std::string riga = "Il video passa via " + std::string(tipo.rawValue());
        if (stradaSessione_)
            riga += " (il canale di controllo era via " + std::string(stradaSessione_->rawValue()) + ")";
        scrivi(riga);
    }
    stradaSessione_ = tipo;
    mandaSegnale(SalutoSchermo::Segnale::strada, SalutoSchermo::codiceStrada(tipo));
    notificaCambiamento();
}

void MotoreSchermo::segnalaRitmo(bool affanno, int disegnati, int decodificati) {
    if (!inSessione_ || !filo_) return;
    mandaSegnale(SalutoSchermo::Segnale::ritmo, RitmoSchermo::parola(affanno, disegnati, decodificati));
    scrivi(std::string(affanno ? "Perdo i disegni (" : "Disegno di nuovo tutto (") + std::to_string(disegnati) +
           " di " + std::to_string(decodificati) + " al secondo): lo dico a chi estende");
}

void MotoreSchermo::mandaTiAspetto(std::uint32_t valore) { mandaSegnale(SalutoSchermo::Segnale::tiAspetto, valore); }

bool MotoreSchermo::prendiRicezioneDelRitorno() { return std::exchange(ricezioneDelRitorno_, false); }

void MotoreSchermo::altroRuoloPartito() {
    if (ascoltatore_) ascoltatore_->inSessione(true);
    if (a_.ritorno) a_.ritorno->lascia("è partito un altro ruolo");
    if (!a_.attesa) return;
    const bool ricevo = ruoloAttuale && ruoloAttuale() == AppRole::receiver;
    std::optional<AttesaSchermo::Chi> chi;
    if (inSessione_ && filo_)
        chi = AttesaSchermo::Chi{filo_->idAltrui(), chiaveAltruiSessione_, filo_->nomeAltrui(), std::nullopt};
    a_.attesa->altroRuolo(ricevo, chi);
}

void MotoreSchermo::sessioneFallita(const std::string& motivo) {
    if (!inSessione_ || !stato_.estendo) return;
    scrivi("La sessione non può andare avanti (" + motivo + "): lo dico allo schermo e lo libero");
    chiudiSessione(true, false);
}

void MotoreSchermo::ruoloFermato() {
    if (a_.attesa) a_.attesa->ruoloFermato();
    if (ascoltatore_) ascoltatore_->inSessione(inSessione_);
    if (inSessione_) chiudiSessione(true, false);
}

} // namespace orvanto
