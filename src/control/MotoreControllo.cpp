#include "control/MotoreControllo.hpp"

#include "control/Appunti.hpp"
#include "control/Attuatore.hpp"
#include "control/Intercettatore.hpp"
#include "control/ScopertaControllo.hpp"
#include "control/ScrivaniaLocale.hpp"
#include "foundation/DomandaInCorso.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Lockdown.hpp"
#include "foundation/Testo.hpp"
#include "foundation/network/InterfacceCavo.hpp"
#include "foundation/network/Percorsi.hpp"
#include "peer/AscoltatoreControllo.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/ChiamataInCorso.hpp"
#include "peer/ErroreControllo.hpp"
#include "peer/Grafemi.hpp"
#include "peer/ReteLocale.hpp"
#include "peer/Saluto.hpp"
#include "platform/clipboard/Clipboard.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/discovery/AvahiDirectory.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/Displays.hpp"
#include "platform/input/ActiveWindow.hpp"
#include "platform/input/EventPoster.hpp"
#include "platform/input/EventTap.hpp"
#include "platform/input/InputQueue.hpp"
#include "platform/input/RawInput.hpp"
#include "platform/input/WireKeyCodes.hpp"
#include "platform/log/Log.hpp"
#include "platform/presence/X11ScreenSaverState.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <time.h>

namespace orvanto {
namespace {

constexpr std::string_view chiaveWiFi = "controllo.wifi";
constexpr std::string_view chiaveAutomatico = "controllo.automatico";
constexpr std::string_view chiaveAppunti = "controllo.appunti";
constexpr std::string_view chiaveBordo = "controllo.bordo";
constexpr std::size_t righeRecenti = 300;
constexpr auto intervalloRinfresco = std::chrono::seconds(30);
constexpr auto intervalloVedetta = std::chrono::seconds(2);
// The window that shows a dial's code opens this long after the code, unless already up.
constexpr auto attesaFinestraCodice = std::chrono::milliseconds(400);

// A stored Bool, else the default: other types do not count as a choice.
bool booleanoSalvato(const Defaults& deposito, std::string_view chiave, bool predefinito) {
    const auto valore = deposito.object(chiave);
    if (!valore) return predefinito;
    if (const bool* b = std::get_if<bool>(&*valore)) return *b;
    return predefinito;
}

bool wifiAmmessoDa(const std::function<bool()>& lockdown, const Defaults& deposito) {
    return !lockdown() && deposito.boolean(chiaveWiFi);
}

std::string oraLocale() {
    const std::time_t adesso = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm locale{};
    ::localtime_r(&adesso, &locale);
    char testo[16] = {};
    std::strftime(testo, sizeof testo, "%H:%M:%S", &locale);
    return testo;
}

double secondiDalloAvvio() {
    timespec ora{};
    ::clock_gettime(CLOCK_MONOTONIC, &ora);
    return double(ora.tv_sec) + double(ora.tv_nsec) / 1e9;
}

// The control service's discovery behind the engine's interface. It is made
// at the first switch-on, so that no directory opens before; until then
// there is nothing to withdraw or stop.
class ScopertaDelMotore final : public MotoreControllo::Scoperta {
  public:
    explicit ScopertaDelMotore(std::function<std::shared_ptr<ScopertaControllo>()> crea)
        : crea_(std::move(crea)) {}

    void collega(Collegamenti c) override {
        auto& s = reale();
        s.interfacceAmmesse = std::move(c.interfacceAmmesse);
        s.inPausa = std::move(c.inPausa);
        s.suAnnuncio = std::move(c.suAnnuncio);
        s.suTrovato = std::move(c.suTrovato);
        s.suPerso = std::move(c.suPerso);
    }
    bool annuncia(std::uint16_t porta, bool wifi) override { return reale().annuncia(porta, wifi); }
    void ritira() override {
        if (scoperta_) scoperta_->ritira();
    }
    void cerca() override { reale().cerca(); }
    void ferma() override {
        if (scoperta_) scoperta_->ferma();
    }
    void rifaiStrade() override {
        if (scoperta_) scoperta_->rifaiStrade();
    }
    void riavviaRicerca() override {
        if (scoperta_) scoperta_->riavviaRicerca();
    }
    bool firmaCambiata(bool wifi) const override { return scoperta_ && scoperta_->firmaCambiata(wifi); }
    void rinfrescaTXT(bool wifi) override {
        if (scoperta_) scoperta_->rinfrescaTXT(wifi);
    }
    void ricomincia() override {
        if (scoperta_) scoperta_->ricomincia();
    }
    void dopoCambioCavo() override {
        if (scoperta_) scoperta_->dopoCambioCavo();
    }
    void rileggiTutti() override {
        if (scoperta_) scoperta_->rileggiTutti();
    }
    void verifica(const std::string& servizio, bool rileggiPrima,
                  std::function<void(const std::optional<MacDaComandare>&)> risposta) override {
        if (scoperta_)
            scoperta_->verifica(servizio, rileggiPrima, std::move(risposta));
        else if (risposta)
            risposta(std::nullopt);
    }

  private:
    ScopertaControllo& reale() {
        if (!scoperta_) scoperta_ = crea_();
        return *scoperta_;
    }

    std::function<std::shared_ptr<ScopertaControllo>()> crea_;
    std::shared_ptr<ScopertaControllo> scoperta_;
};

// The clipboard watch behind the engine's interface. The clipboard opens at
// the first start or write, in a session: never with the engine.
class AppuntiDelMotore final : public MotoreControllo::Appunti {
  public:
    AppuntiDelMotore(std::function<std::shared_ptr<Clipboard>()> apri, WorkQueue& principale)
        : apri_(std::move(apri)), principale_(principale) {}

    void collega(Testo manda, Testo suNota) override {
        auto& a = reale();
        a.manda = std::move(manda);
        a.suNota = std::move(suNota);
    }
    void avvia() override { reale().avvia(); }
    void ferma() override {
        if (appunti_) appunti_->ferma();
    }
    void applica(const std::string& testo) override { reale().applica(testo); }

  private:
    orvanto::Appunti& reale() {
        if (!appunti_) {
            clipboard_ = apri_();
            appunti_ =
                std::make_unique<orvanto::Appunti>(orvanto::Appunti::Collegamenti{*clipboard_, principale_});
        }
        return *appunti_;
    }

