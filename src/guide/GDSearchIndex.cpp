#include "guide/GDSearchIndex.hpp"

#include "foundation/L10n.hpp"
#include "guide/GDProblem.hpp"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace orvanto {
namespace {

std::u32string scalari(std::string_view testo) {
    std::u32string risultato;
    const auto* byte = reinterpret_cast<const uint8_t*>(testo.data());
    const auto lunghezza = static_cast<int32_t>(testo.size());
    int32_t i = 0;
    while (i < lunghezza) {
        UChar32 c = 0;
        U8_NEXT(byte, i, lunghezza, c);
        risultato += c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
    }
    return risultato;
}

void aggiungi(std::string& utf8, std::u32string_view parola) {
    for (char32_t c : parola) {
        uint8_t byte[U8_MAX_LENGTH];
        int32_t n = 0;
        U8_APPEND_UNSAFE(byte, n, static_cast<UChar32>(c));
        utf8.append(reinterpret_cast<const char*>(byte), static_cast<size_t>(n));
    }
}

// Null when ICU lacks the rule's data: the text then keeps its accents.
const icu::Transliterator* senzaSegni() {
    static const icu::Transliterator* const regola = []() -> const icu::Transliterator* {
        UErrorCode stato = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> creata(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("NFD; [:Nonspacing Mark:] Remove; NFC"), UTRANS_FORWARD, stato));
        return U_SUCCESS(stato) ? creata.release() : nullptr;
    }();
    return regola;
}

bool cinoGiapponese(UScriptCode script) {
    return script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA;
}

UScriptCode scriptDi(char32_t c) {
    UErrorCode stato = U_ZERO_ERROR;
    UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &stato);
    return U_SUCCESS(stato) ? script : USCRIPT_UNKNOWN;
}

// A word split where its script changes; common and inherited scalars
// (a prolonged-sound mark, a digit) stay with the run before them.
std::vector<std::u32string_view> perScript(std::u32string_view parola) {
    std::vector<std::u32string_view> pezzi;
    std::size_t inizio = 0;
    UScriptCode corrente = USCRIPT_COMMON;
    for (std::size_t i = 0; i < parola.size(); ++i) {
        UScriptCode script = scriptDi(parola[i]);
        if (script == USCRIPT_COMMON || script == USCRIPT_INHERITED) continue;
        if (corrente != USCRIPT_COMMON && script != corrente) {
            pezzi.push_back(parola.substr(inizio, i - inizio));
            inizio = i;
        }
        corrente = script;
    }
    pezzi.push_back(parola.substr(inizio));
    return pezzi;
}

std::size_t prefissoComune(std::u32string_view a, std::u32string_view b) {
    return static_cast<std::size_t>(
        std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first - a.begin());
}

