#include "audio/AudioDelRicevitore.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "support/RiproduzioneFinta.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using prova::PozzoFinto;
using prova::RiproduzioneFinta;

Crypto::SymmetricKey chiaveDi(std::uint8_t byte) {
    Crypto::SymmetricKey chiave;
    chiave.fill(byte);
    return chiave;
}

class AudioDelRicevitoreTest : public testing::Test {
protected:
    AmbienteAudioRicevitore ambiente(bool conGiro = true) {
        AmbienteAudioRicevitore a;
        a.creaRiproduzione = [this](const Crypto::SymmetricKey&) -> std::shared_ptr<RiproduzionePerSessione> {
            ++riproduzioniFatte;
            return player;
        };
        a.creaPozzo = [this]() -> std::unique_ptr<PozzoPerAudio> { return std::make_unique<PozzoFinto>(pozzo); };
        a.orologio = [this] { return std::chrono::duration<double>(clock.now().time_since_epoch()).count(); };
        a.conGiro = conGiro;
        a.principale = &main;
        return a;
    }
    std::shared_ptr<AudioDelRicevitore> crea(bool conGiro = true) {
        return std::make_shared<AudioDelRicevitore>(chiaveDi(7), ambiente(conGiro),
                                                    [this](const std::string& riga) { righe.push_back(riga); });
    }
    void drain() { main.drain(); }
    // Moves time a second at a time, as the timer sees it.
    void avanza(std::chrono::seconds quanto) {
        for (auto s = 0s; s < quanto; s += 1s) {
            clock.advance(1s);
            drain();
        }
    }
    std::vector<std::string> con(const std::string& testo) const {
        std::vector<std::string> trovate;
        std::copy_if(righe.begin(), righe.end(), std::back_inserter(trovate),
                     [&](const std::string& r) { return r.find(testo) != std::string::npos; });
        return trovate;
    }

    ManualClock clock;
    MainQueue main{clock};
    std::shared_ptr<RiproduzioneFinta> player = std::make_shared<RiproduzioneFinta>();
    int riproduzioniFatte = 0;
    std::vector<std::string> pozzo;
    std::vector<std::string> righe;
};

TEST_F(AudioDelRicevitoreTest, OneControllerPerKeyBytes) {
    EXPECT_FALSE(AudioDelRicevitore::perChiave(std::nullopt, nullptr, ambiente(), {}));
    const auto primo = AudioDelRicevitore::perChiave(chiaveDi(7), nullptr, ambiente(), {});
    ASSERT_TRUE(primo);
    EXPECT_EQ(AudioDelRicevitore::perChiave(chiaveDi(7), primo, ambiente(), {}), primo);
    const auto altro = AudioDelRicevitore::perChiave(chiaveDi(8), primo, ambiente(), {});
    ASSERT_TRUE(altro);
    EXPECT_NE(altro, primo);
    EXPECT_EQ(altro->chiave(), chiaveDi(8));
    EXPECT_FALSE(AudioDelRicevitore::perChiave(std::nullopt, primo, ambiente(), {}))
        << "a session without a key has no audio";
}

