#include "peer/SchermoVista.hpp"

#include "foundation/Testo.hpp"
#include "foundation/stream/ByteOrder.hpp"
#include "peer/Grafemi.hpp"
#include "peer/Messaggio.hpp"

#include <algorithm>

namespace orvanto {
namespace {

constexpr std::size_t testaElenco = 4;
constexpr std::size_t testaVoce = 11;

} // namespace

std::string SchermoVista::pulisciNome(std::string_view nome) {
    std::string pulito(nome);
    std::replace(pulito.begin(), pulito.end(), '\r', ' ');
    std::replace(pulito.begin(), pulito.end(), '\n', ' ');
    if (!Testo::utf8Valido(pulito)) return {};
    while (pulito.size() > massimoNome)
        pulito = Grafemi::senzaUltimo(pulito);
    return pulito;
}

std::vector<std::uint8_t> SchermoVista::codificaElenco(const std::vector<SchermoVista>& schermi) {
    const std::size_t n = std::min(schermi.size(), massimoSchermi);
    std::vector<std::uint8_t> dati{static_cast<std::uint8_t>(TipoMessaggio::schermiVista), versioneElenco,
                                   static_cast<std::uint8_t>(n), 0};
    for (std::size_t i = 0; i < n; ++i) {
        const SchermoVista& s = schermi[i];
        const std::string nome = pulisciNome(s.nome);
        std::uint8_t voce[testaVoce];
        ByteOrder::write32(voce, s.numero);
        voce[4] = static_cast<std::uint8_t>(s.tipo);
        voce[5] =
            static_cast<std::uint8_t>((s.offerto ? 1 : 0) | (s.principale ? 2 : 0) | (s.duplicato ? 4 : 0));
        ByteOrder::write16(voce + 6, s.larghezza);
        ByteOrder::write16(voce + 8, s.altezza);
        voce[10] = static_cast<std::uint8_t>(nome.size());
        dati.insert(dati.end(), voce, voce + testaVoce);
        dati.insert(dati.end(), nome.begin(), nome.end());
    }
    return dati;
}

std::optional<std::vector<SchermoVista>> SchermoVista::decodificaElenco(std::span<const std::uint8_t> dati) {
    if (dati.size() < testaElenco || dati[0] != static_cast<std::uint8_t>(TipoMessaggio::schermiVista) ||
        dati[1] != versioneElenco || dati[2] > massimoSchermi)
        return std::nullopt;
    const std::size_t n = dati[2];
    std::vector<SchermoVista> schermi;
    std::size_t i = testaElenco;
    for (std::size_t k = 0; k < n; ++k) {
        if (dati.size() - i < testaVoce) return std::nullopt;
        const std::uint8_t* p = dati.data() + i;
        const std::uint32_t numero = ByteOrder::read32(p);
        const std::size_t lunghezzaNome = p[10];
        if (numero == 0 || p[4] < 1 || p[4] > 4 || lunghezzaNome > massimoNome) return std::nullopt;
        i += testaVoce;
        if (dati.size() - i < lunghezzaNome) return std::nullopt;
        std::string_view nome(reinterpret_cast<const char*>(dati.data() + i), lunghezzaNome);
        if (!Testo::utf8Valido(nome)) return std::nullopt;
        i += lunghezzaNome;
        schermi.push_back(SchermoVista{numero, static_cast<Tipo>(p[4]), (p[5] & 1) != 0, (p[5] & 2) != 0,
                                       (p[5] & 4) != 0, ByteOrder::read16(p + 6), ByteOrder::read16(p + 8),
                                       Testo::perMostrare(nome)});
    }
    if (i != dati.size()) return std::nullopt;
    return schermi;
}

} // namespace orvanto
