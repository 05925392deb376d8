#include "platform/text/FormatoData.hpp"

#include <ctime>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

// That day of 2026 at 14:07:09 on this machine's clock, whatever its zone.
std::chrono::system_clock::time_point oraLocale(int mese = 3, int giorno = 5) {
    std::tm campi{};
    campi.tm_year = 2026 - 1900;
    campi.tm_mon = mese - 1;
    campi.tm_mday = giorno;
    campi.tm_hour = 14;
    campi.tm_min = 7;
    campi.tm_sec = 9;
    campi.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&campi)) + std::chrono::milliseconds(870);
}

TEST(FormatoData, DatesAreWrittenInTheLocalZoneAsTheLanguageWritesThem) {
    struct Caso {
        const char* schema;
        const char* lingua;
        const char* atteso;
    };
    const Caso casi[]{
        {"dd/MM HH:mm:ss", "it", "05/03 14:07:09"}, {"MM/dd HH:mm", "en-GB", "03/05 14:07"},
        {"d MMMM yyyy", "it", "5 marzo 2026"},      {"d MMMM yyyy", "en-US", "5 March 2026"},
        {"'ore' HH 'e' mm", "it", "ore 14 e 07"},   {"HH:mm", "ar", "\u0661\u0664:\u0660\u0667"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(std::string(c.lingua) + " " + c.schema);
        EXPECT_EQ(FormatoData(c.schema, c.lingua).testo(oraLocale()), c.atteso);
    }
}

TEST(FormatoData, OneFormatWritesEachDateItIsGiven) {
    const FormatoData formato("dd/MM HH:mm:ss", "it");
    EXPECT_EQ(formato.testo(oraLocale()), "05/03 14:07:09");
    EXPECT_EQ(formato.testo(oraLocale(11, 28)), "28/11 14:07:09");
}

} // namespace
} // namespace orvanto
