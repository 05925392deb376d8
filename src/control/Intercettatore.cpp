#include "control/Intercettatore.hpp"

#include "control/ScrivaniaLocale.hpp"
#include "control/Tendina.hpp"
#include "foundation/L10n.hpp"
#include "peer/Messaggio.hpp"
#include "platform/dispatch/WorkQueue.hpp"
#include "platform/input/EventTap.hpp"
#include "platform/input/InputSupport.hpp"
#include "platform/input/WireKeyCodes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unistd.h>
#include <utility>

namespace orvanto {

namespace {

constexpr std::uint32_t shift = 0x20000, control = 0x40000, alt = 0x80000, comando = 0x100000, blocco = 0x10000;
constexpr std::uint32_t fugaEStacco = shift | control | alt | comando;
constexpr std::uint32_t fuga = control | alt | comando;

// A push is a sum of outward moves of the pointer held on the edge, with
// pauses of at most 0.6 s; a move longer than 200 pixels is no push but a
// jump, or the position an absolute device reports.
constexpr double spintaCheBasta = 45;
constexpr std::uint32_t pausaMassima = 600;
constexpr double mossaMassima = 200;
constexpr double zona = 2;
// A press counts as the next click of a series within 500 ms and 4 pixels.
constexpr std::uint32_t intervalloClic = 500;
constexpr double distanzaClic = 4;
constexpr int clicAlPiu = 10;
constexpr float puntiPerScattoRotella = 10;
// Back inside this machine's desk by this much, so the return is no push.
constexpr double rientro = 12;
constexpr double limiteSchermiLa = 100000;

std::int32_t pixel(double v) { return static_cast<std::int32_t>(std::floor(v)); }

} // namespace

struct Intercettatore::Esito {
    enum class Poi { niente, passa, torna, stacco };

    std::array<Messaggio, 2> messaggi{};
    int quanti = 0;
    std::shared_ptr<const std::function<void(const Messaggio&)>> manda;
    std::optional<Punto> sposta;
    // A key of no wire code, released: this machine's to have.
    std::optional<std::uint8_t> lasciaPassare;
    bool libera = false;
    Poi poi = Poi::niente;
    const char* motivo = nullptr;
    double altezza = 0;
    Punto punto;

