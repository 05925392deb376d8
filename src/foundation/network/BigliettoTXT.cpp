#include "foundation/network/BigliettoTXT.hpp"

#include "foundation/Testo.hpp"
#include "platform/log/Log.hpp"

#include <set>

namespace orvanto::BigliettoTXT {

namespace {

constexpr std::size_t lunghezzaMassima = 255;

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
        std::string chiave(byteChiave.begin(), byteChiave.end());
        if (!Testo::utf8Valido(chiave))
            continue;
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
