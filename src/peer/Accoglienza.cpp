#include "peer/Accoglienza.hpp"

#include "peer/CanaleControllo.hpp"
#include "peer/Cifratura.hpp"
#include "peer/Occupazione.hpp"
#include "peer/Presa.hpp"
#include "peer/StradaDelSocket.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ReadSource.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>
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

namespace {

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

std::string chiaveAvviso(Accoglienza::Avviso avviso, const std::string& fonte) {
    return std::to_string(static_cast<int>(avviso)) + " " + fonte;
}

} // namespace

double Accoglienza::secondiVeri() {
    timespec ora{};
    ::clock_gettime(CLOCK_BOOTTIME, &ora);
    return static_cast<double>(ora.tv_sec) + static_cast<double>(ora.tv_nsec) / 1e9;
}

// What a start gave: read by the accept queue and by each handshake, which
// keeps its own hold on the identity it presents.
struct Accoglienza::Avviato {
    InterfaceInfo interfacce;
    std::function<bool()> ammetteWiFi;
    std::optional<Crypto::SigningKey> identita;
};

// One connection from its first byte to the end of its handshake. The cut
// at the handshake's limit and the handshake's own end race under the lock,
// so the cut never touches a socket already handed on.
struct Accoglienza::Arrivo {
    std::shared_ptr<Presa> presa;
    std::string fonte;
    TipoCollegamento strada = TipoCollegamento::sconosciuto;
    double inizio = 0;
    std::shared_ptr<const Funzione> funzione;
    std::shared_ptr<const Avviato> avviato;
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

// One request on its way to the owner, shared by whatever may end it: the
// owner's answer, the two time-outs and the hang-up watch.
struct Accoglienza::InCorso {
    explicit InCorso(const std::shared_ptr<Accoglienza>& accoglienza)
        : accoglienza(accoglienza), funzione(accoglienza->funzione_), limiti(accoglienza->limiti_),
          coda(accoglienza->coda_), occupazione(accoglienza) {}
    // A request dropped before it was concluded still frees the one pending
    // slot of the process.
    ~InCorso() {
        if (!conclusa) DomandaInCorso::chiudi(chiaveDomanda);
    }

    // Whether the owner could have shown a panel when the request ended: a
    // panel asked for counts, an answer given while being asked does not.
    enum class Fase { prima, chiesta, mostrata };

    std::weak_ptr<Accoglienza> accoglienza;
    std::shared_ptr<const Funzione> funzione;
    std::shared_ptr<const Limiti> limiti;
    std::shared_ptr<DispatchQueue> coda;
    Occupazione<Accoglienza> occupazione;
    std::optional<std::string> chiaveDomanda;
    std::shared_ptr<Presa> presa;
    std::shared_ptr<Cifratura> cifra;
    std::string fonte;
    TipoCollegamento strada = TipoCollegamento::sconosciuto;
    Altrui altrui;
    bool consentito = false;
    double fineSaluto = 0;

