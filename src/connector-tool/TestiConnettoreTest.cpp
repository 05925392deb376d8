#include "connector-tool/TestiConnettore.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

using namespace orvanto;
namespace fs = std::filesystem;

namespace {

struct Scelta {
    const char* nome;
    DefaultsDictionary impostazioni;
    std::vector<std::string> lingue;
    // The table read, by its one text.
    const char* tabella;
};

void PrintTo(const Scelta& caso, std::ostream* os) { *os << caso.nome; }

class TestiConnettoreTabella : public testing::TestWithParam<Scelta> {};

TEST_P(TestiConnettoreTabella, LaLinguaDellAppPoiQuellaDellUtentePoiLInglese) {
    TemporaryFolder temp;
    temp.write("l10n/it.json", R"({"connettore.mcp.assente": "tabella italiana", "altro": 3})");
    temp.write("l10n/en.json", R"({"connettore.mcp.assente": "english table"})");
    temp.write("l10n/de.json", "non è json");
    const auto& caso = GetParam();
    const auto tabella = TestiConnettore::tabella({temp.path() / "manca", temp.path() / "l10n"}, caso.impostazioni, caso.lingue);
    EXPECT_EQ(TestiConnettore::testo(tabella, false, "connettore.mcp.assente", "it", "en"), caso.tabella);
    EXPECT_EQ(tabella.count("altro"), 0u) << "only texts";
}

INSTANTIATE_TEST_SUITE_P(
    Casi, TestiConnettoreTabella,
    testing::Values(Scelta{"sceltaDellApp", {{"orvanto.lingua", "it"}}, {"en_US"}, "tabella italiana"},
                    Scelta{"sceltaDiPrima", {{"AppleLanguages", DefaultsList{"it-IT", "en"}}}, {"en_US"}, "tabella italiana"},
                    Scelta{"lingueDellUtente", {}, {"fr_FR", "it_IT"}, "tabella italiana"},
                    Scelta{"tabellaIllegibileSaltata", {{"orvanto.lingua", "de"}}, {}, "english table"},
                    Scelta{"inglese", {}, {}, "english table"}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(TestiConnettore, LaTabellaItalianaConLeRiserveInglesiDiUnUtenteInglese) {
    TemporaryFolder temp;
    temp.write("l10n/it.json", R"({"connettore.mcp.assente": "tabella italiana"})");
    const std::vector<std::string> lingue = {"en_US"};
    const auto tabella = TestiConnettore::tabella({temp.path() / "l10n"}, {{"orvanto.lingua", "it"}}, lingue);
    const bool italiano = TestiConnettore::italiano(lingue);
    EXPECT_EQ(TestiConnettore::testo(tabella, italiano, "connettore.mcp.assente", "it", "en"), "tabella italiana");
    EXPECT_EQ(TestiConnettore::testo(tabella, italiano, "connettore.mcp.caduta", "caduta", "closed"), "closed");
}

TEST(TestiConnettore, LaVersioneDalFileAccantoAlleTabelleAltrimentiConnector) {
    TemporaryFolder temp;
    EXPECT_EQ(TestiConnettore::versione({temp.path() / "l10n"}), "connector");
    temp.write("version", "1.4.2\n");
    EXPECT_EQ(TestiConnettore::versione({temp.path() / "manca/l10n", temp.path() / "l10n"}), "1.4.2");
}

TEST(TestiConnettore, ItalianoQuandoLaPrimaLinguaCominciaPerIt) {
    EXPECT_TRUE(TestiConnettore::italiano({"it_IT"}));
    EXPECT_TRUE(TestiConnettore::italiano({"it"}));
    EXPECT_FALSE(TestiConnettore::italiano({"en_US", "it_IT"}));
    EXPECT_FALSE(TestiConnettore::italiano({}));
}

} // namespace