    std::function<std::shared_ptr<Clipboard>()> apri_;
    WorkQueue& principale_;
    // Declared before the watch, which reads it until it goes.
    std::shared_ptr<Clipboard> clipboard_;
    std::unique_ptr<orvanto::Appunti> appunti_;
};

} // namespace

std::unique_ptr<MotoreControllo::Scoperta>
MotoreControllo::Scoperta::di(std::function<std::shared_ptr<ScopertaControllo>()> crea) {
    return std::make_unique<ScopertaDelMotore>(std::move(crea));
}

std::unique_ptr<MotoreControllo::Appunti>
MotoreControllo::Appunti::su(std::function<std::shared_ptr<Clipboard>()> apri, WorkQueue& principale) {
    return std::make_unique<AppuntiDelMotore>(std::move(apri), principale);
}

MotoreControllo::Ambiente MotoreControllo::Ambiente::vero() {
    Ambiente a;
    a.principale = &MainQueue::shared();
    a.deposito = &DepositoControllo::predefiniti();
    a.lockdown = Lockdown::attivo;
    a.notifiche = &NotificationCenter::defaultCenter();
    a.uptime = secondiDalloAvvio;
    a.nomeDelMac = InterfacceCavo::nomeDelMac;
    a.console = [](const std::string& testo) { Log::line("Controllo", testo); };
    a.monitor = [] { return std::shared_ptr<Displays>(&Displays::shared(), [](Displays*) {}); };
    a.creaAscoltatore = [] { return AscoltatoreControllo::crea(); };
    // X is opened only here, at a session's start.
    a.creaIntercettatore = [](std::shared_ptr<Tendina> tendina) -> std::unique_ptr<Intercettatore> {
        auto input = RawInput::x11();
        auto tap = EventTap::x11();
        auto tasti = WireKeyCodes::x11();
        auto finestre = ActiveWindow::x11();
        if (!input || !tap || !tasti || !finestre) return nullptr;
        return std::make_unique<Intercettatore>(Intercettatore::Collegamenti{
            std::move(input), std::move(tap), std::move(tasti), std::move(finestre),
            std::shared_ptr<Displays>(&Displays::shared(), [](Displays*) {}), std::move(tendina),
            &MainQueue::shared()});
    };
    a.creaAttuatore = []() -> std::unique_ptr<Attuatore> {
        auto poster = EventPoster::x11();
        auto tasti = WireKeyCodes::x11();
        if (!poster || !tasti) return nullptr;
        return std::make_unique<Attuatore>(Attuatore::Collegamenti{
            std::move(poster), std::move(tasti),
            std::shared_ptr<Displays>(&Displays::shared(), [](Displays*) {}), &MainQueue::shared()});
    };
    a.accessibilita = Attuatore::accessibilitaConcessa;
    a.permessoIntercettatore = Intercettatore::permessoMancante;
    a.sessione = LoginSession::system;
    a.salvaschermo = [](WorkQueue& coda, std::function<void()> acceso) {
        return X11ScreenSaverState::osserva(coda, std::move(acceso));
    };
    a.rilasciaRimasti = [] { return EventPoster::x11()->releaseRecorded(); };
    a.chiama = [](MacDaComandare mac, std::shared_ptr<ChiamataInCorso> chiamata,
                  std::function<void(std::string)> suCodice, Chiamante::Completamento completamento,
                  DimensioneSchermo schermoMio) {
        Chiamante::chiama(std::move(mac), std::move(chiamata), std::move(suCodice), std::move(completamento),
                          schermoMio);
    };
    a.creaScoperta = [] {
        return Scoperta::di([] {
            static AvahiDirectory directory(MainQueue::shared());
            return ScopertaControllo::crea(directory, MainQueue::shared());
        });
    };
    a.creaAppunti = [] {
        return Appunti::su([] { return std::shared_ptr<Clipboard>(Clipboard::x11()); }, MainQueue::shared());
    };
    return a;
}

MotoreControllo& MotoreControllo::condiviso() {
    // The input queue made first goes last at exit: a session still open
    // then ends its interceptor's reader there, which waits on that queue.
    static const std::shared_ptr<MotoreControllo> motore = (inputQueue(), crea(Ambiente::vero()));
    return *motore;
}

std::shared_ptr<MotoreControllo> MotoreControllo::crea(Ambiente ambiente) {
    return std::shared_ptr<MotoreControllo>(new MotoreControllo(std::move(ambiente)));
}

MotoreControllo::MotoreControllo(Ambiente ambiente) : a_(std::move(ambiente)) {
    if (a_.creaScoperta) scoperta_ = a_.creaScoperta();
    if (a_.creaAscoltatore) ascoltatore_ = a_.creaAscoltatore();
    if (ascoltatore_) {
        // Read on the listener's queue, also by connections accepted before
        // a switch-off: set once, before any start. It reads Lockdown and the
        // stored setting, never a field of the engine.
        ascoltatore_->ammetteWiFi = [lockdown = a_.lockdown, deposito = a_.deposito] {
            return wifiAmmessoDa(lockdown, *deposito);
        };
        ascoltatore_->interfacce = a_.interfacce;
    }
    if (a_.creaAppunti) appunti_ = a_.creaAppunti();
}

MotoreControllo::~MotoreControllo() = default;

bool MotoreControllo::suPrincipale() const {
    return a_.principale->isCurrent();
}

void MotoreControllo::dopo(std::function<void(MotoreControllo&)> lavoro) {
    a_.principale->async([debole = weak_from_this(), lavoro = std::move(lavoro)] {
        if (const auto motore = debole.lock()) lavoro(*motore);
    });
}

// --- Publication ---

void MotoreControllo::pubblicaCambiamento() {
    // An observer may add or remove observers while it runs.
    const auto osservatori = suCambiamento;
    for (const auto& [chiave, osservatore] : osservatori)
        if (osservatore) osservatore();
}

void MotoreControllo::assegnaStato(StatoPonte stato) {
    stato_ = stato;
    dopo([stato = std::move(stato)](MotoreControllo& m) {
        if (m.suStato) m.suStato(stato);
        m.pubblicaCambiamento();
    });
}

void MotoreControllo::avvisaElenco(bool vuoto) {
    dopo([vuoto](MotoreControllo& m) {
        if (m.suElenco) m.suElenco(vuoto ? std::vector<MacDaComandare>{} : m.trovati_);
        m.pubblicaCambiamento();
    });
}

void MotoreControllo::registra(const std::string& testo, Tono tono, bool stampa, bool sempre) {
    std::string riga = oraLocale() + "  " + RigaRegistroControllo::nascondiCodici(testo);
    std::optional<bool> inSessioneOra;
    if (suPrincipale()) inSessioneOra = inSessione();
    dopo([testo, riga = std::move(riga), tono, stampa, sempre, inSessioneOra](MotoreControllo& m) {
        m.registroRecente_.push_back({riga, tono});
        if (m.registroRecente_.size() > righeRecenti)
            m.registroRecente_.erase(m.registroRecente_.begin(),
                                     m.registroRecente_.end() - static_cast<std::ptrdiff_t>(righeRecenti));
        if (m.suRegistro) m.suRegistro(riga, tono);
        const bool inSessione = inSessioneOra.value_or(m.inSessione());
        if (!RigaRegistroControllo::daStampare(stampa, sempre, inSessione)) return;
        const auto [ammessa, rifiutate] = m.tettoRegistro_.ammetti(m.a_.uptime());
        if (!ammessa) return;
        m.a_.console(RigaRegistroControllo::formatta(RigaRegistroControllo::redigi(testo, m.a_.nomeDelMac()),
                                                     rifiutate));
    });
}

// --- Settings ---

bool MotoreControllo::wifiAmmesso() const {
    return wifiAmmessoDa(a_.lockdown, *a_.deposito);
}
bool MotoreControllo::automatico() const {
    return booleanoSalvato(*a_.deposito, chiaveAutomatico, true);
}
bool MotoreControllo::condividiAppunti() const {
    return booleanoSalvato(*a_.deposito, chiaveAppunti, true);
}

void MotoreControllo::impostaWiFi(bool valore) {
    a_.deposito->set(chiaveWiFi, valore);
    registra(L10n::text(valore ? "pcl.consentito.usa.solo.cavo" : "pcl.consentito.serve.cavo"),
             Tono::normale);
    if (!valore && canale_ && canale_->strada() == TipoCollegamento::wifi) {
        registra(L10n::text("pcl.collegamento.aperto.passa.interrompo"), Tono::avviso);
        spegniAppenaLibero_ = true;
        return;
    }
    if (acceso() && !canale_) {
        spegni();
        accendi();
    } else {
        controllaRete();
    }
}

void MotoreControllo::impostaAutomatico(bool valore) {
    a_.deposito->set(chiaveAutomatico, valore);
    registra(L10n::text(valore ? "pcl.auto.acceso" : "pcl.auto.spento"), Tono::normale);
    controllaRete();
}

void MotoreControllo::impostaAppunti(bool valore) {
    a_.deposito->set(chiaveAppunti, valore);
    // The other side then sends nothing, rather than texts dropped here.
    if (canale_) canale_->mandaEvento(Messaggio{.tipo = TipoMessaggio::appuntiAccolti, .giu = valore});
    guardaAppunti();
    registra(L10n::text(valore ? "pcl.appunti.condivisi.acceso" : "pcl.appunti.condivisi.spento"),
             Tono::normale);
}

void MotoreControllo::avviaAppunti() {
    const auto debole = weak_from_this();
    appunti_->collega(
        [debole](const std::string& testo) {
            if (const auto m = debole.lock()) m->mandaAppunti(testo);
        },
        [debole](const std::string& testo) {
            if (const auto m = debole.lock()) m->nota(testo);
        });
    appunti_->avvia();
}

void MotoreControllo::guardaAppunti() {
    if (!appunti_) return;
    if (canale_ && condividiAppunti() && altroAccoglieAppunti_)
        avviaAppunti();
    else
        appunti_->ferma();
}

// --- Power ---

void MotoreControllo::rilasciaRimastiPremuti() {
    if (!a_.rilasciaRimasti) return;
    const auto lasciati = a_.rilasciaRimasti();
    if (!lasciati.keys.empty() || !lasciati.buttons.empty())
        Log::line("Controllo", "Rilasciati " + std::to_string(lasciati.keys.size()) + " tasti e " +
                                   std::to_string(lasciati.buttons.size()) +
                                   " pulsanti rimasti premuti da una corsa precedente");
}

void MotoreControllo::accendi() {
    if (sospesoPerSchermo_) {
        registra(L10n::text("pcl.monitor.non.si.accende"), Tono::avviso);
        assegnaStato(stato_);
        return;
    }
    sospeso_ = false;
    intentoAcceso_ = true;
    if (acceso()) return;

    const bool wifi = wifiAmmesso();
    const auto via = InterfacceCavo::preferita(wifi, a_.interfacce);
    if (!via) {
        assegnaStato(StatoPonte::senzaCavo());
        registra(L10n::text(wifi ? "pcl.nessun.cavo.nessun.cosa" : "pcl.nessun.cavo.funzione.accende"),
                 Tono::normale);
        return;
    }

    collegaAscoltatore();
    try {
        ascoltatore_->avvia();
    } catch (const ErroreControllo& errore) {
        registra(L10n::format("pcl.riesco.accendere", {errore.descrizione()}), Tono::normale);
        assegnaStato(StatoPonte::spento());
        return;
    }

    const auto debole = weak_from_this();
    Scoperta::Collegamenti collegamenti;
    collegamenti.interfacceAmmesse = [debole] {
        const auto m = debole.lock();
        return m ? m->interfacceAmmesse() : std::vector<InterfacciaCavo>{};
    };
    collegamenti.inPausa = [debole] {
        const auto m = debole.lock();
        return m && m->canale_ != nullptr;
    };
    if (scoperta_) scoperta_->collega(collegamenti);
    if (!scoperta_ || !scoperta_->annuncia(ascoltatore_->porta(), wifi)) {
        registra(L10n::text("pcl.riesco.annunciarmi.cavo.scollegato"), Tono::normale);
        ascoltatore_->ferma();
        assegnaStato(StatoPonte::senzaCavo());
        return;
    }
    collegamenti.suAnnuncio = [debole](bool riuscito, const std::string& testo) {
        if (const auto m = debole.lock()) m->esitoAnnuncio(riuscito, testo);
    };
    collegamenti.suTrovato = [debole](const MacDaComandare& mac) {
        if (const auto m = debole.lock()) m->aggiornaTrovati(mac);
    };
    collegamenti.suPerso = [debole](const std::string& servizio) {
        if (const auto m = debole.lock()) m->togliTrovato(servizio);
    };
    scoperta_->collega(std::move(collegamenti));
    scoperta_->cerca();
    ricercaDa_ = a_.principale->clock().now();

    timerRinfresco_.reset();
    timerRinfresco_.emplace(*a_.principale, intervalloRinfresco, [debole] {
        const auto m = debole.lock();
        if (m && m->acceso() && !m->canale_ && m->scoperta_) {
            m->scoperta_->rifaiStrade();
            m->scoperta_->riavviaRicerca();
        }
    });

    const auto porta = ascoltatore_->porta();
    assegnaStato(StatoPonte::inAscolto(porta));
    registra(L10n::format("pcl.acceso.porta.annuncio",
                          {via->nome, via->ip, std::to_string(porta), a_.nomeDelMac()}),
             Tono::normale);
    viaInUso_ = via->bsd;
}

void MotoreControllo::collegaAscoltatore() {
    const auto debole = weak_from_this();
    ascoltatore_->schermoMio(grandezzaSchermo());
    ascoltatore_->suRichiesta = [debole](const std::string& nome, const std::vector<std::uint8_t>& chiave,
                                         const std::string& codice, std::function<void(bool)> risposta) {
        if (const auto m = debole.lock())
            m->richiestaInArrivo(nome, chiave, codice, std::move(risposta));
        else
            risposta(false);
    };
    ascoltatore_->suCanale = [debole](std::shared_ptr<CanaleControllo> canale) {
        if (const auto m = debole.lock()) m->avviaSessione(std::move(canale), false);
    };
    ascoltatore_->suErrore = [debole](const std::string& testo) {
        if (const auto m = debole.lock()) m->richiestaRifiutata(testo);
    };
    ascoltatore_->suRichiestaDecaduta = [debole] {
        if (const auto m = debole.lock(); m && m->suRichiestaDecaduta) m->suRichiestaDecaduta();
    };
}

void MotoreControllo::spegni() {
    spegniAppenaLibero_ = false;
    timerRinfresco_.reset();
    timerRicerca_.reset();
    timerRiprova_.reset();
    tentativi_ = 0;
    stacca(L10n::text("pcl.spento"));
    if (scoperta_) {
        scoperta_->ritira();
        scoperta_->ferma();
    }
    if (ascoltatore_) ascoltatore_->ferma();
    viaInUso_.reset();
    trovati_.clear();
    ricercaDa_.reset();
    avvisaElenco(true);
    assegnaStato(StatoPonte::spento());
}

void MotoreControllo::spegniDaUtente() {
    sospeso_ = true;
    intentoAcceso_ = false;
    spegni();
}

void MotoreControllo::sospendiPerSchermo() {
    if (sospesoPerSchermo_) return;
    eraAccesoPrimaDelloSchermo_ = intentoAcceso_;
    sospesoPerSchermo_ = true;
    vedetta_.reset();
    spegni();
    registra(L10n::text("pcl.estensione.schermo.corso.funzione"), Tono::normale);
}

void MotoreControllo::riprendiDopoSchermo() {
    if (!sospesoPerSchermo_) return;
    sospesoPerSchermo_ = false;
    assegnaStato(stato_);
    avviaVedetta();
    if (eraAccesoPrimaDelloSchermo_) {
        eraAccesoPrimaDelloSchermo_ = false;
        accendi();
    }
}

void MotoreControllo::lockdownCambiato() {
    const bool attivo = a_.lockdown();
    if (attivo && canale_ && canale_->strada() == TipoCollegamento::wifi) {
        registra(L10n::text("pcl.lockdown.stacco"), Tono::avviso);
        stacca(L10n::text("pcl.lockdown.stacco"));
        return;
    }
    registra(L10n::text(attivo ? "pcl.lockdown.acceso" : "pcl.lockdown.spento"), Tono::normale);
    controllaRete();
}

// --- Queries ---

bool MotoreControllo::inSessione() const {
    return stato_.caso == StatoPonte::Caso::inCorso || stato_.caso == StatoPonte::Caso::collegato;
}

std::optional<MotoreControllo::Sessione> MotoreControllo::sessioneAttuale() const {
    switch (stato_.caso) {
    case StatoPonte::Caso::inCorso:
        return Sessione{stato_.nome, true, true};
    case StatoPonte::Caso::collegato:
        return Sessione{stato_.nome, stato_.comando, false};
    default:
        return std::nullopt;
    }
}

std::optional<std::string> MotoreControllo::stradaDaMostrare() const {
    const auto tutte = InterfacceCavo::tutte(a_.interfacce);
    if (canale_ && canale_->strada() != TipoCollegamento::sconosciuto) {
        const auto& ipLocale = canale_->ipLocale();
        for (const auto& interfaccia : tutte)
            if (ipLocale && interfaccia.ip == *ipLocale) return interfaccia.nome;
        for (const auto& interfaccia : tutte)
            if (interfaccia.tipo == canale_->strada()) return interfaccia.nome;
        return std::string(canale_->strada().rawValue());
    }

    std::vector<TipoCollegamento> tipi;
    for (const auto& mac : trovati_)
        if (mac.percorso && std::find(tipi.begin(), tipi.end(), mac.percorso->tipo) == tipi.end())
            tipi.push_back(mac.percorso->tipo);
    if (!tipi.empty()) {
        std::vector<std::pair<int, std::string>> nomi;
        for (const auto tipo : tipi)
            nomi.emplace_back(Percorsi::rango(tipo), tipo.nomeDaMostrare());
        std::sort(nomi.begin(), nomi.end());
        std::string testo;
        for (const auto& [rango, nome] : nomi)
            testo += (testo.empty() ? "" : " + ") + nome;
        return testo;
    }

    if (viaInUso_)
        for (const auto& interfaccia : tutte)
            if (interfaccia.bsd == *viaInUso_) return interfaccia.nome;
    if (const auto preferita = interfacciaPreferita()) return preferita->nome;
    return std::nullopt;
}

std::vector<InterfacciaCavo> MotoreControllo::interfacceAmmesse() const {
    auto ammesse = InterfacceCavo::cablate(a_.interfacce);
    if (wifiAmmesso())
        if (auto wifi = InterfacceCavo::primaWiFi(a_.interfacce)) ammesse.push_back(std::move(*wifi));
    return ammesse;
}

bool MotoreControllo::acceso() const {
    return ascoltatore_ && ascoltatore_->porta() != 0;
}

bool MotoreControllo::vuoleAcceso() const {
    return !sospeso_ && (automatico() || intentoAcceso_);
}

std::optional<InterfacciaCavo> MotoreControllo::interfacciaPreferita() const {
    return InterfacceCavo::preferita(wifiAmmesso(), a_.interfacce);
}

bool MotoreControllo::diLa() const {
    return intercettatore_ && intercettatore_->diLa();
}
bool MotoreControllo::sospesoPerSchermo() const {
    return sospesoPerSchermo_;
}
StatoPonte MotoreControllo::stato() const {
    return stato_;
}
std::vector<MacDaComandare> MotoreControllo::trovati() const {
    return trovati_;
}
std::vector<MotoreControllo::RigaRecente> MotoreControllo::registroRecente() const {
    return registroRecente_;
}
SchermoDelMac& MotoreControllo::vista() {
    if (!vista_) {
        vista_ = std::make_unique<SchermoDelMac>(AmbienteVista::vero ? AmbienteVista::vero() : AmbienteVista{},
                                                 *a_.principale);
        const auto debole = weak_from_this();
        vista_->nota = [debole](const std::string& testo) {
            if (const auto m = debole.lock()) m->nota(testo);
        };
        vista_->suCambiamento = [debole] {
            if (const auto m = debole.lock()) m->assegnaStato(m->stato_);
        };
    }
    return *vista_;
}
std::optional<std::string> MotoreControllo::nomeSchermoInVista() const {
    return vista_ ? vista_->nomeSchermoInVista() : std::nullopt;
}
std::optional<MotoreControllo::Guasto> MotoreControllo::guasto() const {
    return guasto_;
}
std::optional<std::string> MotoreControllo::codiceInCorso() const {
    return codiceInCorso_;
}
int MotoreControllo::ricevuti() const {
    return ricevuti_;
}
int MotoreControllo::eseguiti() const {
    return eseguiti_;
}

DimensioneSchermo MotoreControllo::grandezzaSchermo() const {
    std::vector<DisplayInfo> elenco;
    try {
        if (const auto monitor = a_.monitor ? a_.monitor() : nullptr) elenco = monitor->list();
    } catch (const DisplaysError&) {
        // No X server to ask: the size a caller takes when there is no screen.
    }
    if (elenco.empty()) return {1440, 900};
    const auto primario =
        std::find_if(elenco.begin(), elenco.end(), [](const DisplayInfo& d) { return d.primary; });
    const auto& scelto = primario != elenco.end() ? *primario : elenco.front();
    return {double(scelto.width), double(scelto.height)};
}

// --- Network watch ---

void MotoreControllo::avviaVedetta() {
    if (sospesoPerSchermo_) return;
    const auto debole = weak_from_this();
    if (!osservatoreLockdown_ && a_.notifiche)
        osservatoreLockdown_ =
            a_.notifiche->addObserver(std::string(Lockdown::cambiata), *a_.principale, [debole] {
                if (const auto m = debole.lock()) m->lockdownCambiato();
            });
    if (vedetta_) return;
    firmaRete_ = InterfacceCavo::impronta(a_.interfacce);
    vedetta_.emplace(*a_.principale, intervalloVedetta, [debole] {
        const auto m = debole.lock();
        if (!m) return;
        auto firma = InterfacceCavo::impronta(m->a_.interfacce);
        if (firma == m->firmaRete_) return;
        m->firmaRete_ = std::move(firma);
        m->controllaRete();
    });
    controllaRete();
}

void MotoreControllo::controllaRete() {
    if (acceso())
        controllaInAscolto();
    else
        controllaSpento();
}

void MotoreControllo::controllaInAscolto() {
    const auto cavo = InterfacceCavo::primaCablata(a_.interfacce);
    const auto tutte = InterfacceCavo::tutte(a_.interfacce);
    const bool wifi = wifiAmmesso();
    const auto conBsd = [&](const std::optional<std::string>& bsd) -> std::optional<InterfacciaCavo> {
        if (!bsd) return std::nullopt;
        const auto trovata = std::find_if(tutte.begin(), tutte.end(),
                                          [&](const InterfacciaCavo& i) { return i.bsd == *bsd; });
        if (trovata == tutte.end()) return std::nullopt;
        return *trovata;
    };

    const auto via = conBsd(viaInUso_);
    if (via && via->tipo == TipoCollegamento::wifi && !wifi) {
        if (canale_) {
            registra(L10n::text("pcl.hai.tolto.permesso.strada"), Tono::avviso);
            spegniAppenaLibero_ = true;
        } else {
            riaccendiPer("pcl.permesso");
        }
        return;
    }
    if (!via) {
        std::optional<InterfacciaCavo> propria;
        if (canale_ && canale_->ipLocale()) {
            const auto ip = *canale_->ipLocale();
            const auto trovata = std::find_if(tutte.begin(), tutte.end(),
                                              [&](const InterfacciaCavo& i) { return i.ip == ip; });
            if (trovata != tutte.end()) propria = *trovata;
        }
        const bool indirizzoQui = !canale_ || propria;
        const auto nuova = indirizzoQui ? (cavo ? cavo : propria) : std::nullopt;
        if (!nuova) {
            riaccendiPer(canale_ ? "pcl.caduto.collegamento" : "pcl.strada.stavo.usando");
            return;
        }
        viaInUso_ = nuova->bsd;
        registra(L10n::format("pcl.cavo.staccato.resto.su", {nuova->nome}), Tono::avviso);
    }

    const auto viaWiFi = InterfacceCavo::primaWiFi(a_.interfacce);
    if (viaWiFi && viaInUso_ == viaWiFi->bsd && cavo && cavo->bsd != viaWiFi->bsd) {
        if (canale_) {
            registra(L10n::format("pcl.ora.molto.veloce.stabile", {cavo->nome}), Tono::avviso);
        } else {
            registra(L10n::format("pcl.ora.passo.molto.veloce", {cavo->nome}), Tono::normale);
            spegni();
            accendi();
        }
        return;
    }

    if (scoperta_ && scoperta_->firmaCambiata(wifi)) {
        scoperta_->rinfrescaTXT(wifi);
        registra(L10n::text("pcl.cambiato.cavo.riannuncio"), Tono::normale);
        scoperta_->rifaiStrade();
    }
    if (acceso() && !canale_ && scoperta_) scoperta_->dopoCambioCavo();
}

void MotoreControllo::riaccendiPer(std::string_view chiave) {
    registra(L10n::text(chiave), Tono::avviso);
    spegni();
    const bool wifi = wifiAmmesso();
    const auto preferita = InterfacceCavo::preferita(wifi, a_.interfacce);
    if (!preferita) {
        assegnaStato(StatoPonte::senzaCavo());
        if (wifi) registra(L10n::text("pcl.nessun.cavo.nessun.acceso"), Tono::avviso);
        return;
    }
    registra(L10n::format("pcl.passo", {preferita->nome}), Tono::normale);
    accendi();
    programmaRicerca(1, 3);
}

void MotoreControllo::controllaSpento() {
    const auto preferita = interfacciaPreferita();
    const bool vuole = !sospeso_ && (automatico() || intentoAcceso_);
    if (preferita && vuole) {
        registra(L10n::format("pcl.disponibile.accendo.solo", {preferita->nome}), Tono::normale);
        accendi();
        programmaRicerca(1, 3);
        return;
    }
    assegnaStato(vuole && !preferita ? StatoPonte::senzaCavo() : StatoPonte::spento());
}

// --- Search rounds and the found list ---

void MotoreControllo::programmaRicerca(int giro, double secondi) {
    timerRicerca_.reset();
    const auto debole = weak_from_this();
    timerRicerca_.emplace(
        *a_.principale, std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(secondi)),
        [debole, giro] {
            if (const auto m = debole.lock()) m->giroDiRicerca(giro);
        },
        DispatchTimer::Repeat::once);
    ++numeroTimerRicerca_;
}

