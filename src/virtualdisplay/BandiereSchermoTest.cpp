#include "virtualdisplay/BandiereSchermo.hpp"

#include "platform/displays/Displays.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using Puntatore = BandiereSchermo::Puntatore;

TEST(BandiereSchermo, PairsTheBeginningWithTheEndWithinFiveSeconds) {
    BandiereSchermo bandiere;
    const Puntatore prima{{10, 20}, 7}, dopo{{1100, 20}, 42};
    EXPECT_TRUE(bandiere.aggiorna(BandiereSchermo::inizio | BandiereSchermo::spostato, prima, 100.0).inizio);
    auto esito = bandiere.aggiorna(BandiereSchermo::spostato, dopo, 105.0);
    EXPECT_FALSE(esito.inizio);
    EXPECT_EQ(esito.prima, prima);
    EXPECT_EQ(esito.ora, dopo);
    EXPECT_EQ(bandiere.aggiorna(BandiereSchermo::spostato, dopo, 105.1).prima, std::nullopt) << "used once";

    bandiere.aggiorna(BandiereSchermo::inizio, prima, 200.0);
    esito = bandiere.aggiorna(BandiereSchermo::modalita, dopo, 205.5);
    EXPECT_EQ(esito.prima, std::nullopt);
    EXPECT_NE(
        BandiereSchermo::riga(42, BandiereSchermo::modalita, esito, 0).find("puntatore prima: non letto"),
        std::string::npos);
}

TEST(BandiereSchermo, ReconfigurationLines) {
    struct Case {
        std::uint32_t bandiere;
        BandiereSchermo::Esito esito;
        std::int64_t saltate;
        const char* riga;
    };
    const Case cases[] = {
        {0xA,
         {Puntatore{{10.4, 20.6}, 7}, Puntatore{{1100, 20}, 42}, false},
         0,
         "🧭 schermo virtuale 42: bandierine spostato, modalità (0xA) · puntatore prima: schermo 7 (10,21) "
         "· dopo: "
         "schermo virtuale (1100,20) · ⚠️ il puntatore ha cambiato schermo"},
        {0x10000,
         {std::nullopt, Puntatore{{-5, 3}, 0}, false},
         4,
         "🧭 schermo virtuale 42: bandierine altri 0x10000 (0x10000) · puntatore prima: non letto · dopo: "
         "fuori dagli "
         "schermi (-5,3) · (4 righe non scritte dall'ultima riga scritta)"},
        {0,
         {Puntatore{{1, 1}, 7}, Puntatore{{2, 2}, 7}, false},
         0,
         "🧭 schermo virtuale 42: bandierine nessuna (0x0) · puntatore prima: schermo 7 (1,1) · dopo: "
         "schermo 7 (2,2)"},
        {0x1F3F | 0x2000,
         {},
         0,
         "🧭 schermo virtuale 42: bandierine inizio, spostato, diventato principale, modalità, aggiunto, "
         "tolto, "
         "attivato, disattivato, duplicazione accesa, duplicazione tolta, forma della scrivania, altri "
         "0x2000 (0x3F3F) "
         "· puntatore prima: non letto · dopo: non letto"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BandiereSchermo::riga(42, c.bandiere, c.esito, c.saltate), c.riga);
}

DisplayInfo monitor(std::uint32_t id, std::int32_t x, std::int32_t width, bool primary = false,
                    std::uint32_t mirrorHead = 0) {
    DisplayInfo d;
    d.id = id;
    d.x = x;
    d.width = width;
    d.height = 768;
    d.primary = primary;
    d.mirrorHead = mirrorHead;
    return d;
}

TEST(BandiereSchermo, BitsComeFromTheListsBeforeAndAfter) {
    const std::vector<DisplayInfo> due{monitor(1, 0, 1024), monitor(2, 1024, 640)};
    struct Case {
        const char* what;
        std::vector<DisplayInfo> dopo;
        std::uint32_t bandiere;
    };
    const Case cases[] = {
        {"nothing of it changed", {monitor(1, 0, 1024, true), monitor(2, 1024, 640)}, 0},
        {"moved",
         {monitor(1, 0, 1024), monitor(2, 2048, 640)},
         BandiereSchermo::spostato | BandiereSchermo::formaDellaScrivania},
        {"new mode",
         {monitor(1, 0, 1024), monitor(2, 1024, 800)},
         BandiereSchermo::modalita | BandiereSchermo::formaDellaScrivania},
        {"made primary",
         {monitor(1, 0, 1024), monitor(2, 1024, 640, true)},
         BandiereSchermo::diventatoPrincipale},
        {"removed", {monitor(1, 0, 1024)}, BandiereSchermo::tolto | BandiereSchermo::formaDellaScrivania},
        {"mirrored",
         {monitor(1, 0, 1024, false, 1), monitor(2, 0, 1024, false, 1)},
         BandiereSchermo::spostato | BandiereSchermo::modalita | BandiereSchermo::duplicazioneAccesa |
             BandiereSchermo::formaDellaScrivania},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BandiereSchermo::bandiere(due, c.dopo, 2), c.bandiere) << c.what;
    EXPECT_EQ(BandiereSchermo::bandiere({monitor(1, 0, 1024)}, due, 2),
              BandiereSchermo::aggiunto | BandiereSchermo::formaDellaScrivania);
    EXPECT_EQ(BandiereSchermo::bandiere({monitor(1, 0, 1024, false, 1), monitor(2, 0, 1024, false, 1)},
                                        {monitor(1, 0, 1024), monitor(2, 0, 1024)}, 2),
              BandiereSchermo::duplicazioneTolta);
}

} // namespace
} // namespace orvanto