    void aggiungi(const Messaggio& m) { messaggi[quanti++] = m; }
};

Intercettatore::Intercettatore(Collegamenti collegamenti) : c_(std::move(collegamenti)) {}

Intercettatore::~Intercettatore() {
    spegni();
    vivo_.reset();
}

std::uint32_t Intercettatore::mascheraModificatore(std::uint16_t codice) {
    switch (codice) {
    case 54:
    case 55:
        return comando;
    case 56:
    case 60:
        return shift;
    case 57:
        return blocco;
    case 58:
    case 61:
        return alt;
    case 59:
    case 62:
        return control;
    case 63:
        return 0x800000;
    default:
        return 0;
    }
}

std::optional<std::string> Intercettatore::permessoMancante() {
    if (InputSupport::check() == InputSupport::Missing::nothing) return std::nullopt;
    return L10n::text("pcl.manca.accessibilita.app");
}

std::vector<Rettangolo> Intercettatore::schermiLocali() {
    try {
        return ScrivaniaLocale::di(Displays::shared().list()).schermi;
    } catch (const DisplaysError&) {
        return {};
    }
}

void Intercettatore::dopo(std::function<void(Intercettatore&)> lavoro) {
    c_.principale->async([vivo = std::weak_ptr(vivo_), lavoro = std::move(lavoro)] {
        if (auto io = vivo.lock()) lavoro(**io);
    });
}

bool Intercettatore::accendi(double larghezzaLa, double altezzaLa) {
    if (acceso()) return true;
    {
        std::lock_guard lock(serratura_);
        larghezzaLa_ = larghezzaLa;
        altezzaLa_ = altezzaLa;
        schermiLa_ = {Rettangolo{0, 0, larghezzaLa, altezzaLa}};
        unioneLa_ = schermiLa_.front();
    }
    try {
        aggiornaSchermi(c_.monitor->list());
        if (!osservazione_)
            osservazione_ = c_.monitor->observe(*c_.principale, [vivo = std::weak_ptr(vivo_)](const auto&, const auto& dopo) {
                if (auto io = vivo.lock()) (*io)->aggiornaSchermi(dopo);
            });
    } catch (const DisplaysError&) {
        aggiornaSchermi({});
    }
    // Modifiers already held count: the escape combinations read them.
    const KeyboardState tastiera = c_.input->keyboard();
    {
        std::lock_guard lock(serratura_);
        tenuti_ = tastiera.held;
        bloccoMaiuscole_ = tastiera.capsLock;
        bloccoNumerico_ = (tastiera.modifiers & c_.tasti->lockMask(WireKeyCodes::numLock)) != 0;
        flag_ = bloccoMaiuscole_ ? blocco : 0;
        for (std::size_t k = 0; k < tenuti_.size(); ++k) {
            const auto codice = tenuti_[k] ? c_.tasti->wireCode(static_cast<std::uint8_t>(k)) : std::nullopt;
            maschere_[k] = codice && *codice != WireKeyCodes::capsLock ? mascheraModificatore(*codice) : 0;
            flag_ |= maschere_[k];
        }
        fugaGiaPremuta_ = false;
        pulsantiTenuti_.reset();
        precedente_.reset();
        spinta_ = 0;
    }
    iscrizione_ = c_.input->subscribe([this](const RawEvent& evento) { gestisci(evento); });
    if (!iscrizione_) {
        if (suNota_) suNota_(L10n::text("pcl.riesco.intercettare.manca.accessibilita"));
        return false;
    }
    BordoDiUscita lato = BordoDiUscita::destro;
    {
        std::lock_guard lock(serratura_);
        acceso_ = true;
        lato = bordo_;
    }
    if (suNota_) suNota_(L10n::format("pcl.pronto.porta.cursore.bordo", {lato.descrizione()}));
    return true;
}

void Intercettatore::spegni() {
    if (diLa()) torna(L10n::text("pcl.spento"), false);
    // Waits out an event being handled: none runs after this.
    iscrizione_.reset();
    c_.tap->release();
    osservazione_.reset();
    std::lock_guard lock(serratura_);
    acceso_ = false;
}

void Intercettatore::aggiornaSchermi(const std::vector<DisplayInfo>& monitor) {
    const auto locale = ScrivaniaLocale::di(monitor);
    std::lock_guard lock(serratura_);
    schermi_ = locale.schermi;
    origine_ = locale.origine;
    scrivania_ = GeometriaScrivania::unione(schermi_);
}

void Intercettatore::impostaSchermiLa(const std::vector<Rettangolo>& rettangoli) {
    std::vector<Rettangolo> tenuti;
    for (const auto& r : rettangoli) {
        const bool dentro = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.larghezza) &&
                            std::isfinite(r.altezza) && r.larghezza >= 1 && r.altezza >= 1 &&
                            std::abs(r.minX()) <= limiteSchermiLa && std::abs(r.minY()) <= limiteSchermiLa &&
                            std::abs(r.maxX()) <= limiteSchermiLa && std::abs(r.maxY()) <= limiteSchermiLa;
        if (dentro) tenuti.push_back(r);
    }
    if (tenuti.empty()) return;
    std::lock_guard lock(serratura_);
    schermiLa_ = std::move(tenuti);
    unioneLa_ = GeometriaScrivania::unione(schermiLa_);
}

void Intercettatore::scriviEtichetta(const std::string& testo) {
    if (tendinaSu_ && c_.tendina) c_.tendina->scriviEtichetta(testo);
}

bool Intercettatore::acceso() const {
    std::lock_guard lock(serratura_);
    return acceso_;
}

