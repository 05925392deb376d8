#include "peer/Contenuto.hpp"

#include "foundation/Testo.hpp"
#include "foundation/stream/ByteOrder.hpp"
#include "peer/Grafemi.hpp"

#include <algorithm>
#include <stdexcept>

namespace orvanto {
namespace {

constexpr std::size_t lunghezzaChiave = 32;
constexpr std::size_t lunghezzaFirma = 64;
constexpr std::size_t testaIdentita = 1 + lunghezzaChiave + lunghezzaFirma; // 97
static_assert((1 + Contenuto::massimoAppunti + 2 + 255) / 256 * 256 <= 0xFFFF &&
              (1 + Contenuto::massimoAppunti + 1 + 2 + 255) / 256 * 256 > 0xFFFF);

std::vector<std::uint8_t> codificaAppunti(const std::string& testo) {
    if (testo.size() > Contenuto::massimoAppunti) throw std::length_error("clipboard text beyond one frame");
    std::vector<std::uint8_t> dati{static_cast<std::uint8_t>(TipoMessaggio::appunti)};
    dati.insert(dati.end(), testo.begin(), testo.end());
    const std::size_t b = dati.size();
    // The smallest multiple of 256 that also holds the 2-byte trailer.
    dati.resize((b + 2 + 255) / 256 * 256, 0);
    ByteOrder::write16(&dati[dati.size() - 2], static_cast<std::uint16_t>(b));
    return dati;
}

std::optional<Contenuto> decodificaAppunti(std::span<const std::uint8_t> dati) {
    if (dati.size() < 3) return std::nullopt;
    const std::size_t l = ByteOrder::read16(&dati[dati.size() - 2]);
    if (l < 1 || l > dati.size()) return std::nullopt;
    std::string testo(reinterpret_cast<const char*>(dati.data() + 1), l - 1);
    if (!Testo::utf8Valido(testo)) return std::nullopt;
    return Contenuto{Contenuto::Appunti{std::move(testo)}};
}

// A peer's display name: one line, nothing invisible, trimmed, at most 60
// characters; "Mac sconosciuto" when nothing is left.
std::string nomeMostrabile(std::string_view grezzo) {
    if (!Testo::utf8Valido(grezzo)) return Contenuto::nomeSconosciuto;
    std::string nome(grezzo);
    std::replace(nome.begin(), nome.end(), '\n', ' ');
    nome = Grafemi::senzaSpaziAiBordi(Testo::perMostrare(nome));
    if (nome.empty()) return Contenuto::nomeSconosciuto;
    return Grafemi::primi(nome, Contenuto::massimoNome);
}

std::optional<Contenuto> decodificaIdentita(std::span<const std::uint8_t> dati) {
    if (dati.size() < testaIdentita) return std::nullopt;
    Contenuto::Identita identita;
    identita.chiave.assign(dati.begin() + 1, dati.begin() + 1 + lunghezzaChiave);
    identita.firma.assign(dati.begin() + 1 + lunghezzaChiave, dati.begin() + testaIdentita);
    identita.nome = nomeMostrabile(std::string_view(
        reinterpret_cast<const char*>(dati.data() + testaIdentita), dati.size() - testaIdentita));
    return Contenuto{std::move(identita)};
}

} // namespace

std::vector<std::uint8_t> Contenuto::codifica() const {
    struct Codifica {
        std::vector<std::uint8_t> operator()(const Messaggio& m) const {
            auto record = m.codifica();
            return {record.begin(), record.end()};
        }
        std::vector<std::uint8_t> operator()(const Appunti& a) const { return codificaAppunti(a.testo); }
        std::vector<std::uint8_t> operator()(const Identita& i) const {
            std::vector<std::uint8_t> dati{static_cast<std::uint8_t>(TipoMessaggio::identita)};
            dati.insert(dati.end(), i.chiave.begin(), i.chiave.end());
            dati.insert(dati.end(), i.firma.begin(), i.firma.end());
            dati.insert(dati.end(), i.nome.begin(), i.nome.end());
            return dati;
        }
        std::vector<std::uint8_t> operator()(const SchermiVista& s) const {
            return SchermoVista::codificaElenco(s.schermi);
        }
    };
    return std::visit(Codifica{}, caso);
}

std::optional<Contenuto> Contenuto::decodifica(std::span<const std::uint8_t> dati) {
    if (dati.empty()) return std::nullopt;
    switch (dati[0]) {
    case static_cast<std::uint8_t>(TipoMessaggio::schermiVista): {
        auto schermi = SchermoVista::decodificaElenco(dati);
        if (!schermi) return std::nullopt;
        return Contenuto{SchermiVista{std::move(*schermi)}};
    }
    case static_cast<std::uint8_t>(TipoMessaggio::identita):
        return decodificaIdentita(dati);
    case static_cast<std::uint8_t>(TipoMessaggio::appunti):
        return decodificaAppunti(dati);
    default:
        if (auto record = Messaggio::decodifica(dati)) return Contenuto{*record};
        return std::nullopt;
    }
}

} // namespace orvanto
