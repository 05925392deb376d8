#include "peer/ChiamataInCorso.hpp"

#include <sys/socket.h>

namespace orvanto {

bool ChiamataInCorso::registra(int fd) {
    std::lock_guard lock(serratura_);
    if (annullata_) return false;
    fd_ = fd;
    return true;
}

void ChiamataInCorso::libera() {
    std::lock_guard lock(serratura_);
    fd_ = -1;
}

void ChiamataInCorso::annulla() {
    // Under the lock: the dial closes the socket only after libera(), so the
    // number shut down here is still the dial's.
    std::lock_guard lock(serratura_);
    annullata_ = true;
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool ChiamataInCorso::annullata() const {
    std::lock_guard lock(serratura_);
    return annullata_;
}

} // namespace orvanto
