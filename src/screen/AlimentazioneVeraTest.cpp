// The waiting holds against logind's and the desktop's services on private
// buses: what is asked, what is answered, what is given back.

#include "screen/AlimentazioneVera.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/session/BusConnection.hpp"
#include "platform/session/TestBus.hpp"
#include "platform/session/TestLogind.hpp"
#include "platform/session/TestScreenSaver.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

const std::string motivo = "Orvanto: in attesa del computer principale";

class AlimentazioneVeraTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!system.running()) GTEST_SKIP() << system.failure();
        system.useAsSystemBus();
        session.useAsSessionBus();
        logind = std::make_unique<TestLogind>();
        ASSERT_TRUE(logind->running());
        login = LoginSession::logind(BusConnection::open(BusConnection::Kind::system), "c1");
    }

    std::shared_ptr<PowerAssertion> display(bool xServer) {
        return PowerAssertion::create(login, BusConnection::open(BusConnection::Kind::session), xServer);
    }
    AlimentazioneAttesa::SuRisposta registra() {
        return [this](std::uint32_t id, const AlimentazioneAttesa::Risposta& r) { risposte[id] = r; };
    }
    bool answered(std::uint32_t id) {
        return main.runUntil([&] { return risposte.count(id) > 0; }, 10s);
    }

    TestBus system;
    TestBus session;
    std::unique_ptr<TestLogind> logind;
    std::shared_ptr<LoginSession> login;
    MainQueue main;
    std::map<std::uint32_t, AlimentazioneAttesa::Risposta> risposte;
};

TEST_F(AlimentazioneVeraTest, TheMachinesSleepIsOneBlockingInhibitorUntilLetGo) {
    AlimentazioneVera alimentazione(login, display(false));
    const auto id = alimentazione.prendiBlocco(false, motivo, main, registra());
    ASSERT_EQ(id, 1u);
    ASSERT_TRUE(answered(*id));
    EXPECT_TRUE(risposte[*id].preso);
    const auto inibitori = logind->inhibitors();
    ASSERT_EQ(inibitori.size(), 1u);
    EXPECT_EQ(inibitori[0].what, "sleep");
    EXPECT_EQ(inibitori[0].who, "Orvanto");
    EXPECT_EQ(inibitori[0].why, motivo);
    EXPECT_EQ(inibitori[0].mode, "block");
    EXPECT_FALSE(logind->released(0, 0ms));
    alimentazione.lasciaBlocco(*id);
    EXPECT_TRUE(logind->released(0, 5s));
}

TEST_F(AlimentazioneVeraTest, TheDisplayIsHeldByLogindTheDesktopAndTheXServer) {
    TestScreenSaver screenSaver;
    ASSERT_TRUE(screenSaver.running());
    TestXServer x{TestXServer::Kind::xvfb};
    if (!x.running()) GTEST_SKIP() << "no test X server: " << x.failure();
    ::setenv("DISPLAY", x.name().c_str(), 1);
    AlimentazioneVera alimentazione(login, display(true));
    const auto sonno = alimentazione.prendiBlocco(false, motivo, main, registra());
    const auto schermo = alimentazione.prendiBlocco(true, motivo, main, registra());
    ASSERT_EQ(sonno, 1u);
    ASSERT_EQ(schermo, 2u);
    ASSERT_TRUE(answered(*schermo));
    EXPECT_TRUE(risposte[*schermo].preso) << risposte[*schermo].rifiuto;
    ASSERT_TRUE(answered(*sonno));
    const auto inibitori = logind->inhibitors();
    ASSERT_EQ(inibitori.size(), 2u);
    EXPECT_EQ(std::count_if(inibitori.begin(), inibitori.end(), [](const auto& i) { return i.what == "idle"; }), 1);
    EXPECT_EQ(screenSaver.calls(), std::vector<std::string>{"Inhibit Orvanto " + motivo});

    alimentazione.lasciaBlocco(*schermo);
    const std::size_t idle = inibitori[0].what == "idle" ? 0 : 1;
    EXPECT_TRUE(logind->released(idle, 5s));
    EXPECT_FALSE(logind->released(1 - idle, 0ms)) << "the machine's sleep is still held";
    const auto limite = std::chrono::steady_clock::now() + 5s;
    while (screenSaver.calls().size() < 2 && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(screenSaver.calls().size(), 2u);
    EXPECT_EQ(screenSaver.calls().back(), "UnInhibit 41");
}

TEST_F(AlimentazioneVeraTest, ARefusalIsAnsweredWithItsReasonAndHoldsNothing) {
    logind->refuseInhibitors(true);
    // No desktop screen saver and no X server: nothing holds the display.
    ::unsetenv("DISPLAY");
    AlimentazioneVera alimentazione(login, display(false));
    const auto sonno = alimentazione.prendiBlocco(false, motivo, main, registra());
    const auto schermo = alimentazione.prendiBlocco(true, motivo, main, registra());
    ASSERT_TRUE(sonno && schermo);
    ASSERT_TRUE(answered(*sonno));
    ASSERT_TRUE(answered(*schermo));
    for (auto id : {*sonno, *schermo}) {
        EXPECT_FALSE(risposte[id].preso);
        EXPECT_FALSE(risposte[id].rifiuto.empty());
    }
    EXPECT_TRUE(logind->inhibitors().empty());
}

TEST_F(AlimentazioneVeraTest, AHoldLetGoBeforeItsAnswerIsNeverAnswered) {
    AlimentazioneVera alimentazione(login, display(false));
    const auto lasciato = alimentazione.prendiBlocco(false, motivo, main, registra());
    alimentazione.lasciaBlocco(*lasciato);
    const auto tenuto = alimentazione.prendiBlocco(false, motivo, main, registra());
    ASSERT_TRUE(answered(*tenuto));
    main.drain();
    EXPECT_EQ(risposte.count(*lasciato), 0u);
    // Whatever logind granted for the dropped request went back at once.
    ASSERT_EQ(logind->inhibitors().size(), 2u);
    EXPECT_TRUE(logind->released(0, 5s));
    EXPECT_FALSE(logind->released(1, 0ms));
}

TEST(AlimentazioneVera, WithoutLoginManagerOrDisplayNothingIsAsked) {
    MainQueue main;
    AlimentazioneVera alimentazione(nullptr, nullptr);
    EXPECT_FALSE(alimentazione.prendiBlocco(false, motivo, main, {}));
    EXPECT_FALSE(alimentazione.prendiBlocco(true, motivo, main, {}));
}

} // namespace
} // namespace orvanto
