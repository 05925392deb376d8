#include "screen/AscoltatoreSchermo.hpp"

#include "connector/Frase.hpp"
#include "foundation/DomandaInCorso.hpp"
#include "foundation/L10n.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/Cifratura.hpp"
#include "peer/ErroreCifratura.hpp"
#include "peer/IdentitaControllo.hpp"
#include "peer/Ingresso.hpp"
#include "peer/Occupazione.hpp"
#include "peer/Presa.hpp"
#include "peer/StradaDelSocket.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ReadSource.hpp"
#include "platform/log/Log.hpp"
#include "screen/AutorizzazioniSchermo.hpp"
#include "screen/ErroreSchermo.hpp"
#include "screen/RitornoDopoStop.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace orvanto {

using Orologio = std::chrono::steady_clock;
using SalutoSchermo::Motivo;

namespace {

void annota(const std::string& testo) {
    Log::line("Schermo", testo);
}

std::string secondiInteri(double secondi) {
    return std::to_string(static_cast<long long>(std::floor(secondi)));
}

// A one-shot timer on the clock that keeps counting while the machine
// sleeps, watched on `coda`; none when the system gives none.
std::optional<ReadSource> timerDiParete(DispatchQueue& coda, std::chrono::milliseconds dopo,
                                        std::function<void()> scaduto) {
    const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd < 0) return std::nullopt;
    const auto ms = std::max<long long>(dopo.count(), 1);
    itimerspec quando{};
    quando.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    quando.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1'000'000;
    if (::timerfd_settime(fd, 0, &quando, nullptr) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    try {
        return ReadSource(coda, fd, [fd, scaduto = std::move(scaduto)] {
            std::uint64_t volte = 0;
            if (::read(fd, &volte, sizeof volte) == sizeof volte) scaduto();
        });
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

void senzaAttese(int fd) {
    const timeval zero{};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &zero, sizeof zero);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &zero, sizeof zero);
}

} // namespace

std::function<double()> AscoltatoreSchermo::adesso = [] {
    timespec ora{};
    ::clock_gettime(CLOCK_BOOTTIME, &ora);
    return static_cast<double>(ora.tv_sec) + static_cast<double>(ora.tv_nsec) / 1e9;
};

// One connection from its first byte to the end of its handshake. The cut
// at the handshake's limit and the handshake's own end race under the lock,
// so the cut never touches a socket already handed on.
struct AscoltatoreSchermo::Arrivo {
    std::shared_ptr<Presa> presa;
    std::string fonte;
    TipoCollegamento strada = TipoCollegamento::sconosciuto;
    double inizio = 0;
    std::optional<PostiPerFonte::Posto> posto;

    std::mutex serratura;
    bool salutato = false; // under serratura

    // False when the cut came first.
    bool finisciSaluto() {
        std::lock_guard lock(serratura);
        return !std::exchange(salutato, true);
    }
    // True when this cut the handshake short.
    bool taglia() {
        std::lock_guard lock(serratura);
        if (std::exchange(salutato, true)) return false;
        presa->spegni();
        return true;
    }
};

// One request before the user, shared by whatever may end it: the
// decision, the two time-outs and the hang-up watch.
struct AscoltatoreSchermo::Domanda {
    explicit Domanda(const std::shared_ptr<AscoltatoreSchermo>& ascoltatore)
        : ascoltatore(ascoltatore), coda(ascoltatore->coda_), occupazione(ascoltatore) {}
    // A request dropped before it was concluded still frees the one pending
    // slot of the process.
    ~Domanda() {
        if (!conclusa) DomandaInCorso::chiudi(chiaveDomanda);
    }

    std::weak_ptr<AscoltatoreSchermo> ascoltatore;
    std::shared_ptr<DispatchQueue> coda;
    Occupazione<AscoltatoreSchermo> occupazione;
    std::optional<std::string> chiaveDomanda;
    std::shared_ptr<Presa> presa;
    std::shared_ptr<Cifratura> cifra;
    std::string fonte;
    TipoCollegamento strada = TipoCollegamento::sconosciuto;
    SalutoSchermo::Esito altrui;
    bool consentito = false;
    double fineSaluto = 0;

