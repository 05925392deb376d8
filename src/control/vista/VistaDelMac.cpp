#include "control/vista/VistaDelMac.hpp"

#include "control/vista/CatturaSchermoDelMac.hpp"
#include "foundation/PermessoRegistrazione.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/displays/Displays.hpp"
#include "platform/log/Log.hpp"
#include "sender/pipeline/LatestFrameEncodePump.hpp"
#include "sender/pipeline/PacketFramer.hpp"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Tipo = EventoMotoreVista::Tipo;

constexpr auto cadenzaKeyframe = 1600ms;
constexpr auto pausaRichieste = 500ms;
constexpr auto ritardoRicodifica = 100ms;
constexpr auto attesaPrimoFotogramma = 5s;
constexpr auto passoControllo = 250ms;
constexpr auto ricontrolloFermata = 1s;
constexpr double intervalloMassimoKeyframe = 2.0;

void rigaVista(const std::string& testo) {
    Log::line("VistaDelMac", testo);
}

std::chrono::nanoseconds durataDi(int fotogrammi) {
    return std::chrono::nanoseconds(1s) / std::max(fotogrammi, 1);
}

} // namespace

// --- What the other threads share ---

class VistaDelMac::Strada final : public std::enable_shared_from_this<Strada> {
  public:
    struct Corrente {
        std::uint64_t generazione = 0; // 0: nothing runs
        std::shared_ptr<CodificaSchermoDelMac> codifica;
        std::shared_ptr<InvioSchermoDelMac> invio;
        std::shared_ptr<SigillatoreVista> sigillatore;
        bool hevc = false;
        int fotogrammi = 30;
    };

    explicit Strada(Clock& orologio) : orologio_(orologio), codaCodifica("orvanto.vista.codifica", orologio) {
        framer_.packetHandler = [this](PacketFramer::Datagram d, std::uint32_t, bool) {
            raccolti_.push_back(std::move(d));
        };
    }

    void imposta(Corrente corrente) {
        std::lock_guard guardia(serratura_);
        corrente_ = std::move(corrente);
        trattenuto_.reset();
        keyframeInSospeso_ = false;
        ultimoKeyframe_ = orologio_.now();
    }

    void svuota() {
        std::lock_guard guardia(serratura_);
        corrente_ = {};
        trattenuto_.reset();
        keyframeInSospeso_ = false;
    }

    // On the encode queue.
    void consumaFotogramma(std::uint64_t generazione, const SampleBuffer& campione) {
        if (!campione.image) return;
        std::shared_ptr<CodificaSchermoDelMac> codifica;
        {
            std::lock_guard guardia(serratura_);
            if (generazione != corrente_.generazione || !corrente_.codifica) return;
            ultimoPTS_ = prossimoPTS(campione.presentationTime, ultimoPTS_, corrente_.fotogrammi, adesso());
            trattenuto_ = campione.image;
            codifica = corrente_.codifica;
        }
        // A keyframe is forced only through the encoder's own request.
        codifica->codifica(campione.image, false);
    }

    // On the encode queue: a still screen sends nothing new to encode.
    void ricodificaTrattenuto(std::uint64_t generazione) {
        std::shared_ptr<CodificaSchermoDelMac> codifica;
        std::shared_ptr<const PixelBuffer> immagine;
        {
            std::lock_guard guardia(serratura_);
            if (generazione != corrente_.generazione || !keyframeInSospeso_ || !corrente_.codifica ||
                !trattenuto_)
                return;
            ultimoPTS_ = prossimoPTS(std::nullopt, ultimoPTS_, corrente_.fotogrammi, adesso());
            codifica = corrente_.codifica;
            immagine = trattenuto_;
        }
        codifica->codifica(std::move(immagine), true);
    }

    // On the thread that hands the encoder's outputs out. Sealed and cut
    // under the lock, so the sealer's counter follows the encoder's order.
    void uscitaCodifica(std::uint64_t generazione, std::span<const std::uint8_t> byte, bool keyframe) {
        std::lock_guard guardia(serratura_);
        if (generazione != corrente_.generazione || !corrente_.sigillatore || !corrente_.invio) return;
        if (keyframe) {
            keyframeInSospeso_ = false;
            ultimoKeyframe_ = orologio_.now();
        }
        const auto sigillato = corrente_.sigillatore->sigilla(keyframe, corrente_.hevc, byte);
        if (!sigillato) return;
        raccolti_.clear();
        framer_.packetize(*sigillato, keyframe);
        CodaFotogrammiVista::Pacchetti pacchetti(std::make_move_iterator(raccolti_.begin()),
                                                 std::make_move_iterator(raccolti_.end()));
        raccolti_.clear();
        corrente_.invio->accoda(std::move(pacchetti), keyframe, generazione);
    }