std::size_t distanza(std::u32string_view a, std::u32string_view b) {
    std::vector<std::size_t> prima(b.size() + 1), ora(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) prima[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        ora[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
            ora[j] = std::min({prima[j] + 1, ora[j - 1] + 1, prima[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(prima, ora);
    }
    return prima[b.size()];
}

int grado(std::u32string_view domanda, std::u32string_view parola) {
    if (domanda == parola) return 3;
    const std::size_t breve = std::min(domanda.size(), parola.size());
    if (domanda.size() > 2 && parola.starts_with(domanda)) return 2;
    if (breve >= 4) {
        const std::size_t prefisso = prefissoComune(domanda, parola);
        if (breve < 6 ? prefisso > 3 : prefisso + 2 >= breve) return 2;
    }
    const std::size_t scarto =
        domanda.size() > parola.size() ? domanda.size() - parola.size() : parola.size() - domanda.size();
    if (domanda.size() >= 4 && scarto <= 2 && distanza(domanda, parola) <= (domanda.size() >= 8 ? 2u : 1u))
        return 1;
    return 0;
}

std::function<std::vector<GDSearchIndex::Voce>()>& fonte() {
    static std::function<std::vector<GDSearchIndex::Voce>()> voci;
    return voci;
}

GDSearchIndex::Voce vocePer(const GDProblem& problema) {
    std::string testo;
    for (const std::string& chiave : problema.bodyKeys) {
        if (!testo.empty()) testo += '\n';
        testo += L10n::text(chiave);
    }
    return {GDSection::problems, problema.anchor, L10n::text(problema.titleKey), std::move(testo)};
}

// The sections in order, the problems section followed by its entries.
std::vector<GDSearchIndex::Voce> vociPredefinite() {
    std::vector<GDSearchIndex::Voce> voci;
    for (int n = 0; n < gdSectionCount; ++n) {
        const auto section = static_cast<GDSection>(n);
        voci.push_back({section, std::nullopt, L10n::text(gdSectionTitleKey(section)),
                        L10n::text(gdSectionSubtitleKey(section))});
        if (section != GDSection::problems) continue;
        for (const auto* elenco : {&GDProblem::permissions(), &GDProblem::all()})
            for (const GDProblem& problema : *elenco) voci.push_back(vocePer(problema));
    }
    return voci;
}

} // namespace

std::string GDSearchIndex::alphanumericsOnly(const std::string& testo) {
    constexpr uint32_t alfanumerici = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    std::string risultato;
    risultato.reserve(testo.size());
    const auto* byte = reinterpret_cast<const uint8_t*>(testo.data());
    const auto lunghezza = static_cast<int32_t>(testo.size());
    int32_t i = 0;
    while (i < lunghezza) {
        const int32_t inizio = i;
        UChar32 c = 0;
        U8_NEXT(byte, i, lunghezza, c);
        // A malformed sequence is no letter: it becomes a space like punctuation.
        if (c >= 0 && (U_GET_GC_MASK(c) & alfanumerici) != 0)
            risultato.append(testo, static_cast<size_t>(inizio), static_cast<size_t>(i - inizio));
        else
            risultato += ' ';
    }
    return risultato;
}

std::string GDSearchIndex::tokens(const std::string& testo) {
    icu::UnicodeString piegato = icu::UnicodeString::fromUTF8(testo);
    piegato.foldCase(U_FOLD_CASE_DEFAULT);
    // Folding first: it can itself leave marks behind ("İ" folds to "i" and a dot above).
    if (const icu::Transliterator* regola = senzaSegni()) regola->transliterate(piegato);
    std::string utf8;
    piegato.toUTF8String(utf8);
    const std::u32string lettere = scalari(utf8);

    std::string risultato;
    std::size_t i = 0;
    while (i < lettere.size()) {
        if (!u_isalnum(static_cast<UChar32>(lettere[i]))) {
            ++i;
            continue;
        }
        std::size_t fine = i;
        bool cjk = false;
        for (; fine < lettere.size() && u_isalnum(static_cast<UChar32>(lettere[fine])); ++fine)
            cjk = cjk || cinoGiapponese(scriptDi(lettere[fine]));
        const std::u32string_view parola(lettere.data() + i, fine - i);
        for (std::u32string_view pezzo : cjk ? perScript(parola) : std::vector{parola}) {
            if (!risultato.empty()) risultato += ' ';
            aggiungi(risultato, pezzo);
        }
        i = fine;
    }
    return risultato;
}

std::vector<std::string> GDSearchIndex::words(const std::string& testo) {
    std::vector<std::string> parole;
    std::size_t inizio = 0;
    while (inizio < testo.size()) {
        std::size_t fine = testo.find(' ', inizio);
        if (fine == std::string::npos) fine = testo.size();
        if (fine > inizio) parole.push_back(testo.substr(inizio, fine - inizio));
        inizio = fine + 1;
    }
    return parole;
}

const std::unordered_set<std::string>& GDSearchIndex::stopWords() {
    // Folded as `tokens` leaves them: "perche", not "perché"; "e" is also "è".
    static const std::unordered_set<std::string> parole{
        // Italian articles and prepositions, plain and joined with an article.
        "il", "lo", "la", "i", "gli", "le", "un", "uno", "una", "di", "a", "da", "in", "con", "su", "per", "tra",
        "fra", "del", "della", "dei", "degli", "delle", "al", "alla", "ai", "agli", "alle", "dal", "dalla", "dai",
        "nel", "nella", "nei", "nelle", "sul", "sulla",
        // Italian conjunctions and pronouns.
        "e", "o", "ma", "se", "che", "perche", "anche", "come", "quando", "io", "tu", "lui", "lei", "noi", "voi",
        "loro", "mi", "ti", "si", "ci", "vi", "ne", "questo", "questa", "quello",
        // Forms of essere and avere.
        "sono", "sei", "siamo", "siete", "era", "essere", "stato", "ho", "hai", "ha", "hanno", "avere",
        // English articles, prepositions, conjunctions and pronouns.
        "the", "an", "of", "to", "on", "at", "for", "with", "from", "by", "and", "or", "but", "if", "you", "it",
        "we", "they", "this", "that",
        // Forms of to be and to have.
        "is", "are", "am", "was", "were", "be", "has", "have", "had"};
    return parole;
}

int GDSearchIndex::matchGrade(const std::string& parola, const std::vector<std::string>& parole) {
    const std::u32string domanda = scalari(parola);
    int migliore = 0;
    for (const std::string& candidata : parole) {
        migliore = std::max(migliore, grado(domanda, scalari(candidata)));
        if (migliore == 3) break;
    }
    return migliore;
}

std::string GDSearchIndex::textAfterSeparator(const std::string& titolo) {
    constexpr std::string_view separatore = " \u00B7 ";
    const std::size_t at = titolo.find(separatore);
    if (at == std::string::npos || at == 0) return titolo;
    const std::u32string numero = scalari(std::string_view(titolo).substr(0, at));
    const bool numerico =
        std::all_of(numero.begin(), numero.end(), [](char32_t c) { return u_isdigit(static_cast<UChar32>(c)); });
    return numerico ? titolo.substr(at + separatore.size()) : titolo;
}

void GDSearchIndex::impostaVoci(std::function<std::vector<Voce>()> voci) { fonte() = std::move(voci); }

std::vector<GDSearchResult> GDSearchIndex::search(const std::string& query) {
    std::vector<std::string> parole = words(tokens(query));
    std::vector<std::string> contenuto;
    for (const std::string& parola : parole)
        if (!stopWords().contains(parola)) contenuto.push_back(parola);
    // A query of stop words alone still means something to whoever typed it.
    if (contenuto.empty()) contenuto = std::move(parole);
    if (contenuto.empty()) return {};
    const std::size_t richieste = (contenuto.size() + 1) / 2;

    const std::vector<Voce> voci = fonte() ? fonte()() : vociPredefinite();
    std::vector<std::pair<int, const Voce*>> trovate;
    for (const Voce& voce : voci) {
        const std::vector<std::string> titolo = words(tokens(voce.title));
        const std::vector<std::string> testo = words(tokens(voce.text));
        int punti = 0;
        std::size_t colte = 0;
        for (const std::string& parola : contenuto) {
            const int g = std::max(2 * matchGrade(parola, titolo), matchGrade(parola, testo));
            punti += g;
            if (g > 0) ++colte;
        }
        if (colte >= richieste) trovate.emplace_back(punti, &voce);
    }
    std::stable_sort(trovate.begin(), trovate.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (trovate.size() > 12) trovate.resize(12);

    std::vector<GDSearchResult> risultati;
    for (const auto& [punti, voce] : trovate) risultati.push_back({voce->title, voce->section, voce->anchor});
    return risultati;
}

} // namespace orvanto
