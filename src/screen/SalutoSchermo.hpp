#pragma once

#include "foundation/network/TipoCollegamento.hpp"
#include "peer/Contenuto.hpp"
#include "platform/crypto/Crypto.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {
class Cifratura;
}

// The screen-session handshake and the short signals of a running session.
namespace orvanto::SalutoSchermo {

inline constexpr std::uint32_t magia = 0x4B5A5331; // "KZS1"
inline constexpr std::uint8_t versione = 1;
inline constexpr std::size_t lunghezza = 38; // magic 4 + version 1 + role 1 + commitment 32
inline constexpr std::size_t lunghezzaChiave = 32;
inline constexpr std::uint8_t ruoloRichiesta = 1;
inline constexpr std::uint8_t ruoloAscolto = 2;
inline constexpr std::uint8_t ruoloRitorno = 3;
inline constexpr int secondiPerDecidere = 20;
inline constexpr double secondiMassimiSaluto = 35.0;

// Why an answer is no, carried in its `codice`.
enum class Motivo : std::uint16_t {
    decisione = 0,
    scaduta = 1,
    annullata = 2,
    annullatoQui = 3,
    occupato = 4
};
std::optional<Motivo> motivoDa(std::uint16_t numero);

// The `codice` of a `schermo` record. Two run during the handshake
// (attendiCifre, attendiAvviso), the others over the session's channel.
enum class Segnale : std::uint16_t {
    ferma = 1,
    attendiCifre = 10,
    attendiAvviso = 11,
    strada = 12,     // `flag`: the link code of the video's link
    ritmo = 13,      // `flag`: the rhythm word of RitmoSchermo
    decodifica = 14, // see DecodificaFerma
    vadoInStop = 15,
    tiAspetto = 16, // `flag`: the hours the screen waits, 0xFFFFFFFF for always
    nonAspettarmi = 17,
};
// None for a code of no signal: the record is then ignored.
std::optional<Segnale> segnaleDa(std::uint16_t codice);

// The link code a `strada` signal carries, and back; none for an unknown code.
std::uint32_t codiceStrada(TipoCollegamento tipo);
std::optional<TipoCollegamento> stradaDaCodice(std::uint32_t codice);

// How long each phase of the handshake may last from its start, writes
// included: the hellos and keys, the identities, then (requester only) each
// record of the answer. A peer sending a byte at a time is cut at the end of
// its phase.
struct Attese {
    std::chrono::milliseconds saluto{10'000};
    std::chrono::milliseconds identita{15'000};
    std::chrono::milliseconds risposta{(secondiPerDecidere + 5) * 1000};
};

// This side of a handshake.
struct Lato {
    std::uint8_t ruolo = ruoloRichiesta;
    Attese attese;
    // The identity presented: this machine's unless a test brings another.
    const Crypto::SigningKey* identita = nullptr;
    // Called on the handshake's thread as each of the peer's steps is read
    // and checked: its hello, its key, its identity.
    std::function<void()> avanzato;
};

// What the requester hears while it waits. `suCodice` and `suSegnale` run on
// the main queue (empty ones show nothing). The two checks run on the
// handshake's own thread as soon as the screen's verified identity, or a
// signal, has arrived, and throw to end the request there: the identity
// check before this side has presented its own.
struct Ascolto {
    std::function<void(std::string)> suCodice;
    std::function<void(Segnale)> suSegnale;
    std::function<void(const Contenuto::Identita&)> controllaAltrui;
    std::function<void(Segnale)> controllaSegnale;
};

struct Esito {
    std::string nome;
    std::vector<std::uint8_t> chiave; // the peer's identity key, 32 bytes
    std::uint8_t ruoloAltrui = 0;
};

// Runs the handshake on a connected blocking socket with a fresh Cifratura:
// hellos (magic, version, role, commitment), ephemeral keys, sealed
// identities signed over FirmaSchermo's transcript (the screen presents
// first), then for the requester (roles 1 and 3) at most one signal and the
// answer. Only the opposite role is accepted: the listener takes 1 and 3,
// the requester 2. A requester whose listener closes before its hello was
// turned away at the door, every place taken: it hears occupato. A peer
// that echoes this side's commitment, ephemeral key or identity key is
// refused. Lengths are checked before a body is read: an
// identity of 97 to 1024 bytes, a signal or answer of 32. Throws
// ErroreSchermo or ErroreCifratura; with no identity key on this machine,
// socket("identita", errno) before sending anything. A yes leaves the socket
// without time-outs.
Esito saluta(int fd, Cifratura& cifra, const Lato& lato, const Ascolto& ascolto = {});

// The listener's answer: yes, or no with `motivo`. False when sealing or writing fails.
bool rispondi(int fd, Cifratura& cifra, bool si, Motivo motivo = Motivo::decisione);
// The listener's one signal before its answer (attendiCifre or attendiAvviso).
bool segnala(int fd, Cifratura& cifra, Segnale segnale);

} // namespace orvanto::SalutoSchermo
