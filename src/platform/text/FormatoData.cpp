#include "platform/text/FormatoData.hpp"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

namespace orvanto {

struct FormatoData::Formato {
    std::unique_ptr<icu::SimpleDateFormat> icu;
};

FormatoData::FormatoData(std::string_view schema, std::string_view lingua)
    : formato_(std::make_unique<Formato>()) {
    UErrorCode stato = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(
        icu::StringPiece(lingua.data(), static_cast<std::int32_t>(lingua.size())), stato);
    if (U_FAILURE(stato)) return;
    formato_->icu =
        std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                                    schema.data(), static_cast<std::int32_t>(schema.size()))),
                                                locale, stato);
    if (U_FAILURE(stato)) formato_->icu.reset();
}

FormatoData::~FormatoData() = default;

std::string FormatoData::testo(std::chrono::system_clock::time_point quando) const {
    if (!formato_->icu) return {};
    const UDate millisecondi = std::chrono::duration<double, std::milli>(quando.time_since_epoch()).count();
    icu::UnicodeString scritto;
    formato_->icu->format(millisecondi, scritto);
    std::string risultato;
    scritto.toUTF8String(risultato);
    return risultato;
}

} // namespace orvanto
