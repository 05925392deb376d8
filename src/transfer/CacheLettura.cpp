#include "transfer/CacheLettura.hpp"

#include <fcntl.h>

namespace orvanto {

CacheLettura::CacheLettura(int fd, std::uint64_t dimensione, ModoCache::Modo modo)
    : fd_(fd), attiva_(modo != ModoCache::Modo::piena && dimensione > oltre) {
    if (attiva_) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void CacheLettura::letti(std::size_t n) {
    if (attiva_) ::posix_fadvise(fd_, static_cast<off_t>(letti_), static_cast<off_t>(n), POSIX_FADV_DONTNEED);
    letti_ += n;
}

} // namespace orvanto
