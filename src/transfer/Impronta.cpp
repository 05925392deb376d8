#include "transfer/Impronta.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <endian.h>

namespace orvanto {
namespace {

std::uint64_t parolaLE(const std::uint8_t* byte) {
    std::uint64_t parola;
    std::memcpy(&parola, byte, sizeof parola);
    return le64toh(parola);
}

} // namespace

void Impronta::Accumulatori::passo(std::uint64_t parola) {
    const std::uint64_t x = a + parola;
    b += x;
    a = std::rotl(x, 7);
}

void Impronta::aggiungi(std::span<const std::uint8_t> byte) {
    if (byte.empty()) return;
    totale_ += byte.size();
    if (nelResto_ > 0) {
        const std::size_t presi = std::min(byte.size(), resto_.size() - nelResto_);
        std::memcpy(resto_.data() + nelResto_, byte.data(), presi);
        nelResto_ += presi;
        byte = byte.subspan(presi);
        if (nelResto_ < resto_.size()) return;
        acc_.passo(parolaLE(resto_.data()));
        nelResto_ = 0;
    }
    const std::size_t parole = byte.size() / 8;
    const std::uint8_t* p = byte.data();
    for (std::size_t i = 0; i < parole; ++i, p += 8)
        acc_.passo(parolaLE(p));
    nelResto_ = byte.size() % 8;
    std::memcpy(resto_.data(), p, nelResto_);
}

std::uint64_t Impronta::valore() const {
    Accumulatori acc = acc_;
    if (nelResto_ > 0) {
        std::uint64_t coda = 0;
        for (std::size_t i = 0; i < nelResto_; ++i)
            coda |= std::uint64_t{resto_[i]} << (8 * i);
        acc.passo(coda);
    }
    const std::uint64_t y = acc.a + totale_;
    acc.b += y;
    return (acc.b * 0x9E3779B97F4A7C15) ^ std::rotl(y, 7);
}

} // namespace orvanto
