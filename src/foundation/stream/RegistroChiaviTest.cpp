#include "foundation/stream/RegistroChiavi.hpp"

#include "foundation/stream/RegistroChiaviAudio.hpp"
#include "foundation/stream/RegistroChiaviSchermo.hpp"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace orvanto;

TEST(RegistroChiaviAudio, OneKeyOncePerDirection) {
    const Crypto::SymmetricKey chiave = Crypto::randomKey();
    EXPECT_TRUE(RegistroChiaviAudio::registra(chiave, RegistroChiaviAudio::Senso::invio));
    EXPECT_FALSE(RegistroChiaviAudio::registra(chiave, RegistroChiaviAudio::Senso::invio));
    EXPECT_TRUE(RegistroChiaviAudio::registra(chiave, RegistroChiaviAudio::Senso::riproduzione));
    EXPECT_FALSE(RegistroChiaviAudio::registra(chiave, RegistroChiaviAudio::Senso::riproduzione));
}

TEST(RegistroChiaviSchermo, SharesNothingWithTheAudioRegistry) {
    const Crypto::SymmetricKey chiave = Crypto::randomKey();
    EXPECT_TRUE(RegistroChiaviAudio::registra(chiave, RegistroChiaviAudio::Senso::invio));
    EXPECT_TRUE(RegistroChiaviAudio::registra(chiave, RegistroChiaviAudio::Senso::riproduzione));
    EXPECT_TRUE(RegistroChiaviSchermo::registra(chiave));
    EXPECT_FALSE(RegistroChiaviSchermo::registra(chiave));
}

TEST(RegistroChiavi, KeysDifferingInOneBitAreDistinct) {
    RegistroChiavi registro;
    Crypto::SymmetricKey chiave{};
    EXPECT_TRUE(registro.registra(chiave, {}));
    chiave[31] ^= 1;
    EXPECT_TRUE(registro.registra(chiave, {}));
    EXPECT_FALSE(registro.registra(chiave, {}));
}

TEST(RegistroChiavi, EightThreadsAtOnceRegisterAKeyExactlyOnce) {
    const std::vector<std::pair<std::string, std::function<bool(const Crypto::SymmetricKey&)>>> registri = {
        {"audio",
         [](const Crypto::SymmetricKey& k) {
             return RegistroChiaviAudio::registra(k, RegistroChiaviAudio::Senso::invio);
         }},
        {"screen", [](const Crypto::SymmetricKey& k) { return RegistroChiaviSchermo::registra(k); }},
    };
    for (const auto& voce : registri) {
        const auto& registra = voce.second;
        for (int giro = 0; giro < 50; ++giro) {
            const Crypto::SymmetricKey chiave = Crypto::randomKey();
            std::atomic<int> pronti{0};
            std::atomic<int> accolti{0};
            std::vector<std::thread> fili;
            for (int i = 0; i < 8; ++i)
                fili.emplace_back([&] {
                    pronti.fetch_add(1);
                    while (pronti.load() < 8)
                        std::this_thread::yield();
                    if (registra(chiave)) accolti.fetch_add(1);
                });
            for (std::thread& f : fili)
                f.join();
            ASSERT_EQ(accolti.load(), 1) << voce.first << ", round " << giro;
        }
    }
}