TEST_F(AudioDelRicevitoreTest, StartingTwiceKeepsThePortAndOneSink) {
    player->porta = 40'123;
    auto audio = crea();
    EXPECT_EQ(audio->avvia(), 40'123);
    EXPECT_EQ(audio->avvia(), 40'123);
    EXPECT_EQ(riproduzioniFatte, 1);
    EXPECT_EQ(player->avvii, 1);
    EXPECT_EQ(player->preferite, std::vector<std::uint16_t>{5001});
    EXPECT_EQ(&player->codaRichiami(), static_cast<WorkQueue*>(&main));
    EXPECT_EQ(pozzo, std::vector<std::string>{"avvia(40123)"}) << "one sink, on the bound port, with the log";

    audio->ferma();
    EXPECT_EQ(pozzo, (std::vector<std::string>{"avvia(40123)", "ferma", "distrutto"}));
    EXPECT_EQ(player->fermate, 1);
    audio->ferma();
    EXPECT_EQ(player->fermate, 1) << "stopping while stopped does nothing";

    EXPECT_EQ(audio->avvia(), 40'123);
    EXPECT_EQ(riproduzioniFatte, 1) << "the player is kept for a later start";
    EXPECT_EQ(pozzo.back(), "avvia(40123)");
    EXPECT_TRUE(righe.empty());
}

TEST_F(AudioDelRicevitoreTest, APortThatDoesNotOpenLeavesItStoppedUntilTheNextStart) {
    auto audio = crea();
    player->errore = ErroreAudio::socket(EADDRINUSE);
    EXPECT_EQ(audio->avvia(), std::nullopt);
    EXPECT_FALSE(audio->acceso());
    EXPECT_EQ(player->fermate, 1) << "the player is stopped";
    EXPECT_TRUE(pozzo.empty());
    EXPECT_EQ(righe, std::vector<std::string>{"⚠️ Audio: la porta dell'audio non si apre (socket(" +
                                              std::to_string(EADDRINUSE) + ")): l'audio dell'altro Mac resta là"});

    player->errore = ErroreAudio::chiaveGiaUsata();
    EXPECT_EQ(audio->avvia(), std::nullopt);
    EXPECT_EQ(righe.back(),
              "⚠️ Audio: la porta dell'audio non si apre (chiaveGiaUsata): l'audio dell'altro Mac resta là");

    player->errore.reset();
    EXPECT_EQ(audio->avvia(), 5001) << "a later start tries again";
    EXPECT_EQ(pozzo, std::vector<std::string>{"avvia(5001)"});
    player->arriva();
    drain();
    EXPECT_EQ(con("🔊 Audio: arriva").size(), 1u);
}

TEST_F(AudioDelRicevitoreTest, ArrivalAndEndAreLoggedOncePerSpell) {
    auto audio = crea();
    player->porta = 5002;
    player->arriva();
    drain();
    EXPECT_TRUE(righe.empty()) << "nothing arrives at a controller that is not started";

    audio->avvia();
    player->arriva();
    player->arriva();
    drain();
    EXPECT_EQ(righe, std::vector<std::string>{"🔊 Audio: arriva dall'altro Mac (porta 5002) e esce dalle casse di "
                                              "questo Mac"});
    player->tace();
    player->tace();
    drain();
    EXPECT_EQ(righe.back(), "🔈 Audio: non arriva più — da 2 s non arrivano pacchetti");
    EXPECT_EQ(righe.size(), 2u);

    audio->ferma();
    EXPECT_EQ(righe.size(), 2u) << "a stop while quiet logs nothing";

    audio->avvia();
    player->arriva();
    drain();
    audio->ferma();
    audio->ferma();
    EXPECT_EQ(con("🔈 Audio: non arriva più — fine della sessione").size(), 1u);
    EXPECT_FALSE(audio->arriva());
    player->tace();
    drain();
    EXPECT_EQ(con("🔈 Audio: non arriva più").size(), 2u) << "an end after the stop is not logged again";
}

TEST_F(AudioDelRicevitoreTest, StatisticsComeEveryThirtySecondsWhileSoundArrives) {
    struct Caso {
        bool conGiro;
        int motoriFatti;
        bool motoreAcceso;
        double riempimento;
        std::string motore;
        std::string riempito;
    };
    for (const auto& c : {Caso{true, 1, true, 42.5, "acceso (rifatto 0 volte)", "riempimento 43 ms"},
                          Caso{true, 3, false, 42.4, "SPENTO (rifatto 2 volte)", "riempimento 42 ms"},
                          Caso{true, 0, false, 0, "SPENTO (rifatto 0 volte)", "riempimento 0 ms"},
                          Caso{false, 1, true, 42.5, "", ""}}) {
        SCOPED_TRACE(c.motore);
        righe.clear();
        player = std::make_shared<RiproduzioneFinta>();
        player->contiFinti.validi = 3'000;
        player->contiFinti.persiInRete = 4;
        player->contiFinti.rifiutati = 5;
        player->contiFinti.ripetuti = 6;
        player->contiFinti.bersaglioMs = 16;
        player->contiFinti.riempimentoMedioMs = c.riempimento;
        player->contiFinti.cuscinetto.vuoti = 7;
        player->contiFinti.motoriFatti = c.motoriFatti;
        player->contiFinti.motoreAcceso = c.motoreAcceso;
        auto audio = crea(c.conGiro);
        audio->avvia();
        player->arriva();
        drain();
        avanza(29s);
        EXPECT_EQ(con("pacchetti buoni").size(), 0u);
        avanza(1s);
        if (!c.conGiro) {
            avanza(35s);
            EXPECT_EQ(righe.size(), 1u) << "no statistics without the timer";
            continue;
        }
        ASSERT_EQ(con("pacchetti buoni").size(), 1u) << "30 s after the arrival";
        EXPECT_EQ(con("pacchetti buoni").front(),
                  "🔊 Audio: 3000 pacchetti buoni, 4 persi in rete, 5 rifiutati, 6 ripetuti; bersaglio 16 ms, " +
                      c.riempito + ", vuoti 7; motore " + c.motore);
        avanza(29s);
        EXPECT_EQ(con("pacchetti buoni").size(), 1u);
        avanza(1s);
        EXPECT_EQ(con("pacchetti buoni").size(), 2u) << "60 s after the arrival";
        avanza(5s);
        EXPECT_EQ(con("pacchetti buoni").size(), 2u);

        player->tace();
        drain();
        avanza(40s);
        EXPECT_EQ(con("pacchetti buoni").size(), 2u) << "the timer ends with the arrival";
    }
}

TEST_F(AudioDelRicevitoreTest, DestructionStopsTheSinkAndThePlayer) {
    auto audio = crea();
    audio->avvia();
    player->arriva();
    drain();
    audio.reset();
    EXPECT_EQ(player->fermate, 1);
    EXPECT_EQ(pozzo, (std::vector<std::string>{"avvia(5001)", "ferma", "distrutto"}));
    player->tace();
    avanza(31s);
    EXPECT_EQ(righe.size(), 1u) << "callbacks of a player that outlives its controller go nowhere";
}

} // namespace
} // namespace orvanto
