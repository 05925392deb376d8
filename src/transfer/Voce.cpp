#include "transfer/Voce.hpp"

#include <algorithm>

namespace orvanto {
namespace {

template <class T> void scrivi(std::uint8_t* dove, T valore) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        dove[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(valore) >> (8 * (sizeof(T) - 1 - i)));
}

template <class T> T leggi(const std::uint8_t* da) {
    std::uint64_t valore = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        valore = (valore << 8) | da[i];
    return static_cast<T>(valore);
}

} // namespace

std::array<std::uint8_t, Voce::lunghezzaTesta> Voce::testa() const {
    std::array<std::uint8_t, lunghezzaTesta> t{};
    std::copy(magia.begin(), magia.end(), t.begin());
    t[4] = genere;
    scrivi(t.data() + 6, static_cast<std::uint16_t>(relativo.size()));
    scrivi(t.data() + 8, dimensione);
    scrivi(t.data() + 16, modificato);
    scrivi(t.data() + 24, permessi);
    return t;
}

std::optional<Voce::Testa> Voce::leggiTesta(std::span<const std::uint8_t> messaggio) {
    if (messaggio.size() < lunghezzaTesta || !std::equal(magia.begin(), magia.end(), messaggio.begin()))
        return std::nullopt;
    const std::uint8_t* m = messaggio.data();
    return Testa{m[4], leggi<std::uint16_t>(m + 6), leggi<std::int64_t>(m + 8), leggi<std::int64_t>(m + 16),
                 leggi<std::uint16_t>(m + 24)};
}

} // namespace orvanto
