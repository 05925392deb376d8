#include "peer/LetturaTrama.hpp"

#include "peer/Cifratura.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

namespace orvanto {

std::variant<std::vector<std::uint8_t>, TramaMancante>
leggiTrama(int fd, Cifratura& cifra, Presa::Scadenza scadenza, MisuraTrama misura) {
    const auto mancante = [](TramaMancante altrimenti) {
        return errno == ETIMEDOUT ? TramaMancante::scaduta : altrimenti;
    };
    std::array<std::uint8_t, 2> testa{};
    if (!Presa::leggiTutto(fd, testa, scadenza)) return mancante(TramaMancante::chiusa);
    const auto lunghezza = Cifratura::lunghezzaDa(testa);
    if (!lunghezza) return TramaMancante::chiusa;
    if (*lunghezza < misura.minimo || *lunghezza > misura.massimo) return TramaMancante::fuoriMisura;
    std::vector<std::uint8_t> fotogramma(Cifratura::lunghezzaTesta + *lunghezza +
                                         Cifratura::lunghezzaSigillo);
    std::copy(testa.begin(), testa.end(), fotogramma.begin());
    if (!Presa::leggiTutto(fd, std::span(fotogramma).subspan(testa.size()), scadenza))
        return mancante(TramaMancante::troncata);
    return cifra.apri(fotogramma);
}

} // namespace orvanto
