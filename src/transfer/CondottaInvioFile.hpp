#pragma once

#include "peer/Cifratura.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <semaphore>
#include <span>
#include <vector>

namespace orvanto {

class FiloFile;

// The sending pipeline of one item: the caller seals the next chunk while
// the previous one is written on the queue "orvanto.file.scrivi". At most
// one write is queued or running; the frames reach the socket in the order
// of their counters. No message may be written on the connection until
// `attendi` has returned.
class CondottaInvioFile {
  public:
    explicit CondottaInvioFile(FiloFile& filo);
    CondottaInvioFile(const CondottaInvioFile&) = delete;
    CondottaInvioFile& operator=(const CondottaInvioFile&) = delete;

    // Seals a chunk of 1 byte to 4 MiB and queues its write; the caller may
    // reuse the range once this returns. False when sealing failed or an
    // earlier write did.
    bool invia(std::span<const std::uint8_t> pezzo);
    // Waits for the queued write; false once any write has failed.
    bool attendi();

  private:
    // The sealed frame of one chunk; two, used in turn, so that one is
    // written while the next is sealed.
    struct Sigillato {
        Cifratura::TestaGrande testa{};
        std::vector<std::uint8_t> cifrato;
        Cifratura::Sigillo sigillo{};
    };

    bool guasto();

    FiloFile& filo_;
    std::array<Sigillato, 2> sigillati_;
    std::size_t prossimo_ = 0;
    std::binary_semaphore libero_{1};
    std::mutex serratura_;
    bool guasto_ = false; // under serratura_; never cleared
    // Last: on destruction it finishes the queued write before the buffers go.
    DispatchQueue coda_{"orvanto.file.scrivi"};
};

} // namespace orvanto
