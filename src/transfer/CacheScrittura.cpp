#include "transfer/CacheScrittura.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace orvanto {

CacheScrittura::CacheScrittura(int fd, ModoCache::Modo modo, Scarica scarica)
    : fd_(fd), modo_(modo), scarica_(std::move(scarica)) {}

bool CacheScrittura::scritti(std::size_t n) {
    const std::uint64_t inizio = std::exchange(scritti_, scritti_ + n);
    switch (modo_) {
    case ModoCache::Modo::piena:
        return true;
    case ModoCache::Modo::nessuna:
        ::sync_file_range(fd_, static_cast<off_t>(inizio), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
        // The piece before is on its way to disk: once there, its clean pages
        // can go (dirty ones would stay).
        if (inizio > segno_) {
            const auto prima = static_cast<off_t>(segno_), quanti = static_cast<off_t>(inizio - segno_);
            ::sync_file_range(fd_, prima, quanti,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                  SYNC_FILE_RANGE_WAIT_AFTER);
            ::posix_fadvise(fd_, prima, quanti, POSIX_FADV_DONTNEED);
        }
        segno_ = inizio;
        return true;
    case ModoCache::Modo::scarico:
        if (scritti_ - segno_ < ogniScarico) return true;
        if (scarica_(fd_) != 0) return false;
        ::posix_fadvise(fd_, static_cast<off_t>(segno_), static_cast<off_t>(scritti_ - segno_),
                        POSIX_FADV_DONTNEED);
        segno_ = scritti_;
        return true;
    }
    return true;
}

} // namespace orvanto
