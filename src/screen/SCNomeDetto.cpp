#include "screen/SCNomeDetto.hpp"

#include "guide/GDSearchIndex.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <sstream>
#include <string_view>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace orvanto {
namespace {

const std::set<std::string>& affermazioni() {
    static const std::set<std::string> parole{"si",    "ok",     "okay", "va bene", "vai",
                                              "certo", "quello", "questo", "yes",   "yeah",
                                              "yep",   "sure",   "go",   "that one", "this one"};
    return parole;
}

// "sull" and "l" are what "sull'" and "l'" become once normalised.
constexpr std::array<std::string_view, 19> paroleVuote{"su", "sul", "sullo", "sulla", "sull", "il", "lo",
                                                       "la", "l",   "un",    "uno",   "una",  "on", "onto",
                                                       "to", "the", "my",    "mio",   "mia"};

std::vector<std::string> parole(const std::string& testo) {
    std::vector<std::string> risultato;
    std::istringstream flusso(testo);
    for (std::string parola; flusso >> parola;)
        risultato.push_back(std::move(parola));
    return risultato;
}

std::string unite(const std::vector<std::string>& parole) {
    std::string testo;
    for (const auto& parola : parole) {
        if (!testo.empty()) testo += ' ';
        testo += parola;
    }
    return testo;
}

// Compatibility decomposition, accents dropped, then full case folding:
// "Ｓｔｕｄｉｏ" is "studio", "È" is "e", and beyond that "ﬁ" is "fi" and "ß" "ss".
std::string piegato(const std::string& testo) {
    UErrorCode errore = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(errore);
    if (U_FAILURE(errore)) return testo;
    const icu::UnicodeString scomposto = nfkd->normalize(icu::UnicodeString::fromUTF8(testo), errore);
    if (U_FAILURE(errore)) return testo;
    icu::UnicodeString senzaSegni;
    for (int32_t i = 0; i < scomposto.length(); i = scomposto.moveIndex32(i, 1)) {
        const UChar32 c = scomposto.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) senzaSegni.append(c);
    }
    senzaSegni.foldCase(U_FOLD_CASE_DEFAULT);
    std::string risultato;
    senzaSegni.toUTF8String(risultato);
    return risultato;
}

} // namespace

std::string SCNomeDetto::normalizza(const std::string& testo) {
    return unite(parole(GDSearchIndex::alphanumericsOnly(piegato(testo))));
}

std::string SCNomeDetto::pulisci(const std::string& testo) {
    std::vector<std::string> resto = parole(normalizza(testo));
    const auto vuota = [](const std::string& parola) {
        return std::find(paroleVuote.begin(), paroleVuote.end(), parola) != paroleVuote.end();
    };
    auto primaPiena = resto.begin();
    while (resto.end() - primaPiena >= 2 && vuota(*primaPiena))
        ++primaPiena;
    resto.erase(resto.begin(), primaPiena);
    return unite(resto);
}

SCNomeDetto::Esito SCNomeDetto::cerca(const std::string& detto, const Candidati& candidati) {
    const std::string domanda = pulisci(detto);
    if (domanda.empty()) return {};
    if (affermazioni().count(domanda) || affermazioni().count(normalizza(detto))) return {Esito::Tipo::conferma, {}, {}};

    std::vector<std::string> esatti;
    for (const auto& [nome, servizio] : candidati)
        if (normalizza(nome) == domanda || normalizza(servizio) == domanda) esatti.push_back(servizio);
    if (esatti.size() == 1) return {Esito::Tipo::trovato, esatti.front(), {}};
    if (esatti.size() > 1) return {Esito::Tipo::ambiguo, {}, std::move(esatti)};

    // Partial pass: the name's words cover the query's, or the whole name
    // sits inside the query on word boundaries. The service plays no part.
    const std::vector<std::string> paroleDomanda = parole(domanda);
    const std::string domandaCinta = " " + domanda + " ";
    std::vector<const std::pair<std::string, std::string>*> parziali;
    for (const auto& candidato : candidati) {
        const std::string nome = normalizza(candidato.first);
        const std::vector<std::string> paroleNome = parole(nome);
        const bool coperta = std::all_of(paroleDomanda.begin(), paroleDomanda.end(), [&](const std::string& parola) {
            return std::find(paroleNome.begin(), paroleNome.end(), parola) != paroleNome.end();
        });
        if (coperta || domandaCinta.find(" " + nome + " ") != std::string::npos) parziali.push_back(&candidato);
    }
    if (parziali.empty()) return {};
    if (parziali.size() == 1) return {Esito::Tipo::trovato, parziali.front()->second, {}};
    std::vector<std::string> nomi;
    for (const auto* candidato : parziali)
        nomi.push_back(candidato->first);
    return {Esito::Tipo::ambiguo, {}, std::move(nomi)};
}

} // namespace orvanto
