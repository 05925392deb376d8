#include "sender/pipeline/StatoDuplicazione.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using S = SeguitoCursore;
using Stato = StatoDuplicazione;
using Cambio = std::optional<Stato::Cambio>;

TEST(StatoDuplicazione, EachChangeIsToldOnce) {
    const S duplicato{S::Duplicato{0, 1}}, virtuale{S::Virtuale{}}, nascosto{S::Nascosto{}};
    const S gruppo{S::NonRiconosciuto{5, 0, 5, 42}}, altroGruppo{S::NonRiconosciuto{8, 0, 8, 42}};
    struct Passo {
        S seguito;
        std::uint32_t schermo;
        Cambio cambio;
    };
    const Passo passi[] = {
        {virtuale, 42, std::nullopt},
        {duplicato, 1, Stato::Comincia{1}},
        {duplicato, 1, std::nullopt},
        {duplicato, 2, std::nullopt},
        {nascosto, 3, Stato::Smette{2}},
        {nascosto, 3, std::nullopt},
        {gruppo, 6, Stato::NonRiconosciuto{6}},
        {gruppo, 6, std::nullopt},
        {gruppo, 5, Stato::NonRiconosciuto{5}},
        {altroGruppo, 5, Stato::NonRiconosciuto{5}},
        {duplicato, 1, Stato::Comincia{1}},
        {gruppo, 6, Stato::Smette{1}},
        {gruppo, 6, std::nullopt},
        {virtuale, 42, std::nullopt},
        {gruppo, 6, Stato::NonRiconosciuto{6}},
        {duplicato, 1, Stato::Comincia{1}},
        {virtuale, 42, Stato::Smette{1}},
    };
    Stato stato;
    int i = 0;
    for (const auto& p : passi)
        EXPECT_EQ(stato.aggiorna(p.seguito, p.schermo), p.cambio) << "step " << i++;
}

TEST(StatoDuplicazione, StoppingEndsFollowingOnAMirror) {
    Stato stato;
    EXPECT_EQ(stato.ferma(), std::nullopt);
    stato.aggiorna({S::Duplicato{0, 1}}, 1);
    EXPECT_EQ(stato.ferma(), Cambio(Stato::Smette{1}));
    EXPECT_EQ(stato.ferma(), std::nullopt);
    stato.aggiorna({S::NonRiconosciuto{5, 0, 5, 42}}, 6);
    EXPECT_EQ(stato.ferma(), std::nullopt);
    EXPECT_EQ(stato.aggiorna({S::NonRiconosciuto{5, 0, 5, 42}}, 6), Cambio(Stato::NonRiconosciuto{6}))
        << "stopping forgets the group already told";
}

} // namespace
} // namespace orvanto
