#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The stable screen code of this installation: a UUID text that peers see in
// their TXT records and from which a virtual display's identity is derived.
namespace orvanto::CodiceSchermo {

inline constexpr std::string_view chiavePreferenza = "receiver.codiceSchermo";
inline constexpr std::string_view chiaveTXT = "scr";

struct Identita {
    std::uint32_t vendor;
    std::uint32_t product;
    std::uint32_t serial;
    bool operator==(const Identita&) const = default;
};

// ORVANTO_CODICE_SCHERMO when it is a valid code, else the stored code, else a
// new upper-case code that is stored. An invalid variable never replaces the
// stored code. Computed once per process.
const std::string& corrente();
// 36 characters, 8-4-4-4-12 hexadecimal digits of either case.
bool valido(std::string_view testo);
// The same code gives the same identity on every machine.
Identita identitaSchermo(std::string_view codice);

} // namespace orvanto::CodiceSchermo
