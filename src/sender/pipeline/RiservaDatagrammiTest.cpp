#include "sender/pipeline/RiservaDatagrammi.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orvanto {
namespace {

using Datagram = RiservaDatagrammi::Datagram;

Datagram buffer(std::size_t capacita, std::size_t riempiti) {
    Datagram d;
    d.reserve(capacita);
    d.assign(riempiti, 0xEE);
    return d;
}

TEST(RiservaDatagrammiTest, SparesComeBackEmptyAndFirst) {
    RiservaDatagrammi riserva;
    std::vector<Datagram> spesi;
    spesi.push_back(buffer(RiservaDatagrammi::capacita, RiservaDatagrammi::capacita));
    const auto* dati = spesi.back().data();
    riserva.restituisci(spesi);
    EXPECT_TRUE(spesi.empty());
    EXPECT_EQ(riserva.tenuti(), 1u);

    // One spare, then new buffers for the rest; all empty with room for a
    // whole datagram, appended after what was there.
    std::vector<Datagram> presi(1);
    riserva.prendi(3, presi);
    ASSERT_EQ(presi.size(), 4u);
    EXPECT_EQ(presi[1].data(), dati);
    for (std::size_t i = 1; i < presi.size(); ++i) {
        EXPECT_TRUE(presi[i].empty()) << i;
        EXPECT_GE(presi[i].capacity(), RiservaDatagrammi::capacita) << i;
    }
    EXPECT_EQ(riserva.tenuti(), 0u);
}

TEST(RiservaDatagrammiTest, KeepsOnlyTheFramersBuffersUpToTheCap) {
    struct Caso {
        const char* nome;
        std::size_t capacita;
        std::size_t quanti;
        std::size_t tenuti;
    };
    const Caso casi[] = {
        {"the framer's", RiservaDatagrammi::capacita, 10, 10},
        {"a control datagram's", 28, 10, 0},
        {"a larger one", 65536, 10, 0},
        {"past the cap", RiservaDatagrammi::capacita, RiservaDatagrammi::massimoTenuti + 5,
         RiservaDatagrammi::massimoTenuti},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        RiservaDatagrammi riserva;
        std::vector<Datagram> spesi;
        for (std::size_t i = 0; i < c.quanti; ++i) spesi.push_back(buffer(c.capacita, 12));
        riserva.restituisci(spesi);
        EXPECT_TRUE(spesi.empty());
        EXPECT_EQ(riserva.tenuti(), c.tenuti);
    }
}

} // namespace
} // namespace orvanto
