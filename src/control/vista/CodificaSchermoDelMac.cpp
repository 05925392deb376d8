#include "control/vista/CodificaSchermoDelMac.hpp"

#include "platform/log/Log.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace orvanto {
namespace {

constexpr const char* etichetta = "CodificaSchermoDelMac";

void registra(const std::string& testo) { Log::line(etichetta, testo); }

// 2 as "2.0", 1.6 as "1.6": a decimal number, never an integer.
std::string decimale(double valore) {
    char testo[32];
    std::snprintf(testo, sizeof testo, "%g", valore);
    std::string risultato = testo;
    if (risultato.find_first_of(".e") == std::string::npos) risultato += ".0";
    return risultato;
}

// At most 1.5 times the average in any one second, counted in whole bytes.
std::int64_t limite(std::int64_t banda) { return 8 * (std::llround(static_cast<double>(banda) * 1.5) / 8); }

} // namespace

CodificaSchermoDelMac::Errore CodificaSchermoDelMac::Errore::da(const VideoEncoderBackend::Failure& guasto) {
    switch (guasto.stage) {
    case VideoEncoderBackend::Failure::Stage::create: return {Creazione{guasto.status}};
    case VideoEncoderBackend::Failure::Stage::configure: return {Impostazione{guasto.option, guasto.status}};
    case VideoEncoderBackend::Failure::Stage::open: break;
    }
    return {Preparazione{guasto.status}};
}

std::string CodificaSchermoDelMac::Errore::descrizione() const {
    if (const auto* c = std::get_if<Creazione>(&caso)) return "creazione, stato " + std::to_string(c->stato);
    if (const auto* i = std::get_if<Impostazione>(&caso))
        return "impostazione " + i->chiave + ", stato " + std::to_string(i->stato);
    return "preparazione, stato " + std::to_string(std::get<Preparazione>(caso).stato);
}

std::shared_ptr<CodificaSchermoDelMac> CodificaSchermoDelMac::crea(int larghezza, int altezza, bool hevc,
                                                                   FabbricaBackend fabbrica) {
    return std::shared_ptr<CodificaSchermoDelMac>(
        new CodificaSchermoDelMac(larghezza, altezza, hevc, std::move(fabbrica)));
}

CodificaSchermoDelMac::CodificaSchermoDelMac(int larghezza, int altezza, bool hevc, FabbricaBackend fabbrica)
    : larghezza_(larghezza), altezza_(altezza), hevc_(hevc), fabbrica_(std::move(fabbrica)) {}

VideoEncoderBackend::Settings CodificaSchermoDelMac::impostazioni(int larghezza, int altezza, bool hevc,
                                                                  std::int64_t banda, int fotogrammi,
                                                                  double intervalloKeyframe) {
    VideoEncoderBackend::Settings s;
    s.codec = hevc ? VideoCodec::hevc : VideoCodec::h264;
    s.width = larghezza;
    s.height = altezza;
    s.bitrate = banda;
    s.maxBitrate = limite(banda);
    s.fps = std::max(fotogrammi, 1);
    s.gop = std::max(static_cast<int>(std::floor(s.fps * intervalloKeyframe)), 1);
    return s;
}

void CodificaSchermoDelMac::prepara(std::int64_t banda, int fotogrammi, double intervalloKeyframe, Uscita uscita) {
    const auto richieste = impostazioni(larghezza_, altezza_, hevc_, banda, fotogrammi, intervalloKeyframe);
    std::uint64_t numero;
    {
        std::lock_guard guardia(serratura_);
        numero = numeroSessione_ + 1;
    }
    std::weak_ptr<CodificaSchermoDelMac> debole = weak_from_this();
    VideoEncoderBackend::Failure guasto{};
    std::shared_ptr<VideoEncoderBackend> nuova = fabbrica_(
        richieste,
        [debole, numero](const VideoEncoderBackend::Output& uscita) {
            if (auto io = debole.lock()) io->uscitaSessione(numero, uscita);
        },
        guasto);
    if (!nuova) throw Errore::da(guasto);

    std::shared_ptr<VideoEncoderBackend> vecchia;
    {
        std::lock_guard guardia(serratura_);
        vecchia = std::exchange(sessione_, nuova);
        numeroSessione_ = numero;
        impostazioni_ = richieste;
        uscita_ = std::move(uscita);
    }
    if (vecchia) vecchia->stop();
    registra("pronto: " + std::to_string(larghezza_) + "×" + std::to_string(altezza_) + " " +
             (hevc_ ? "HEVC Main" : "H.264 High") + " · " + std::to_string(banda / 1000) + " kbit/s · " +
             std::to_string(fotogrammi) + " f/s · keyframe almeno ogni " + decimale(intervalloKeyframe) + " s");
}