void MotoreControllo::aggiornaTrovati(const MacDaComandare& mac) {
    const auto stesso = [&](const MacDaComandare& m) { return m.servizio == mac.servizio; };
    const auto prima = std::find_if(trovati_.begin(), trovati_.end(), stesso);
    const bool cera = prima != trovati_.end();
    const bool cambiato = !cera || prima->porta != mac.porta || prima->percorso != mac.percorso;
    std::erase_if(trovati_, stesso);
    trovati_.push_back(mac);
    if (!cambiato) return;
    const auto descrizione = mac.descrizione(a_.interfacce);
    registra(cera ? L10n::format("pcl.spostato", {mac.nome, descrizione})
                  : L10n::format("pcl.trovato", {descrizione}),
             Tono::normale);
    avvisaElenco(false);
}
void MotoreControllo::giroDiRicerca(int giro) {
    if (!acceso() || !trovati_.empty()) return;
    if (giro <= 2) {
        registra(L10n::text("pcl.ancora.visto.nessuno.rifaccio"), Tono::normale);
        if (scoperta_) scoperta_->ricomincia();
        programmaRicerca(giro + 1, 5);
        return;
    }
    // The verdict may come after a newer series has replaced this round.
    const auto debole = weak_from_this();
    ReteLocale::verifica([debole, principale = a_.principale, timer = numeroTimerRicerca_](bool negata) {
        principale->async([debole, negata, timer] {
            if (const auto m = debole.lock()) m->esitoReteLocale(negata, timer);
        });
    });
}
void MotoreControllo::esitoReteLocale(bool negata, std::uint64_t timer) {
    if (!acceso() || !trovati_.empty() || !timerRicerca_ || numeroTimerRicerca_ != timer) return;
    registra(L10n::text(negata ? "pcl.rete.locale.negata" : "pcl.nessun.altro.mac.cavo"), Tono::avviso);
}
void MotoreControllo::togliTrovato(const std::string& servizio) {
    const auto stesso = [&](const MacDaComandare& m) { return m.servizio == servizio; };
    const auto primo = std::find_if(trovati_.begin(), trovati_.end(), stesso);
    if (primo == trovati_.end()) return;
    const auto nome = primo->nome;
    std::erase_if(trovati_, stesso);
    registra(L10n::format("pcl.raggiungibile.tolgo.dall.elenco", {nome}), Tono::avviso);
    avvisaElenco(false);
}
// --- Dialling ---

