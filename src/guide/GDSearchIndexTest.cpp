#include "guide/GDSearchIndex.hpp"

#include "foundation/L10n.hpp"
#include "guide/GDProblem.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvanto {
namespace {

TEST(GDSearchIndex, KeepsLettersMarksAndDigitsOfAnyScriptAndSpacesTheRest) {
    struct Caso {
        std::string testo;
        std::string atteso;
    };
    for (const Caso& caso : {
             Caso{"", ""},
             Caso{"a-b.c", "a b c"},
             Caso{"è", "è"},                  // precomposed letter
             Caso{"e\u0301", "e\u0301"},      // letter and combining mark
             Caso{"٣ x ½", "٣ x ½"},          // digits and numbers of other scripts
             Caso{"😀a", " a"},              // one scalar, one space
             Caso{"a\xff" "b", "a b"},        // a malformed byte is no letter
         }) {
        SCOPED_TRACE(caso.testo);
        EXPECT_EQ(GDSearchIndex::alphanumericsOnly(caso.testo), caso.atteso);
    }
}

TEST(GDSearchIndex, TokensFoldCaseAndDiacriticsAndSplitChineseAndJapaneseByScript) {
    struct Caso {
        std::string testo;
        std::string atteso;
    };
    for (const Caso& caso : {
             Caso{"Perché lo schermo NON si estende?", "perche lo schermo non si estende"},
             Caso{"Straße", "strasse"},
             Caso{"ÉCRAN", "ecran"},
             Caso{"e\u0301cran", "ecran"},          // the accent as a combining mark
             Caso{"İstanbul", "istanbul"},          // folding leaves a dot above behind
             Caso{"  USB-C, 3.1 --", "usb c 3 1"},
             Caso{"画面を共有する", "画面 を 共有 する"}, // kanji and kana
             Caso{"ラーメン屋", "ラーメン 屋"},     // the prolonged-sound mark stays in its katakana run
             Caso{"Windows11の画面", "windows11 の 画面"}, // digits stay with the run before them
             Caso{"でんき", "てんき"},               // a voiced kana loses its mark like an accented letter
             Caso{"한국어 화면", "한국어 화면"},      // Hangul is not split
             Caso{"٣ · x", "٣ x"},
             Caso{"😀 !? … 👍🏽", ""},
             Caso{"", ""},
             Caso{"a\xff" "b", "a b"},
         }) {
        SCOPED_TRACE(caso.testo);
        EXPECT_EQ(GDSearchIndex::tokens(caso.testo), caso.atteso);
    }
}

TEST(GDSearchIndex, WordsArePiecesBetweenBlanks) {
    EXPECT_EQ(GDSearchIndex::words("  schermo  esteso "), (std::vector<std::string>{"schermo", "esteso"}));
    EXPECT_TRUE(GDSearchIndex::words("").empty());
    EXPECT_TRUE(GDSearchIndex::words("   ").empty());
}

TEST(GDSearchIndex, MatchGradeTakesTheBestWord) {
    struct Caso {
        std::string parola;
        std::vector<std::string> parole;
        int atteso;
    };
    for (const Caso& caso : {
             Caso{"schermo", {"schermo", "schermi"}, 3},       // equal, found first
             Caso{"cavo", {"mouse", "cavo", "cavi"}, 3},        // equal, found later
             Caso{"usb", {"usbkey"}, 2},                         // a 3-letter beginning
             Caso{"wi", {"wifi"}, 0},                            // a 2-letter one is too short
             Caso{"porta", {"porte"}, 2},                        // shorter under 6, common prefix of 4
             Caso{"cavo", {"cavi"}, 1},                          // common prefix of 3: only a near miss
             Caso{"schermo", {"scherzo"}, 2},                    // shorter of 7, missing 2
             Caso{"trasferire", {"trasporto"}, 0},               // shorter of 9, missing 5
             Caso{"mause", {"mouse"}, 1},                        // one edit at 5 letters
             Caso{"tastiera", {"tastirea"}, 1},                  // two edits at 8 letters
             Caso{"schermo", {"schremo"}, 0},                    // two edits at 7 letters
             Caso{"parte", {"parola"}, 0},                       // shorter under 6, common prefix of only 3
             Caso{"audio", {"audxxxxx"}, 0},                     // lengths 3 apart
             Caso{"qualità", {"uqalità"}, 0},                    // 7 letters in 8 bytes: two edits are too many
             Caso{"mouse", {}, 0},
         }) {
        SCOPED_TRACE(caso.parola);
        EXPECT_EQ(GDSearchIndex::matchGrade(caso.parola, caso.parole), caso.atteso);
    }
}

TEST(GDSearchIndex, TextAfterSeparatorDropsANumberBeforeTheFirstDot) {
    struct Caso {
        std::string titolo;
        std::string atteso;
    };
    for (const Caso& caso : {
             Caso{"3 · Estendi", "Estendi"},
             Caso{"12 ·  Estendi · ora", " Estendi · ora"}, // not trimmed; only the first separator
             Caso{"٣ · x", "x"},                              // a digit of another script
             Caso{"a · b", "a · b"},
             Caso{"3·x", "3·x"},
             Caso{" · x", " · x"},
             Caso{"3 x · y", "3 x · y"},
         }) {
        SCOPED_TRACE(caso.titolo);
        EXPECT_EQ(GDSearchIndex::textAfterSeparator(caso.titolo), caso.atteso);
    }
}

TEST(GDSearchIndex, StopWordsAreFoldedArticlesPrepositionsAndVerbs) {
    const auto& stop = GDSearchIndex::stopWords();
    for (const char* parola : {"il", "the", "di", "is", "perche", "e", "have"})
        EXPECT_TRUE(stop.contains(parola)) << parola;
    for (const char* parola : {"schermo", "non", "mouse"}) EXPECT_FALSE(stop.contains(parola)) << parola;
    for (const std::string& parola : stop) EXPECT_EQ(GDSearchIndex::tokens(parola), parola);
}

using Voce = GDSearchIndex::Voce;

class GDSearchIndexSearch : public ::testing::Test {
protected:
    void TearDown() override { GDSearchIndex::impostaVoci({}); }

