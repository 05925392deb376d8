#include "platform/audio/BufferSink.hpp"

namespace orvanto {

BufferSink::BufferSink(AudioOutput& uscita, std::size_t fotogrammiPerPeriodo)
    : uscita_(uscita), periodo_(fotogrammiPerPeriodo), pezzo_(fotogrammiPerPeriodo * AudioOutput::canali) {}

BufferSink::~BufferSink() { ferma(); }

void BufferSink::tira() {
    uscita_.scrivi(pezzo_.data(), periodo_);
    const std::lock_guard blocco(mutex_);
    registrato_.insert(registrato_.end(), pezzo_.begin(), pezzo_.end());
    cambiato_.notify_all();
}

void BufferSink::avvia() {
    {
        const std::lock_guard blocco(mutex_);
        if (!fermo_) return;
        fermo_ = false;
    }
    filo_ = std::thread([this] {
        const auto passo = std::chrono::nanoseconds(std::chrono::seconds(1)) * static_cast<long>(periodo_) /
                           AudioOutput::frequenza;
        auto prossimo = std::chrono::steady_clock::now();
        std::unique_lock blocco(mutex_);
        while (!fermo_) {
            blocco.unlock();
            tira();
            prossimo += passo;
            blocco.lock();
            cambiato_.wait_until(blocco, prossimo, [this] { return fermo_; });
        }
    });
}

void BufferSink::ferma() {
    {
        const std::lock_guard blocco(mutex_);
        fermo_ = true;
        cambiato_.notify_all();
    }
    if (filo_.joinable()) filo_.join();
}

std::vector<float> BufferSink::registrato() const {
    const std::lock_guard blocco(mutex_);
    return registrato_;
}

std::size_t BufferSink::fotogrammi() const {
    const std::lock_guard blocco(mutex_);
    return registrato_.size() / AudioOutput::canali;
}

bool BufferSink::aspettaFotogrammi(std::size_t quanti, std::chrono::milliseconds limite) const {
    std::unique_lock blocco(mutex_);
    return cambiato_.wait_for(blocco, limite,
                              [&] { return registrato_.size() / AudioOutput::canali >= quanti; });
}

} // namespace orvanto
