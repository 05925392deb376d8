#include "platform/audio/CodaEventiAudio.hpp"

#include <pthread.h>

namespace orvanto {

static_assert((CodaEventiAudio::capacita & (CodaEventiAudio::capacita - 1)) == 0);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

CodaEventiAudio::CodaEventiAudio(Consegna consegna) : consegna_(std::move(consegna)) {
    filo_ = std::thread([this] { giro(); });
    pthread_setname_np(filo_.native_handle(), "orvanto-eventi");
}

CodaEventiAudio::~CodaEventiAudio() {
    basta_.store(true, std::memory_order_release);
    sveglia_.fetch_add(1, std::memory_order_release);
    sveglia_.notify_one();
    filo_.join();
}

void CodaEventiAudio::metti(const Evento& evento) {
    const std::uint32_t scritti = scritti_.load(std::memory_order_relaxed);
    if (scritti - letti_.load(std::memory_order_acquire) >= capacita) {
        persi_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    voci_[scritti % capacita] = evento;
    scritti_.store(scritti + 1, std::memory_order_release);
    // A futex wake when the thread sleeps, nothing otherwise: no lock.
    sveglia_.fetch_add(1, std::memory_order_release);
    sveglia_.notify_one();
}

void CodaEventiAudio::giro() {
    for (;;) {
        const std::uint32_t sveglia = sveglia_.load(std::memory_order_acquire);
        for (std::uint32_t letti = letti_.load(std::memory_order_relaxed);
             letti != scritti_.load(std::memory_order_acquire); ++letti) {
            if (basta_.load(std::memory_order_acquire)) {
                return;
            }
            const Evento evento = voci_[letti % capacita];
            letti_.store(letti + 1, std::memory_order_release);
            consegna_(evento);
        }
        if (basta_.load(std::memory_order_acquire)) {
            return;
        }
        sveglia_.wait(sveglia, std::memory_order_acquire);
    }
}

} // namespace orvanto
