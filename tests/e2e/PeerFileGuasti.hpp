#pragma once

// The faults of the file peer's hand-written sender that its plain path does
// not make: those that never reach the signed handshake, a relay between it
// and the listener, and the folder entries a listener must refuse.

#include "transfer/Voce.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace orvanto::PeerFileGuasti {

// A connection to the port on 127.0.0.1, reads waiting at most a minute.
int connetti(int porta);

// Runs a fault that speaks no handshake ("kzf1", "magia", "muto", "goccia",
// "eco") on a new connection to the port and prints what it read; false
// for any other name. `passo` paces the trickler.
bool senzaSaluto(int porta, const std::string& guasto, std::chrono::milliseconds passo);

// Stands between the sender, which speaks on lato(), and the listener's
// connection, forwarding both ways until either end closes. Outgoing, it
// may rewrite the intent byte of the hello and may hold the hello, the key
// and the identity back `passo` each, the first byte excepted: every phase
// of the handshake then ends just in time.
class Rele {
  public:
    struct Modo {
        std::optional<std::uint8_t> intento;
        std::chrono::milliseconds passo{0};
    };

    Rele(int connessione, Modo modo);
    ~Rele();
    Rele(const Rele&) = delete;
    Rele& operator=(const Rele&) = delete;

    int lato() const { return vicino_; }

  private:
    void avanti();
    void indietro();

    int connessione_;
    int vicino_ = -1;
    int lontano_ = -1;
    Modo modo_;
    std::thread avanti_;
    std::thread indietro_;
};

// The entry a folder sends after its root for "pezzi33" (a path of 33
// pieces) and "unpezzo" (a file entry of one piece); none otherwise.
std::optional<Voce> voceStorta(const std::string& guasto, const std::string& radice);

} // namespace orvanto::PeerFileGuasti