    std::mutex serratura;
    bool conclusa = false;                 // under serratura
    bool mostrata = false;                 // under serratura: the user was asked
    std::optional<ReadSource> riaggancio;  // under serratura
    std::optional<ReadSource> parete;      // under serratura
    std::optional<DispatchTimer> scadenza; // under serratura
};

std::shared_ptr<AscoltatoreSchermo> AscoltatoreSchermo::crea() {
    return crea(Durate{});
}

std::shared_ptr<AscoltatoreSchermo> AscoltatoreSchermo::crea(Durate durate) {
    std::shared_ptr<AscoltatoreSchermo> ascoltatore(new AscoltatoreSchermo(durate));
    ascoltatore->ingresso_ = Ingresso::crea(
        ascoltatore->coda_, "Schermo",
        [debole = std::weak_ptr(ascoltatore)](std::shared_ptr<Presa> presa, const std::string& fonte,
                                              Orologio::time_point accettata) {
            if (auto forte = debole.lock()) forte->smista(std::move(presa), fonte, accettata);
        });
    return ascoltatore;
}

AscoltatoreSchermo::AscoltatoreSchermo(Durate durate)
    : durate_(durate), coda_(codaDiAscolto("schermo.ascolto")),
      raffreddamento_(durate.raffreddamento, durate.raffreddamentoMassimo, durate.memoriaRaffreddamento),
      avvisiWiFi_(durate.intervalloAvvisi, durate.intervalloAvvisi, durate.intervalloAvvisi),
      avvisiOccupato_(durate.intervalloAvvisi, durate.intervalloAvvisi, durate.intervalloAvvisi),
      righeFallite_(durate.intervalloAvvisi, durate.intervalloAvvisi, durate.intervalloAvvisi) {}

AscoltatoreSchermo::~AscoltatoreSchermo() {
    ferma();
}

void AscoltatoreSchermo::avvia() {
    if (const auto fallimento = ingresso_->avvia())
        throw ErroreSchermo::socket(fallimento->chiamata, fallimento->errore);
}

void AscoltatoreSchermo::ferma() {
    ingresso_->ferma();
}

std::uint16_t AscoltatoreSchermo::porta() const {
    return ingresso_->porta();
}

bool AscoltatoreSchermo::occupato() const {
    std::lock_guard lock(serratura_);
    return occupato_;
}

void AscoltatoreSchermo::occupato(bool valore) {
    std::lock_guard lock(serratura_);
    occupato_ = valore;
}

bool AscoltatoreSchermo::prendiOccupato() {
    std::lock_guard lock(serratura_);
    return !std::exchange(occupato_, true);
}

bool AscoltatoreSchermo::inSessione() const {
    std::lock_guard lock(serratura_);
    return inSessione_;
}

void AscoltatoreSchermo::inSessione(bool valore) {
    std::lock_guard lock(serratura_);
    inSessione_ = valore;
}

std::optional<AscoltatoreSchermo::Atteso> AscoltatoreSchermo::attesoPer() const {
    std::lock_guard lock(serratura_);
    return attesoPer_;
}

void AscoltatoreSchermo::attesoPer(std::optional<Atteso> valore) {
    std::lock_guard lock(serratura_);
    attesoPer_ = std::move(valore);
}

AscoltatoreSchermo::Conti AscoltatoreSchermo::conti() const {
    const auto saluti = postiSaluto_.conti();
    return {saluti.rifiutiTutti, saluti.rifiutiFonte, salutiTagliati_.load(), rifiutatiWiFi_.load()};
}

void AscoltatoreSchermo::notifica(std::string testo) const {
    MainQueue::shared().async([debole = weak_from_this(), testo = std::move(testo)] {
        auto forte = debole.lock();
        if (forte && forte->suErrore) forte->suErrore(testo);
    });
}