    // From the main queue and the sender's queue.
    void chiediKeyframe(bool limitato) {
        std::shared_ptr<CodificaSchermoDelMac> codifica;
        std::uint64_t generazione;
        {
            std::lock_guard guardia(serratura_);
            const auto ora = orologio_.now();
            if (limitato) {
                if (ultimaRichiesta_ && ora - *ultimaRichiesta_ < pausaRichieste) return;
                ultimaRichiesta_ = ora;
            }
            if (!corrente_.codifica) return;
            generazione = corrente_.generazione;
            keyframeInSospeso_ = true;
            codifica = corrente_.codifica;
        }
        codifica->chiediKeyframe();
        codaCodifica.asyncAfter(ritardoRicodifica, [debole = weak_from_this(), generazione] {
            if (const auto s = debole.lock()) s->ricodificaTrattenuto(generazione);
        });
    }

    // The engine's own cadence, never limited.
    bool keyframeDovuto() {
        std::lock_guard guardia(serratura_);
        return orologio_.now() - ultimoKeyframe_ >= cadenzaKeyframe && !keyframeInSospeso_;
    }

    void cambiaBanda(int banda) {
        std::shared_ptr<CodificaSchermoDelMac> codifica;
        {
            std::lock_guard guardia(serratura_);
            codifica = corrente_.codifica;
        }
        if (codifica) codifica->cambiaBanda(banda);
    }

  private:
    std::chrono::nanoseconds adesso() const { return orologio_.now().time_since_epoch(); }

    Clock& orologio_;

    std::mutex serratura_;
    Corrente corrente_;
    std::shared_ptr<const PixelBuffer> trattenuto_;
    std::optional<std::chrono::nanoseconds> ultimoPTS_;
    Clock::TimePoint ultimoKeyframe_{};
    std::optional<Clock::TimePoint> ultimaRichiesta_;
    bool keyframeInSospeso_ = false;
    // Kept for the engine's life, so frame numbers go on across starts.
    PacketFramer framer_;
    // The datagrams of the frame being cut; its capacity stays.
    CodaFotogrammiVista::Pacchetti raccolti_;

  public:
    // Every encode call runs here. Last, so it ends before the state it uses.
    DispatchQueue codaCodifica;
};

// --- The engine ---

VistaDelMac::Collaboratori VistaDelMac::predefiniti(WorkQueue& principale) {
    Collaboratori c;
    c.creaSorgente = [] { return CatturaSchermoDelMac::crea(); };
    c.schermoAttivo = schermoAttivoVero;
    c.permesso = [] { return PermessoRegistrazione::verifica(); };
    c.creaInvio = [](const ParametriVista& p) {
        return InvioSchermoDelMac::crea(p.sorgente, p.destinazione, p.porta, p.banda, p.bandaMassima);
    };
    c.principale = &principale;
    return c;
}

bool VistaDelMac::schermoAttivoVero(std::uint32_t schermo) {
    std::vector<DisplayInfo> monitor;
    try {
        monitor = Displays::shared().list();
    } catch (const DisplaysError&) {
        return false;
    }
    return std::any_of(monitor.begin(), monitor.end(),
                       [schermo](const DisplayInfo& d) { return d.id == schermo; });
}

std::chrono::nanoseconds VistaDelMac::prossimoPTS(std::optional<std::chrono::nanoseconds> delCampione,
                                                  std::optional<std::chrono::nanoseconds> ultimo,
                                                  int fotogrammi, std::chrono::nanoseconds adesso) {
    auto pts = delCampione ? *delCampione : ultimo ? *ultimo + durataDi(fotogrammi) : adesso;
    if (ultimo && pts <= *ultimo) pts = *ultimo + std::chrono::nanoseconds(1ms);
    return pts;
}

VistaDelMac::VistaDelMac(Collaboratori collaboratori)
    : c_(std::move(collaboratori)), principale_(*c_.principale),
      strada_(std::make_shared<Strada>(principale_.clock())), vivo_(std::make_shared<VistaDelMac*>(this)) {}

VistaDelMac::~VistaDelMac() {
    vivo_.reset();
    fermaCatena();
    fermaInvio();
}

void VistaDelMac::sulPrincipale(WorkQueue& principale, std::weak_ptr<VistaDelMac*> debole,
                                std::function<void(VistaDelMac&)> azione) {
    principale.async([debole = std::move(debole), azione = std::move(azione)] {
        if (const auto io = debole.lock()) azione(**io);
    });
}

void VistaDelMac::riporta(EventoMotoreVista evento) {
    if (const auto destinazione = suEvento) destinazione(evento);
}