bool Intercettatore::diLa() const {
    std::lock_guard lock(serratura_);
    return diLa_;
}

BordoDiUscita Intercettatore::bordo() const {
    std::lock_guard lock(serratura_);
    return bordo_;
}

void Intercettatore::impostaBordo(BordoDiUscita bordo) {
    std::lock_guard lock(serratura_);
    bordo_ = bordo;
}

int Intercettatore::volteSpento() const {
    std::lock_guard lock(serratura_);
    return volteSpento_;
}

void Intercettatore::impostaManda(std::function<void(const Messaggio&)> manda) {
    auto condivisa = manda ? std::make_shared<const std::function<void(const Messaggio&)>>(std::move(manda)) : nullptr;
    std::lock_guard lock(serratura_);
    manda_ = std::move(condivisa);
}

void Intercettatore::impostaSuStacco(std::function<void()> callback) { suStacco_ = std::move(callback); }
void Intercettatore::impostaSuPassaggio(std::function<void(bool)> callback) { suPassaggio_ = std::move(callback); }
void Intercettatore::impostaSuNota(std::function<void(const std::string&)> callback) { suNota_ = std::move(callback); }

Messaggio Intercettatore::record(TipoMessaggio tipo) const {
    Messaggio m{tipo};
    m.flag = flag_;
    return m;
}

// On the input queue, for every raw event.
void Intercettatore::gestisci(const RawEvent& evento) {
    std::optional<PointerState> qui;
    if (evento.kind == RawEvent::Kind::motion && !diLa()) qui = c_.tap->pointer();

    Esito esito;
    {
        std::lock_guard lock(serratura_);
        bool giaTenuto = false;
        aggiornaTasti(evento, giaTenuto);
        if ((evento.kind == RawEvent::Kind::buttonPress || evento.kind == RawEvent::Kind::buttonRelease) &&
            evento.detail < pulsantiTenuti_.size())
            pulsantiTenuti_[evento.detail] = evento.kind == RawEvent::Kind::buttonPress;
        if ((flag_ & fugaEStacco) == fugaEStacco) {
            if (!fugaGiaPremuta_) {
                fugaGiaPremuta_ = true;
                esito.poi = Esito::Poi::stacco;
                esito.libera = diLa_;
                liberato_ = diLa_;
                esito.motivo = "pcl.via.fuga.premuta";
            }
        } else if ((flag_ & fuga) == fuga) {
            if (!fugaGiaPremuta_ && diLa_) {
                fugaGiaPremuta_ = true;
                esito.poi = Esito::Poi::torna;
                esito.libera = true;
                liberato_ = true;
                esito.motivo = "pcl.via.fuga.premuta";
            }
        } else {
            fugaGiaPremuta_ = false;
            if (diLa_)
                inoltra(evento, giaTenuto, esito);
            else
                spingi(evento, qui, esito);
        }
    }

    // Freed here and now: the main queue may be stalled.
    if (esito.libera) {
        c_.tap->release();
        c_.tap->showCursor();
    }
    if (esito.sposta) c_.tap->warp(pixel(esito.sposta->x), pixel(esito.sposta->y));
    for (int i = 0; i < esito.quanti; ++i) (*esito.manda)(esito.messaggi[i]);
    if (esito.lasciaPassare && !c_.tap->passOn(*esito.lasciaPassare)) {
        esito.poi = Esito::Poi::torna;
        esito.motivo = "pcl.tastiera.presa.da.altri";
    }
    switch (esito.poi) {
    case Esito::Poi::niente:
        break;
    case Esito::Poi::passa:
        dopo([altezza = esito.altezza, punto = esito.punto](Intercettatore& io) { io.passaAllAltro(altezza, punto); });
        break;
    case Esito::Poi::torna:
        dopo([motivo = esito.motivo](Intercettatore& io) { io.torna(L10n::text(motivo), true); });
        break;
    case Esito::Poi::stacco:
        dopo([motivo = esito.libera ? esito.motivo : nullptr](Intercettatore& io) {
            if (motivo) io.torna(L10n::text(motivo), true);
            if (io.suStacco_) io.suStacco_();
        });
        break;
    }
}

