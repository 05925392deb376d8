#include "sender/pipeline/CursorTracker.hpp"

#include "foundation/stream/PacketHeader.hpp"
#include "platform/cursorimage/CursorImage.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"
#include "sender/pipeline/CursoreDuplicato.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace orvanto {
namespace {

Cornice corniceDi(const DisplayInfo& d) {
    return {double(d.x), double(d.y), double(d.width), double(d.height)};
}

std::uint16_t lato(std::int32_t valore) {
    return static_cast<std::uint16_t>(std::clamp(valore, 0, 65535));
}

std::int16_t coordinata(std::int64_t valore) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(valore, -32768, 32767));
}

} // namespace

CursorTracker::Ambiente CursorTracker::Ambiente::sistema() {
    return {Displays::x11(), &MainQueue::shared(), &Clock::steady(),
            [] { return std::shared_ptr<CursorImage>(CursorImage::xfixes()); }};
}

std::shared_ptr<CursorTracker> CursorTracker::create(std::uint32_t displayID, PacketHandler packetHandler,
                                                     Ambiente ambiente) {
    return std::shared_ptr<CursorTracker>(new CursorTracker(displayID, std::move(packetHandler), std::move(ambiente)));
}

CursorTracker::CursorTracker(std::uint32_t displayID, PacketHandler packetHandler, Ambiente ambiente)
    : ambiente_(std::move(ambiente)), target_{displayID}, packetHandler_(std::move(packetHandler)),
      ultimoLogDisegni_(adesso()), istanteUltimoMovimento_(adesso()) {}

CursorTracker::~CursorTracker() {
    stop();
}

double CursorTracker::adesso() const {
    return std::chrono::duration<double>(ambiente_.clock->now().time_since_epoch()).count();
}

void CursorTracker::registra(std::string_view message) {
    Log::line("CursorTracker", message);
}

void CursorTracker::start() {
    if (timer_) return;
    const std::weak_ptr<CursorTracker> debole = weak_from_this();
    timer_.emplace(
        *ambiente_.mainQueue,
        std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(1.0 / campioniAlSecondo)),
        [debole] {
            if (auto self = debole.lock()) self->tick();
        });
    partitoAlle_ = adesso();
    try {
        schermi_ = ambiente_.displays->list();
        osservatoreSchermi_ = ambiente_.displays->observe(
            *ambiente_.mainQueue,
            [debole](const std::vector<DisplayInfo>&, const std::vector<DisplayInfo>& dopo) {
                if (auto self = debole.lock()) {
                    self->schermi_ = dopo;
                    self->ultimaRiconfigurazione_ = self->adesso();
                }
            });
    } catch (const DisplaysError&) {
        // No server: every tick finds no monitor and sends the hidden record.
        schermi_.clear();
    }
    const char* forma = std::getenv("ORVANTO_CURSOR_SHAPE");
    if (!forma || std::string_view(forma) != "0")
        shapeDetector_.emplace(ambiente_.apriImmagine ? ambiente_.apriImmagine() : nullptr);
    registra("avviato a " + std::to_string(campioniAlSecondo) +
             "Hz · target displayID=" + std::to_string(target_.displayID) +
             " (dimensioni read-live da RandR) · shape detect=" + (shapeDetector_ ? "ON" : "OFF"));
}

void CursorTracker::stop() {
    timer_.reset();
    shapeDetector_.reset();
    currentImageBlock_.reset();
    lastImageSentAt_ = passato;
    imageBurstRemaining_ = 0;
    lastSentPacket_.reset();
    lastSentAt_ = passato;
    if (auto fine = duplicazione_.ferma())
        registra(CursoreDuplicato::rigaSmette(std::get<StatoDuplicazione::Smette>(*fine).da,
                                              target_.displayID, std::nullopt, 0));
    osservatoreSchermi_.reset();
    passaggi_ = {};
    schermoDelGiroPrima_.reset();
}

const DisplayInfo* CursorTracker::schermoCon(std::uint32_t id) const {
    auto it =
        std::find_if(schermi_.begin(), schermi_.end(), [&](const DisplayInfo& d) { return d.id == id; });
    return it == schermi_.end() ? nullptr : &*it;
}

std::uint32_t CursorTracker::copiaDi(std::uint32_t id) const {
    const DisplayInfo* d = schermoCon(id);
    return d && d->inMirrorSet() && d->mirrorHead != id ? d->mirrorHead : 0;
}