void MotoreControllo::comanda(const MacDaComandare& mac) {
    // The user's ask starts afresh: a pending retry of an earlier run goes.
    tentativi_ = 0;
    timerRiprova_.reset();
    chiamaMac(mac);
}

void MotoreControllo::chiamaMac(const MacDaComandare& mac) {
    if (canale_) {
        registra(L10n::text("pcl.gia.collegamento.aperto"), Tono::normale, true, true);
        return;
    }
    if (stato_.caso == StatoPonte::Caso::inCorso) {
        registra(L10n::format("pcl.sto.gia.provando.collegarmi", {stato_.nome}), Tono::normale, true, true);
        return;
    }
    if (mac.strada(a_.interfacce) == TipoCollegamento::wifi && !wifiAmmesso()) {
        registra(L10n::format("pcl.raggiunge.solo.via.permesso", {mac.nome}), Tono::avviso, true, true);
        return;
    }
    if (ascoltatore_) ascoltatore_->occupato(true);
    assegnaStato(StatoPonte::inCorso(mac.nome));
    registra(L10n::format("pcl.collego", {mac.nome, mac.ip(a_.interfacce), mac.porta}), Tono::normale, true,
             true);
    auto chiamata = std::make_shared<ChiamataInCorso>();
    chiamata_ = chiamata;
    const auto debole = weak_from_this();
    a_.chiama(
        mac, chiamata,
        [debole, chiamata](std::string codice) {
            // A code of a dial cancelled meanwhile would stay on screen: its
            // end no longer clears anything.
            const auto m = debole.lock();
            if (m && m->chiamata_ == chiamata && !chiamata->annullata()) m->mostraCodice(codice);
        },
        [debole, chiamata, mac](std::variant<std::shared_ptr<CanaleControllo>, ErroreSaluto> esito) {
            if (const auto m = debole.lock())
                m->esitoChiamata(std::move(esito), mac, chiamata);
            else if (const auto* canale = std::get_if<std::shared_ptr<CanaleControllo>>(&esito))
                (*canale)->chiudi(L10n::text("pcl.spento"));
        },
        grandezzaSchermo());
}