    std::mutex serratura;
    bool conclusa = false;                 // under serratura
    Fase fase = Fase::prima;               // under serratura
    std::optional<ReadSource> riaggancio;  // under serratura
    std::optional<ReadSource> parete;      // under serratura
    std::optional<DispatchTimer> scadenza; // under serratura
};

std::shared_ptr<Accoglienza> Accoglienza::crea(Funzione funzione, Limiti limiti) {
    std::shared_ptr<Accoglienza> accoglienza(new Accoglienza(std::move(funzione), std::move(limiti)));
    accoglienza->ingresso_ = Ingresso::crea(
        accoglienza->coda_, accoglienza->funzione_->tag,
        [debole = std::weak_ptr(accoglienza)](std::shared_ptr<Presa> presa, const std::string& fonte,
                                              Orologio::time_point accettata) {
            if (auto forte = debole.lock()) forte->arrivo(std::move(presa), fonte, accettata);
        });
    return accoglienza;
}

Accoglienza::Accoglienza(Funzione funzione, Limiti limiti)
    : funzione_(std::make_shared<const Funzione>(std::move(funzione))),
      limiti_(std::make_shared<const Limiti>(std::move(limiti))),
      coda_(codaDiAscolto((funzione_->nome + ".ascolto").c_str())),
      postiSaluto_(massimoSaluti, massimoSalutiPerFonte, funzione_->tag, "saluti"),
      raffreddamento_(limiti_->raffreddamento, limiti_->raffreddamentoMassimo,
                      limiti_->memoriaRaffreddamento),
      riagganci_(limiti_->memoriaRaffreddamento, limiti_->memoriaRaffreddamento,
                 limiti_->memoriaRaffreddamento),
      avvisi_(limiti_->intervalloAvvisi, limiti_->intervalloAvvisi, limiti_->intervalloAvvisi) {}

Accoglienza::~Accoglienza() {
    ferma();
}

std::optional<Ingresso::Fallimento> Accoglienza::avvia(const Avvio& avvio) {
    auto avviato = std::make_shared<Avviato>(Avviato{avvio.interfacce, avvio.ammetteWiFi, std::nullopt});
    if (avvio.identita) {
        auto seme = avvio.identita->rawPrivate();
        avviato->identita = Crypto::SigningKey::fromRaw(seme);
        Crypto::cleanse(seme);
    }
    if (auto fallimento = ingresso_->avvia()) return fallimento;
    std::lock_guard lock(serratura_);
    if (!avviato_) avviato_ = std::move(avviato);
    return std::nullopt;
}

void Accoglienza::ferma() {
    ingresso_->ferma();
    std::vector<std::weak_ptr<InCorso>> domande;
    {
        std::lock_guard lock(serratura_);
        avviato_.reset();
        domande.swap(domande_);
    }
    // A question still before the owner would give its yes to nobody.
    for (const auto& debole : domande)
        if (const auto domanda = debole.lock();
            domanda && finisci(domanda, {.motivo = Motivo::rifiutata}, std::nullopt, false))
            MainQueue::shared().async([funzione = funzione_] { funzione->decaduta(); });
}

bool Accoglienza::avviata() const {
    std::lock_guard lock(serratura_);
    return avviato_ != nullptr;
}

bool Accoglienza::affida(const std::shared_ptr<InCorso>& domanda) {
    std::lock_guard lock(serratura_);
    if (!avviato_) return false;
    std::erase_if(domande_, [](const std::weak_ptr<InCorso>& d) { return d.expired(); });
    domande_.push_back(domanda);
    return true;
}

std::uint16_t Accoglienza::porta() const {
    return ingresso_->porta();
}

bool Accoglienza::occupato() const {
    std::lock_guard lock(serratura_);
    return occupato_;
}

void Accoglienza::occupato(bool valore) {
    std::lock_guard lock(serratura_);
    occupato_ = valore;
}

bool Accoglienza::prendiOccupato() {
    std::lock_guard lock(serratura_);
    return !std::exchange(occupato_, true);
}

Accoglienza::Conti Accoglienza::conti() const {
    const auto saluti = postiSaluto_.conti();
    return {saluti.rifiutiTutti,   saluti.rifiutiFonte, salutiTagliati_.load(),
            rifiutatiWiFi_.load(), saluti.occupati,     ingresso_->conti()};
}

Raffreddamento::Istante Accoglienza::ora() const {
    return Raffreddamento::Istante(limiti_->adesso());
}

void Accoglienza::avvisa(Avviso avviso, const std::string& fonte, const Altrui* altrui,
                         std::string dettaglio) {
    if (!avvisi_.avviaSeSpento(chiaveAvviso(avviso, fonte), ora())) return;
    if (avviso == Avviso::raffreddamento)
        Log::line(funzione_->tag, "Richiesta di «" + (altrui ? altrui->nome : std::string()) + "» da " +
                                      fonte + " respinta senza chiedere: la sua attesa dura ancora " +
                                      dettaglio + " s");
    MainQueue::shared().async([funzione = funzione_, avviso, fonte,
                               altrui = altrui ? std::optional(*altrui) : std::nullopt,
                               dettaglio = std::move(dettaglio)] {
        funzione->avvisa(avviso, fonte, altrui ? &*altrui : nullptr, dettaglio);
    });
}

void Accoglienza::arrivo(std::shared_ptr<Presa> presa, const std::string& fonte,
                         Orologio::time_point accettata) {
    std::shared_ptr<const Avviato> avviato;
    {
        std::lock_guard lock(serratura_);
        avviato = avviato_;
    }
    if (!avviato) return presa->chiudi();
    // The handshake's limit counts from the accept, the first byte's wait included.
    const auto giaPassato = Orologio::now() - accettata;
    const double inizio = limiti_->adesso() - std::chrono::duration<double>(giaPassato).count();
    // The interface it came in on decides, not the address it was sent to.
    const TipoCollegamento strada = stradaDiArrivo(presa->fd(), avviato->interfacce);
    if (strada == TipoCollegamento::wifi && !(avviato->ammetteWiFi && avviato->ammetteWiFi())) {
        ++rifiutatiWiFi_;
        avvisa(Avviso::wifi, fonte, nullptr);
        return presa->chiudi();
    }
    auto arrivo = std::make_shared<Arrivo>();
    arrivo->presa = std::move(presa);
    arrivo->fonte = fonte;
    arrivo->strada = strada;
    arrivo->inizio = inizio;
    arrivo->funzione = funzione_;
    arrivo->avviato = std::move(avviato);
    // A crowd's newcomer from a source holding none cuts the least advanced handshake.
    auto posto = postiSaluto_.prendi(fonte, [debole = std::weak_ptr(arrivo)] {
        if (const auto forte = debole.lock()) forte->taglia();
    });
    if (std::holds_alternative<PostiPerFonte::Rifiuto>(posto)) return arrivo->presa->chiudi();
    arrivo->posto.emplace(std::move(std::get<PostiPerFonte::Posto>(posto)));
    if (limiti_->secondiSaluto) {
        // Each phase has its own deadline; this bounds a peer keeping every one just in time.
        const auto limite = std::chrono::duration_cast<Orologio::duration>(
            std::chrono::duration<double>(*limiti_->secondiSaluto));
        coda_->asyncAfter(std::max<Orologio::duration>(limite - giaPassato, Orologio::duration::zero()),
                          [debole = std::weak_ptr(arrivo), accoglienza = weak_from_this()] {
                              const auto forte = debole.lock();
                              // Counted before the peer can see the cut.
                              if (forte && forte->taglia())
                                  if (const auto a = accoglienza.lock()) ++a->salutiTagliati_;
                          });
    }
    // Without a thread the block, its place and its socket simply go.
    GlobalQueue::async(funzione_->nome + ".saluto",
                       [debole = weak_from_this(), arrivo] { servi(debole, arrivo); });
}

void Accoglienza::servi(const std::weak_ptr<Accoglienza>& debole, const std::shared_ptr<Arrivo>& arrivo) {
    auto& presa = *arrivo->presa;
    // The process's end shuts the handshake down rather than wait for its deadlines.
    const auto allUscita = presa.spegniAllUscita();
    auto cifra = std::make_shared<Cifratura>();
    const auto& identita = arrivo->avviato->identita;
    auto esito = arrivo->funzione->saluta(presa.fd(), *cifra, identita ? &*identita : nullptr,
                                          [&posto = *arrivo->posto] { posto.avanza(); });
    if (!arrivo->finisciSaluto() && std::holds_alternative<Altrui>(esito)) esito = std::string("tagliato");
    // The handshake's place goes back now: what follows is quick, or waits for
    // the user. One a newcomer took was cut for the crowd, not failed.
    if (!arrivo->posto->rendi()) return presa.chiudi();
    const auto accoglienza = debole.lock();
    if (!accoglienza) return presa.chiudi();
    if (auto* fallito = std::get_if<std::string>(&esito)) {
        accoglienza->avvisa(Avviso::salutoFallito, arrivo->fonte, nullptr, std::move(*fallito));
        return presa.chiudi();
    }
    accoglienza->dopoIlSaluto(arrivo, std::move(cifra), std::move(std::get<Altrui>(esito)));
}

void Accoglienza::dopoIlSaluto(const std::shared_ptr<Arrivo>& arrivo, std::shared_ptr<Cifratura> cifra,
                               Altrui altrui) {
    auto& presa = *arrivo->presa;
    const auto& fonte = arrivo->fonte;
    const auto& funzione = *funzione_;
    // Told before the caller hears no.
    const auto no = [&](Risposta risposta, std::optional<Avviso> avviso, std::string dettaglio = {}) {
        if (avviso) avvisa(*avviso, fonte, &altrui, std::move(dettaglio));
        funzione.rispondi(presa.fd(), *cifra, altrui, risposta);
        presa.chiudi();
    };

    const double fineSaluto = limiti_->adesso();
    const double durata = fineSaluto - arrivo->inizio;
    if (limiti_->secondiSaluto && durata > *limiti_->secondiSaluto) {
        // The caller has given up by now: no answer.
        avvisa(Avviso::salutoLento, fonte, &altrui,
               std::to_string(static_cast<long long>(std::floor(durata))));
        return presa.chiudi();
    }
    if (funzione.controlla)
        if (const auto rifiuto = funzione.controlla(altrui, arrivo->strada)) {
            if (!rifiuto->motivo) {
                if (rifiuto->avviso) avvisa(*rifiuto->avviso, fonte, &altrui);
                return presa.chiudi();
            }
            return no({.motivo = *rifiuto->motivo}, rifiuto->avviso);
        }
    // Before the time back, so that a blocked peer always hears it is refused.
    if (funzione.bloccato(altrui)) return no({.motivo = Motivo::rifiutata}, Avviso::bloccato);
    if (const auto resto = raffreddamento_.resto(fonte, ora())) {
        const auto secondi = static_cast<std::uint32_t>(std::max(1.0, std::ceil(resto->count())));
        return no({.motivo = Motivo::raffreddamento, .attesa = secondi}, Avviso::raffreddamento,
                  std::to_string(secondi));
    }
    // Only a verified request on its way to the question makes this machine
    // busy: a handshake that merely runs never keeps others out.
    if (!prendiOccupato()) return no({.motivo = Motivo::occupato}, Avviso::occupato);
    auto domanda = std::make_shared<InCorso>(shared_from_this());
    domanda->chiaveDomanda = DomandaInCorso::apri(funzione.domanda);
    if (!domanda->chiaveDomanda) {
        // Another request of any feature is before the user.
        domanda->occupazione.rendi();
        return no({.motivo = Motivo::occupato}, Avviso::altraDomanda);
    }
    domanda->consentito = funzione.consentito(altrui);
    domanda->presa = arrivo->presa;
    domanda->cifra = std::move(cifra);
    domanda->fonte = fonte;
    domanda->strada = arrivo->strada;
    domanda->altrui = std::move(altrui);
    domanda->fineSaluto = fineSaluto;
    if (funzione.segnala) funzione.segnala(presa.fd(), *domanda->cifra, domanda->consentito);
    MainQueue::shared().async([domanda] { presenta(domanda); });
}

void Accoglienza::presenta(const std::shared_ptr<InCorso>& domanda) {
    const auto accoglienza = domanda->accoglienza.lock();
    // Switched off meanwhile: nobody is asked.
    if (!accoglienza || !accoglienza->affida(domanda)) {
        finisci(domanda, {.motivo = Motivo::rifiutata}, std::nullopt, false);
        return;
    }
    const auto& funzione = *domanda->funzione;
    const auto& limiti = *domanda->limiti;
    auto riaggancio = guardaRiaggancio(*domanda->coda, domanda->presa->fd(),
                                       [debole = std::weak_ptr(domanda)](bool chiuso) {
                                           auto forte = debole.lock();
                                           if (!forte) return;
                                           if (chiuso) {
                                               finisci(forte, {.motivo = Motivo::annullata},
                                                       forte->funzione->annullata(forte->altrui), false);
                                               return;
                                           }
                                           // The caller spoke while waiting: it is still there.
                                           std::optional<ReadSource> finita;
                                           std::lock_guard lock(forte->serratura);
                                           finita = std::move(forte->riaggancio);
                                           forte->riaggancio.reset();
                                       });
    const auto scaduta = [](const std::shared_ptr<InCorso>& forte) {
        finisci(forte, {.motivo = Motivo::scaduta}, forte->funzione->scaduta(forte->altrui), false);
    };
    std::optional<ReadSource> parete;
    if (limiti.perDecidereParete)
        parete = timerDiParete(*domanda->coda, *limiti.perDecidereParete,
                               [debole = std::weak_ptr(domanda), scaduta] {
                                   auto forte = debole.lock();
                                   if (forte && forte->limiti->adesso() - forte->fineSaluto >=
                                                    forte->limiti->secondiMinimiParete)
                                       scaduta(forte);
                               });
    // The time-out holds the request, which then ends even when the owner
    // let go of its answer unanswered; the watches hold it weakly.
    DispatchTimer scadenza(
        *domanda->coda, limiti.perDecidere, [domanda, scaduta] { scaduta(domanda); },
        DispatchTimer::Repeat::once);
    {
        std::lock_guard lock(domanda->serratura);
        domanda->riaggancio = std::move(riaggancio);
        domanda->parete = std::move(parete);
        domanda->scadenza.emplace(std::move(scadenza));
        domanda->fase = InCorso::Fase::chiesta;
    }
    Domanda vista{domanda->altrui, domanda->cifra->codiceDiConferma(), domanda->consentito,
                  domanda->fineSaluto, [domanda](Risposta risposta, std::optional<std::string> messaggio) {
                      return finisci(domanda, risposta, std::move(messaggio), true);
                  }};
    try {
        funzione.chiedi(std::move(vista));
    } catch (const std::exception& errore) {
        // The owner's question failed: the caller hears no rather than nothing.
        Log::line(funzione.tag, "❌ domanda non posta: " + std::string(errore.what()));
        finisci(domanda, {.motivo = Motivo::rifiutata}, std::nullopt, true);
    }
    std::lock_guard lock(domanda->serratura);
    if (domanda->fase == InCorso::Fase::chiesta) domanda->fase = InCorso::Fase::mostrata;
}

bool Accoglienza::finisci(const std::shared_ptr<InCorso>& domanda, Risposta risposta,
                          std::optional<std::string> messaggio, bool decisa) {
    std::optional<ReadSource> riaggancio;
    std::optional<ReadSource> parete;
    std::optional<DispatchTimer> scadenza;
    bool mostrata;
    {
        std::lock_guard lock(domanda->serratura);
        if (domanda->conclusa) return false;
        domanda->conclusa = true;
        // An answer the owner gave while being asked showed nothing.
        mostrata =
            domanda->fase == InCorso::Fase::mostrata || (domanda->fase == InCorso::Fase::chiesta && !decisa);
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
    const auto& funzione = domanda->funzione;
    const bool detta = messaggio.has_value();
    if (const auto accoglienza = domanda->accoglienza.lock()) {
        const auto& fonte = domanda->fonte;
        // A panel shown for nothing keeps its source back for a while, so
        // that one host cannot keep the user answering; a yes forgives. A
        // caller that gives up once in a while is not held back for it, nor
        // one whose question ended because this side stopped.
        if (risposta.si) {
            accoglienza->raffreddamento_.dimentica(fonte);
            accoglienza->riagganci_.dimentica(fonte);
        } else if (mostrata && accoglienza->avviata() && !(risposta.motivo == Motivo::annullata &&
                                 accoglienza->riagganci_.avviaSeSpento(fonte, accoglienza->ora()))) {
            accoglienza->raffreddamento_.avvia(fonte, accoglienza->ora());
        }
        if (!risposta.si && risposta.motivo == Motivo::occupato && !messaggio)
            accoglienza->avvisa(Avviso::occupato, fonte, &domanda->altrui);
    }
    if (messaggio)
        MainQueue::shared().async(
            [funzione, messaggio = std::move(*messaggio)] { funzione->notifica(messaggio); });
    if (!risposta.si && (risposta.motivo == Motivo::scaduta || risposta.motivo == Motivo::annullata))
        MainQueue::shared().async([funzione] { funzione->decaduta(); });
    if (!GlobalQueue::async(funzione->nome + ".risposta",
                            [domanda, risposta, detta] { consegna(domanda, risposta, detta); }))
        consegna(domanda, risposta, detta);
    return true;
}

void Accoglienza::consegna(const std::shared_ptr<InCorso>& domanda, Risposta risposta, bool detta) {
    auto& presa = *domanda->presa;
    const auto allUscita = presa.spegniAllUscita();
    const auto& funzione = domanda->funzione;
    // The hang-up watch, gone now, left the socket non-blocking.
    Presa::bloccante(presa.fd());
    // Stopped since the yes: the caller hears no, not a channel nobody takes.
    if (const auto accoglienza = domanda->accoglienza.lock();
        risposta.si && (!accoglienza || !accoglienza->avviata()))
        risposta = {.motivo = Motivo::rifiutata};
    const bool mandata = funzione->rispondi(presa.fd(), *domanda->cifra, domanda->altrui, risposta);
    if (!mandata || !risposta.si) {
        presa.chiudi();
        domanda->occupazione.rendi();
        if (mandata && !detta && funzione->dopoIlNo)
            MainQueue::shared().async([funzione] { funzione->notifica(funzione->dopoIlNo()); });
        return;
    }
    try {
        senzaAttese(presa.fd());
        const auto& altrui = domanda->altrui;
        CanaleControllo::Ambiente ambiente;
        ambiente.strada = domanda->strada;
        auto canale = CanaleControllo::crea(presa.rilascia(), domanda->cifra, altrui.nome, altrui.id,
                                            altrui.schermoMio, altrui.chiave, std::move(ambiente));
        MainQueue::shared().async([funzione, canale] {
            // Its threads would keep it running.
            if (!funzione->consegna(canale)) canale->chiudi("nessuno prende il canale");
        });
        domanda->occupazione.cedi();
    } catch (const std::exception& errore) {
        Log::line(funzione->tag, "❌ canale non avviato: " + std::string(errore.what()));
        domanda->occupazione.rendi();
    }
}

} // namespace orvanto
