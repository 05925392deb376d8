#pragma once

#include "foundation/network/TipoCollegamento.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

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
enum class Motivo : std::uint16_t { decisione = 0, scaduta = 1, annullata = 2, annullatoQui = 3, occupato = 4 };
std::optional<Motivo> motivoDa(std::uint16_t numero);

// The `codice` of a `schermo` record. Two run during the handshake
// (attendiCifre, attendiAvviso), the others over the session's channel.
enum class Segnale : std::uint16_t {
    ferma = 1,
    attendiCifre = 10,
    attendiAvviso = 11,
    strada = 12,        // `flag`: the link code of the video's link
    ritmo = 13,         // `flag`: the rhythm word of RitmoSchermo
    decodifica = 14,    // see DecodificaFerma
    vadoInStop = 15,
    tiAspetto = 16,     // `flag`: the hours the screen waits, 0xFFFFFFFF for always
    nonAspettarmi = 17,
};
// None for a code of no signal: the record is then ignored.
std::optional<Segnale> segnaleDa(std::uint16_t codice);

// The link code a `strada` signal carries, and back; none for an unknown code.
std::uint32_t codiceStrada(TipoCollegamento tipo);
std::optional<TipoCollegamento> stradaDaCodice(std::uint32_t codice);

} // namespace orvanto::SalutoSchermo