    static void voci(std::vector<Voce> elenco) {
        GDSearchIndex::impostaVoci([elenco] { return elenco; });
    }
    static std::vector<std::string> titoli(const std::vector<GDSearchResult>& risultati) {
        std::vector<std::string> t;
        for (const auto& r : risultati) t.push_back(r.title);
        return t;
    }
};

const std::vector<Voce> guida{
    {GDSection::firstConnection, std::nullopt, "Il cavo", "Collega i due computer con un cavo"},
    {GDSection::extendedDisplay, std::nullopt, "Schermo esteso", "Usa un altro computer come secondo schermo"},
    {GDSection::extendedDisplay, "arrange", "Disponi gli schermi", "Trascina i riquadri per disporre gli schermi"},
    {GDSection::control, std::nullopt, "Condivisione", "Condividi la tastiera e il puntatore"},
    {GDSection::control, "keys", "Tastiera", "I tasti che restano premuti"},
    {GDSection::fileTransfer, std::nullopt, "Trasferimento di file", "Invia documenti trascinandoli"},
};

TEST_F(GDSearchIndexSearch, ATopicHeadingGivesItsAnchorFirst) {
    voci(guida);
    const auto risultati = GDSearchIndex::search("Disponi gli schermi");
    ASSERT_FALSE(risultati.empty());
    EXPECT_EQ(risultati[0], (GDSearchResult{"Disponi gli schermi", GDSection::extendedDisplay, "arrange"}));
}

TEST_F(GDSearchIndexSearch, ATitleMatchOutranksTheSameWordInText) {
    voci(guida);
    EXPECT_EQ(titoli(GDSearchIndex::search("TASTIERA")), (std::vector<std::string>{"Tastiera", "Condivisione"}));
}

TEST_F(GDSearchIndexSearch, AtLeastHalfTheQueryWordsMustMatch) {
    voci(guida);
    const std::vector<std::string> soloFile{"Trasferimento di file"};
    EXPECT_EQ(titoli(GDSearchIndex::search("file zqxw")), soloFile);
    EXPECT_TRUE(GDSearchIndex::search("file zqxw vbnk").empty());
    EXPECT_EQ(titoli(GDSearchIndex::search("file documenti zqxw")), soloFile);
}

TEST_F(GDSearchIndexSearch, StopWordsAreIgnoredUnlessTheQueryHasNothingElse) {
    voci(guida);
    // "il" alone would find the cable and the sharing entries; beside "schermo" it counts for nothing.
    EXPECT_EQ(titoli(GDSearchIndex::search("il schermo the di is")),
              (std::vector<std::string>{"Schermo esteso", "Disponi gli schermi"}));
    EXPECT_EQ(titoli(GDSearchIndex::search("il")), (std::vector<std::string>{"Il cavo", "Condivisione"}));
}

TEST_F(GDSearchIndexSearch, EqualScoresComeInGuideOrderAndAtMostTwelve) {
    // Every entry matches; those with the word only in their text come between, so that the ranking has to move
    // the others past them.
    std::vector<Voce> elenco;
    for (int n = 0; n < 15; ++n) {
        elenco.push_back({GDSection::mirror, std::nullopt, "Altro " + std::to_string(n), "un video"});
        elenco.push_back({GDSection::mirror, std::nullopt, "Video " + std::to_string(n), ""});
    }
    voci(elenco);
    std::vector<std::string> attesi;
    for (int n = 0; n < 12; ++n) attesi.push_back("Video " + std::to_string(n));
    EXPECT_EQ(titoli(GDSearchIndex::search("video")), attesi);
}

TEST_F(GDSearchIndexSearch, NonsenseAndEmptyQueriesFindNothing) {
    voci(guida);
    for (const char* query : {"zqxw vbnk", "", "  ", "?!… 😀"})
        EXPECT_TRUE(GDSearchIndex::search(query).empty()) << query;
}

TEST_F(GDSearchIndexSearch, WithoutASourceTheSectionsAndProblemsAreSearched) {
    const auto mirror = GDSearchIndex::search(L10n::text(gdSectionTitleKey(GDSection::mirror)));
    ASSERT_FALSE(mirror.empty());
    EXPECT_EQ(mirror[0].section, GDSection::mirror);
    EXPECT_EQ(mirror[0].anchor, std::nullopt);

    const GDProblem& avahi = GDProblem::all()[2];
    const auto problema = GDSearchIndex::search(L10n::text(avahi.titleKey));
    ASSERT_FALSE(problema.empty());
    EXPECT_EQ(problema[0].section, GDSection::problems);
    EXPECT_EQ(problema[0].anchor, avahi.anchor);
}

TEST_F(GDSearchIndexSearch, AnEmptySourceRestoresTheGuidesOwnEntries) {
    voci(guida);
    GDSearchIndex::impostaVoci({});
    const auto risultati = GDSearchIndex::search(L10n::text(gdSectionTitleKey(GDSection::antivirus)));
    ASSERT_FALSE(risultati.empty());
    EXPECT_EQ(risultati[0].section, GDSection::antivirus);
}

} // namespace
} // namespace orvanto