void VistaDelMac::avvia(const ParametriVista& p, std::shared_ptr<SigillatoreVista> sigillatore) {
    const std::uint64_t g = ++generazione_;
    const bool stessaStrada = invio_ && parametri_ && p.sorgente == parametri_->sorgente &&
                              p.destinazione == parametri_->destinazione && p.porta == parametri_->porta;
    fermaCatena();
    if (!stessaStrada) fermaInvio();
    parametri_ = p;
    partita_ = sparitoDetto_ = primoUscito_ = false;
    rigaVista("avvio " + std::to_string(g) + ": schermo " + std::to_string(p.schermo) + ", " +
              std::to_string(p.larghezza) + "×" + std::to_string(p.altezza) + ", " +
              (p.hevc ? "HEVC" : "H.264") + ", " + std::to_string(p.fotogrammi) + " f/s" +
              (stessaStrada ? ", stessa strada" : ""));

    if (!invio_) {
        std::shared_ptr<InvioSchermoDelMac> invio;
        try {
            invio = c_.creaInvio(p);
        } catch (const InvioSchermoDelMac::Errore& e) {
            rigaVista("l'invio non parte: " + e.descrizione());
            return nonParte(MotivoVista::guasto, g);
        }
        impostaInvio(invio);
        invio_ = invio;
        invio_->avvia();
    }

    auto codifica = CodificaSchermoDelMac::crea(p.larghezza, p.altezza, p.hevc, c_.fabbricaCodifica);
    try {
        // A kept sender's adapted rate carries over.
        codifica->prepara(
            invio_->bandaAttuale(), p.fotogrammi, intervalloMassimoKeyframe,
            [debole = std::weak_ptr<Strada>(strada_), g](std::span<const std::uint8_t> b, bool k) {
                if (const auto s = debole.lock()) s->uscitaCodifica(g, b, k);
            });
    } catch (const CodificaSchermoDelMac::Errore& e) {
        rigaVista("il codificatore non parte: " + e.descrizione());
        return nonParte(MotivoVista::codificatore, g);
    }
    codifica_ = codifica;
    strada_->imposta({g, codifica, invio_, std::move(sigillatore), p.hevc, p.fotogrammi});

    // The pump's steps run on the encode queue, which must outlive it.
    pompa_ =
        LatestFrameEncodePump::create(strada_->codaCodifica, [strada = strada_, g](const SampleBuffer& s) {
            strada->consumaFotogramma(g, s);
        });

    sorgente_ = c_.creaSorgente();
    const std::weak_ptr<VistaDelMac*> debole = vivo_;
    WorkQueue* principale = &principale_;
    sorgente_->avvia(
        p.schermo, p.larghezza, p.altezza, p.fotogrammi,
        [pompa = std::weak_ptr<LatestFrameEncodePump>(pompa_)](const SampleBuffer& s) {
            if (const auto pp = pompa.lock()) pp->offer(s);
        },
        [debole, principale, g](const std::optional<SorgenteVista::Errore>& errore) {
            sulPrincipale(*principale, debole, [g, errore](VistaDelMac& io) { io.esitoCattura(g, errore); });
        },
        [debole, principale, g](const std::string& motivo) {
            sulPrincipale(*principale, debole,
                          [g, motivo](VistaDelMac& io) { io.catturaFermata(g, motivo); });
        });

    attesaPrimo_.emplace(
        principale_, attesaPrimoFotogramma,
        [debole, g] {
            if (const auto io = debole.lock()) (*io)->scadenzaPrimo(g);
        },
        DispatchTimer::Repeat::once);
}

void VistaDelMac::impostaInvio(const std::shared_ptr<InvioSchermoDelMac>& invio) {
    // The sender's queue may run one of these after the engine has gone.
    const std::weak_ptr<InvioSchermoDelMac> questo = invio;
    const std::weak_ptr<Strada> strada = strada_;
    const auto seAncora = [q = &principale_, debole = std::weak_ptr<VistaDelMac*>(vivo_), questo](Tipo tipo) {
        return [q, debole, questo, tipo] {
            sulPrincipale(*q, debole, [questo, tipo](VistaDelMac& io) {
                if (io.invio_ && io.invio_ == questo.lock()) io.riporta({tipo});
            });
        };
    };
    invio->suPrimoRiscontro = seAncora(Tipo::primoRiscontro);
    invio->suSilenzio = seAncora(Tipo::silenzio);
    invio->suFotogrammaUscito = [q = &principale_, debole = std::weak_ptr<VistaDelMac*>(vivo_),
                                 questo](std::uint64_t etichetta) {
        sulPrincipale(*q, debole, [questo, etichetta](VistaDelMac& io) {
            io.fotogrammaUscito(questo.lock(), etichetta);
        });
    };
    invio->suKeyframe = [strada] {
        if (const auto s = strada.lock()) s->chiediKeyframe(true);
    };
    invio->suBanda = [strada](int banda) {
        if (const auto s = strada.lock()) s->cambiaBanda(banda);
    };
}

