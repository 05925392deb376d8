#include "foundation/network/Cancello.hpp"

#include "foundation/network/Percorsi.hpp"

#include <algorithm>

namespace orvanto {

Cancello::Cancello(int posti) : posti_(std::max(posti, 1)), liberi_(posti_) {}

Cancello& Cancello::condiviso() {
    static auto* cancello = new Cancello(Percorsi::postiMassimi);
    return *cancello;
}

void Cancello::entra(int n) {
    n = std::clamp(n, 0, posti_);
    std::unique_lock lock(serratura_);
    const std::uint64_t biglietto = prossimoNumero_++;
    condizione_.wait(lock, [&] { return diTurno_ == biglietto && liberi_ >= n; });
    liberi_ -= n;
    diTurno_ = biglietto + 1;
    condizione_.notify_all();
}

void Cancello::esce() {
    {
        std::lock_guard lock(serratura_);
        ++liberi_;
    }
    condizione_.notify_all();
}

int Cancello::inAttesa() const {
    std::lock_guard lock(serratura_);
    return static_cast<int>(prossimoNumero_ - diTurno_);
}

int Cancello::liberi() const {
    std::lock_guard lock(serratura_);
    return liberi_;
}

} // namespace orvanto