// A returning machine turned away learns it from the answer alone.
void AscoltatoreSchermo::notificaOccupato(const std::string& fonte, std::uint8_t ruolo,
                                          const std::string& nome) {
    if (ruolo != SalutoSchermo::ruoloRitorno && avvisiOccupato_.avviaSeSpento(fonte, Orologio::now()))
        notifica(L10n::format("sc.rifiutato.occupato", {nome}));
}

void AscoltatoreSchermo::smista(std::shared_ptr<Presa> presa, const std::string& fonte,
                                Orologio::time_point accettata) {
    // The handshake's limit counts from the accept, the first byte's wait included.
    const auto giaPassato = Orologio::now() - accettata;
    const double inizio = adesso() - std::chrono::duration<double>(giaPassato).count();
    // The interface it came in on decides, not the address it was sent to.
    const TipoCollegamento strada = stradaDiArrivo(presa->fd(), interfacce);
    if (strada == TipoCollegamento::wifi && !(ammetteWiFi && ammetteWiFi())) {
        presa->chiudi();
        ++rifiutatiWiFi_;
        if (avvisiWiFi_.avviaSeSpento(fonte, Orologio::now())) notifica(L10n::text("sc.rifiutato.wifi"));
        return;
    }
    auto arrivo = std::make_shared<Arrivo>();
    arrivo->presa = std::move(presa);
    arrivo->fonte = fonte;
    arrivo->strada = strada;
    arrivo->inizio = inizio;
    auto posto = postiSaluto_.prendi(fonte, [debole = std::weak_ptr(arrivo)] {
        if (const auto forte = debole.lock()) forte->taglia();
    });
    if (std::holds_alternative<PostiPerFonte::Rifiuto>(posto)) return arrivo->presa->chiudi();
    arrivo->posto.emplace(std::move(std::get<PostiPerFonte::Posto>(posto)));
    // Each phase has its own deadline; this bounds a peer keeping every one just in time.
    const auto limite =
        std::chrono::duration_cast<Orologio::duration>(std::chrono::duration<double>(durate_.secondiSaluto));
    coda_->asyncAfter(std::max<Orologio::duration>(limite - giaPassato, Orologio::duration::zero()),
                      [debole = std::weak_ptr(arrivo), ascoltatore = weak_from_this()] {
                          const auto forte = debole.lock();
                          // Counted before the peer can see the cut.
                          if (forte && forte->taglia())
                              if (const auto a = ascoltatore.lock()) ++a->salutiTagliati_;
                      });
    // Without a thread the block, its place and its socket simply go.
    GlobalQueue::async("schermo.saluto", [forte = shared_from_this(), arrivo] { servi(forte, arrivo); });
}