void MotoreControllo::mostraCodice(const std::string& codice) {
    const bool primo = !codiceInCorso_;
    codiceInCorso_ = codice;
    if (primo) DomandaInCorso::segnaAttesa(DomandaInCorso::Funzione::controllo);
    registra(L10n::format("pcl.confronta.sei.cifre.sui", {codice}), Tono::normale, true, true);
    dopo([codice](MotoreControllo& m) { m.presentaCodice(codice); });
}

void MotoreControllo::presentaCodice(const std::string& codice) {
    if (suCodice) suCodice(codice);
    a_.principale->asyncAfter(attesaFinestraCodice, [debole = weak_from_this(), codice] {
        const auto m = debole.lock();
        if (!m || !m->codiceInCorso_ || (m->finestraVisibile && m->finestraVisibile())) return;
        if (m->apriFinestra) m->apriFinestra();
        if (m->suCodice) m->suCodice(codice);
    });
}

void MotoreControllo::togliCodice() {
    if (codiceInCorso_) {
        codiceInCorso_.reset();
        DomandaInCorso::togliAttesa(DomandaInCorso::Funzione::controllo);
    }
    dopo([](MotoreControllo& m) {
        if (m.suCodice) m.suCodice(std::nullopt);
    });
}

void MotoreControllo::esitoChiamata(std::variant<std::shared_ptr<CanaleControllo>, ErroreSaluto> esito,
                                    const MacDaComandare& mac,
                                    const std::shared_ptr<ChiamataInCorso>& chiamata) {
    auto* canale = std::get_if<std::shared_ptr<CanaleControllo>>(&esito);
    if (chiamata != chiamata_ || chiamata->annullata()) {
        // Whoever cancelled it owns the state now; a link it still brought is not wanted.
        const auto perche = canale ? L10n::text("pcl.spento") : descrizione(std::get<ErroreSaluto>(esito));
        if (canale) (*canale)->chiudi(perche);
        registra(L10n::format("pcl.tentativo.annullato.finito", {mac.nome, perche}), Tono::normale, true,
                 true);
        return;
    }
    chiamata_.reset();
    togliCodice();

    if (canale) {
        tentativi_ = 0;
        timerRiprova_.reset();
        const auto schermo = (*canale)->schermoAltrui();
        registra(L10n::format("pcl.collegato.suo.schermo.punti",
                              {(*canale)->nomeAltrui(), std::int64_t(schermo.larghezza),
                               std::int64_t(schermo.altezza)}),
                 Tono::normale, true, true);
        avviaSessione(std::move(*canale), true);
        return;
    }

    if (ascoltatore_) ascoltatore_->occupato(false);
    assegnaStato(acceso() ? StatoPonte::inAscolto(ascoltatore_->porta()) : StatoPonte::spento());
    const auto& errore = std::get<ErroreSaluto>(esito);
    const auto* controllo = std::get_if<ErroreControllo>(&errore);
    const auto fine = [&](std::string riga, Tono tono) {
        registra(riga, tono, true, true);
        tentativi_ = 0;
    };
    switch (controllo ? controllo->caso() : ErroreControllo::Caso::socket) {
    case ErroreControllo::Caso::nessunaRisposta:
        return fine(L10n::format("pcl.nessuna.risposta.comanda", {mac.nome, Saluto::secondiPerDecidere}),
                    Tono::avviso);
    case ErroreControllo::Caso::rifiutato:
        return fine(L10n::format("pcl.rifiutato.hai.bloccato.sbaglio", {mac.nome}), Tono::avviso);
    case ErroreControllo::Caso::occupato:
        if (controllo->numero() > 0) return fine(L10n::format("pcl.attendi.comanda", {mac.nome}), Tono::avviso);
        return fine(L10n::format("pcl.occupato.comanda", {mac.nome}), Tono::avviso);
    case ErroreControllo::Caso::chiaveCambiata:
        // Another key under a paired name: dialling again would only ask it again.
        return fine(controllo->descrizione(), Tono::guasto);
    default:
        riprova(mac, descrizione(errore));
    }
}