// Under the lock: the keys held, the modifier flags they give and the lock.
void Intercettatore::aggiornaTasti(const RawEvent& evento, bool& giaTenuto) {
    const bool giu = evento.kind == RawEvent::Kind::keyPress;
    if ((!giu && evento.kind != RawEvent::Kind::keyRelease) || evento.detail >= tenuti_.size()) return;
    const auto k = evento.detail;
    giaTenuto = tenuti_[k];
    tenuti_[k] = giu;
    const auto codice = c_.tasti->wireCode(static_cast<std::uint8_t>(k));
    if (codice == WireKeyCodes::capsLock || codice == WireKeyCodes::numLock) {
        bool& bloccato = codice == WireKeyCodes::capsLock ? bloccoMaiuscole_ : bloccoNumerico_;
        if (giu && !giaTenuto) bloccato = !bloccato;
        maschere_[k] = 0;
    } else {
        maschere_[k] = giu && codice ? mascheraModificatore(*codice) : 0;
    }
    flag_ = bloccoMaiuscole_ ? blocco : 0;
    for (std::size_t i = 0; i < maschere_.size(); ++i) flag_ |= maschere_[i];
}

// Under the lock, here.
void Intercettatore::spingi(const RawEvent& evento, const std::optional<PointerState>& qui, Esito& esito) {
    if (evento.kind != RawEvent::Kind::motion || !qui) return;
    const Punto punto = {qui->x - origine_.x, qui->y - origine_.y};
    const auto prima = std::exchange(precedente_, punto);
    if (qui->buttonsHeld() || pulsantiTenuti_.any()) {
        spinta_ = 0;
        return;
    }
    const bool destro = bordo_ == BordoDiUscita::destro;
    auto inZona = [&](Punto p) { return destro ? p.x >= scrivania_.maxX() - zona : p.x <= scrivania_.minX() + zona; };
    if (!prima || !inZona(*prima) || !inZona(punto)) {
        spinta_ = 0;
        return;
    }
    const double dx = evento.hasX ? evento.dx : 0;
    if (std::abs(dx) > mossaMassima) return;
    if (ultimaSpinta_ && evento.time - *ultimaSpinta_ > pausaMassima) spinta_ = 0;
    ultimaSpinta_ = evento.time;
    if (destro ? dx > 0 : dx < 0) spinta_ += std::abs(dx);
    if (spinta_ < spintaCheBasta) return;
    spinta_ = 0;
    auto schermo = std::find_if(schermi_.begin(), schermi_.end(), [&](const Rettangolo& r) {
        return punto.x >= r.minX() && punto.x < r.maxX() && punto.y >= r.minY() && punto.y < r.maxY();
    });
    const Rettangolo s = schermo != schermi_.end() ? *schermo : scrivania_;
    esito.poi = Esito::Poi::passa;
    esito.altezza = (punto.y - s.minY()) / std::max(1.0, s.altezza);
    esito.punto = punto;
}

