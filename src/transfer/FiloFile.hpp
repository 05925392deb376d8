#pragma once

#include "peer/Presa.hpp"
#include "transfer/SalutoFile.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace orvanto {

class Cifratura;

// The sealed wire of one file connection: typed messages in small frames and
// an item's bytes in chunk frames, all under one Cifratura whose counter
// fixes their order. It neither opens nor closes the socket. Reads fail with
// ErroreFile; `scadenza`, when given, bounds a whole read besides the
// socket's time-out on each receive.
class FiloFile {
  public:
    // The largest chunk a receiver takes, though the frame allows 4 MiB.
    static constexpr std::size_t pezzoMassimo = 0x100000;

    struct Messaggio {
        SalutoFile::Tipo tipo;
        std::vector<std::uint8_t> dati;
    };

    FiloFile(int fd, Cifratura& cifra) : fd_(fd), cifra_(cifra) {}

    int fd() const { return fd_; }
    Cifratura& cifra() { return cifra_; }

    // False when the payload (over 65534 bytes) cannot be sealed or the write fails.
    bool invia(SalutoFile::Tipo tipo, std::span<const std::uint8_t> dati = {});
    Messaggio ricevi(Presa::Scadenza scadenza = std::nullopt);
    // The payload of a message of that type; another type is salutoStorto.
    std::vector<std::uint8_t> riceviAtteso(SalutoFile::Tipo tipo, Presa::Scadenza scadenza = std::nullopt);

    // One chunk of 1 byte to 4 MiB, written with one gathered write.
    bool inviaPezzo(std::span<const std::uint8_t> pezzo);
    // The next chunk, read into `spazio` (a chunk longer than it is
    // sigilloRotto before its body is read) and opened there.
    std::span<std::uint8_t> riceviPezzo(std::span<std::uint8_t> spazio,
                                        Presa::Scadenza scadenza = std::nullopt);

    // Reads exactly `totale` bytes of chunks, opening one chunk while the
    // next is read, and hands each to `consuma` in order on the opening
    // queue. `annullato` is asked before each chunk. Throws the first
    // error: annullato, connessioneChiusa, sigilloRotto or what `consuma`
    // threw; returns only once the opening queue is idle.
    void riceviFlusso(std::int64_t totale, const std::function<bool()>& annullato,
                      const std::function<void(std::span<const std::uint8_t>)>& consuma,
                      Presa::Scadenza scadenza = std::nullopt);

    // Tests only: sees each message read (its type and payload) and each
    // chunk once opened (no type), in the order read; a stream's chunks come
    // on its opening queue.
    std::function<void(std::optional<SalutoFile::Tipo> tipo, std::span<const std::uint8_t> dati)> spia;

  private:
    int fd_;
    Cifratura& cifra_;
};

} // namespace orvanto