void MotoreControllo::riprova(const MacDaComandare& mac, const std::string& descrizione) {
    const int n = ++tentativi_;
    const auto quanti = static_cast<int>(atteseRiprova_.size());
    if (n > quanti) {
        tentativi_ = 0;
        if (scoperta_) scoperta_->verifica(mac.servizio, false, {});
        registra(L10n::format("pcl.riesco.dopo.tentativi", {quanti}), Tono::guasto, true, true);
        for (const auto* chiave : {"pcl.questo.punto.probabile.sia", "pcl.impostazioni.sistema.rete.firewall",
                                   "pcl.poi.spegni.riaccendi.interruttore"})
            registra(L10n::text(chiave), Tono::normale, true, true);
        return;
    }
    const double attesa = atteseRiprova_[std::size_t(n - 1)];
    registra(L10n::format("pcl.riuscito.riprovo.tentativo", {descrizione, std::int64_t(attesa), n, quanti}),
             Tono::avviso, true, true);
    timerRiprova_.reset();
    timerRiprova_.emplace(
        *a_.principale, std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(attesa)),
        [debole = weak_from_this(), mac] {
            const auto m = debole.lock();
            if (!m || !m->acceso() || !m->scoperta_) return;
            m->scoperta_->verifica(mac.servizio, true,
                                   [debole, mac](const std::optional<MacDaComandare>& risposta) {
                                       if (const auto m = debole.lock()) m->dopoVerifica(mac, risposta);
                                   });
        },
        DispatchTimer::Repeat::once);
}

void MotoreControllo::dopoVerifica(const MacDaComandare& mac, const std::optional<MacDaComandare>& risposta) {
    if (!acceso() || canale_ || stato_.caso == StatoPonte::Caso::inCorso) return;
    if (risposta) {
        chiamaMac(*risposta);
        return;
    }
    tentativi_ = 0;
    registra(L10n::format("pcl.ancora.rifatto.vivo", {mac.nome}), Tono::normale, true, true);
}

// --- Sessions ---

void MotoreControllo::richiestaInArrivo(const std::string& nome, const std::vector<std::uint8_t>& chiave,
                                        const std::string& codice, std::function<void(bool)> risposta) {
    registra(L10n::format("pcl.chiede.comandare.questo.mac", {nome, codice}), Tono::normale, true, true);
    if (!suRichiesta && apriFinestra) apriFinestra();
    if (!suRichiesta) {
        risposta(false);
        return;
    }
    suRichiesta(nome, chiave, codice, std::move(risposta));
}

void MotoreControllo::richiestaRifiutata(const std::string& testo) {
    registra(L10n::format("pcl.richiesta.rifiutata.2", {testo}), Tono::avviso, true, true);
}

void MotoreControllo::esitoAnnuncio(bool riuscito, const std::string& testo) {
    // Only the give-up after the retries carries a text: nothing is announced
    // any more, which must reach the console even outside a session.
    if (!riuscito && !testo.empty()) registra(testo, Tono::avviso, true, true);
}

std::optional<std::string> MotoreControllo::sessioneVietata(const CanaleControllo& canale, bool comando) const {
    // A yes given before the user switched off, or before the pause, reaches
    // nobody. A dial may start from off; switching off cancels it.
    if (sospesoPerSchermo_) return L10n::text("pcl.estensione.schermo.corso.funzione");
    if (!comando && !acceso()) return L10n::text("pcl.spento");
    if (canale.strada() != TipoCollegamento::wifi || wifiAmmesso()) return std::nullopt;
    if (a_.lockdown()) return L10n::text("pcl.lockdown.stacco");
    return L10n::format("pcl.raggiunge.solo.via.permesso", {canale.nomeAltrui()});
}

void MotoreControllo::avviaSessione(std::shared_ptr<CanaleControllo> canale, bool comando) {
    if (canale_) {
        // One session at a time: the open one keeps its handlers.
        canale->chiudi(ErroreControllo::occupato().descrizione());
        return;
    }
    // The switch, the pause, Lockdown or the Wi-Fi setting may have changed while the link was set up.
    if (const auto vietata = sessioneVietata(*canale, comando)) {
        registra(*vietata, Tono::avviso, true, true);
        canale->chiudi(*vietata);
        if (ascoltatore_) ascoltatore_->occupato(false);
        if (inSessione())
            assegnaStato(acceso() ? StatoPonte::inAscolto(ascoltatore_->porta()) : StatoPonte::spento());
        return;
    }
    canale_ = canale;
    const auto nome = canale->nomeAltrui();
    if (ascoltatore_) ascoltatore_->occupato(true);
    ricevuti_ = 0;
    eseguiti_ = 0;
    guasto_.reset();
    tetto_ = {};
    timerPressioni_.reset();
    altroAccoglieAppunti_ = true;
    if (!condividiAppunti()) canale->mandaEvento(Messaggio{.tipo = TipoMessaggio::appuntiAccolti, .giu = 0});
    guardaAppunti();

    // Each handler acts only while its link is the session's: a closed
    // link's late message or end never reaches the next session.
    const auto debole = weak_from_this();
    const std::weak_ptr<CanaleControllo> questo = canale;
    canale->suMessaggio([debole, questo, comando](const Contenuto& contenuto) {
        const auto m = debole.lock();
        if (m && m->canale_ && m->canale_ == questo.lock()) m->eventoRicevuto(contenuto, comando);
    });
    canale->suFine([debole, questo](const std::string& motivo) {
        const auto m = debole.lock();
        if (m && m->canale_ && m->canale_ == questo.lock()) m->stacca(Testo::perMostrare(motivo));
    });
    assegnaStato(StatoPonte::collegato(nome, comando));
    if (comando)
        avviaComando(canale);
    else
        avviaObbedienza(canale);
}