void CodificaSchermoDelMac::codifica(std::shared_ptr<const PixelBuffer> immagine, bool forzaKeyframe) {
    std::shared_ptr<VideoEncoderBackend> sessione;
    bool forzato;
    {
        std::lock_guard guardia(serratura_);
        sessione = sessione_;
        forzato = forzaKeyframe || keyframeChiesto_;
        if (!sessione) return;
        keyframeChiesto_ = false;
    }
    const int stato = sessione->encode(std::move(immagine), forzato);
    if (stato == 0) return;
    std::int64_t rifiutati;
    {
        std::lock_guard guardia(serratura_);
        rifiutati = ++rifiutati_;
        if (forzato) keyframeChiesto_ = true;
    }
    if (rifiutati == 1 || rifiutati % 100 == 0)
        registra(sessione->encoderName() + " ha rifiutato un fotogramma (stato " + std::to_string(stato) +
                 "); finora " + std::to_string(rifiutati));
}

void CodificaSchermoDelMac::chiediKeyframe() {
    std::lock_guard guardia(serratura_);
    keyframeChiesto_ = true;
}

void CodificaSchermoDelMac::cambiaBanda(std::int64_t banda) {
    std::shared_ptr<VideoEncoderBackend> sessione;
    VideoEncoderBackend::Settings nuove;
    {
        std::lock_guard guardia(serratura_);
        sessione = sessione_;
        nuove = impostazioni_;
    }
    if (!sessione) return;
    nuove.bitrate = banda;
    nuove.maxBitrate = limite(banda);
    if (auto guasto = sessione->reconfigure(nuove)) {
        registra("banda non cambiata (" + Errore::da(*guasto).descrizione() + ")");
        return;
    }
    std::lock_guard guardia(serratura_);
    if (sessione_ == sessione) impostazioni_ = nuove;
}

void CodificaSchermoDelMac::ferma() {
    std::shared_ptr<VideoEncoderBackend> sessione;
    std::int64_t usciti;
    std::int64_t keyframe;
    std::int64_t byte;
    {
        std::lock_guard guardia(serratura_);
        sessione = std::exchange(sessione_, nullptr);
        ++numeroSessione_;
        uscita_ = nullptr;
        usciti = usciti_;
        keyframe = keyframe_;
        byte = byte_;
    }
    if (!sessione) return;
    sessione->stop();
    registra("fermo: " + std::to_string(usciti) + " fotogrammi, " + std::to_string(keyframe) + " keyframe, " +
             std::to_string(byte / 1024) + " KB");
}

void CodificaSchermoDelMac::uscitaSessione(std::uint64_t numeroSessione, const VideoEncoderBackend::Output& uscita) {
    // A damaged output comes with a status and no bytes: dropped, as is an empty one.
    if (uscita.status != 0 || uscita.bytes.empty()) return;
    Uscita destinazione;
    {
        std::lock_guard guardia(serratura_);
        if (numeroSessione != numeroSessione_) return;
        ++usciti_;
        byte_ += static_cast<std::int64_t>(uscita.bytes.size());
        if (uscita.keyframe) ++keyframe_;
        destinazione = uscita_;
    }
    if (destinazione) destinazione(uscita.bytes, uscita.keyframe);
}

} // namespace orvanto
