#pragma once

#include "foundation/network/MacDaComandare.hpp"
#include "peer/Contenuto.hpp"
#include "peer/DimensioneSchermo.hpp"
#include "peer/ErroreCifratura.hpp"
#include "peer/ErroreControllo.hpp"
#include "peer/Presa.hpp"
#include "peer/Saluto.hpp"
#include "platform/crypto/Crypto.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace orvanto {

class CanaleControllo;
class ChiamataInCorso;
class Cifratura;

// Why a handshake or a dial failed.
using ErroreSaluto = std::variant<ErroreControllo, ErroreCifratura>;
std::string descrizione(const ErroreSaluto& errore);

// The control handshake, shared by both roles, and the dial.
//
// Hello (38 bytes, in the clear): "KZI1", version 2, role, SHA-256 of the
// ephemeral X25519 key. Then the keys themselves, then each side's identity
// sealed under the new keys (identity key, signature of both ephemeral
// keys, computer name), then the answering side's sealed answer. The caller
// reads and checks the answering side's identity before it presents its
// own, so a peer that is not who it should be learns nothing of it; the
// answering side presents first, so the bytes on the wire are the same.
namespace Chiamante {

struct Esito {
    std::string nome;
    std::string id;                   // fingerprint of the peer's identity key
    std::vector<std::uint8_t> chiave; // the peer's identity key, 32 bytes
    // Caller: the answering side's screen; answering side: the size it passed in.
    DimensioneSchermo schermo;
};

// How long each phase of the handshake may last from its start: the hellos
// and keys, the identities, and (caller only) the answer. A peer that sends
// one byte at a time is cut at the end of its phase.
struct Attese {
    std::chrono::milliseconds saluto{10'000};
    std::chrono::milliseconds identita{15'000};
    std::chrono::milliseconds risposta{(Saluto::secondiPerDecidere + 5) * 1000};
};

// This side of a handshake.
struct Lato {
    std::uint8_t ruolo = Saluto::ruoloChiamante;
    // Answering side: echoed in the Esito; the caller learns the peer's.
    DimensioneSchermo schermo;
    Attese attese;
    // The identity presented: this machine's unless a test brings another.
    const Crypto::SigningKey* identita = nullptr;
    // Called on the handshake's thread as each of the peer's steps is read
    // and checked: its hello, its key, its identity.
    std::function<void()> avanzato;
};

// The caller's look at the answering peer's verified identity before it
// presents its own; throws ErroreControllo to stop there.
using ControlloAltrui = std::function<void(const Contenuto::Identita&)>;

// The peer's hello, read by `scadenza`. A listener turns a caller away at
// its door (every place taken) by closing before it says anything, so a
// connection that ends before the hello's first byte was `respinto`.
enum class SalutoLetto { letto, respinto, mancante };
SalutoLetto leggiSaluto(int fd, std::span<std::uint8_t> saluto, Presa::Scadenza scadenza);

// Runs the handshake on a connected blocking socket with a fresh Cifratura.
// The code goes to `suCodice` on the main queue as soon as the keys exist
// (an empty handler shows it nowhere). A peer that echoes this side's
// commitment, ephemeral key or identity is refused: it would be talking to
// itself, or a relay would be joining this machine to itself. Throws
// ErroreControllo or ErroreCifratura; with no identity key on this machine
// it throws socket("identita", errno) before sending anything. A caller
// turned away at the listener's door throws occupato.
Esito saluta(int fd, Cifratura& cifra, const Lato& lato, std::function<void(std::string)> suCodice = {},
             const ControlloAltrui& controllaAltrui = {});

// Seals one content as a small frame and writes all of it; false when sealing or writing fails.
bool mandaSigillato(int fd, Cifratura& cifra, const Contenuto& contenuto);
// Reads, opens and decodes one small frame by `scadenza`. A short read, end
// of stream, the deadline or a zero length throw ErroreControllo::scaduto; a
// frame that does not open its ErroreCifratura; one that does not decode
// salutoStorto.
Contenuto riceviSigillato(int fd, Cifratura& cifra, Presa::Scadenza scadenza = std::nullopt);

using Completamento = std::function<void(std::variant<std::shared_ptr<CanaleControllo>, ErroreSaluto>)>;

// Dials `mac` on a thread of its own and runs the handshake as caller. The
// code reaches `suCodice` on the main queue before the peer decides; then
// `completamento`, once and on the main queue, gets the running channel or
// the error (also when a thread cannot start or memory runs out). A peer pinned under the dialled service
// that shows another key ends the dial with chiaveCambiata before this side has sealed anything; a call
// answered yes pins the key it showed.
void chiama(MacDaComandare mac, std::shared_ptr<ChiamataInCorso> chiamata,
            std::function<void(std::string)> suCodice, Completamento completamento,
            DimensioneSchermo schermoMio, InterfaceInfo interfacce = InterfaceInfo::system());

} // namespace Chiamante
} // namespace orvanto
