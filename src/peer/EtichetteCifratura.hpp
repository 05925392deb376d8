#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The fixed byte strings of our link cryptography. Both ends must use the
// same ones, so changing any of them breaks pairing with every older copy.
namespace orvanto::EtichetteCifratura {

// HKDF info of the two directions: from the side with the smaller ephemeral
// key to the other, and back.
inline constexpr std::string_view primaDirezione = "orvanto-a-to-b";
inline constexpr std::string_view secondaDirezione = "orvanto-b-to-a";
inline constexpr std::string_view codice = "orvcodice";
inline constexpr std::string_view audio = "audio";
inline constexpr std::string_view schermo = "orvanto-schermo";
// The start of the transcript an identity signs.
inline constexpr std::string_view resoconto = "orvanto-controllo-identita1";
// The start of the transcript a screen request's identities sign.
inline constexpr std::string_view resocontoSchermo = "orvanto-schermo-trascrizione-v2";
// Authenticated after the length of every large (file-transfer) frame.
inline constexpr std::string_view grande = "OVFT";

static_assert(primaDirezione.size() == 14 && secondaDirezione.size() == 14 &&
              primaDirezione != secondaDirezione);
static_assert(codice.size() == 9 && audio.size() == 5 && schermo.size() == 15);
static_assert(resoconto.size() == 27 && resocontoSchermo.size() == 31 && grande.size() == 4);

inline std::span<const std::uint8_t> byte(std::string_view etichetta) {
    return {reinterpret_cast<const std::uint8_t*>(etichetta.data()), etichetta.size()};
}

} // namespace orvanto::EtichetteCifratura
