#pragma once

#include <cstddef>

// The bound on the sender's measurement lists, which grow by one entry per
// frame or event: past the cap a list keeps only its newest half-cap.
namespace orvanto::StoriaMisure {

inline constexpr std::size_t tetto = 36000;
inline constexpr std::size_t tenute = tetto / 2;

// Cuts the list to its newest `tenute` entries, in order, once it holds more
// than `tetto`; true when it cut.
template <typename Lista> bool pota(Lista& lista) {
    if (lista.size() <= tetto) return false;
    lista.erase(lista.begin(), lista.end() - static_cast<typename Lista::difference_type>(tenute));
    return true;
}

} // namespace orvanto::StoriaMisure
