#include "control/vista/CatturaSchermoDelMac.hpp"

#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>
#include <utility>

namespace orvanto {
namespace {

constexpr int tentativiTotali = 6;
constexpr int profonditaCoda = 6;

void scrivi(const std::string& testo) { Log::line("CatturaSchermoDelMac", testo); }

} // namespace

std::shared_ptr<CatturaSchermoDelMac> CatturaSchermoDelMac::crea() {
    return crea({X11Capture::factory(), [] { return Displays::shared().list(); }});
}

std::shared_ptr<CatturaSchermoDelMac> CatturaSchermoDelMac::crea(Collaboratori collaboratori) {
    return std::shared_ptr<CatturaSchermoDelMac>(new CatturaSchermoDelMac(std::move(collaboratori)));
}

CatturaSchermoDelMac::CatturaSchermoDelMac(Collaboratori collaboratori)
    : c_(std::move(collaboratori)), coda_("orvanto.vista.cattura") {}

CatturaSchermoDelMac::~CatturaSchermoDelMac() {
    // Stream calls belong on the queue, which runs what is queued before it ends.
    if (stream_) coda_.async([s = std::move(stream_)] { s->stop(); });
}

void CatturaSchermoDelMac::avvia(std::uint32_t schermo, int larghezza, int altezza, int fotogrammi,
                                 SuFotogramma suFotogramma, Completamento completamento, SuFermata suFermata) {
    {
        std::lock_guard guardia(serratura_);
        suFotogramma_ = std::move(suFotogramma);
        suFermata_ = std::move(suFermata);
    }
    Richiesta richiesta{schermo, larghezza, altezza, fotogrammi, std::move(completamento)};
    std::weak_ptr<CatturaSchermoDelMac> debole = weak_from_this();
    if (!GlobalQueue::async("orvanto.vista.schermi", [debole, richiesta]() mutable {
            cercaSchermo(debole, std::move(richiesta), tentativiTotali);
        }))
        richiesta.completamento(Errore{Errore::Elenco{"nessun thread per cercare lo schermo"}});
}

// Runs on the global queue: listing the monitors is a round trip to the server.
void CatturaSchermoDelMac::cercaSchermo(const std::weak_ptr<CatturaSchermoDelMac>& debole, Richiesta richiesta,
                                        int tentativi) {
    auto io = debole.lock();
    if (!io) return;
    std::vector<DisplayInfo> monitor;
    try {
        monitor = io->c_.elenco();
    } catch (const DisplaysError& e) {
        scrivi(std::string("elenco degli schermi non avuto: ") + e.what());
        richiesta.completamento(Errore{Errore::Elenco{e.what()}});
        return;
    }
    if (std::any_of(monitor.begin(), monitor.end(), [&](const DisplayInfo& d) { return d.id == richiesta.schermo; })) {
        io->coda_.async([debole, richiesta = std::move(richiesta)]() mutable {
            if (auto di = debole.lock()) di->configuraEAvvia(std::move(richiesta));
        });
        return;
    }
    bool fermata;
    {
        std::lock_guard guardia(io->serratura_);
        fermata = io->fermata_;
    }
    if (tentativi < 2 || fermata) {
        richiesta.completamento(Errore{Errore::SchermoNonTrovato{richiesta.schermo}});
        return;
    }
    // The pause runs on the capture's queue, which drops it when the capture goes.
    io->coda_.asyncAfter(io->c_.pausa, [debole, richiesta = std::move(richiesta), tentativi]() mutable {
        if (!GlobalQueue::async("orvanto.vista.schermi", [debole, richiesta, tentativi]() mutable {
                cercaSchermo(debole, std::move(richiesta), tentativi - 1);
            }))
            richiesta.completamento(Errore{Errore::SchermoNonTrovato{richiesta.schermo}});
    });
}

// On the capture's queue, as every call to the stream.
void CatturaSchermoDelMac::configuraEAvvia(Richiesta richiesta) {
    {
        std::lock_guard guardia(serratura_);
        if (fermata_) return;
    }
    CaptureConfig config;
    config.displayID = richiesta.schermo;
    config.width = richiesta.larghezza;
    config.height = richiesta.altezza;
    config.frameRate = std::max(richiesta.fotogrammi, 1);
    config.queueDepth = profonditaCoda;
    config.showsCursor = true;
    std::weak_ptr<CatturaSchermoDelMac> debole = weak_from_this();
    CaptureStream::Handlers handlers;
    handlers.onSample = [debole](const CapturedSample& c) {
        if (auto io = debole.lock()) io->campione(c);
    };
    handlers.onStop = [debole](const CaptureError& e) {
        if (auto io = debole.lock()) io->fermataDalSistema(e);
    };
    std::shared_ptr<CaptureStream> stream;
    try {
        stream = c_.fabbrica(config, coda_, std::move(handlers));
        stream->start();
    } catch (const CaptureError& e) {
        richiesta.completamento(Errore{Errore::Avvio{e.what()}});
        return;
    }
    {
        std::unique_lock guardia(serratura_);
        if (fermata_) {
            guardia.unlock();
            stream->stop();
            return;
        }
        stream_ = stream;
    }
    scrivi("partita: schermo " + std::to_string(richiesta.schermo) + ", " + std::to_string(richiesta.larghezza) +
           "×" + std::to_string(richiesta.altezza) + ", " + std::to_string(richiesta.fotogrammi) +
           " f/s, col cursore");
    richiesta.completamento(std::nullopt);
}

void CatturaSchermoDelMac::campione(const CapturedSample& c) {
    SuFotogramma destinazione;
    {
        std::lock_guard guardia(serratura_);
        if (c.status != FrameStatus::complete) {
            ++senzaNovita_;
            return;
        }
        if (!c.buffer.image) {
            ++gusci_;
            return;
        }
        ++buoni_;
        destinazione = suFotogramma_;
    }
    if (destinazione) destinazione(c.buffer);
}

void CatturaSchermoDelMac::fermataDalSistema(const CaptureError& errore) {
    bool fermata;
    std::shared_ptr<CaptureStream> finito;
    SuFermata destinazione;
    {
        std::lock_guard guardia(serratura_);
        fermata = fermata_;
        finito = std::move(stream_);
        destinazione = suFermata_;
    }
    // The stream is inside its own handler: it goes once that has returned.
    if (finito) coda_.async([finito] {});
    if (fermata) return;
    const std::string motivo = std::string("CaptureError: ") + errore.what();
    scrivi("fermata dal sistema: " + motivo);
    if (destinazione) destinazione(motivo);
}

void CatturaSchermoDelMac::ferma() {
    std::shared_ptr<CaptureStream> stream;
    std::int64_t buoni, senzaNovita, gusci;
    {
        std::lock_guard guardia(serratura_);
        fermata_ = true;
        stream = std::move(stream_);
        buoni = buoni_;
        senzaNovita = senzaNovita_;
        gusci = gusci_;
    }
    if (!stream) return;
    coda_.async([stream] { stream->stop(); });
    scrivi("ferma: " + std::to_string(buoni) + " fotogrammi buoni, " + std::to_string(senzaNovita) +
               " senza novità, " + std::to_string(gusci) + " senza immagine");
}

} // namespace orvanto
