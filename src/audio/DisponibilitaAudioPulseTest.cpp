#include "audio/DisponibilitaAudio.hpp"
#include "audio/PermessoAudioDiSistema.hpp"

#include "platform/audio/SystemAudioTap.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "support/PulseDaemon.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// The process-wide connection follows a real daemon that stops and comes
// back; it finds the daemon through PULSE_SERVER, as it finds the user's.
TEST(DisponibilitaAudioPulseTest, AvailabilityAndTheReaderFollowTheServerDownAndUp) {
    PulseDaemon daemon;
    if (!daemon.skipReason().empty()) GTEST_SKIP() << daemon.skipReason();
    ::setenv("PULSE_SERVER", daemon.server().c_str(), 1);

    MainQueue principale;
    DisponibilitaAudio disponibilita(SystemAudioTap::condivisa(), principale);
    std::vector<bool> detti;
    disponibilita.ascolta([&](bool d) { detti.push_back(d); });
    // The connection is made in the background, and the listener is told when
    // it is ready. Waiting for the connection alone would not do: stopped
    // before the main queue looked, it would never be seen as a change.
    ASSERT_TRUE(principale.runUntil([&] { return !detti.empty(); }, 30s));
    EXPECT_EQ(detti, std::vector<bool>{true});
    EXPECT_TRUE(disponibilita.disponibile());
    EXPECT_TRUE(audioDiSistemaDisponibile());
    EXPECT_EQ(PermessoAudioDiSistema::leggiDaMacOS(), std::optional<std::int32_t>(0));
    EXPECT_EQ(PermessoAudioDiSistema::leggiOra(), PermessoAudioDiSistema::Lettura::dato);
    const std::vector<bool> primaDellaFermata = detti;

    daemon.stopForNow();
    ASSERT_TRUE(principale.runUntil([&] { return detti.size() == primaDellaFermata.size() + 1; }, 30s));
    EXPECT_FALSE(detti.back());
    EXPECT_FALSE(audioDiSistemaDisponibile());
    EXPECT_EQ(PermessoAudioDiSistema::leggiDaMacOS(), std::nullopt);
    EXPECT_EQ(PermessoAudioDiSistema::leggiOra(), PermessoAudioDiSistema::Lettura::nonSiSa);

    ASSERT_TRUE(daemon.startAgain()) << daemon.skipReason();
    ASSERT_TRUE(principale.runUntil([&] { return detti.size() == primaDellaFermata.size() + 2; }, 30s));
    // The reconnection's burst of events told one change, not several.
    EXPECT_TRUE(detti.back());
    EXPECT_FALSE(detti[detti.size() - 2]);
    EXPECT_TRUE(audioDiSistemaDisponibile());
    EXPECT_EQ(PermessoAudioDiSistema::leggiDaMacOS(), std::optional<std::int32_t>(0));
}

} // namespace
} // namespace orvanto
