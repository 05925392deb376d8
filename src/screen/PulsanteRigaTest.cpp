#include "screen/PulsanteRiga.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using S = PulsanteRiga::Stato;
using A = PulsanteRiga::Azione;

TEST(PulsanteRiga, FourStatesByWhetherThisMachineCanExtend) {
    struct Caso {
        S stato;
        bool puo;
        PulsanteRiga atteso;
    };
    const Caso casi[] = {
        {S::libero, true, {"sc.riga.estendi", true, std::nullopt, true, true, A::estendi}},
        {S::libero, false, {"sc.riga.estendi", false, "sc.riga.solo.schermo", true, false, A::estendi}},
        {S::inCorso, true, {"common.button.cancel", true, std::nullopt, false, true, A::annulla}},
        {S::inCorso, false, {"common.button.cancel", true, std::nullopt, false, false, A::annulla}},
        {S::inUso, true, {"sc.riga.ferma", true, std::nullopt, false, true, A::ferma}},
        {S::inUso, false, {"sc.riga.ferma", true, std::nullopt, false, false, A::ferma}},
        {S::occupato, true, {"sc.riga.estendi", false, std::nullopt, false, true, A::nessuna}},
        {S::occupato, false, {"sc.riga.estendi", false, std::nullopt, false, false, A::nessuna}},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(PulsanteRiga::per(caso.stato, caso.puo), caso.atteso)
            << static_cast<int>(caso.stato) << " " << caso.puo;
}

} // namespace
} // namespace orvanto