void MotoreControllo::avviaComando(const std::shared_ptr<CanaleControllo>& canale) {
    if (!intercettatore_ && a_.creaIntercettatore) {
        intercettatore_ = a_.creaIntercettatore(creaTendina ? creaTendina() : nullptr);
        if (intercettatore_) intercettatore_->impostaBordo(bordo_);
    }
    if (!intercettatore_) return segnaGuasto(Guasto::intercettatore);
    const auto debole = weak_from_this();
    const auto nome = canale->nomeAltrui();
    // Called on the input queue: it never reads `canale_`, only the link of this start.
    intercettatore_->impostaManda(
        [questo = std::weak_ptr<CanaleControllo>(canale)](const Messaggio& messaggio) {
            if (const auto c = questo.lock()) c->mandaEvento(messaggio);
        });
    intercettatore_->impostaSuNota([debole](const std::string& testo) {
        if (const auto m = debole.lock()) m->nota(testo);
    });
    intercettatore_->impostaSuStacco([debole] {
        // Not inside the interceptor's own call: ending switches it off.
        if (const auto m = debole.lock())
            m->dopo([](MotoreControllo& m) { m.stacca(L10n::text("pcl.staccato")); });
    });
    intercettatore_->impostaSuPassaggio([debole, nome](bool diLa) {
        if (const auto m = debole.lock()) m->passaggio(diLa, nome);
    });
    if (!sessioneLogin_ && a_.sessione) sessioneLogin_ = a_.sessione();
    osservazioneSessione_ =
        std::make_unique<VegliaBlocco>(sessioneLogin_, a_.salvaschermo, *a_.principale, [debole] {
            if (const auto m = debole.lock()) m->riprendiCursore();
        });
    if (const auto manca = a_.permessoIntercettatore ? a_.permessoIntercettatore() : std::nullopt) {
        registra(L10n::format("pcl.concedilo.ricollegati", {*manca}), Tono::normale, true, true);
        Intercettatore::chiediPermesso();
        return;
    }
    const auto schermo = canale->schermoAltrui();
    if (intercettatore_->accendi(schermo.larghezza, schermo.altezza))
        registra(L10n::format("pcl.porta.cursore.bordo.continua", {bordo_.descrizione()}), Tono::normale,
                 true, true);
    else
        // Its note has logged why; the windows show it while the session lasts.
        guasto_ = Guasto::intercettatore;
}

void MotoreControllo::avviaObbedienza(const std::shared_ptr<CanaleControllo>& canale) {
    if (!attuatore_ && a_.creaAttuatore) attuatore_ = a_.creaAttuatore();
    if (!attuatore_) segnaGuasto(Guasto::attuatore);
    persiVisti_ = attuatore_ ? attuatore_->persi() : 0;
    mandaSchermi(*canale);
    vista().collega(canale);
    if (const auto monitor = a_.monitor ? a_.monitor() : nullptr)
        osservatoreSchermiComandato_ =
            monitor->observe(*a_.principale, [debole = weak_from_this()](const auto&, const auto&) {
                if (const auto m = debole.lock()) m->schermiCambiati();
            });
    registra(L10n::format("pcl.ora.comanda.questo.mac", {canale->nomeAltrui()}), Tono::normale, true, true);
    if (!accessibilitaConcessa()) {
        registra(L10n::text("pcl.manca.accessibilita.ricevero.eventi"), Tono::guasto, true, true);
        Attuatore::chiediPermesso();
    }
}

void MotoreControllo::segnaGuasto(Guasto guasto) {
    if (guasto_) return;
    guasto_ = guasto;
    const auto testo = [guasto] {
        switch (guasto) {
        case Guasto::intercettatore:
            return L10n::text("pcl.riesco.intercettare.server.x");
        case Guasto::attuatore:
            return L10n::text("pcl.riesco.eseguire.server.x");
        case Guasto::eventiPersi:
            break;
        }
        return L10n::text("pcl.server.x.interrotto.eventi.persi");
    };
    registra(testo(), Tono::guasto, true, true);
    assegnaStato(stato_);
}

bool MotoreControllo::accessibilitaConcessa() const {
    return a_.accessibilita && a_.accessibilita();
}

void MotoreControllo::mandaSchermi(CanaleControllo& canale) {
    std::vector<Rettangolo> schermi;
    try {
        if (const auto monitor = a_.monitor ? a_.monitor() : nullptr)
            schermi = ScrivaniaLocale::di(monitor->list()).schermi;
    } catch (const DisplaysError&) {
        // No screen to tell of: the commanding side keeps the size of the handshake.
    }
    for (const auto& record : messaggiScrivania(schermi))
        canale.mandaEvento(record);
}

std::vector<Messaggio> MotoreControllo::messaggiScrivania(const std::vector<Rettangolo>& schermi) {
    const auto n = std::min<std::size_t>(schermi.size(), 255);
    std::vector<Messaggio> records;
    records.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& r = schermi[i];
        records.push_back({.tipo = TipoMessaggio::scrivania,
                           .giu = std::uint8_t(i),
                           .codice = std::uint16_t(n),
                           .x = float(r.larghezza),
                           .y = float(r.altezza),
                           .a = float(r.x),
                           .b = float(r.y)});
    }
    return records;
}

std::optional<std::vector<Rettangolo>> MotoreControllo::raccogliScrivania(const Messaggio& record,
                                                                          std::vector<Rettangolo>& raccolti) {
    const Rettangolo r{record.a, record.b, record.x, record.y};
    if (record.codice == 0) {
        raccolti.clear();
        return std::vector<Rettangolo>{r};
    }
    if (record.giu == 0) raccolti.clear();
    if (record.giu != raccolti.size()) {
        // Lost or out of order: wait for the next round's first record.
        raccolti.clear();
        return std::nullopt;
    }
    raccolti.push_back(r);
    if (raccolti.size() < record.codice) return std::nullopt;
    return std::exchange(raccolti, {});
}

void MotoreControllo::schermiCambiati() {
    if (!canale_) return;
    mandaSchermi(*canale_);
    if (vista_) vista_->schermiCambiati();
}

