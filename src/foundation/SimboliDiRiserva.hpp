#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

// What the windows draw in place of a system symbol name such as
// "checkmark.circle.fill": a character, or an icon of the desktop's theme.
// The drawing itself lives in foundation/ui (SimboliDiRiservaImmagine.hpp).
namespace orvanto::SimboliDiRiserva {

struct Voce {
    enum Caso : std::uint8_t {
        carattere, // testo is drawn as the image
        sistema,   // testo names an icon of the desktop's icon theme
    };
    Caso caso;
    std::string_view testo;

    friend bool operator==(const Voce&, const Voce&) = default;
};

inline constexpr double misuraPredefinita = 13.0;

// Symbol name to entry; built once, thread-safely, and never changed.
const std::unordered_map<std::string_view, Voce>& tabella();

// The entry for `nome`; a name the table lacks logs
// "simbolo senza riserva: <nome>" once per process and gives none.
std::optional<Voce> voce(std::string_view nome);

} // namespace orvanto::SimboliDiRiserva
