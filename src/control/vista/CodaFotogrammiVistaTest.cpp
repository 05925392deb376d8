#include "control/vista/CodaFotogrammiVista.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orvanto {
namespace {

std::vector<std::vector<std::uint8_t>> pacchetti(int n) {
    return std::vector<std::vector<std::uint8_t>>(std::size_t(n), std::vector<std::uint8_t>{1, 2, 3});
}

std::vector<std::uint64_t> etichette(const CodaFotogrammiVista& c) {
    std::vector<std::uint64_t> e;
    for (const auto& v : c.voci) e.push_back(v.etichetta);
    return e;
}

TEST(CodaFotogrammiVista, AFrameWithoutDatagramsIsNotTaken) {
    CodaFotogrammiVista c{.massimo = 2};
    EXPECT_EQ(c.accoda({}, true, 1).scartati, 0);
    EXPECT_TRUE(c.voci.empty());
    EXPECT_EQ(c.contatore, 0u);
    c.accoda(pacchetti(1), false, 2);
    EXPECT_EQ(c.voci.at(0).numero, 1u);
}

TEST(CodaFotogrammiVista, TheDropRuleSparesKeyframesAndWhatHasStarted) {
    struct Caso {
        const char* nome;
        bool primoKeyframe, primoIniziato, secondoKeyframe;
        std::vector<std::uint64_t> restano;
        bool serveKeyframe;
    };
    for (const auto& c : {
             Caso{"untouched keyframe, untouched frame", true, false, false, {1, 3}, false},
             Caso{"half-sent frame, untouched frame", false, true, false, {1, 3}, true},
             Caso{"half-sent keyframe, untouched keyframe", true, true, true, {2, 3}, false},
         }) {
        SCOPED_TRACE(c.nome);
        CodaFotogrammiVista q{.massimo = 2};
        q.accoda(pacchetti(4), c.primoKeyframe, 1);
        if (c.primoIniziato) q.voci[0].prossimo = 2;
        q.accoda(pacchetti(4), c.secondoKeyframe, 2);
        const auto esito = q.accoda(pacchetti(4), false, 3);
        EXPECT_EQ(esito.scartati, 1);
        EXPECT_EQ(etichette(q), c.restano);
        EXPECT_EQ(esito.serveKeyframe, c.serveKeyframe);
    }
}

} // namespace
} // namespace orvanto
