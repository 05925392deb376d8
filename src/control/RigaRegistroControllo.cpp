#include "control/RigaRegistroControllo.hpp"

#include <cstdio>
#include <memory>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace orvanto::RigaRegistroControllo {
namespace {

icu::UnicodeString unicode(std::string_view testo) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(testo.data(), static_cast<std::int32_t>(testo.size())));
}

std::string utf8(const icu::UnicodeString& testo) {
    std::string risultato;
    testo.toUTF8String(risultato);
    return risultato;
}

// Every match replaced by `sostituto`, which holds no '$' or '\'.
icu::UnicodeString sostituisci(const icu::RegexPattern& schema, const icu::UnicodeString& testo,
                               std::string_view sostituto) {
    UErrorCode stato = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> confronto(schema.matcher(testo, stato));
    if (U_FAILURE(stato)) return testo;
    icu::UnicodeString risultato = confronto->replaceAll(unicode(sostituto), stato);
    return U_FAILURE(stato) ? testo : risultato;
}

// Built once; the pattern is fixed and valid.
const icu::RegexPattern& espressioneCodice() {
    static const std::unique_ptr<icu::RegexPattern> schema = [] {
        UErrorCode stato = U_ZERO_ERROR;
        UParseError errore;
        return std::unique_ptr<icu::RegexPattern>(
            icu::RegexPattern::compile(unicode(schemaCodice), errore, stato));
    }();
    return *schema;
}

// The name as a pattern: each code point spelled as \x{...}, so no character
// of a name can act as pattern syntax.
std::unique_ptr<icu::RegexPattern> schemaNome(const icu::UnicodeString& nome) {
    icu::UnicodeString schema(u"(?<![\\p{L}\\p{N}])");
    for (std::int32_t i = 0; i < nome.length(); i = nome.moveIndex32(i, 1)) {
        char pezzo[16];
        std::snprintf(pezzo, sizeof pezzo, "\\x{%X}", static_cast<unsigned>(nome.char32At(i)));
        schema += icu::UnicodeString(pezzo, -1, US_INV);
    }
    schema += u"(?![\\p{L}\\p{N}])";
    UErrorCode stato = U_ZERO_ERROR;
    UParseError errore;
    std::unique_ptr<icu::RegexPattern> compilato(icu::RegexPattern::compile(schema, errore, stato));
    if (U_FAILURE(stato)) return nullptr;
    return compilato;
}

} // namespace

std::string nascondiCodici(std::string_view testo) {
    return utf8(sostituisci(espressioneCodice(), unicode(testo), maschera));
}

std::string redigi(std::string_view messaggio, std::string_view nomeComputer) {
    icu::UnicodeString testo = unicode(messaggio);
    testo.findAndReplace(u"\r\n", u" ");
    testo.findAndReplace(u"\n", u" ");
    testo.findAndReplace(u"\r", u" ");

    icu::UnicodeString nome = unicode(nomeComputer);
    nome.trim();
    if (!nome.isEmpty())
        if (auto schema = schemaNome(nome)) testo = sostituisci(*schema, testo, questoMac);

    return utf8(sostituisci(espressioneCodice(), testo, maschera));
}

std::string formatta(std::string_view testo, int rifiutate) {
    std::string riga(testo);
    if (rifiutate >= 1)
        riga += " \u00b7 (" + std::to_string(rifiutate) + " note non scritte dall'ultima riga scritta)";
    return riga;
}

bool daStampare(bool console, bool sempre, bool inSessione) {
    return console && (sempre || inSessione);
}

bool contoDaStampare(std::int64_t conto) {
    return conto % ogniEventi == 0;
}

std::pair<bool, int> Tetto::ammetti(double t) {
    if (!inizio || t - *inizio >= finestra) {
        inizio = t;
        scritte = 0;
    }
    if (scritte < massimo) {
        ++scritte;
        return {true, std::exchange(saltate, 0)};
    }
    ++saltate;
    return {false, 0};
}

} // namespace orvanto::RigaRegistroControllo