void AscoltatoreSchermo::servi(const std::shared_ptr<AscoltatoreSchermo>& ascoltatore,
                               const std::shared_ptr<Arrivo>& arrivo) {
    auto& presa = *arrivo->presa;
    auto cifra = std::make_shared<Cifratura>();
    const SalutoSchermo::Lato lato{.ruolo = SalutoSchermo::ruoloAscolto,
                                   .attese = ascoltatore->durate_.attese,
                                   .identita = ascoltatore->identita ? &*ascoltatore->identita : nullptr,
                                   .avanzato = [&posto = *arrivo->posto] { posto.avanza(); }};
    SalutoSchermo::Esito altrui;
    std::optional<std::string> fallito;
    try {
        altrui = SalutoSchermo::saluta(presa.fd(), *cifra, lato);
    } catch (const ErroreSchermo& errore) {
        fallito = errore.descrizione();
    } catch (const ErroreCifratura& errore) {
        fallito = errore.descrizione();
    }
    if (!arrivo->finisciSaluto()) fallito = fallito.value_or("tagliato");
    // The handshake's place goes back now: what follows is quick, or waits
    // for the user. One taken for a newcomer was told in the crowd's line.
    if (!arrivo->posto->rendi()) return presa.chiudi();
    if (fallito) {
        // Nobody verified yet: the log only, once a while per address.
        presa.chiudi();
        if (ascoltatore->righeFallite_.avviaSeSpento(arrivo->fonte, Orologio::now()))
            annota("Richiesta da " + arrivo->fonte + " fallita nel saluto: " + *fallito);
        return;
    }
    const auto& nome = altrui.nome;
    const auto no = [&](Motivo motivo) {
        SalutoSchermo::rispondi(presa.fd(), *cifra, false, motivo);
        presa.chiudi();
    };

    const double fineSaluto = adesso();
    const double durata = fineSaluto - arrivo->inizio;
    if (durata > ascoltatore->durate_.secondiSaluto) {
        annota("Richiesta di " + citazione(nome) + " chiusa senza chiedere: il saluto è durato " +
               secondiInteri(durata) + " s veri (limite " +
               secondiInteri(ascoltatore->durate_.secondiSaluto) + " s), chi chiedeva ha già rinunciato");
        presa.chiudi();
        ascoltatore->notifica(L10n::format("sc.richiesta.scaduta", {nome}));
        return;
    }
    if (altrui.ruoloAltrui == SalutoSchermo::ruoloRitorno) {
        const auto atteso = ascoltatore->attesoPer();
        if (!atteso || atteso->chiave != altrui.chiave ||
            !RitornoDopoStop::stessaLinea(atteso->strada, arrivo->strada) ||
            !AutorizzazioniSchermo::consentito(altrui.chiave))
            return no(Motivo::occupato);
    }
    if (ascoltatore->inSessione()) {
        ascoltatore->notificaOccupato(arrivo->fonte, altrui.ruoloAltrui, nome);
        return no(Motivo::occupato);
    }
    if (AutorizzazioniSchermo::bloccato(altrui.chiave)) {
        // Told before the caller hears no, as every other refusal is.
        MainQueue::shared().async([debole = std::weak_ptr(ascoltatore), nome] {
            auto forte = debole.lock();
            if (forte && forte->suRifiutatoDaSolo) forte->suRifiutatoDaSolo(nome);
        });
        return no(Motivo::decisione);
    }
    // An address whose last question was shown for nothing waits without a panel.
    if (ascoltatore->raffreddamento_.attivo(arrivo->fonte, Orologio::now())) return no(Motivo::occupato);
    // Only a verified request on its way to the question makes this machine
    // busy: a handshake that merely runs never keeps others out.
    if (!ascoltatore->prendiOccupato()) {
        ascoltatore->notificaOccupato(arrivo->fonte, altrui.ruoloAltrui, nome);
        return no(Motivo::occupato);
    }
    auto domanda = std::make_shared<Domanda>(ascoltatore);
    domanda->chiaveDomanda = DomandaInCorso::apri(DomandaInCorso::Funzione::schermo);
    if (!domanda->chiaveDomanda) {
        // Another request of any feature is before the user.
        domanda->occupazione.rendi();
        ascoltatore->notificaOccupato(arrivo->fonte, altrui.ruoloAltrui, nome);
        return no(Motivo::occupato);
    }
    domanda->consentito = AutorizzazioniSchermo::consentito(altrui.chiave);
    domanda->presa = arrivo->presa;
    domanda->cifra = std::move(cifra);
    domanda->fonte = arrivo->fonte;
    domanda->strada = arrivo->strada;
    domanda->altrui = std::move(altrui);
    domanda->fineSaluto = fineSaluto;
    SalutoSchermo::segnala(presa.fd(), *domanda->cifra,
                           domanda->consentito ? SalutoSchermo::Segnale::attendiAvviso
                                               : SalutoSchermo::Segnale::attendiCifre);
    MainQueue::shared().async([domanda] { presenta(domanda); });
}

