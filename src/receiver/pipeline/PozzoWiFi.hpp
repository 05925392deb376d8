#pragma once

#include "audio/PozzoPerAudio.hpp"
#include "receiver/pipeline/ReceiverMachine.hpp"

#include <memory>
#include <optional>
#include <string>

namespace orvanto {

class WorkQueue;

// Closes the Wi-Fi address to the stream while Wi-Fi is not allowed or
// Lockdown is on: a second UDP socket bound to that exact address and port
// takes what a sender aims there and throws it away, one report per binding.
// The receiver's own socket, bound to every address, keeps the cable. It
// follows the Wi-Fi address and the policy every 10 s and at once on a
// Lockdown change.
//
// The receiver binds first, refusing a port already held; the sink binds
// beside it as PortaCondivisa allows, which keeps every other user out.
//
// Used on the main queue; the sink's socket is read on its own queue.
class PozzoWiFi final : public PozzoPerAudio {
public:
    struct Ambiente {
        WorkQueue* mainQueue = nullptr;  // MainQueue::shared()
        ReceiverMachine machine;
    };

    PozzoWiFi();
    explicit PozzoWiFi(Ambiente ambiente);
    ~PozzoWiFi() override;
    PozzoWiFi(const PozzoWiFi&) = delete;
    PozzoWiFi& operator=(const PozzoWiFi&) = delete;

    // Starts watching and closes Wi-Fi at once when it must be.
    void avvia(std::uint16_t porta) override;
    // Stops watching and opens Wi-Fi again.
    void ferma() override;

    // Whether Wi-Fi may carry the stream, shared by every sink of the
    // process: unknown until first read, then read again at every evaluation.
    static std::optional<bool> wifiPermesso();
    static void rileggiPermesso(const ReceiverMachine& machine = {});

    // The address the sink is bound to; none while Wi-Fi is open.
    std::optional<std::string> legatoA() const;
    // Datagrams it took and threw away, since creation.
    std::uint64_t scartati() const;

    struct Stato;

private:
    std::shared_ptr<Stato> stato_;
};

} // namespace orvanto
