#include "foundation/network/BigliettoTXT.hpp"

#include "platform/log/Log.hpp"

#include <set>

namespace orvanto::BigliettoTXT {

namespace {

constexpr std::size_t lunghezzaMassima = 255;

bool utf8Valido(std::span<const Byte> testo) {
    std::size_t i = 0;
    while (i < testo.size()) {
        const Byte b = testo[i];
        std::size_t seguito = 0;
        std::uint32_t punto = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            seguito = 1, punto = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            seguito = 2, punto = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            seguito = 3, punto = b & 0x07;
        } else {
            return false;
        }
        if (i + seguito >= testo.size())
            return false;
        for (std::size_t k = 1; k <= seguito; ++k) {
            if ((testo[i + k] & 0xC0) != 0x80)
                return false;
            punto = (punto << 6) | (testo[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((seguito == 2 && punto < 0x800) || (seguito == 3 && punto < 0x10000) || punto > 0x10FFFF ||
            (punto >= 0xD800 && punto <= 0xDFFF))
            return false;
        i += seguito + 1;
    }
    return true;
}

std::string minuscola(std::string chiave) {
    for (char& c : chiave)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return chiave;
}

} // namespace

Mappa decodifica(std::span<const Byte> dati) {
    Mappa mappa;
    std::set<std::string> viste;
    std::size_t posizione = 0;
    while (posizione < dati.size()) {
        const std::size_t lunghezza = dati[posizione];
        if (dati.size() - posizione - 1 < lunghezza)
            break;
        const auto voce = dati.subspan(posizione + 1, lunghezza);
        posizione += 1 + lunghezza;

        std::size_t uguale = 0;
        while (uguale < voce.size() && voce[uguale] != '=')
            ++uguale;
        if (uguale == voce.size() || uguale == 0)
            continue;
        const auto byteChiave = voce.first(uguale);
        if (!utf8Valido(byteChiave))
            continue;
        std::string chiave(byteChiave.begin(), byteChiave.end());
        if (!viste.insert(minuscola(chiave)).second)
            continue;
        mappa.emplace(std::move(chiave), Valore(voce.begin() + uguale + 1, voce.end()));
    }
    return mappa;
}

std::vector<Byte> codifica(const Mappa& mappa) {
    std::vector<Byte> dati;
    for (const auto& [chiave, valore] : mappa) {
        if (valore.empty())
            continue;
        if (chiave.empty() || chiave.find('=') != std::string::npos) {
            Log::line("BigliettoTXT", "Voce TXT \"" + chiave + "\" lasciata fuori: chiave non valida");
            continue;
        }
        const std::size_t lunghezza = chiave.size() + 1 + valore.size();
        if (lunghezza > lunghezzaMassima) {
            Log::line("BigliettoTXT", "Voce TXT \"" + chiave + "\" lasciata fuori: " + std::to_string(lunghezza) +
                                          " byte, il massimo è 255");
            continue;
        }
        dati.push_back(static_cast<Byte>(lunghezza));
        dati.insert(dati.end(), chiave.begin(), chiave.end());
        dati.push_back('=');
        dati.insert(dati.end(), valore.begin(), valore.end());
    }
    return dati;
}

Valore valore(std::string_view testo) {
    return Valore(testo.begin(), testo.end());
}

} // namespace orvanto::BigliettoTXT
