#include "peer/Ingresso.hpp"
#include "peer/Presa.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "transfer/ConsensiFile.hpp"
#include "transfer/FiloFile.hpp"
#include "transfer/SalutoFile.hpp"

#include <cerrno>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <variant>

namespace orvanto::SalutoFile {
namespace {

using namespace std::chrono;

// Where the watches on questioned senders run.
DispatchQueue& codaGuardia() {
    static DispatchQueue coda{"orvanto.file.guardia"};
    return coda;
}

// One question's answer: a decision, or none with the reason. The first
// setter wins and wakes the session thread.
class Casella {
  public:
    using Esito = std::variant<DecisioneFile, Motivo>;

    Casella() : sveglia_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Casella() {
        if (sveglia_ >= 0) ::close(sveglia_);
    }
    Casella(const Casella&) = delete;
    Casella& operator=(const Casella&) = delete;

    void poni(Esito esito) {
        std::lock_guard lock(serratura_);
        if (esito_) return;
        esito_ = esito;
        const std::uint64_t uno = 1;
        if (sveglia_ >= 0) (void)::write(sveglia_, &uno, sizeof uno);
    }
    Esito leggi() {
        std::lock_guard lock(serratura_);
        return *esito_;
    }

    // Waits for an answer until `entro` has passed on the clock that counts
    // suspend, so that a question lapsed during sleep ends at the wake; then
    // sets scaduta when none came.
    void aspetta(milliseconds entro) {
        const int timer = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
        const auto ms = std::max<long long>(entro.count(), 1);
        itimerspec quando{};
        quando.it_value.tv_sec = static_cast<time_t>(ms / 1000);
        quando.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1'000'000;
        const bool conTimer = timer >= 0 && ::timerfd_settime(timer, 0, &quando, nullptr) == 0;
        const auto limite = steady_clock::now() + entro;
        for (;;) {
            if (pronta()) break;
            const auto resto = ceil<milliseconds>(limite - steady_clock::now());
            if (!conTimer && resto.count() <= 0) break;
            // Without descriptors of its own the wait falls back on the steady
            // clock, in slices when nothing would wake it.
            int attesa = conTimer ? -1 : static_cast<int>(resto.count());
            if (sveglia_ < 0) attesa = attesa < 0 ? 50 : std::min(attesa, 50);
            pollfd voci[2] = {{sveglia_, POLLIN, 0}, {conTimer ? timer : -1, POLLIN, 0}};
            if (::poll(voci, 2, attesa) > 0 && (voci[1].revents & POLLIN)) break;
        }
        if (timer >= 0) ::close(timer);
        poni(Motivo::scaduta);
    }

  private:
    bool pronta() {
        std::lock_guard lock(serratura_);
        return esito_.has_value();
    }

    std::mutex serratura_;
    std::optional<Esito> esito_;
    const int sveglia_;
};

// The watch on the sender while its question is open: its hang-up answers
// annullata; a byte from it ends the watch, which the byte would keep waking.
struct Guardia {
    std::mutex serratura;
    std::optional<ReadSource> sorgente;
    bool parlato = false;

    void basta() {
        std::optional<ReadSource> finita;
        std::lock_guard lock(serratura);
        parlato = true;
        finita = std::move(sorgente);
        sorgente.reset();
    }
};

bool no(FiloFile& filo, Motivo motivo) {
    (void)inviaRisposta(filo, false, motivo);
    return false;
}

} // namespace

bool decidi(FiloFile& filo, const AltroCapoFile& altro, const ConsensiFile& consensi,
            milliseconds perDecidere) {
    const auto& chiave = altro.chiave;
    const bool misura = altro.intento == intentoMisura;
    if (consensi.rifiutato(chiave)) {
        (void)inviaRisposta(filo, false, Motivo::decisione);
        if (consensi.respintoDaSolo) consensi.respintoDaSolo(altro);
        return false;
    }
    if (altro.nuovoInvio && !misura && consensi.occupatoAltrove && consensi.occupatoAltrove())
        return no(filo, Motivo::occupato);
    if (consensi.consentitoSempre(chiave)) return inviaRisposta(filo, true, Motivo::decisione);
    const bool perOra = consensi.perOra(chiave);
    if (perOra && (!altro.nuovoInvio || misura)) return inviaRisposta(filo, true, Motivo::decisione);
    if (!perOra && misura) return no(filo, Motivo::nonAncora);
    if (!consensi.prendiDomanda()) return no(filo, Motivo::occupato);
    if (!filo.invia(Tipo::attendoCifre)) {
        consensi.lasciaDomanda();
        return false;
    }

    const auto casella = std::make_shared<Casella>();
    const auto guardia = std::make_shared<Guardia>();
    auto sorgente =
        guardaRiaggancio(codaGuardia(), filo.fd(), [casella, debole = std::weak_ptr(guardia)](bool via) {
            if (via) {
                casella->poni(Motivo::annullata);
                return;
            }
            if (const auto forte = debole.lock()) forte->basta();
        });
    {
        std::lock_guard lock(guardia->serratura);
        if (!guardia->parlato) guardia->sorgente = std::move(sorgente);
    }
    sorgente.reset();
    MainQueue::shared().async([chiedi = consensi.chiedi, altro, casella] {
        chiedi(altro, [casella](DecisioneFile decisione) {
            if (decisione == DecisioneFile::senzaRisposta)
                casella->poni(Motivo::scaduta);
            else
                casella->poni(decisione);
        });
    });
    casella->aspetta(perDecidere);
    guardia->basta();
    // The watch made the socket's shared description non-blocking; the item's reads that follow block.
    Presa::bloccante(filo.fd());

    const auto esito = casella->leggi();
    if (const auto* decisione = std::get_if<DecisioneFile>(&esito)) {
        consensi.ricorda(altro, *decisione);
        const bool si =
            *decisione == DecisioneFile::consentiSempre || *decisione == DecisioneFile::consentiUnaVolta;
        const bool inviata = inviaRisposta(filo, si, Motivo::decisione);
        consensi.lasciaDomanda();
        return si && inviata;
    }
    const Motivo motivo = std::get<Motivo>(esito);
    MainQueue::shared().async([decaduta = consensi.domandaDecaduta, altro,
                               scaduta = motivo == Motivo::scaduta] { decaduta(altro, scaduta); });
    (void)inviaRisposta(filo, false, motivo);
    consensi.lasciaDomanda();
    return false;
}

} // namespace orvanto::SalutoFile
