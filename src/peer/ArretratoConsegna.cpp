#include "peer/ArretratoConsegna.hpp"

namespace orvanto {

void ArretratoConsegna::aggiungi(std::size_t byte) {
    std::lock_guard lock(serratura_);
    ++contenuti_;
    byte_ += byte;
}

void ArretratoConsegna::togli(std::size_t byte) {
    {
        std::lock_guard lock(serratura_);
        --contenuti_;
        byte_ -= byte;
    }
    liberato_.notify_all();
}

bool ArretratoConsegna::pieno() const {
    std::lock_guard lock(serratura_);
    return contenuti_ >= massimoContenuti || byte_ >= massimoByte;
}

void ArretratoConsegna::aspettaSpazio() {
    std::unique_lock lock(serratura_);
    // Half, not one below the cap: the reader then reads a run of frames
    // rather than waking for each one the owner takes.
    liberato_.wait(
        lock, [this] { return chiuso_ || (contenuti_ <= massimoContenuti / 2 && byte_ <= massimoByte / 2); });
}

void ArretratoConsegna::chiudi() {
    {
        std::lock_guard lock(serratura_);
        chiuso_ = true;
    }
    liberato_.notify_all();
}

} // namespace orvanto