void AscoltatoreSchermo::presenta(const std::shared_ptr<Domanda>& domanda) {
    const auto ascoltatore = domanda->ascoltatore.lock();
    const auto& altrui = domanda->altrui;
    const Richiesta* gestore = nullptr;
    if (ascoltatore) {
        gestore = altrui.ruoloAltrui == SalutoSchermo::ruoloRitorno && ascoltatore->suRitorno
                      ? &ascoltatore->suRitorno
                      : &ascoltatore->suRichiesta;
    }
    if (!gestore || !*gestore) {
        concludi(domanda, false, Motivo::decisione, std::nullopt);
        return;
    }
    const std::string& nome = altrui.nome;
    auto riaggancio = guardaRiaggancio(
        *domanda->coda, domanda->presa->fd(), [debole = std::weak_ptr(domanda)](bool chiuso) {
            auto forte = debole.lock();
            if (!forte) return;
            if (chiuso) {
                concludi(forte, false, Motivo::annullata,
                         L10n::format("sc.richiesta.annullata", {forte->altrui.nome}));
                return;
            }
            // The caller spoke while waiting: it is still there.
            std::optional<ReadSource> finita;
            std::lock_guard lock(forte->serratura);
            finita = std::move(forte->riaggancio);
            forte->riaggancio.reset();
        });
    const auto scaduta = [](const std::shared_ptr<Domanda>& forte) {
        concludi(forte, false, Motivo::scaduta, L10n::format("sc.richiesta.scaduta", {forte->altrui.nome}));
    };
    const auto& durate = ascoltatore->durate_;
    auto parete =
        timerDiParete(*domanda->coda, durate.perDecidereParete,
                      [debole = std::weak_ptr(domanda), minimo = durate.secondiMinimiParete, scaduta] {
                          auto forte = debole.lock();
                          if (forte && adesso() - forte->fineSaluto >= minimo) scaduta(forte);
                      });
    // The watches hold the request weakly: it lives while its decision closure does.
    DispatchTimer scadenza(
        *domanda->coda, durate.perDecidere,
        [debole = std::weak_ptr(domanda), scaduta] {
            if (auto forte = debole.lock()) scaduta(forte);
        },
        DispatchTimer::Repeat::once);
    {
        std::lock_guard lock(domanda->serratura);
        domanda->riaggancio = std::move(riaggancio);
        domanda->parete = std::move(parete);
        domanda->scadenza.emplace(std::move(scadenza));
        domanda->mostrata = true;
    }
    (*gestore)(nome, altrui.chiave, domanda->cifra->codiceDiConferma(), domanda->consentito,
               [domanda](DecisioneSchermo decisione) { decidi(domanda, decisione); });
}

void AscoltatoreSchermo::decidi(const std::shared_ptr<Domanda>& domanda, DecisioneSchermo decisione) {
    const auto& nome = domanda->altrui.nome;
    const auto& chiave = domanda->altrui.chiave;
    const auto ascoltatore = domanda->ascoltatore.lock();
    switch (decisione) {
    case DecisioneSchermo::consentiSempre:
    case DecisioneSchermo::consentiUnaVolta: {
        const double passati = adesso() - domanda->fineSaluto;
        const double limite = ascoltatore ? ascoltatore->durate_.secondiPerIlSi : 25.0;
        if (passati > limite) {
            annota("Richiesta di " + citazione(nome) + ": il sì arriva " + secondiInteri(passati) +
                   " s veri dopo la fine del saluto (limite " + secondiInteri(limite) +
                   " s), vale come scaduta e non parte niente");
            concludi(domanda, false, Motivo::scaduta, L10n::format("sc.richiesta.scaduta", {nome}));
            return;
        }
        // Remembered only when this yes is the one that answers.
        if (concludi(domanda, true, Motivo::decisione, std::nullopt) &&
            decisione == DecisioneSchermo::consentiSempre)
            AutorizzazioniSchermo::ricordaConsenso(chiave, nome);
        return;
    }
    case DecisioneSchermo::rifiuta:
        concludi(domanda, false, Motivo::decisione, L10n::format("sc.richiesta.rifiutata", {nome}));
        return;
    case DecisioneSchermo::blocca:
        AutorizzazioniSchermo::ricordaBlocco(chiave, nome);
        concludi(domanda, false, Motivo::decisione, L10n::format("sc.richiesta.bloccata", {nome}));
        return;
    case DecisioneSchermo::annullaQui:
        concludi(domanda, false, Motivo::annullatoQui, L10n::format("sc.richiesta.annullata.qui", {nome}));
        return;
    case DecisioneSchermo::occupato:
        concludi(domanda, false, Motivo::occupato, L10n::format("sc.rifiutato.occupato", {nome}));
        return;
    }
}