// Under the lock, away.
void Intercettatore::inoltra(const RawEvent& evento, bool giaTenuto, Esito& esito) {
    if (liberato_) return;
    if (!manda_) {
        esito.poi = Esito::Poi::torna;
        esito.motivo = "pcl.nessuno.dall.altra.parte";
        return;
    }
    esito.manda = manda_;
    const auto n = evento.detail;
    switch (evento.kind) {
    case RawEvent::Kind::motion: {
        if (evento.scrollVertical != 0 || evento.scrollHorizontal != 0) {
            auto m = record(TipoMessaggio::rotella);
            m.a = static_cast<float>(-evento.scrollVertical) * puntiPerScattoRotella;
            m.b = static_cast<float>(-evento.scrollHorizontal) * puntiPerScattoRotella;
            esito.aggiungi(m);
        }
        const double dx = evento.hasX ? evento.dx : 0, dy = evento.hasY ? evento.dy : 0;
        if (dx == 0 && dy == 0) break;
        // The pointer stays parked where it left: no raw event echoes.
        esito.sposta = Punto{ancora_.x + origine_.x, ancora_.y + origine_.y};
        const double nx = posizioneLa_.x + dx;
        const bool indietro = bordo_ == BordoDiUscita::destro ? nx < unioneLa_.minX() : nx > unioneLa_.maxX() - 1;
        if (indietro) {
            esito.poi = Esito::Poi::torna;
            esito.motivo = "pcl.rientrato.bordo";
            break;
        }
        posizioneLa_ = GeometriaScrivania::sposta(posizioneLa_, dx, dy, schermiLa_);
        auto m = record(TipoMessaggio::movimento);
        m.x = static_cast<float>(posizioneLa_.x);
        m.y = static_cast<float>(posizioneLa_.y);
        esito.aggiungi(m);
        break;
    }
    case RawEvent::Kind::buttonPress:
    case RawEvent::Kind::buttonRelease: {
        const bool giu = evento.kind == RawEvent::Kind::buttonPress;
        if (n >= 4 && n <= 7) {
            // A device with scroll axes sends them too; its made-up wheel
            // buttons would scroll twice.
            if (!giu || (evento.flags & RawEvent::pointerEmulated)) break;
            auto m = record(TipoMessaggio::rotella);
            (n <= 5 ? m.a : m.b) = (n == 4 || n == 6) ? puntiPerScattoRotella : -puntiPerScattoRotella;
            esito.aggiungi(m);
            break;
        }
        // The wire has left, right and middle; X's buttons 8 and up (back,
        // forward) have no meaning there.
        if (n < 1 || n > 3) break;
        if (giu) {
            const bool serie = clic_.conteggio > 0 && clic_.bottone == n && evento.time - clic_.tempo <= intervalloClic &&
                               std::hypot(posizioneLa_.x - clic_.dove.x, posizioneLa_.y - clic_.dove.y) <= distanzaClic;
            clic_ = {n, evento.time, posizioneLa_, serie ? std::min(clic_.conteggio + 1, clicAlPiu) : 1};
        }
        auto m = record(TipoMessaggio::pulsante);
        m.giu = giu;
        m.codice = n == 1 ? 0 : n == 3 ? 1 : 2;
        m.x = static_cast<float>(posizioneLa_.x);
        m.y = static_cast<float>(posizioneLa_.y);
        m.a = static_cast<float>(clic_.bottone == n ? clic_.conteggio : 1);
        esito.aggiungi(m);
        break;
    }
    case RawEvent::Kind::keyPress:
    case RawEvent::Kind::keyRelease: {
        const bool giu = evento.kind == RawEvent::Kind::keyPress;
        if (n >= 256 || (giu && giaTenuto)) break;
        const auto tasto = static_cast<std::uint8_t>(n);
        // Our own tap of a key that stays here, coming back.
        if (eco_[n]) {
            if (!giu) eco_[n] = false;
            break;
        }
        std::optional<std::uint16_t> codice;
        if (giu) {
            codice = c_.tasti->wireCode(tasto);
            // The wire has no code for it: it is this machine's, given to it
            // once released.
            if (!codice) {
                restaQui_[n] = true;
                break;
            }
            inviati_[n] = codice;
        } else if (restaQui_[n]) {
            restaQui_[n] = false;
            eco_[n] = true;
            esito.lasciaPassare = tasto;
            break;
        } else {
            // As its press went, though the keymap changed since.
            codice = std::exchange(inviati_[n], std::nullopt);
            if (!codice) codice = c_.tasti->wireCode(tasto);
            if (!codice) break;
        }
        if (*codice == WireKeyCodes::capsLock || *codice == WireKeyCodes::numLock) {
            if (!giu) break;
            auto m = record(TipoMessaggio::modificatori);
            m.codice = *codice;
            m.giu = *codice == WireKeyCodes::capsLock ? bloccoMaiuscole_ : bloccoNumerico_;
            esito.aggiungi(m);
            break;
        }
        auto m = record(mascheraModificatore(*codice) != 0 ? TipoMessaggio::modificatori : TipoMessaggio::tasto);
        m.codice = *codice;
        m.giu = giu;
        esito.aggiungi(m);
        break;
    }
    }
}

