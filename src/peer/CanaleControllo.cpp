#include "peer/CanaleControllo.hpp"

#include "foundation/L10n.hpp"
#include "peer/Cifratura.hpp"
#include "peer/ErroreCifratura.hpp"
#include "peer/LetturaTrama.hpp"
#include "peer/Presa.hpp"
#include "peer/StradaDelSocket.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace orvanto {
namespace {

using Orologio = std::chrono::steady_clock;

std::optional<std::string> soloIndirizzo(std::optional<std::pair<std::string, std::uint16_t>> altrui) {
    if (!altrui) return std::nullopt;
    return std::move(altrui->first);
}

const Messaggio* evento(const Contenuto& contenuto) {
    return std::get_if<Messaggio>(&contenuto.caso);
}

// What a full send queue gives up for a newcomer, from the first to go.
enum class Rinuncia { stantio, appunti, giu, altro, mai };

Rinuncia rinuncia(const Contenuto& contenuto) {
    if (std::holds_alternative<Contenuto::Appunti>(contenuto.caso)) return Rinuncia::appunti;
    const Messaggio* m = evento(contenuto);
    if (!m) return Rinuncia::altro;
    switch (m->tipo) {
    case TipoMessaggio::movimento:
    case TipoMessaggio::battito:
        return Rinuncia::stantio; // a newer one says the same
    case TipoMessaggio::tasto:
    case TipoMessaggio::modificatori:
    case TipoMessaggio::pulsante:
        return m->giu == 1 ? Rinuncia::giu : Rinuncia::mai;
    case TipoMessaggio::confine:
        return m->giu == 1 ? Rinuncia::altro : Rinuncia::mai;
    case TipoMessaggio::rilasciaTutto:
    case TipoMessaggio::appuntiAccolti: // lost, the other side would go on against the switch
        return Rinuncia::mai;
    default:
        return Rinuncia::altro;
    }
}

// Clipboard text that one frame cannot carry: sealing it would end the link.
bool troppoPerUnFotogramma(const Contenuto& contenuto) {
    const auto* appunti = std::get_if<Contenuto::Appunti>(&contenuto.caso);
    return appunti && appunti->testo.size() > Contenuto::massimoAppunti;
}

// The shortest text that reads back as the same number, always with a
// decimal part: 2.0, 0.5, 1.25.
std::string secondiBrevi(double secondi) {
    char testo[32];
    const auto fine = std::to_chars(testo, testo + sizeof testo, secondi).ptr;
    std::string risultato(testo, fine);
    if (risultato.find_first_of(".eEn") == std::string::npos) risultato += ".0";
    return risultato;
}

} // namespace

std::shared_ptr<CanaleControllo> CanaleControllo::crea(int fd, std::shared_ptr<Cifratura> cifra,
                                                       std::string nomeAltrui, std::string idAltrui,
                                                       DimensioneSchermo schermoAltrui,
                                                       std::optional<std::vector<std::uint8_t>> chiaveAltrui,
                                                       Ambiente ambiente) {
    // The last holder may be one of the channel's own threads (its reader,
    // once the link ended): the channel then ends on the main queue, where
    // its three threads can be joined rather than left to finish alone.
    const auto fine = [](CanaleControllo* canale) {
        if (canale->coda_->isCurrent() || canale->lettura_->isCurrent() || canale->guardia_->isCurrent())
            MainQueue::shared().async([canale = std::shared_ptr<CanaleControllo>(canale)] {});
        else
            delete canale;
    };
    std::shared_ptr<CanaleControllo> canale(new CanaleControllo(fd, std::move(cifra), std::move(nomeAltrui),
                                                                std::move(idAltrui), schermoAltrui,
                                                                std::move(chiaveAltrui), std::move(ambiente)),
                                            fine);
    canale->avvia();
    return canale;
}

CanaleControllo::CanaleControllo(int fd, std::shared_ptr<Cifratura> cifra, std::string nomeAltrui,
                                 std::string idAltrui, DimensioneSchermo schermoAltrui,
                                 std::optional<std::vector<std::uint8_t>> chiaveAltrui, Ambiente ambiente)
    : cifra_(std::move(cifra)), nomeAltrui_(std::move(nomeAltrui)), idAltrui_(std::move(idAltrui)),
      strada_(ambiente.strada ? *ambiente.strada : stradaDelSocket(fd)), ipLocale_(ipLocaleDelSocket(fd)),
      ipAltrui_(soloIndirizzo(ipAltruiDelSocket(fd))), chiaveAltrui_(std::move(chiaveAltrui)),
      ambiente_(std::move(ambiente)), presa_(std::make_shared<Presa>(fd)), ultimoArrivo_(Orologio::now()),
      schermoAltrui_(schermoAltrui), coda_(std::make_unique<DispatchQueue>("pontecontrollo.scrittura")),
      lettura_(std::make_unique<DispatchQueue>("pontecontrollo.lettura")),
      guardia_(std::make_unique<DispatchQueue>("pontecontrollo.guardia")) {
    if (!ambiente_.scrivi) ambiente_.scrivi = &Presa::scriviTutto;
    // The handshake's limits would end a link that is merely quiet.
    Presa::attesaLettura(fd, std::chrono::milliseconds::zero());
    Presa::attesaScrittura(fd, std::chrono::milliseconds::zero());
}

