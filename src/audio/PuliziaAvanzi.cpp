#include "audio/PuliziaAvanzi.hpp"

#include "audio/SessioneAudio.hpp"
#include "platform/audio/SystemAudioTap.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

namespace orvanto {

PuliziaAvanzi::PuliziaAvanzi(std::shared_ptr<SystemAudioTap> strato)
    : strato_(std::move(strato)), sessione_(std::make_shared<SessioneAudio>(strato_)),
      coda_(std::make_shared<DispatchQueue>("orvanto.audio.avanzi")) {
    // Holds both weakly: a late event finds nothing.
    auto chiedi = [coda = std::weak_ptr<DispatchQueue>(coda_), sessione = std::weak_ptr<SessioneAudio>(sessione_)] {
        if (auto q = coda.lock()) {
            q->async([sessione] {
                if (auto s = sessione.lock()) {
                    s->ripristinaAvanzi();
                }
            });
        }
    };
    // On the connection's thread: it only posts.
    gettone_ = strato_->ascolta([chiedi](EventoAudio e, std::uint32_t) {
        if (e == EventoAudio::pronto) {
            chiedi();
        }
    });
    // Up before we listened: its first "pronto" is gone, the cached state tells.
    if (strato_->pronto()) {
        chiedi();
    }
}

PuliziaAvanzi::~PuliziaAvanzi() {
    strato_->smettiDiAscoltare(gettone_);
}

void PuliziaAvanzi::aspetta() {
    coda_->sync([] {});
}

} // namespace orvanto
