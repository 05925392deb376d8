#pragma once

#include <cstddef>
#include <cstdint>

// The constants of the control hello.
namespace orvanto::Saluto {

inline constexpr std::uint32_t magia = 0x4B5A4931; // "KZI1"
inline constexpr std::uint8_t versione = 2;
inline constexpr std::size_t lunghezza = 38; // magic 4 + version 1 + role 1 + commitment 32
inline constexpr std::size_t lunghezzaChiave = 32;
inline constexpr std::uint8_t ruoloChiamante = 1;
inline constexpr std::uint8_t ruoloRisponde = 2;
inline constexpr int secondiPerDecidere = 20;
inline constexpr std::uint16_t nessunaRisposta = 1;
inline constexpr std::uint16_t rifiutato = 2;
inline constexpr std::uint16_t occupato = 3;

} // namespace orvanto::Saluto
