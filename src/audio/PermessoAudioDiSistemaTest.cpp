#include "audio/PermessoAudioDiSistema.hpp"

#include "platform/defaults/Defaults.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orvanto {
namespace {

using Lettura = PermessoAudioDiSistema::Lettura;
using namespace std::chrono_literals;

// A reader whose answer the test sets, counting its calls, on a clock the
// test moves.
class PermessoAudioDiSistemaTest : public testing::Test {
protected:
    void SetUp() override {
        isolateSettings();
        Defaults::standard().remove(PermessoAudioDiSistema::chiaveSuonoVisto);
        risposta = 0;
        chiamate = 0;
        adesso = 100.0;
        PermessoAudioDiSistema::lettore([]() -> std::optional<std::int32_t> {
            ++chiamate;
            const int r = risposta.load();
            if (r < 0) return std::nullopt;
            return r;
        });
        PermessoAudioDiSistema::orologio([] { return adesso.load(); });
        PermessoAudioDiSistema::dimentica();
        PermessoAudioDiSistema::nuovaSessione();
    }

    // The cached reading becomes `attesa` within a deadline (a refresh runs
    // on its own queue).
    bool aspettaLettura(Lettura attesa) {
        const auto fine = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < fine) {
            if (PermessoAudioDiSistema::lettura() == attesa) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Static: a refresh may still run on its own queue after a test.
    static inline std::atomic<int> risposta{0};
    static inline std::atomic<int> chiamate{0};
    static inline std::atomic<double> adesso{100.0};
};

TEST_F(PermessoAudioDiSistemaTest, RawReadingsMapToThreeAnswers) {
    const std::pair<int, Lettura> righe[] = {
        {0, Lettura::dato}, {1, Lettura::negato}, {2, Lettura::nonSiSa}, {-1, Lettura::nonSiSa}};
    for (const auto& [grezza, attesa] : righe) {
        risposta = grezza;
        EXPECT_EQ(PermessoAudioDiSistema::leggiOra(), attesa) << grezza;
    }
}

TEST_F(PermessoAudioDiSistemaTest, AReadingIsReusedForASecondThenRefreshedInTheBackground) {
    risposta = 0;
    EXPECT_EQ(PermessoAudioDiSistema::lettura(), Lettura::dato);
    risposta = 1;
    adesso = 100.5;
    EXPECT_EQ(PermessoAudioDiSistema::lettura(), Lettura::dato);
    EXPECT_EQ(chiamate, 1);
    adesso = 101.5;
    // The old answer at once; the refresh brings the new one.
    EXPECT_EQ(PermessoAudioDiSistema::lettura(), Lettura::dato);
    ASSERT_TRUE(aspettaLettura(Lettura::negato));
    // However often it was asked meanwhile, one refresh.
    EXPECT_EQ(chiamate, 2);
    PermessoAudioDiSistema::dimentica();
    risposta = 0;
    EXPECT_EQ(PermessoAudioDiSistema::lettura(), Lettura::dato);
    EXPECT_EQ(chiamate, 3);
}

TEST_F(PermessoAudioDiSistemaTest, SoundSeenInTheSessionOutranksADenial) {
    risposta = 1;
    EXPECT_EQ(PermessoAudioDiSistema::permesso(), PermessoAudio::negato);
    PermessoAudioDiSistema::ricordaSuonoVisto();
    EXPECT_EQ(PermessoAudioDiSistema::permesso(), PermessoAudio::dato);
    EXPECT_TRUE(PermessoAudioDiSistema::suonoVistoSalvato());
    PermessoAudioDiSistema::nuovaSessione();
    // The stored flag only speaks when the server cannot tell.
    EXPECT_EQ(PermessoAudioDiSistema::permesso(), PermessoAudio::negato);
}

TEST_F(PermessoAudioDiSistemaTest, WhenNobodyCanTellASoundEverSeenDecides) {
    risposta = -1;
    EXPECT_EQ(PermessoAudioDiSistema::permesso(), PermessoAudio::nonChiesto);
    PermessoAudioDiSistema::ricordaSuonoVisto();
    PermessoAudioDiSistema::nuovaSessione();
    // A later launch reads the stored flag.
    EXPECT_EQ(Defaults::standard().boolean("audio.suonoVisto"), true);
    EXPECT_EQ(PermessoAudioDiSistema::permesso(), PermessoAudio::dato);
}

TEST_F(PermessoAudioDiSistemaTest, TheLogLineSaysWhereTheAnswerComesFrom) {
    const std::string stradaB = "il server audio non dice il permesso dell'audio di sistema (strada B): "
                                "questo Mac tace solo dopo un suono vero";
    risposta = -1;
    EXPECT_EQ(PermessoAudioDiSistema::riga(), stradaB);
    PermessoAudioDiSistema::ricordaSuonoVisto();
    EXPECT_EQ(PermessoAudioDiSistema::riga(),
              "permesso dell'audio di sistema: dato (in questa sessione la cattura ha già visto un suono vero)");
    PermessoAudioDiSistema::nuovaSessione();
    EXPECT_EQ(PermessoAudioDiSistema::riga(), stradaB + "; un suono vero è già stato visto");
    PermessoAudioDiSistema::dimentica();
    risposta = 0;
    EXPECT_EQ(PermessoAudioDiSistema::riga(),
              "permesso dell'audio di sistema letto dal server audio (strada A): dato");
    PermessoAudioDiSistema::dimentica();
    risposta = 1;
    EXPECT_EQ(PermessoAudioDiSistema::riga(),
              "permesso dell'audio di sistema letto dal server audio (strada A): negato");
}

} // namespace
} // namespace orvanto