void VistaDelMac::fotogrammaUscito(const std::shared_ptr<InvioSchermoDelMac>& invio,
                                   std::uint64_t etichetta) {
    if (!invio || invio != invio_ || etichetta != generazione_ || !parametri_ || primoUscito_) return;
    primoUscito_ = true;
    attesaPrimo_.reset();
    riporta({Tipo::partito});
}

void VistaDelMac::chiediKeyframe() {
    strada_->chiediKeyframe(true);
}

void VistaDelMac::ferma() {
    ++generazione_;
    fermaCatena();
    fermaInvio();
    parametri_.reset();
    partita_ = false;
}

void VistaDelMac::esitoCattura(std::uint64_t g, const std::optional<SorgenteVista::Errore>& errore) {
    if (g != generazione_ || !parametri_) return;
    if (errore) {
        rigaVista("la cattura non parte: " + errore->descrizione());
        if (!c_.schermoAttivo(parametri_->schermo)) return schermoSparito();
        const bool permesso = c_.permesso();
        fermaCatena();
        fermaInvio();
        parametri_.reset();
        return riporta({Tipo::nonPartito, permesso ? MotivoVista::guasto : MotivoVista::permesso});
    }
    partita_ = true;
    orologio_.reset();
    orologio_.emplace(principale_, passoControllo, [debole = std::weak_ptr<VistaDelMac*>(vivo_)] {
        if (const auto io = debole.lock()) (*io)->battito();
    });
}

void VistaDelMac::battito() {
    if (!partita_ || !parametri_) return;
    if (!c_.schermoAttivo(parametri_->schermo)) return schermoSparito();
    if (strada_->keyframeDovuto()) strada_->chiediKeyframe(false);
}

void VistaDelMac::catturaFermata(std::uint64_t g, const std::string& motivo) {
    if (g != generazione_ || !parametri_) return;
    if (!c_.schermoAttivo(parametri_->schermo)) return schermoSparito();
    principale_.asyncAfter(ricontrolloFermata, [debole = std::weak_ptr<VistaDelMac*>(vivo_), g, motivo] {
        if (const auto io = debole.lock()) (*io)->ricontrollaFermata(g, motivo);
    });
}

void VistaDelMac::ricontrollaFermata(std::uint64_t g, const std::string& motivo) {
    if (g != generazione_ || !parametri_) return;
    if (!c_.schermoAttivo(parametri_->schermo)) return schermoSparito();
    rigaVista("la cattura si è fermata da sola: " + motivo);
    riporta({Tipo::fermatoDalSistema});
}

void VistaDelMac::schermoSparito() {
    if (sparitoDetto_) return;
    sparitoDetto_ = true;
    rigaVista("lo schermo " + std::to_string(parametri_ ? parametri_->schermo : 0) +
              " non è più fra quelli attivi");
    riporta({Tipo::schermoSparito});
}

void VistaDelMac::scadenzaPrimo(std::uint64_t g) {
    if (g != generazione_ || !parametri_ || primoUscito_) return;
    rigaVista("nessun fotogramma uscito in " + std::to_string(attesaPrimoFotogramma.count()) +
              " s dalla richiesta della cattura");
    fermaCatena();
    fermaInvio();
    parametri_.reset();
    partita_ = false;
    riporta({Tipo::nonPartito, MotivoVista::guasto});
}

void VistaDelMac::nonParte(MotivoVista motivo, std::uint64_t g) {
    fermaCatena();
    fermaInvio();
    sulPrincipale(principale_, vivo_, [motivo, g](VistaDelMac& io) {
        if (g != io.generazione_) return;
        io.parametri_.reset();
        io.riporta({Tipo::nonPartito, motivo});
    });
}

void VistaDelMac::fermaCatena() {
    attesaPrimo_.reset();
    orologio_.reset();
    if (const auto sorgente = std::exchange(sorgente_, nullptr)) sorgente->ferma();
    if (const auto pompa = std::exchange(pompa_, nullptr)) pompa->annulla();
    if (const auto codifica = std::exchange(codifica_, nullptr)) codifica->ferma();
    strada_->svuota();
}

void VistaDelMac::fermaInvio() {
    if (const auto invio = std::exchange(invio_, nullptr)) invio->ferma();
}

} // namespace orvanto
