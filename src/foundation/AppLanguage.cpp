#include "foundation/AppLanguage.hpp"

namespace orvanto {

const std::vector<AppLanguage>& AppLanguage::all() {
    static const std::vector<AppLanguage> table{
        {"ca", "ca", "Català"},
        {"cs", "cs", "Čeština"},
        {"da", "da", "Dansk"},
        {"de", "de", "Deutsch"},
        {"en-CA", "en-CA", "English (Canada)"},
        // The plain English folder serves British English.
        {"en-GB", "en", "English (UK)"},
        {"en-US", "en-US", "English (US)"},
        {"es", "es", "Español (España)"},
        {"es-419", "es-419", "Español (Latinoamérica)"},
        {"fr", "fr", "Français"},
        {"fr-CA", "fr-CA", "Français (Canada)"},
        {"hr", "hr", "Hrvatski"},
        {"it", "it", "Italiano"},
        {"hu", "hu", "Magyar"},
        {"nl", "nl", "Nederlands"},
        {"nb", "nb", "Norsk bokmål"},
        {"pl", "pl", "Polski"},
        {"pt-BR", "pt-BR", "Português (Brasil)"},
        {"pt-PT", "pt-PT", "Português (Portugal)"},
        {"ro", "ro", "Română"},
        {"sk", "sk", "Slovenčina"},
        {"sl", "sl", "Slovenščina"},
        {"fi", "fi", "Suomi"},
        {"sv", "sv", "Svenska"},
        {"tr", "tr", "Türkçe"},
        {"el", "el", "Ελληνικά"},
        {"ru", "ru", "Русский"},
        {"uk", "uk", "Українська"},
        {"ar", "ar", "العربية"},
        {"zh-Hans", "zh-Hans", "简体中文"},
        {"zh-Hant", "zh-Hant", "繁體中文"},
        {"ja", "ja", "日本語"},
        {"ko", "ko", "한국어"},
    };
    return table;
}

} // namespace orvanto