std::uint32_t CursorTracker::primarioDi(std::uint32_t id) const {
    const DisplayInfo* d = schermoCon(id);
    return d ? d->mirrorHead : 0;
}

void CursorTracker::tick() {
    const double ora = adesso();
    PointerPosition posizione;
    try {
        posizione = ambiente_.displays->pointer();
    } catch (const DisplaysError&) {
        nascosto(ora);
        return;
    }
    // Monitors are half-open: the first column of a neighbour is the neighbour's.
    auto trovato = std::find_if(schermi_.begin(), schermi_.end(), [&](const DisplayInfo& d) {
        return posizione.x >= d.x && posizione.x < std::int64_t{d.x} + d.width && posizione.y >= d.y &&
               posizione.y < std::int64_t{d.y} + d.height;
    });
    if (trovato == schermi_.end()) {
        nascosto(ora);
        return;
    }
    const DisplayInfo schermo = *trovato;

    const auto seguito = CursoreDuplicato::seguito(
        schermo.id, target_.displayID, [this](std::uint32_t id) { return copiaDi(id); },
        [this](std::uint32_t id) { return primarioDi(id); });
    if (auto cambio = duplicazione_.aggiorna(seguito, schermo.id)) registraCambio(*cambio, seguito, schermo);

    const Punto punto{double(posizione.x), double(posizione.y)};
    if (auto passaggio = passaggi_.aggiorna(seguito.seguito(), schermo.id, punto)) {
        if (auto esito = tettoPassaggi_.ammetti(ora); esito.ammessa) {
            std::optional<double> distanza;
            if (schermoDelGiroPrima_)
                distanza = CambioDiSchermo::distanzaDalBordo(
                    passaggio->ultimoPunto, corniceDi(*schermoDelGiroPrima_), corniceDi(schermo));
            std::optional<double> dallaRiconfigurazione;
            if (ultimaRiconfigurazione_) dallaRiconfigurazione = ora - *ultimaRiconfigurazione_;
            registra(passaggio->riga(target_.displayID, distanza, dallaRiconfigurazione, ora - partitoAlle_,
                                     esito.saltate));
        }
    }
    schermoDelGiroPrima_ = schermo;

    if (!seguito.seguito()) {
        nascosto(ora);
        return;
    }

    const std::int64_t x = std::int64_t{posizione.x} - schermo.x;
    const std::int64_t y = std::int64_t{posizione.y} - schermo.y;
    if (x != ultimaX_ || y != ultimaY_) {
        ultimaX_ = x;
        ultimaY_ = y;
        std::lock_guard lock(contatoreLock_);
        istanteUltimoMovimento_ = ora;
    }
    const CursorPacket record{
        coordinata(x),     coordinata(y), lato(schermo.width), lato(schermo.height), sequence_,
        CursorType::arrow, true};

    if (!shapeDetector_) {
        inviaSeCambiato(record);
        return;
    }
    const auto disegno = disegnoDaAllegare(ora);
    rigaStatistiche(ora);
    if (disegno) {
        invia(record, *disegno);
        lastImageSentAt_ = ora;
    } else {
        inviaSeCambiato(record);
    }
}

std::optional<std::span<const std::uint8_t>> CursorTracker::disegnoDaAllegare(double ora) {
    if (auto forma = shapeDetector_->nuovaForma()) {
        // The sprite of an earlier shape never goes out for a new one: the
        // receiver would keep drawing the old shape.
        currentImageBlock_ = forma->data();
        if (!currentImageBlock_) return std::nullopt;
        imageBurstRemaining_ = 3;
        ++disegniNuovi_;
        byteDisegni_ += static_cast<std::int64_t>(currentImageBlock_->size());
        return std::span<const std::uint8_t>(*currentImageBlock_);
    }
    if (!currentImageBlock_) return std::nullopt;
    if (imageBurstRemaining_ > 0) {
        --imageBurstRemaining_;
    } else if (ora - lastImageSentAt_ < 1.0) {
        return std::nullopt;
    }
    ++disegniRinviati_;
    byteDisegni_ += static_cast<std::int64_t>(currentImageBlock_->size());
    return std::span<const std::uint8_t>(*currentImageBlock_);
}

