// The checksum a transfer runs over every byte, in one run beside what bounds
// it: Impronta::aggiungi over 1 MiB blocks (the size of a chunk) of a 64 MiB
// buffer, larger than the caches, as a received file's chunks come; beside
// memcpy of the same blocks into a second buffer, and OpenSSL SHA-256 over
// them. GB/s, best of five passes each. Target, reported: the checksum at half
// of memcpy's rate or more. Run by hand, pinned as the machine allows:
//   taskset -c 5 build/default/bench/ImprontaBench

#include "transfer/Impronta.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <openssl/evp.h>
#include <random>
#include <vector>

using namespace orvanto;
using Orologio = std::chrono::steady_clock;

namespace {

constexpr std::size_t MiB = 1 << 20;
constexpr std::size_t blocchi = 64;
constexpr int passate = 5;

// The best rate of `passate` passes of `lavoro` over the buffer, in GB/s.
template <class F> double migliore(F&& lavoro) {
    double meglio = 0;
    for (int i = 0; i < passate; ++i) {
        const auto inizio = Orologio::now();
        lavoro();
        const double s = std::chrono::duration<double>(Orologio::now() - inizio).count();
        meglio = std::max(meglio, static_cast<double>(blocchi * MiB) / s / 1e9);
    }
    return meglio;
}

} // namespace

int main() {
    std::vector<std::uint8_t> dati(blocchi * MiB), copia(blocchi * MiB);
    std::mt19937_64 caso(64);
    for (std::size_t i = 0; i < dati.size(); i += 8) {
        const std::uint64_t w = caso();
        std::memcpy(dati.data() + i, &w, 8);
    }
    std::fill(copia.begin(), copia.end(), 1);

    std::uint64_t valore = 0;
    const double impronta = migliore([&] {
        Impronta im;
        for (std::size_t b = 0; b < blocchi; ++b)
            im.aggiungi(std::span(dati).subspan(b * MiB, MiB));
        valore ^= im.valore();
    });
    const double memcpy = migliore([&] {
        for (std::size_t b = 0; b < blocchi; ++b)
            std::memcpy(copia.data() + b * MiB, dati.data() + b * MiB, MiB);
    });
    unsigned char digest[EVP_MAX_MD_SIZE];
    const double sha = migliore([&] {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        for (std::size_t b = 0; b < blocchi; ++b)
            EVP_DigestUpdate(ctx, dati.data() + b * MiB, MiB);
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx, digest, &n);
        EVP_MD_CTX_free(ctx);
    });

    std::printf("64 MiB in 1 MiB blocks, best of %d passes\n", passate);
    std::printf("%-34s %8.2f GB/s\n", "Impronta::aggiungi", impronta);
    std::printf("%-34s %8.2f GB/s\n", "memcpy", memcpy);
    std::printf("%-34s %8.2f GB/s\n", "OpenSSL SHA-256 (EVP)", sha);
    std::printf("checksum / memcpy: %.2f (target at least 0.5: %s)   [%016llx %02x %02x]\n",
                impronta / memcpy, impronta / memcpy >= 0.5 ? "met" : "missed",
                static_cast<unsigned long long>(valore), digest[0], copia[12345]);
    return 0;
}
