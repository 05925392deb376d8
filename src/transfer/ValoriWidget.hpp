#pragma once

#include <cstdint>
#include <optional>

namespace orvanto {

// The send widget's choices, stored by their raw value: the case's index.
enum class AngoloWidget : std::uint8_t { altoSinistra, altoDestra, bassoSinistra, bassoDestra };
enum class MisuraWidget : std::uint8_t { piccolo, medio, grande };
// Always shown, or shown when a drag nears the chosen corner.
enum class ModoWidget : std::uint8_t { sempre, angolo };

constexpr int numeroCasi(AngoloWidget) {
    return 4;
}
constexpr int numeroCasi(MisuraWidget) {
    return 3;
}
constexpr int numeroCasi(ModoWidget) {
    return 2;
}

// The case of a raw value; none for any other integer.
template <class Caso> constexpr std::optional<Caso> casoDi(std::int64_t valoreGrezzo) {
    if (valoreGrezzo < 0 || valoreGrezzo >= numeroCasi(Caso{})) return std::nullopt;
    return static_cast<Caso>(valoreGrezzo);
}

template <class Caso> constexpr int valoreGrezzo(Caso caso) {
    return static_cast<int>(caso);
}

} // namespace orvanto
