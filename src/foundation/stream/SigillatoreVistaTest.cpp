#include "foundation/stream/SigillatoreVista.hpp"

#include "foundation/stream/PacchettoSchermo.hpp"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace orvanto {

// Brings a sealer near the end of its counters without sealing 2^64 frames.
struct SigillatoreVistaProva {
    static void porta(SigillatoreVista& s, std::uint64_t contatore) {
        std::lock_guard guardia(s.serratura_);
        s.contatore_ = contatore;
    }
};

} // namespace orvanto

using namespace orvanto;

namespace {

constexpr std::uint64_t contatoreMassimo = std::numeric_limits<std::uint64_t>::max();
const std::vector<std::uint8_t> fotogramma{0, 0, 0, 1, 0x65, 0x88, 0x84};

} // namespace

TEST(SigillatoreVista, AKeySealsOneStreamOnly) {
    const Crypto::SymmetricKey chiave = Crypto::randomKey();
    auto primo = SigillatoreVista::crea(chiave);
    ASSERT_TRUE(primo);
    EXPECT_FALSE(SigillatoreVista::crea(chiave));
    primo.reset();
    EXPECT_FALSE(SigillatoreVista::crea(chiave));
}

TEST(SigillatoreVista, CountsFromZero) {
    const Crypto::SymmetricKey chiave = Crypto::randomKey();
    auto s = SigillatoreVista::crea(chiave);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->sigillati(), 0u);
    for (std::uint64_t atteso : {0u, 1u, 2u}) {
        const auto sigillato = s->sigilla(atteso == 0, true, fotogramma);
        ASSERT_TRUE(sigillato);
        const auto aperto = PacchettoSchermo::apri(*sigillato, chiave);
        ASSERT_TRUE(aperto);
        EXPECT_EQ(aperto->contatore, atteso);
        EXPECT_EQ(aperto->keyframe, atteso == 0);
        EXPECT_TRUE(aperto->hevc);
        EXPECT_EQ(aperto->carico, fotogramma);
    }
    EXPECT_EQ(s->sigillati(), 3u);
}

TEST(SigillatoreVista, AFrameThatFailsToSealStillUsesItsCounter) {
    const Crypto::SymmetricKey chiave = Crypto::randomKey();
    auto s = SigillatoreVista::crea(chiave);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->sigilla(true, false, {}));
    EXPECT_EQ(s->sigillati(), 1u);
    EXPECT_EQ(PacchettoSchermo::contatore(*s->sigilla(true, false, fotogramma)), 1u);
}

TEST(SigillatoreVista, AtTheLastCounterItRefusesForGood) {
    const Crypto::SymmetricKey chiave = Crypto::randomKey();
    auto s = SigillatoreVista::crea(chiave);
    ASSERT_TRUE(s);
    SigillatoreVistaProva::porta(*s, contatoreMassimo - 1);
    const auto ultimo = s->sigilla(false, false, fotogramma);
    ASSERT_TRUE(ultimo);
    EXPECT_EQ(PacchettoSchermo::contatore(*ultimo), contatoreMassimo - 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(s->sigilla(true, false, fotogramma));
        EXPECT_EQ(s->sigillati(), contatoreMassimo);
    }
}

TEST(SigillatoreVista, ThreadsSealingAtOnceNeverShareACounter) {
    const Crypto::SymmetricKey chiave = Crypto::randomKey();
    auto s = SigillatoreVista::crea(chiave);
    ASSERT_TRUE(s);
    constexpr int fili = 8;
    constexpr int perFilo = 500;
    std::mutex serratura;
    std::vector<std::uint64_t> contatori;
    std::vector<std::thread> lavoratori;
    for (int f = 0; f < fili; ++f)
        lavoratori.emplace_back([&] {
            std::vector<std::uint64_t> miei;
            for (int i = 0; i < perFilo; ++i) {
                const auto sigillato = s->sigilla(false, false, fotogramma);
                if (!sigillato) continue;
                const auto aperto = PacchettoSchermo::apri(*sigillato, chiave);
                if (aperto) miei.push_back(aperto->contatore);
            }
            std::lock_guard guardia(serratura);
            contatori.insert(contatori.end(), miei.begin(), miei.end());
        });
    for (std::thread& t : lavoratori)
        t.join();

    ASSERT_EQ(contatori.size(), std::size_t{fili * perFilo});
    std::sort(contatori.begin(), contatori.end());
    for (std::size_t i = 0; i < contatori.size(); ++i)
        ASSERT_EQ(contatori[i], i);
    EXPECT_EQ(s->sigillati(), std::uint64_t{fili * perFilo});
}