// On the main queue.
void Intercettatore::passaAllAltro(double altezza, Punto punto) {
    {
        std::lock_guard lock(serratura_);
        if (diLa_ || !acceso_ || larghezzaLa_ <= 1) return;
    }
    if (!c_.tap->grab()) {
        // Another program holds the input (an open menu): taking it from
        // under it is not ours to do.
        {
            std::lock_guard lock(serratura_);
            ++volteSpento_;
        }
        if (suNota_) suNota_(L10n::text("pcl.presa.rifiutata"));
        return;
    }
    std::optional<FrontWindow> davanti = c_.finestre ? c_.finestre->current() : std::nullopt;
    if (davanti && davanti->pid == ::getpid()) davanti.reset();
    std::shared_ptr<const std::function<void(const Messaggio&)>> manda;
    Messaggio confine{TipoMessaggio::confine};
    {
        std::lock_guard lock(serratura_);
        diLa_ = true;
        liberato_ = false;
        ancora_ = punto;
        primoPiano_ = davanti;
        posizioneLa_ = {bordo_ == BordoDiUscita::destro ? 1 : larghezzaLa_ - 2, altezza * altezzaLa_};
        clic_ = {};
        inviati_.fill(std::nullopt);
        restaQui_.reset();
        eco_.reset();
        manda = manda_;
        confine.giu = 1;
        confine.x = static_cast<float>(posizioneLa_.x);
        confine.y = static_cast<float>(posizioneLa_.y);
    }
    if (c_.tendina) c_.tendina->mostra();
    tendinaSu_ = true;
    c_.tap->hideCursor();
    if (manda) (*manda)(confine);
    if (suPassaggio_) suPassaggio_(true);
    if (suNota_) suNota_(L10n::text("pcl.controllo.passato.all.altro"));
}

// On the main queue.
void Intercettatore::torna(const std::string& motivo, bool riattiva) {
    std::shared_ptr<const std::function<void(const Messaggio&)>> manda;
    Punto rientrato;
    std::optional<FrontWindow> primoPiano;
    {
        std::lock_guard lock(serratura_);
        if (!diLa_) return;
        diLa_ = false;
        liberato_ = false;
        manda = manda_;
        spinta_ = 0;
        precedente_.reset();
        primoPiano = std::exchange(primoPiano_, std::nullopt);
        const double verso = bordo_ == BordoDiUscita::destro ? -rientro : rientro;
        rientrato = {ancora_.x + verso + origine_.x, ancora_.y + origine_.y};
    }
    if (manda) {
        Messaggio confine{TipoMessaggio::confine};
        (*manda)(confine);
        (*manda)(Messaggio{TipoMessaggio::rilasciaTutto});
    }
    c_.tap->release();
    c_.tap->showCursor();
    if (c_.tendina && tendinaSu_) c_.tendina->nascondi();
    tendinaSu_ = false;
    if (riattiva && primoPiano && c_.finestre) {
        // Only when nothing took the front meanwhile: a window that came to
        // it while away, another program's or ours, keeps it.
        if (!c_.finestre->current()) c_.finestre->activate(primoPiano->window);
    }
    c_.tap->warp(pixel(rientrato.x), pixel(rientrato.y));
    if (suPassaggio_) suPassaggio_(false);
    if (suNota_) suNota_(L10n::format("pcl.controllo.tornato.qui", {motivo}));
}

} // namespace orvanto
