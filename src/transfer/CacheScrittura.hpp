#pragma once

#include "transfer/ModoCache.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unistd.h>

namespace orvanto {

// Keeps a file being received from filling the system's cache, as the mode
// says: `nessuna` writes each piece back as the next one comes and drops it
// once on disk; `scarico` flushes every 64 MiB and drops what it flushed;
// `piena` does nothing. Told of every write, which goes to the end of the file.
class CacheScrittura {
  public:
    static constexpr std::uint64_t ogniScarico = 0x4000000;
    using Scarica = std::function<int(int fd)>;

    CacheScrittura(int fd, ModoCache::Modo modo, Scarica scarica = ::fsync);

    // After `n` more bytes were written; false when a flush failed (errno kept).
    bool scritti(std::size_t n);

  private:
    int fd_;
    ModoCache::Modo modo_;
    Scarica scarica_;
    std::uint64_t scritti_ = 0;
    // Where the bytes still in the cache begin.
    std::uint64_t segno_ = 0;
};

} // namespace orvanto