void MotoreControllo::eventoRicevuto(const Contenuto& contenuto, bool comando) {
    if (const auto* appunti = std::get_if<Contenuto::Appunti>(&contenuto.caso)) {
        if (!condividiAppunti() || !appunti_) return;
        appunti_->applica(appunti->testo);
        registra(L10n::format("pcl.appunti.ricevuti.dall.altro", {Grafemi::quanti(appunti->testo)}),
                 Tono::normale, true, true);
        return;
    }
    const auto* messaggio = std::get_if<Messaggio>(&contenuto.caso);
    if (!messaggio) return;
    if (messaggio->tipo == TipoMessaggio::scrivania) {
        if (!comando) return;
        if (auto schermi = raccogliScrivania(*messaggio, schermiInArrivo_); schermi && intercettatore_)
            intercettatore_->impostaSchermiLa(*schermi);
        return;
    }
    if (vista().gestisci(*messaggio, comando)) return;
    if (messaggio->tipo == TipoMessaggio::appuntiAccolti) {
        const bool accolti = messaggio->giu != 0;
        if (accolti == altroAccoglieAppunti_) return;
        altroAccoglieAppunti_ = accolti;
        registra(L10n::text(accolti ? "pcl.appunti.altro.acceso" : "pcl.appunti.altro.spento"), Tono::normale,
                 true, true);
        guardaAppunti();
        return;
    }
    // A commanding computer performs no input it receives.
    if (comando) return;
    if (ricevuti_++ == 0) {
        registra(L10n::text("pcl.primo.messaggio.ricevuto.dall"), Tono::normale, true, true);
        if (!accessibilitaConcessa()) {
            registra(L10n::text("pcl.posso.eseguirlo.manca.accessibilita"), Tono::guasto, true, true);
            registra(L10n::text("pcl.impostazioni.sistema.privacy.sicurezza"), Tono::normale, true, true);
            registra(L10n::text("pcl.aggiungi.pontecontrollo.metti.spunta"), Tono::normale, true, true);
            Attuatore::chiediPermesso();
        }
    }
    if (accessibilitaConcessa()) esegui(*messaggio);
}

void MotoreControllo::esegui(const Messaggio& messaggio) {
    if (!attuatore_) return;
    tetto_.ricevi(messaggio);
    eseguiInAttesa();
}

void MotoreControllo::eseguiInAttesa() {
    const double ora = a_.uptime();
    while (const auto messaggio = tetto_.prossimo(ora))
        eseguiOra(*messaggio);
    if (tetto_.primoScarto()) registra(L10n::text("pcl.tasti.troppi"), Tono::avviso, true, true);
    const auto quando = tetto_.quando();
    if (!quando || timerPressioni_) return;
    // At least a millisecond: the clock that reads `ora` is not the timer's.
    const double attesa = std::max(*quando - ora, 0.001);
    const auto debole = weak_from_this();
    timerPressioni_.emplace(
        *a_.principale, std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(attesa)),
        [debole] {
            if (const auto m = debole.lock()) {
                m->timerPressioni_.reset();
                m->eseguiInAttesa();
            }
        },
        DispatchTimer::Repeat::once);
}

void MotoreControllo::eseguiOra(const Messaggio& messaggio) {
    attuatore_->esegui(messaggio);
    if (const auto persi = attuatore_->persi(); persi > persiVisti_) {
        persiVisti_ = persi;
        segnaGuasto(Guasto::eventiPersi);
    }
    ++eseguiti_;
    if (eseguiti_ == 1) registra(L10n::text("pcl.primo.evento.eseguito.davvero"), Tono::normale, true, true);
    if (eseguiti_ % 200 == 0)
        registra(L10n::format("pcl.eseguiti.eventi", {eseguiti_}), Tono::normale, eseguiti_ % 5000 == 0,
                 true);
}

void MotoreControllo::mandaAppunti(const std::string& testo) {
    if (!canale_) return;
    canale_->mandaAppunti(testo);
    registra(L10n::format("pcl.appunti.mandati.all.altro", {Grafemi::quanti(testo)}), Tono::normale, true,
             true);
}

void MotoreControllo::passaggio(bool diLa, const std::string& nome) {
    if (diLa && intercettatore_)
        intercettatore_->scriviEtichetta(L10n::format("pcl.tendina.comandi", {nome}));
    dopo([](MotoreControllo& m) {
        if (m.suStato) m.suStato(m.stato_);
    });
}

std::optional<std::string> MotoreControllo::mancaAccessibilita() {
    if (Attuatore::accessibilitaConcessa()) return std::nullopt;
    return L10n::text("pcl.manca.accessibilita.due.versi");
}

void MotoreControllo::stacca(const std::string& motivo) {
    if (chiamata_) {
        // Its completion still comes, and finds itself cancelled.
        chiamata_->annulla();
        chiamata_.reset();
    }
    if (intercettatore_) {
        // The interceptor's own release records go out through manda before it is cleared.
        if (intercettatore_->diLa()) intercettatore_->torna(motivo, false);
        intercettatore_->spegni();
        intercettatore_->impostaManda({});
        intercettatore_->impostaSuStacco({});
        intercettatore_->impostaSuPassaggio({});
    }
    const auto canale = std::move(canale_);
    if (canale) {
        // Cleared first: a late message or end of this link must not reach the next session.
        canale->suMessaggio({});
        canale->suFine({});
        canale->mandaEvento(Messaggio{TipoMessaggio::rilasciaTutto});
        canale->chiudiDopoInvio(motivo);
    }
    if (vista_) vista_->stacca();
    osservatoreSchermiComandato_.reset();
    osservazioneSessione_.reset();
    if (canale && scoperta_) {
        scoperta_->rifaiStrade();
        scoperta_->rileggiTutti();
    }
    if (ascoltatore_) ascoltatore_->occupato(false);
    if (appunti_) appunti_->ferma();
    timerPressioni_.reset();
    tetto_.svuota();
    if (attuatore_) {
        const auto [tasti, pulsanti] = attuatore_->premuti();
        if (tasti > 0 || pulsanti > 0)
            registra(L10n::format("pcl.lascio.andare.tasti.pulsanti", {tasti, pulsanti}), Tono::normale, true,
                     true);
        attuatore_->rilasciaTutto();
    }
    if (canale && tetto_.scartati() > 0)
        registra(L10n::format("pcl.tasti.scartati", {tetto_.scartati()}), Tono::avviso, true, true);
    if (const auto nonPartiti = canale ? canale->conti().scartatiInCoda : 0)
        registra(L10n::format("pcl.non.partiti", {nonPartiti}), Tono::avviso, true, true);
    togliCodice();
    guasto_.reset();

    if (spegniAppenaLibero_) {
        spegniAppenaLibero_ = false;
        registra(L10n::text("pcl.strada.stavo.usando.permessa"), Tono::avviso, true, true);
        // Its own end of the session, with the switch-off's reason, is the one logged.
        spegni();
        if (const auto preferita = interfacciaPreferita()) {
            registra(L10n::format("pcl.continuo.quello", {preferita->nome}), Tono::normale, true, true);
            accendi();
            programmaRicerca(1, 3);
        } else {
            assegnaStato(StatoPonte::senzaCavo());
        }
        return;
    }
    dopo([](MotoreControllo& m) {
        if (m.acceso() && !m.canale_) m.controllaRete();
    });
    if (inSessione()) {
        registra(motivo, Tono::normale, true, true);
        assegnaStato(acceso() ? StatoPonte::inAscolto(ascoltatore_->porta()) : StatoPonte::spento());
    }
}
// --- Exit edge and the pointer's return ---

BordoDiUscita MotoreControllo::bordo() const {
    return bordo_;
}

void MotoreControllo::impostaBordo(BordoDiUscita bordo) {
    bordo_ = bordo;
    if (intercettatore_) intercettatore_->impostaBordo(bordo);
    a_.deposito->set(chiaveBordo, std::string(bordo.rawValue()));
    registra(L10n::format("pcl.cursore.uscira.bordo", {bordo.descrizione()}), Tono::normale);
}

void MotoreControllo::caricaBordo() {
    const auto testo = a_.deposito->string(chiaveBordo);
    if (const auto bordo = testo ? BordoDiUscita::fromRawValue(*testo) : std::nullopt) {
        bordo_ = *bordo;
        if (intercettatore_) intercettatore_->impostaBordo(*bordo);
    }
}

void MotoreControllo::riprendiCursore() {
    if (intercettatore_ && intercettatore_->diLa())
        intercettatore_->torna(L10n::text("pcl.ripreso.mano"), false);
}
void MotoreControllo::nota(const std::string& testo) {
    // Notes of the clipboard, the interceptor and the screen server reach
    // the console also outside a session.
    registra(testo, Tono::normale, true, true);
}

} // namespace orvanto
