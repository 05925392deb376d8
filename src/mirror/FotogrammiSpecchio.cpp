#include "mirror/FotogrammiSpecchio.hpp"

#include "platform/capturedevices/CaptureDevices.hpp"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace orvanto {

namespace {

using namespace std::chrono_literals;

constexpr auto intervalloFoto = 1s;
constexpr int allineamento = 64;

} // namespace

const int FotogrammiSpecchio::opzioniScala = SWS_BILINEAR;

FotogrammiSpecchio::~FotogrammiSpecchio() {
    sws_freeContext(scalaViva_);
    sws_freeContext(scalaFoto_);
}

std::uint64_t FotogrammiSpecchio::impronta(const ImmagineCattura& immagine) {
    const auto* descrizione = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(immagine.formato()));
    const bool planare = descrizione && (descrizione->flags & AV_PIX_FMT_FLAG_PLANAR);
    // Any other layout: its bytes per row stand for its width.
    const int larghezza = planare ? immagine.larghezza() : immagine.passo(0);
    return GuardiaSpecchio::impronta(immagine.piano(0), immagine.passo(0), larghezza, immagine.altezza());
}

std::shared_ptr<ImmagineSpecchio> FotogrammiSpecchio::scala(const ImmagineCattura& immagine, int larghezza,
                                                            int altezza, SwsContext*& contesto) {
    contesto = sws_getCachedContext(contesto, immagine.larghezza(), immagine.altezza(),
                                    static_cast<AVPixelFormat>(immagine.formato()), larghezza, altezza,
                                    AV_PIX_FMT_BGRA, opzioniScala, nullptr, nullptr, nullptr);
    if (!contesto) return nullptr;
    auto risultato = std::make_shared<ImmagineSpecchio>();
    risultato->larghezza = larghezza;
    risultato->altezza = altezza;
    // libswscale's vector code writes whole aligned blocks: rows padded to
    // them, and room past the last one.
    risultato->passo = (larghezza * 4 + allineamento - 1) / allineamento * allineamento;
    risultato->pixel.resize(static_cast<std::size_t>(risultato->passo) * static_cast<std::size_t>(altezza) +
                            allineamento);
    const std::uint8_t* sorgenti[4] = {immagine.piano(0), immagine.piano(1), immagine.piano(2),
                                       immagine.piano(3)};
    const int passi[4] = {immagine.passo(0), immagine.passo(1), immagine.passo(2), immagine.passo(3)};
    std::uint8_t* destinazioni[4] = {risultato->pixel.data(), nullptr, nullptr, nullptr};
    const int passiDestinazione[4] = {risultato->passo, 0, 0, 0};
    if (sws_scale(contesto, sorgenti, passi, 0, immagine.altezza(), destinazioni, passiDestinazione) !=
        altezza)
        return nullptr;
    return risultato;
}

FotogrammiSpecchio::Novita FotogrammiSpecchio::elabora(const ImmagineCattura& immagine, Istante adesso) {
    Novita novita;
    const int w = immagine.larghezza();
    const int h = immagine.altezza();
    if (w <= 0 || h <= 0) return novita;
    guardia.fotogramma(impronta(immagine));
    if (const std::pair misura{w, h}; misura_ != misura) {
        misura_ = misura;
        novita.misura = misura;
    }

    std::pair<int, int> voluta;
    {
        const std::lock_guard blocco(casella_);
        voluta = voluta_;
    }
    if (voluta.first > 0 && voluta.second > 0) {
        if (auto viva = scala(immagine, voluta.first, voluta.second, scalaViva_)) {
            const std::lock_guard blocco(casella_);
            viva_ = std::move(viva);
            novita.ridisegna = !ridisegnoChiesto_;
            ridisegnoChiesto_ = true;
        }
    }

    if (!ultimaFotoTenuta_ || adesso - *ultimaFotoTenuta_ > intervalloFoto) {
        ultimaFotoTenuta_ = adesso;
        // A failed still leaves the one before.
        if (auto intera = scala(immagine, w, h, scalaFoto_)) {
            const std::lock_guard blocco(fotoBloccata_);
            foto_ = std::move(intera);
            novita.foto = true;
        }
    }
    return novita;
}

void FotogrammiSpecchio::impostaMisuraVoluta(int larghezza, int altezza) {
    const std::lock_guard blocco(casella_);
    voluta_ = {larghezza, altezza};
}

std::shared_ptr<const ImmagineSpecchio> FotogrammiSpecchio::prendiViva() {
    const std::lock_guard blocco(casella_);
    ridisegnoChiesto_ = false;
    return std::exchange(viva_, nullptr);
}

std::shared_ptr<const ImmagineSpecchio> FotogrammiSpecchio::foto() const {
    const std::lock_guard blocco(fotoBloccata_);
    return foto_;
}

} // namespace orvanto