void CursorTracker::rigaStatistiche(double ora) {
    if (ora - ultimoLogDisegni_ < 5.0) return;
    ultimoLogDisegni_ = ora;
    if (disegniNuovi_ < 1 && disegniRinviati_ < 1) return;
    const DisplayInfo* seguito = schermoCon(duplicazione_.sotto.value_or(target_.displayID));
    registra(
        "🖱 disegni cursore: " + std::to_string(disegniNuovi_) + " forme nuove, " +
        std::to_string(disegniRinviati_) + " re-invii, " + std::to_string(byteDisegni_ / 1024) + " KB · 📐 " +
        (seguito
             ? std::to_string(seguito->width) + "×" + std::to_string(seguito->height) + " punti · scala 1.0"
             : std::string("schermo non trovato")));
    disegniNuovi_ = 0;
    disegniRinviati_ = 0;
    byteDisegni_ = 0;
}

void CursorTracker::nascosto(double ora) {
    if (lastSentPacket_ && !lastSentPacket_->visible && ora - lastSentAt_ < 0.2) return;
    inviaSeCambiato(CursorPacket{0, 0, 0, 0, sequence_, CursorType::arrow, false});
}

void CursorTracker::inviaSeCambiato(const CursorPacket& record) {
    if (lastSentPacket_ && adesso() - lastSentAt_ < 0.2) {
        CursorPacket ultimo = *lastSentPacket_;
        ultimo.sequence = record.sequence;
        if (ultimo == record) return;
    }
    invia(record);
}

void CursorTracker::invia(CursorPacket record, std::span<const std::uint8_t> sprite) {
    {
        std::lock_guard lock(contatoreLock_);
        ++posizioniInviate_;
    }
    record.sequence = sequence_++;
    std::vector<std::uint8_t> payload;
    payload.reserve(CursorPacket::size + sprite.size());
    const auto wire = record.data();
    payload.insert(payload.end(), wire.begin(), wire.end());
    payload.insert(payload.end(), sprite.begin(), sprite.end());
    packetHandler_(PacketHeader::cursorDatagram(payload));
    lastSentPacket_ = record;
    lastSentAt_ = adesso();
}

void CursorTracker::registraCambio(const StatoDuplicazione::Cambio& cambio, const SeguitoCursore& seguito,
                                   const DisplayInfo& schermo) {
    const std::uint32_t virtuale = target_.displayID;
    if (const auto* fine = std::get_if<StatoDuplicazione::Smette>(&cambio)) {
        registra(CursoreDuplicato::rigaSmette(fine->da, virtuale, seguito, schermo.id));
        return;
    }
    if (const auto* ignoto = std::get_if<StatoDuplicazione::NonRiconosciuto>(&cambio)) {
        registra(CursoreDuplicato::rigaNonRiconosciuto(ignoto->su, virtuale, seguito));
        return;
    }
    CursoreDuplicato::Lettura lettura;
    lettura.sotto = schermo.id;
    lettura.virtuale = virtuale;
    lettura.copiaDiSotto = copiaDi(schermo.id);
    lettura.copiaDelVirtuale = copiaDi(virtuale);
    lettura.inGruppoSotto = schermo.inMirrorSet();
    const DisplayInfo* delVirtuale = schermoCon(virtuale);
    lettura.inGruppoVirtuale = delVirtuale && delVirtuale->inMirrorSet();
    lettura.primarioSotto = primarioDi(schermo.id);
    lettura.primarioVirtuale = primarioDi(virtuale);
    lettura.cornice = corniceDi(schermo);
    if (delVirtuale) {
        // A pixel is a point on X11.
        lettura.virtualePunti = lettura.virtualePixel =
            std::pair{double(delVirtuale->width), double(delVirtuale->height)};
        lettura.bordiVirtuale = corniceDi(*delVirtuale);
    }
    auto principale =
        std::find_if(schermi_.begin(), schermi_.end(), [](const DisplayInfo& d) { return d.primary; });
    lettura.principale = principale == schermi_.end() ? 0 : principale->id;
    lettura.schermi = static_cast<std::int64_t>(schermi_.size());
    registra(CursoreDuplicato::rigaComincia(lettura));
}

double CursorTracker::istanteUltimoMovimento() const {
    std::lock_guard lock(contatoreLock_);
    return istanteUltimoMovimento_;
}

std::int64_t CursorTracker::prendiPosizioniInviate() {
    std::lock_guard lock(contatoreLock_);
    return std::exchange(posizioniInviate_, 0);
}

} // namespace orvanto
