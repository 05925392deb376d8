#include "connector/Anonimato.hpp"

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace orvanto {
namespace {

icu::UnicodeString unicode(std::string_view testo) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(testo.data(), static_cast<std::int32_t>(testo.size())));
}

std::string utf8(const icu::UnicodeString& testo) {
    std::string risultato;
    testo.toUTF8String(risultato);
    return risultato;
}

bool orizzontale(UChar32 c) {
    return c == ' ' || c == '\t' || c == 0x00A0 || (c >= 0x2000 && c <= 0x200A) || c == 0x3000;
}

std::int32_t caratteri(std::string_view testo) {
    return static_cast<std::int32_t>(
        std::count_if(testo.begin(), testo.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The fixed patterns, each compiled once; they are valid, so a failure here
// is a build fault, caught by the tests.
struct Espressioni {
    std::unique_ptr<icu::RegexPattern> codice, ipv4, citato, collegamento, ipv6, mac, locale;

    static const Espressioni& tutte() {
        static const Espressioni espressioni;
        return espressioni;
    }

private:
    Espressioni()
        : codice(compila(u8R"re((?<![0-9.:])[0-9]{6}(?![0-9:]|\.[0-9]))re")),
          ipv4(compila(u8R"re((?<![0-9.])([0-9]{1,3}\.[0-9]{1,3})\.[0-9]{1,3}\.[0-9]{1,3}(?![0-9]))re")),
          citato(compila(u8R"re(«([^«»\n]+)»|»([^«»\n]+)«|“([^“”\n]+)”|„([^„“”\n]+)[“”]|”([^“”„\n]+)”|「([^「」\n]+)」|‘([^‘\n]+?)’(?!\p{Latin})|"([^"\n]+)"|(?<![\p{L}\p{N}])'([^\n]+?)'(?!\p{Latin}))re")),
          collegamento(compila(u8R"re((?<=: |：)([^«»“”„「」"\n]+?)(?= — \d{1,3}(?:\.\d{1,3}){3}:\d+ ))re")),
          // Eight groups, or fewer around one "::", with an optional zone;
          // never next to a letter, digit or colon, so times and C++ scopes stay.
          ipv6(compila(
              u8R"re((?<![\p{L}\p{N}:.])([0-9A-Fa-f]{1,4})(?:(?::[0-9A-Fa-f]{1,4}){7}|(?::[0-9A-Fa-f]{1,4}){0,5}::(?:[0-9A-Fa-f]{1,4}(?::[0-9A-Fa-f]{1,4}){0,5})?)(?:%[0-9A-Za-z._-]+)?(?![\p{L}\p{N}:]))re")),
          mac(compila(u8R"re((?<![0-9A-Fa-f:-])[0-9A-Fa-f]{2}([:-])[0-9A-Fa-f]{2}(?:\1[0-9A-Fa-f]{2}){4}(?![0-9A-Fa-f]|[:-][0-9A-Fa-f]))re")),
          locale(compila(u8R"re((?<![\p{L}\p{N}._-])[\p{L}\p{N}][\p{L}\p{N}_-]*(?:\.[\p{L}\p{N}_-]+)*\.local(?![\p{L}\p{N}_-]))re")) {}

    static std::unique_ptr<icu::RegexPattern> compila(const char8_t* schema) {
        UErrorCode stato = U_ZERO_ERROR;
        UParseError errore;
        std::unique_ptr<icu::RegexPattern> risultato(
            icu::RegexPattern::compile(unicode(reinterpret_cast<const char*>(schema)), errore, stato));
        return U_FAILURE(stato) ? nullptr : std::move(risultato);
    }
};

icu::UnicodeString sostituisci(const std::unique_ptr<icu::RegexPattern>& schema, const icu::UnicodeString& testo,
                               const icu::UnicodeString& modello) {
    if (!schema) return testo;
    UErrorCode stato = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> confronto(schema->matcher(testo, stato));
    if (U_FAILURE(stato)) return testo;
    icu::UnicodeString risultato = confronto->replaceAll(modello, stato);
    return U_FAILURE(stato) ? testo : risultato;
}

// Calls `ogni` with the start and end of every capture of `schema` that took
// part in a match.
template <typename F>
void perOgniCattura(const std::unique_ptr<icu::RegexPattern>& schema, const icu::UnicodeString& testo, F&& ogni) {
    if (!schema) return;
    UErrorCode stato = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> confronto(schema->matcher(testo, stato));
    if (U_FAILURE(stato)) return;
    while (confronto->find(stato) && U_SUCCESS(stato)) {
        for (std::int32_t g = 1; g <= confronto->groupCount(); ++g) {
            const std::int32_t inizio = confronto->start(g, stato);
            if (inizio >= 0) ogni(inizio, confronto->end(g, stato));
        }
    }
}

// The span without horizontal space at both ends (all of it is in the BMP).
std::pair<std::int32_t, std::int32_t> rifilato(const icu::UnicodeString& testo, std::int32_t inizio,
                                               std::int32_t fine) {
    while (inizio < fine && orizzontale(testo.charAt(inizio))) ++inizio;
    while (fine > inizio && orizzontale(testo.charAt(fine - 1))) --fine;
    return {inizio, fine};
}

icu::UnicodeString segnaposto(std::size_t i) {
    return icu::UnicodeString(static_cast<UChar32>(0xE000)) + unicode(std::to_string(i)) +
           icu::UnicodeString(static_cast<UChar32>(0xE001));
}

// A name too short to be told from parts of words is replaced only where it is
// a whole quoted text.
icu::UnicodeString sostituisciCitato(const icu::UnicodeString& testo, const icu::UnicodeString& nome,
                                     const icu::UnicodeString& sostituto) {
    std::vector<std::pair<std::int32_t, std::int32_t>> tratti;
    perOgniCattura(Espressioni::tutte().citato, testo, [&](std::int32_t inizio, std::int32_t fine) {
        const auto [da, a] = rifilato(testo, inizio, fine);
        if (testo.compare(da, a - da, nome) == 0) tratti.emplace_back(da, a);
    });
    icu::UnicodeString risultato;
    std::int32_t dopo = 0;
    for (const auto& [da, a] : tratti) {
        risultato.append(testo, dopo, da - dopo).append(sostituto);
        dopo = a;
    }
    return risultato.append(testo, dopo, testo.length() - dopo);
}

} // namespace

Anonimato::Anonimato(Ambiente ambiente) : ambiente_(std::move(ambiente)) {}

std::string_view Anonimato::senzaSpazi(std::string_view nome) {
    const auto* byte = reinterpret_cast<const std::uint8_t*>(nome.data());
    std::int32_t inizio = 0;
    auto fine = static_cast<std::int32_t>(nome.size());
    while (inizio < fine) {
        std::int32_t dopo = inizio;
        UChar32 c;
        U8_NEXT(byte, dopo, fine, c);
        if (!orizzontale(c)) break;
        inizio = dopo;
    }
    while (fine > inizio) {
        std::int32_t prima = fine;
        UChar32 c;
        U8_PREV(byte, inizio, prima, c);
        if (!orizzontale(c)) break;
        fine = prima;
    }
    return nome.substr(static_cast<std::size_t>(inizio), static_cast<std::size_t>(fine - inizio));
}

std::string Anonimato::nomeMac(std::string_view nome) { return attivo() ? aliasMac(nome) : std::string(nome); }

std::string Anonimato::aliasMac(std::string_view nome) {
    const std::string_view rifilato = senzaSpazi(nome);
    if (rifilato == ambiente_.nomeDelMac()) return ambiente_.testo("connettore.r.questo.mac");
    if (const auto trovato = alias_.find(rifilato); trovato != alias_.end()) return trovato->second;
    const auto numero = static_cast<int>(alias_.size()) - chiavette_ + 1;
    return alias_.emplace(std::string(rifilato), "Mac " + std::to_string(numero)).first->second;
}

std::string Anonimato::nomeChiavetta(std::string_view nome) {
    if (!attivo()) return std::string(nome);
    const std::string_view rifilato = senzaSpazi(nome);
    if (const auto trovato = alias_.find(rifilato); trovato != alias_.end()) return trovato->second;
    ++chiavette_;
    return alias_.emplace(std::string(rifilato), "USB " + std::to_string(chiavette_)).first->second;
}

std::string Anonimato::nomeFile(std::string_view nome) {
    if (!attivo()) return std::string(nome);
    if (const auto trovato = aliasFile_.find(nome); trovato != aliasFile_.end()) return trovato->second;
    const auto barra = nome.find_last_of('/');
    const std::string_view ultimo = barra == std::string_view::npos ? nome : nome.substr(barra + 1);
    std::string suffisso;
    // A leading dot marks a hidden file, not an extension.
    if (const auto punto = ultimo.find_last_of('.'); punto != std::string_view::npos && punto > 0) {
        const std::string_view estensione = ultimo.substr(punto + 1);
        if (!estensione.empty() && caratteri(estensione) <= 8) suffisso = "." + std::string(estensione);
    }
    const std::string alias = "file " + std::to_string(aliasFile_.size() + 1) + suffisso;
    return aliasFile_.emplace(std::string(nome), alias).first->second;
}

std::string Anonimato::mascheraCodici(std::string_view testo) {
    return utf8(sostituisci(Espressioni::tutte().codice, unicode(testo), unicode("••••••")));
}

std::string Anonimato::pulisci(std::string_view testo) {
    if (!attivo()) return std::string(testo);
    const Espressioni& e = Espressioni::tutte();
    icu::UnicodeString u = unicode(testo);
    u = sostituisci(e.mac, u, unicode("xx:xx:xx:xx:xx:xx"));
    u = sostituisci(e.ipv6, u, unicode("$1:x"));
    u = sostituisci(e.locale, u, unicode("host.local"));

    const std::set<std::string, std::less<>> lasciati = {
        "Usa anche il Wi-Fi",
        "Mac su cui hai già deciso",
        "Use Wi-Fi too",
        "Macs you've already decided on",
        "Dispositivi su cui hai già deciso",
        "Devices you've already decided on",
        ambiente_.testo("pc.opt.wifi"),
        ambiente_.testo("pc.decided.title"),
    };
    std::vector<std::string> trovati;
    perOgniCattura(e.citato, u, [&](std::int32_t inizio, std::int32_t fine) {
        std::string nome(senzaSpazi(utf8(u.tempSubStringBetween(inizio, fine))));
        if (!nome.empty() && !lasciati.contains(nome)) trovati.push_back(std::move(nome));
    });
    perOgniCattura(e.collegamento, u, [&](std::int32_t inizio, std::int32_t fine) {
        trovati.push_back(utf8(u.tempSubStringBetween(inizio, fine)));
    });
    for (const std::string& nome : trovati) aliasMac(nome);

    std::vector<std::string> nomi;
    for (const auto& [nome, alias] : alias_) nomi.push_back(nome);
    nomi.push_back(ambiente_.nomeDelMac());
    std::erase(nomi, std::string());
    std::sort(nomi.begin(), nomi.end());
    nomi.erase(std::unique(nomi.begin(), nomi.end()), nomi.end());
    std::stable_sort(nomi.begin(), nomi.end(),
                     [](const std::string& a, const std::string& b) { return caratteri(a) > caratteri(b); });

    std::vector<std::size_t> sostituiti;
    for (std::size_t i = 0; i < nomi.size(); ++i) {
        const icu::UnicodeString nome = unicode(nomi[i]);
        if (u.indexOf(nome) < 0) continue;
        sostituiti.push_back(i);
        if (nome.countChar32() >= 3)
            u.findAndReplace(nome, segnaposto(i));
        else
            u = sostituisciCitato(u, nome, segnaposto(i));
    }
    for (const std::size_t i : sostituiti) u.findAndReplace(segnaposto(i), unicode(aliasMac(nomi[i])));
    return utf8(sostituisci(e.ipv4, u, unicode("$1.x.x")));
}

} // namespace orvanto