bool AscoltatoreSchermo::concludi(const std::shared_ptr<Domanda>& domanda, bool si, Motivo motivo,
                                  std::optional<std::string> messaggio) {
    std::optional<ReadSource> riaggancio;
    std::optional<ReadSource> parete;
    std::optional<DispatchTimer> scadenza;
    bool mostrata;
    {
        std::lock_guard lock(domanda->serratura);
        if (domanda->conclusa) return false;
        domanda->conclusa = true;
        mostrata = domanda->mostrata;
        riaggancio = std::move(domanda->riaggancio);
        domanda->riaggancio.reset();
        parete = std::move(domanda->parete);
        domanda->parete.reset();
        scadenza = std::move(domanda->scadenza);
        domanda->scadenza.reset();
    }
    DomandaInCorso::chiudi(domanda->chiaveDomanda);
    riaggancio.reset();
    parete.reset();
    scadenza.reset();
    const auto ascoltatore = domanda->ascoltatore.lock();
    if (ascoltatore) {
        // A panel shown for nothing keeps its address back for a while, so
        // that one host cannot keep the user answering; a yes forgives.
        if (si)
            ascoltatore->raffreddamento_.dimentica(domanda->fonte);
        else if (mostrata)
            ascoltatore->raffreddamento_.avvia(domanda->fonte, Orologio::now());
        if (messaggio) ascoltatore->notifica(std::move(*messaggio));
    }
    if (motivo == Motivo::scaduta || motivo == Motivo::annullata)
        MainQueue::shared().async([debole = domanda->ascoltatore] {
            auto forte = debole.lock();
            if (forte && forte->suRichiestaDecaduta) forte->suRichiestaDecaduta();
        });
    if (!GlobalQueue::async("schermo.risposta", [domanda, si, motivo] { consegna(domanda, si, motivo); }))
        consegna(domanda, si, motivo);
    return true;
}

void AscoltatoreSchermo::consegna(const std::shared_ptr<Domanda>& domanda, bool si, Motivo motivo) {
    auto& presa = *domanda->presa;
    // The hang-up watch, gone now, left the socket non-blocking.
    Presa::bloccante(presa.fd());
    const bool mandata = SalutoSchermo::rispondi(presa.fd(), *domanda->cifra, si, motivo);
    if (!mandata || !si) {
        presa.chiudi();
        domanda->occupazione.rendi();
        return;
    }
    try {
        senzaAttese(presa.fd());
        const auto& altrui = domanda->altrui;
        CanaleControllo::Ambiente ambiente;
        ambiente.strada = domanda->strada;
        auto canale = CanaleControllo::crea(presa.rilascia(), domanda->cifra, altrui.nome,
                                            IdentitaControllo::impronta(altrui.chiave), DimensioneSchermo{},
                                            altrui.chiave, std::move(ambiente));
        MainQueue::shared().async([debole = domanda->ascoltatore, canale] {
            auto forte = debole.lock();
            if (forte && forte->suFilo)
                forte->suFilo(canale);
            else
                canale->chiudi("nessuno prende il canale"); // its threads would keep it running
        });
        domanda->occupazione.cedi();
    } catch (const std::exception& errore) {
        annota("❌ canale non avviato: " + std::string(errore.what()));
        domanda->occupazione.rendi();
    }
}

} // namespace orvanto