CanaleControllo::~CanaleControllo() {
    std::unique_ptr<DispatchTimer> timer;
    {
        std::lock_guard lock(serratura_);
        timer = std::move(battito_);
    }
}

void CanaleControllo::avvia() {
    const std::weak_ptr<CanaleControllo> debole = weak_from_this();
    lettura_->async([debole] {
        if (auto forte = debole.lock()) forte->leggi();
    });
    std::lock_guard lock(serratura_);
    battito_ = std::make_unique<DispatchTimer>(*guardia_, periodoBattito, [debole] {
        if (auto forte = debole.lock()) forte->battito();
    });
}

void CanaleControllo::manda(Contenuto contenuto) {
    accoda(std::move(contenuto));
}

void CanaleControllo::mandaEvento(Messaggio messaggio) {
    {
        std::lock_guard lock(serratura_);
        messaggio.seq = ++seq_;
    }
    accoda(Contenuto{messaggio});
}

void CanaleControllo::mandaAppunti(std::string testo) {
    accoda(Contenuto{Contenuto::Appunti{std::move(testo)}});
}

void CanaleControllo::accoda(Contenuto contenuto) {
    {
        std::lock_guard lock(serratura_);
        if (!vivo_) return;
        if (troppoPerUnFotogramma(contenuto)) {
            ++conti_.appuntiRifiutati;
            return;
        }
        bool posto = inAttesa_.size() < limiteCoda;
        if (!posto) {
            // A stale move or heartbeat makes room for anything. An up or a
            // release, whose loss would leave a key or button held on the
            // other computer, also takes the place of clipboard text, then of
            // the oldest down, then of any other record.
            ++conti_.scartatiInCoda;
            const auto fino = rinuncia(contenuto) == Rinuncia::mai ? Rinuncia::altro : Rinuncia::stantio;
            for (auto livello = Rinuncia::stantio; !posto && livello <= fino;
                 livello = Rinuncia(int(livello) + 1)) {
                const auto vecchio = std::find_if(inAttesa_.begin(), inAttesa_.end(),
                                                  [&](const Contenuto& c) { return rinuncia(c) == livello; });
                if (vecchio == inAttesa_.end()) continue;
                inAttesa_.erase(vecchio);
                posto = true;
            }
        }
        if (posto) inAttesa_.push_back(std::move(contenuto));
        // A writer already on its way takes this entry too.
        if (std::exchange(scrittoreInVista_, true)) return;
    }
    programmaScrittore();
}

void CanaleControllo::programmaScrittore() {
    coda_->async([debole = weak_from_this()] {
        if (auto forte = debole.lock()) forte->scrivi();
    });
}

void CanaleControllo::scrivi() {
    std::unique_lock lock(serratura_);
    while (vivo_) {
        if (inAttesa_.empty()) {
            scrittoreInVista_ = false;
            break;
        }
        const Contenuto contenuto = std::move(inAttesa_.front());
        inAttesa_.pop_front();
        const std::shared_ptr<Presa> presa = presa_;
        lock.unlock();

        std::vector<std::uint8_t> fotogramma;
        try {
            fotogramma = cifra_->sigilla(contenuto.codifica());
        } catch (const ErroreCifratura&) {
            chiudi(L10n::text("pcl.collegamento.interrotto.mentre.mandavo"));
            return;
        }
        if (!ambiente_.scrivi(presa->fd(), fotogramma)) {
            chiudi(L10n::text("pcl.collegamento.interrotto.mentre.mandavo"));
            return;
        }
        if (const Messaggio* m = evento(contenuto)) {
            std::shared_ptr<std::binary_semaphore> fatto;
            {
                std::lock_guard aspetto(serratura_);
                if (aspettato_ && aspettato_->seq == m->seq) {
                    fatto = std::move(aspettato_->fatto);
                    aspettato_.reset();
                }
            }
            if (fatto) fatto->release();
        }
        lock.lock();
    }
}

