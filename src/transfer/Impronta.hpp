#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orvanto {

// The running 64-bit checksum both ends compute over an item's bytes, fed in
// byte order by one thread. Reads whole 8-byte words straight from the
// caller's buffer; only a tail of up to 7 bytes waits for the next run.
class Impronta {
  public:
    void aggiungi(std::span<const std::uint8_t> byte);
    std::uint64_t valore() const;

  private:
    struct Accumulatori {
        std::uint64_t a = 0x0123456789ABCDEF;
        std::uint64_t b = 0xFEDCBA9876543210;
        void passo(std::uint64_t parola);
    };

    Accumulatori acc_;
    std::array<std::uint8_t, 8> resto_{};
    std::size_t nelResto_ = 0;
    std::uint64_t totale_ = 0;
};

} // namespace orvanto
