#include "sender/pipeline/CursoreDuplicato.hpp"

#include <gtest/gtest.h>
#include <map>

namespace orvanto {
namespace {

using S = SeguitoCursore;

// Mirror sets as the platform reports them: each member names the display
// it mirrors (none for the set's head) and the set's primary; a display in
// no set has neither.
struct Gruppi {
    std::map<std::uint32_t, std::uint32_t> copia;
    std::map<std::uint32_t, std::uint32_t> primario;

    S seguito(std::uint32_t sotto, std::uint32_t virtuale) const {
        return CursoreDuplicato::seguito(
            sotto, virtuale, [&](std::uint32_t d) { return copia.count(d) ? copia.at(d) : 0u; },
            [&](std::uint32_t d) { return primario.count(d) ? primario.at(d) : 0u; });
    }
};

TEST(CursoreDuplicato, WhoIsFollowed) {
    const std::uint32_t virtuale = 42, interno = 1, terzo = 3;
    struct Case {
        const char* what;
        Gruppi gruppi;
        std::uint32_t sotto;
        std::uint32_t virtualeID;
        S atteso;
    };
    const Case cases[] = {
        {"on the virtual display", {}, virtuale, virtuale, {S::Virtuale{}}},
        {"virtual mirrored onto the built-in, pointer there",
         {{{virtuale, interno}}, {{virtuale, interno}, {interno, interno}}},
         interno,
         virtuale,
         {S::Duplicato{0, interno}}},
        {"both mirror a third",
         {{{virtuale, terzo}, {interno, terzo}}, {}},
         interno,
         virtuale,
         {S::Duplicato{terzo, terzo}}},
        {"heads differ but share a primary",
         {{{virtuale, 5}, {interno, 6}}, {{5, 9}, {6, 9}}},
         interno,
         virtuale,
         {S::Duplicato{6, 5}}},
        {"an unmirrored third display",
         {{{virtuale, interno}}, {{virtuale, interno}, {interno, interno}}},
         terzo,
         virtuale,
         {S::Nascosto{}}},
        {"nobody mirrors anything", {}, interno, virtuale, {S::Nascosto{}}},
        {"two others mirror each other",
         {{{terzo, interno}}, {{terzo, interno}, {interno, interno}}},
         terzo,
         virtuale,
         {S::NonRiconosciuto{interno, 0, interno, 0}}},
        {"display 0 under the pointer", {{{virtuale, interno}}, {}}, 0, virtuale, {S::Nascosto{}}},
        {"virtual display 0", {{{interno, terzo}}, {}}, interno, 0, {S::Nascosto{}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const S seguito = c.gruppi.seguito(c.sotto, c.virtualeID);
        EXPECT_EQ(seguito, c.atteso);
        EXPECT_EQ(seguito.seguito(), std::holds_alternative<S::Duplicato>(c.atteso.caso) ||
                                         std::holds_alternative<S::Virtuale>(c.atteso.caso));
    }
}

TEST(CursoreDuplicato, StartLineDescribesBothDisplays) {
    CursoreDuplicato::Lettura l;
    l.sotto = 1;
    l.virtuale = 42;
    l.copiaDelVirtuale = 1;
    l.inGruppoSotto = l.inGruppoVirtuale = true;
    l.primarioSotto = l.primarioVirtuale = 1;
    l.cornice = {0, 0, 1920.7, 1080};
    l.scala = 1.0;
    l.virtualePunti = l.virtualePixel = std::pair{1920.0, 1080.0};
    l.bordiVirtuale = {-0.5, 0, 1920, 1080};
    l.principale = 1;
    l.schermi = 2;
    EXPECT_EQ(
        CursoreDuplicato::rigaComincia(l),
        "🖱 cursore in duplicazione: lo seguo — sotto il puntatore lo schermo 1 (copia di nessuno · in "
        "un "
        "gruppo: sì · primario 1), virtuale 42 (copia di 1 · in un gruppo: sì · primario 1) · cornice sotto "
        "il "
        "puntatore 0,0 1920×1080 punti, scala 1.0× · virtuale 1920×1080 punti, 1920×1080 pixel, bordi 0,0 "
        "1920×1080 · principale 1 · RandR: 2");
    l.virtualePunti.reset();
    l.virtualePixel.reset();
    l.scala = 2.5;
    const auto riga = CursoreDuplicato::rigaComincia(l);
    EXPECT_NE(riga.find("scala 2.5× · virtuale punti ?, pixel ?, bordi"), std::string::npos) << riga;
}

TEST(CursoreDuplicato, EndAndUnrecognisedLines) {
    const S gruppo{S::NonRiconosciuto{5, 0, 5, 42}};
    const std::string testoGruppo =
        "gruppo duplicato senza il virtuale, o non riconosciuto (sotto copia di 5, "
        "virtuale copia di nessuno · primari dei capi 5 e 42)";
    EXPECT_EQ(CursoreDuplicato::testoGruppo(gruppo), testoGruppo);
    EXPECT_EQ(CursoreDuplicato::testoGruppo({S::Nascosto{}}), "?");

    const std::string inizio =
        "🖱 cursore in duplicazione: smetto di seguirlo (era sullo schermo 1, virtuale 42) — ";
    EXPECT_EQ(CursoreDuplicato::rigaSmette(1, 42, std::nullopt, 0), inizio + "il tracciatore si è fermato");
    EXPECT_EQ(CursoreDuplicato::rigaSmette(1, 42, S{S::Virtuale{}}, 42),
              inizio + "ora sotto il puntatore c'è lo schermo virtuale stesso: come in estensione");
    EXPECT_EQ(CursoreDuplicato::rigaSmette(1, 42, S{S::Nascosto{}}, 3),
              inizio + "ora il puntatore è sullo schermo 3, fuori dal gruppo del virtuale: nascosto");
    EXPECT_EQ(CursoreDuplicato::rigaSmette(1, 42, gruppo, 6),
              inizio + "ora il puntatore è sullo schermo 6: " + testoGruppo + ": nascosto");
    EXPECT_EQ(CursoreDuplicato::rigaNonRiconosciuto(6, 42, gruppo),
              "🖱 cursore in duplicazione: nascosto — sotto il puntatore lo schermo 6, virtuale 42: " +
                  testoGruppo);
}

} // namespace
} // namespace orvanto
