#include "peer/ErroreControllo.hpp"

#include "foundation/L10n.hpp"

#include <cerrno>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(ErroreControllo, EachCaseSaysWhatHappened) {
    using E = ErroreControllo;
    EXPECT_EQ(E::socket("connect() scaduto", ETIMEDOUT).descrizione(),
              "connect() scaduto: Connection timed out (110)");
    EXPECT_EQ(E::socket("bind() su 169.254.1.1", EADDRNOTAVAIL).descrizione(),
              "bind() su 169.254.1.1: Cannot assign requested address (99)");
    EXPECT_EQ(E::versioneDiversa(1).descrizione(), L10n::format("pcl.err.versione.diversa", {"1", "2"}));
    const std::string versione = E::versioneDiversa(1).descrizione();
    EXPECT_NE(versione.find('1'), std::string::npos);
    EXPECT_NE(versione.find('2'), std::string::npos);
    EXPECT_EQ(E::nessunaRisposta().descrizione(), L10n::format("pcl.err.nessuna.risposta", {"20"}));
    EXPECT_NE(E::nessunaRisposta().descrizione().find("20"), std::string::npos);

    const std::vector<std::pair<E, const char*>> semplici = {
        {E::rifiutato(), "pcl.err.rifiutato"},
        {E::scaduto(), "pcl.err.scaduto"},
        {E::occupato(), "pcl.err.occupato"},
        {E::salutoStorto(), "pcl.err.saluto.storto"},
        {E::firmaSbagliata(), "pcl.err.firma.sbagliata"},
        {E::chiaveCambiata(), "pcl.err.chiave.cambiata"},
    };
    for (const auto& [errore, chiave] : semplici) {
        EXPECT_EQ(errore.descrizione(), L10n::text(chiave));
        EXPECT_NE(errore.descrizione(), chiave) << "a text in the tables, not the key";
    }
    EXPECT_STREQ(E::chiaveCambiata().what(), "chiaveCambiata");
}

} // namespace
} // namespace orvanto
