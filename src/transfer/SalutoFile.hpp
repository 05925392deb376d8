#pragma once

#include "foundation/network/BigliettoTXT.hpp"
#include "peer/Presa.hpp"
#include "transfer/Protocollo.hpp"
#include "transfer/TempiFile.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

namespace orvanto {

class Cifratura;
class FiloFile;
struct AltroCapoFile;
struct ConsensiFile;
struct IdentitaFile;

// The vocabulary of the file-transfer protocol and the helpers that send and
// await each of its messages on a connection. Multi-byte integers are
// big-endian.
namespace SalutoFile {

inline constexpr std::array<std::uint8_t, 4> magia{'K', 'Z', 'F', '2'};
inline constexpr std::array<std::uint8_t, 4> magiaVecchia{'K', 'Z', 'F', '1'};
inline constexpr std::uint8_t versione = 2;
inline constexpr std::string_view versioneTXT = "3";
inline constexpr std::uint8_t ruoloMittente = 1;
inline constexpr std::uint8_t ruoloAscoltatore = 2;
inline constexpr std::uint8_t intentoInvio = 1;
inline constexpr std::uint8_t intentoMisura = 2;
inline constexpr std::size_t lunghezzaSaluto = 39;
inline constexpr std::size_t lunghezzaChiave = 32;
// Every end of the protocol opens its signed transcript with these 28 bytes.
inline constexpr std::string_view etichettaResoconto = "ORVANTO-FILE-TRANSCRIPT-KZF2";
static_assert(etichettaResoconto.size() == 28);
inline constexpr std::size_t nomeMassimo = 60;
// Most bytes of an item's name in `voce`.
inline constexpr std::size_t nomeVoceMassimo = 4096;

// Each enumeration's value is its wire code.
enum class Tipo : std::uint8_t {
    identita = 1,
    attendoCifre,
    risposta,
    voce,
    voceCartella,
    fine,
    ricevuta,
    pronto,
};
enum class Motivo : std::uint16_t { decisione = 0, scaduta = 1, annullata = 2, occupato = 4, nonAncora = 5 };
enum class Genere : std::uint8_t { file = 1, cartella = 3, misura = 4 };
enum class Ricevuta : std::uint8_t {
    fatto = 1,
    spazio = 2,
    impronta = 3,
    nome = 4,
    fuori = 5,
    scrittura = 6,
    annullato = 7,
    altro = 9,
};

constexpr std::uint8_t valore(Tipo tipo) {
    return static_cast<std::uint8_t>(tipo);
}
constexpr std::uint16_t valore(Motivo motivo) {
    return static_cast<std::uint16_t>(motivo);
}
constexpr std::uint8_t valore(Genere genere) {
    return static_cast<std::uint8_t>(genere);
}
constexpr std::uint8_t valore(Ricevuta ricevuta) {
    return static_cast<std::uint8_t>(ricevuta);
}
// None for a wire value that is no case.
std::optional<Tipo> tipo(std::uint8_t valore);
std::optional<Motivo> motivo(std::uint16_t valore);
std::optional<Genere> genere(std::uint8_t valore);
std::optional<Ricevuta> ricevuta(std::uint8_t valore);

using Byte = std::span<const std::uint8_t>;

// Socket helpers; they block. A receive time-out (EAGAIN) is a failed read.
bool inviaTutto(int fd, Byte dati);
// The ranges in order with gathered writes, resumed after a partial one.
bool scriviVettori(int fd, std::span<const Byte> pezzi);
// Exactly dove.size() bytes. Each receive waits as long as the socket's
// time-out allows; `scadenza` also bounds the whole read.
bool leggiEsatti(int fd, std::span<std::uint8_t> dove, Presa::Scadenza scadenza = std::nullopt);
void impostaAttesa(int fd, std::chrono::milliseconds attesa);
std::array<std::uint8_t, 8> ottoByte(std::uint64_t numero);
// The longest prefix of at most `n` bytes that ends on a scalar boundary.
std::string_view tagliaUTF8(std::string_view testo, std::size_t n);

// The message helpers: the sending ones give false exactly when
// FiloFile::invia does; the awaiting ones throw ErroreFile.
bool inviaRisposta(FiloFile& filo, bool si, Motivo motivo);
// `attendoCifre` runs each time that message arrives before the answer.
void aspettaRisposta(FiloFile& filo, const std::function<void()>& attendoCifre, const TempiFile& tempi = {});
bool inviaVoce(FiloFile& filo, Genere genere, std::uint64_t dimensione, std::string_view nome);
std::tuple<Genere, std::uint64_t, std::string> riceviVoce(FiloFile& filo,
                                                          Presa::Scadenza scadenza = std::nullopt);
bool inviaPronto(FiloFile& filo, Ricevuta codice);
void aspettaPronto(FiloFile& filo, Presa::Scadenza scadenza = std::nullopt);
bool inviaFine(FiloFile& filo, std::uint64_t impronta);
std::uint64_t riceviFine(FiloFile& filo, Presa::Scadenza scadenza = std::nullopt);
bool inviaRicevuta(FiloFile& filo, Ricevuta codice);
void aspettaRicevuta(FiloFile& filo, const TempiFile& tempi = {});

// How long each phase of the handshake may take in all, so that a peer
// sending a byte at a time cannot stretch it.
struct AtteseSaluto {
    std::chrono::milliseconds salutoEChiave = std::chrono::seconds(10);
    std::chrono::milliseconds identita = std::chrono::seconds(15);
};

// The handshake of a new connection, run by both ends at once: the sending
// side as ruoloMittente with its intent and new-batch flag, the listening
// side as ruoloAscoltatore (intent 0, flag false). Throws ErroreFile; on
// success `cifra` holds the link's keys. Without an identity key it throws
// `socket` "identita" before writing anything.
AltroCapoFile saluta(int fd, Cifratura& cifra, std::uint8_t ruolo, std::uint8_t intento,
                     const IdentitaFile& identita, bool nuovoInvio, const AtteseSaluto& attese = {});
// The connection's first 4 bytes as a big-endian u32, left unread; none at
// the deadline, at the end of the stream or on an error.
std::optional<std::uint32_t> sbirciaMagia(int fd, std::chrono::milliseconds attesa = std::chrono::seconds(5));
// Answers a peer of the older protocol with one 0x00 once it sent its hello
// and block; nothing otherwise.
void rispondiVecchio(int fd);
// Whether a discovered peer announces a protocol version we speak.
bool compatibile(const BigliettoTXT::Mappa& record);

// The fields of an `identita` payload.
struct Identita {
    std::vector<std::uint8_t> chiave;
    std::vector<std::uint8_t> firma;
    std::string dispositivo; // "mac", "iphone" or "ipad"
    bool nuovoInvio = false;
    std::string nome; // cleaned, never empty
};
std::vector<std::uint8_t> scriviIdentita(std::span<const std::uint8_t> chiave,
                                         std::span<const std::uint8_t> firma, std::string_view dispositivo,
                                         bool nuovoInvio, std::string_view nome);
// salutoStorto under 98 bytes.
Identita leggiIdentita(Byte dati);
// The name as it is announced: its first 60 characters within 240 bytes.
std::string nomeDaScrivere(std::string_view nome);
// A peer's name as it is shown and logged: on one line, without controls
// or invisible characters, trimmed, at most 60 characters; empty gives the
// device's own name.
std::string nomeLetto(std::string_view grezzo, std::string_view dispositivo);

// Whether the listening side lets an authenticated sending peer go on: a
// stored decision answers at once, otherwise its user is asked for at most
// `perDecidere`. True when a yes was sent. Blocks the caller meanwhile.
bool decidi(FiloFile& filo, const AltroCapoFile& altro, const ConsensiFile& consensi,
            std::chrono::milliseconds perDecidere = std::chrono::seconds(Protocollo::secondiPerDecidere));

} // namespace SalutoFile
} // namespace orvanto
