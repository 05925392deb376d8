#include "platform/text/OrdineNomi.hpp"

#include <string>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace orvanto {

struct OrdineNomi::Collatore {
    std::unique_ptr<icu::Collator> icu;
};

OrdineNomi::OrdineNomi(std::string_view lingua, Regole regole) : collatore_(std::make_unique<Collatore>()) {
    icu::Locale locale =
        lingua.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(lingua).c_str());
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    UErrorCode stato = U_ZERO_ERROR;
    collatore_->icu.reset(icu::Collator::createInstance(locale, stato));
    if (U_SUCCESS(stato) && regole.maiuscoleUguali) collatore_->icu->setStrength(icu::Collator::SECONDARY);
    if (U_SUCCESS(stato) && regole.numeriPerValore)
        collatore_->icu->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, stato);
    if (U_FAILURE(stato)) collatore_->icu.reset();
}

OrdineNomi::~OrdineNomi() = default;

int OrdineNomi::confronta(std::string_view a, std::string_view b) const {
    if (collatore_->icu) {
        UErrorCode errore = U_ZERO_ERROR;
        const auto esito = collatore_->icu->compare(
            icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size()))),
            icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size()))),
            errore);
        if (U_SUCCESS(errore)) return esito == UCOL_LESS ? -1 : esito == UCOL_GREATER ? 1 : 0;
    }
    return a.compare(b);
}

} // namespace orvanto
