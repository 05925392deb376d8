#pragma once

#include "transfer/ModoCache.hpp"

#include <cstddef>
#include <cstdint>

namespace orvanto {

// Keeps a large file being sent (over 256 MiB) from filling the system's
// cache unless the mode is `piena`: read ahead in order, each piece dropped
// once read. Told of every read, which follows the one before.
class CacheLettura {
  public:
    static constexpr std::uint64_t oltre = 0x10000000;

    CacheLettura(int fd, std::uint64_t dimensione, ModoCache::Modo modo);

    // After `n` more bytes were read.
    void letti(std::size_t n);

  private:
    int fd_;
    bool attiva_;
    std::uint64_t letti_ = 0;
};

} // namespace orvanto
