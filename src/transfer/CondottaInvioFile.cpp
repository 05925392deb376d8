#include "transfer/CondottaInvioFile.hpp"

#include "peer/ErroreCifratura.hpp"
#include "transfer/FiloFile.hpp"
#include "transfer/SalutoFile.hpp"

namespace orvanto {

CondottaInvioFile::CondottaInvioFile(FiloFile& filo) : filo_(filo) {}

bool CondottaInvioFile::guasto() {
    std::lock_guard lock(serratura_);
    return guasto_;
}

bool CondottaInvioFile::invia(std::span<const std::uint8_t> pezzo) {
    // Free: the write that used it ended before the previous call returned.
    Sigillato& sigillato = sigillati_[prossimo_];
    if (sigillato.cifrato.size() < pezzo.size()) sigillato.cifrato.resize(pezzo.size());
    const std::span cifrato = std::span(sigillato.cifrato).first(pezzo.size());
    try {
        filo_.cifra().sigillaGrande(pezzo, sigillato.testa, cifrato, sigillato.sigillo);
    } catch (const ErroreCifratura&) {
        return false;
    }
    libero_.acquire();
    if (guasto()) {
        libero_.release();
        return false;
    }
    prossimo_ = 1 - prossimo_;
    coda_.async([this, &sigillato, cifrato] {
        const std::array<SalutoFile::Byte, 3> parti{sigillato.testa, cifrato, sigillato.sigillo};
        if (!SalutoFile::scriviVettori(filo_.fd(), parti)) {
            std::lock_guard lock(serratura_);
            guasto_ = true;
        }
        libero_.release();
    });
    return true;
}

bool CondottaInvioFile::attendi() {
    libero_.acquire();
    libero_.release();
    return !guasto();
}

} // namespace orvanto
