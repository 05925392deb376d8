#include "transfer/TaglioFile.hpp"

#include <sys/socket.h>

namespace orvanto {

bool TaglioFile::imposta(int fd) {
    std::lock_guard lock(serratura_);
    if (tagliato_) return false;
    fd_ = fd;
    return true;
}

void TaglioFile::libera() {
    std::lock_guard lock(serratura_);
    fd_ = -1;
}

void TaglioFile::taglia() {
    std::lock_guard lock(serratura_);
    tagliato_ = true;
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

} // namespace orvanto