void CanaleControllo::leggi() {
    std::shared_ptr<Presa> presa;
    {
        std::lock_guard lock(serratura_);
        if (!vivo_) return;
        presa = presa_;
    }
    const int fd = presa->fd();
    for (;;) {
        std::vector<std::uint8_t> testo;
        try {
            auto trama = leggiTrama(fd, *cifra_);
            if (const auto* mancante = std::get_if<TramaMancante>(&trama)) {
                chiudi(L10n::text(*mancante == TramaMancante::troncata
                                      ? "pcl.collegamento.chiuso.meta.messaggio"
                                      : "pcl.collegamento.chiuso"));
                return;
            }
            testo = std::move(std::get<std::vector<std::uint8_t>>(trama));
        } catch (const ErroreCifratura& errore) {
            chiudi(errore.descrizione());
            return;
        }
        {
            std::lock_guard lock(serratura_);
            ultimoArrivo_ = Orologio::now();
        }
        // What opens but does not decode is skipped; heartbeats only prove life.
        auto contenuto = Contenuto::decodifica(testo);
        const Messaggio* m = contenuto ? evento(*contenuto) : nullptr;
        if (contenuto && !(m && m->tipo == TipoMessaggio::battito) &&
            !(m && m->tipo == TipoMessaggio::movimento && fondiMovimento(*m))) {
            posta(std::move(*contenuto), testo.size());
            if (arretrato_.pieno()) aspettaIlProprietario();
        }
        std::lock_guard lock(serratura_);
        if (!vivo_) return;
    }
}

// The peer's frames wait in TCP meanwhile, and its sending slows down.
void CanaleControllo::aspettaIlProprietario() {
    {
        std::lock_guard lock(serratura_);
        lettoreInAttesa_ = true;
        ++conti_.attesePerConsegna;
    }
    arretrato_.aspettaSpazio();
    std::lock_guard lock(serratura_);
    lettoreInAttesa_ = false;
    ultimoArrivo_ = Orologio::now();
}

void CanaleControllo::battito() {
    double trascorsi;
    {
        std::lock_guard lock(serratura_);
        if (!vivo_) return;
        // Unread frames are no silence of the peer's.
        trascorsi =
            lettoreInAttesa_ ? 0.0 : std::chrono::duration<double>(Orologio::now() - ultimoArrivo_).count();
    }
    if (trascorsi > limiteSilenzio) {
        chiudi(L10n::format("pcl.altro.mac.risponde.secondi", {trascorsi}));
        return;
    }
    mandaEvento(Messaggio{.tipo = TipoMessaggio::battito});
}

bool CanaleControllo::mandaEAspetta(Messaggio messaggio, double secondi) {
    auto fatto = std::make_shared<std::binary_semaphore>(0);
    {
        std::lock_guard lock(serratura_);
        if (!vivo_) return false;
        messaggio.seq = ++seq_;
        aspettato_ = Aspettato{messaggio.seq, fatto};
    }
    accoda(Contenuto{messaggio});
    // NaN, negative and absurd waits become something a clock can hold.
    const double attesa = std::min(std::max(0.0, secondi), 86400.0);
    if (fatto->try_acquire_for(std::chrono::duration<double>(attesa))) {
        std::lock_guard lock(serratura_);
        return vivo_;
    }
    {
        std::lock_guard lock(serratura_);
        if (!aspettato_ || aspettato_->fatto != fatto) return vivo_;
        aspettato_.reset();
        std::erase_if(inAttesa_, [&](const Contenuto& c) {
            const Messaggio* m = evento(c);
            return m && m->seq == messaggio.seq;
        });
    }
    chiudi("non partito in " + secondiBrevi(secondi) + " s");
    return false;
}

void CanaleControllo::chiudi(const std::string& motivo) {
    std::shared_ptr<Presa> presa;
    std::unique_ptr<DispatchTimer> timer;
    {
        std::lock_guard lock(serratura_);
        if (!vivo_) return;
        vivo_ = false;
        inAttesa_.clear();
        presa = std::move(presa_);
        timer = std::move(battito_);
    }
    if (timer) timer->cancel();
    // Reader and writer wake up and let go; the last of them closes.
    arretrato_.chiudi();
    presa->spegni();
    MainQueue::shared().async([debole = weak_from_this(), motivo] {
        if (auto forte = debole.lock()) forte->finisci(motivo);
    });
}

void CanaleControllo::chiudiDopoInvio(const std::string& motivo) {
    auto fatto = std::make_shared<std::binary_semaphore>(0);
    coda_->async([debole = weak_from_this(), fatto] {
        if (auto forte = debole.lock()) {
            forte->scrivi();
            fatto->release();
        }
    });
    fatto->try_acquire_for(std::chrono::milliseconds(500));
    chiudi(motivo);
}

void CanaleControllo::suMessaggio(std::function<void(const Contenuto&)> gestore) {
    bool svuota;
    {
        std::lock_guard lock(serraturaConsegna_);
        suMessaggio_ = std::move(gestore);
        svuota = suMessaggio_ && !primi_.empty();
    }
    // After the contents already waiting on the main queue, which join the
    // early ones so that the order holds.
    if (svuota) MainQueue::shared().async([forte = shared_from_this()] { forte->consegnaPrimi(); });
}

void CanaleControllo::suFine(std::function<void(const std::string&)> gestore) {
    std::optional<std::string> sospesa;
    {
        std::lock_guard lock(serraturaConsegna_);
        suFine_ = std::move(gestore);
        if (suFine_) sospesa = std::exchange(fineSospesa_, std::nullopt);
    }
    if (sospesa)
        MainQueue::shared().async([debole = weak_from_this(), motivo = std::move(*sospesa)] {
            if (auto forte = debole.lock()) forte->finisci(motivo);
        });
}

bool CanaleControllo::fondiMovimento(const Messaggio& movimento) {
    std::lock_guard lock(serraturaConsegna_);
    if (!ultimoMovimento_) return false;
    *ultimoMovimento_ = movimento;
    ++movimentiFusi_;
    return true;
}

void CanaleControllo::posta(Contenuto contenuto, std::size_t byte) {
    std::shared_ptr<Messaggio> movimento;
    if (const auto* m = std::get_if<Messaggio>(&contenuto.caso); m && m->tipo == TipoMessaggio::movimento)
        movimento = std::make_shared<Messaggio>(*m);
    {
        std::lock_guard lock(serraturaConsegna_);
        ++postati_;
        ultimoMovimento_ = movimento;
    }
    arretrato_.aggiungi(byte);
    MainQueue::shared().async([forte = shared_from_this(), c = std::move(contenuto), byte,
                               movimento = std::move(movimento)]() mutable {
        forte->consegna(std::move(c), byte, std::move(movimento));
    });
}

void CanaleControllo::consegna(Contenuto contenuto, std::size_t byte, std::shared_ptr<Messaggio> movimento) {
    std::function<void(const Contenuto&)> gestore;
    {
        std::lock_guard lock(serraturaConsegna_);
        if (movimento) {
            contenuto.caso = *movimento;
            if (ultimoMovimento_ == movimento) ultimoMovimento_.reset();
        }
        // The backlog's cap holds these too: the reader stops before more come.
        if (!suMessaggio_ || !primi_.empty()) {
            primi_.emplace_back(std::move(contenuto), byte);
            return;
        }
        gestore = suMessaggio_;
    }
    arretrato_.togli(byte);
    gestore(contenuto);
}

void CanaleControllo::consegnaPrimi() {
    std::function<void(const Contenuto&)> gestore;
    std::optional<std::pair<Contenuto, std::size_t>> primo;
    bool altri;
    {
        std::lock_guard lock(serraturaConsegna_);
        if (!suMessaggio_ || primi_.empty()) return;
        gestore = suMessaggio_;
        primo = std::move(primi_.front());
        primi_.pop_front();
        altri = !primi_.empty();
    }
    // The next one is posted before this one is handled: a handler that
    // throws loses its own content only, and the early ones go on, in order
    // (what arrives meanwhile joins them), instead of waiting for good with
    // the reader stopped behind them.
    if (altri) MainQueue::shared().async([forte = shared_from_this()] { forte->consegnaPrimi(); });
    arretrato_.togli(primo->second);
    gestore(primo->first);
}

void CanaleControllo::finisci(const std::string& motivo) {
    std::function<void(const std::string&)> gestore;
    {
        std::lock_guard lock(serraturaConsegna_);
        if (!suFine_) {
            fineSospesa_ = motivo;
            return;
        }
        gestore = suFine_;
    }
    gestore(motivo);
}

DimensioneSchermo CanaleControllo::schermoAltrui() const {
    std::lock_guard lock(serratura_);
    return schermoAltrui_;
}

void CanaleControllo::schermoAltrui(DimensioneSchermo schermo) {
    std::lock_guard lock(serratura_);
    schermoAltrui_ = schermo;
}

const std::optional<Crypto::SymmetricKey>& CanaleControllo::chiaveAudio() const {
    return cifra_->chiaveAudio();
}

const std::optional<Crypto::SymmetricKey>& CanaleControllo::chiaveSchermo() const {
    return cifra_->chiaveSchermo();
}

CanaleControllo::Conti CanaleControllo::conti() const {
    Conti conti;
    {
        std::lock_guard lock(serratura_);
        conti = conti_;
    }
    std::lock_guard lock(serraturaConsegna_);
    conti.movimentiFusi = movimentiFusi_;
    return conti;
}

} // namespace orvanto
