// The per-screen adjustments the screen windows ask of a running sender:
// frame rate, interface density and audio destination.

#include "sender/SenderEngine.hpp"

#include "foundation/network/ImpostazioniProvvisorie.hpp"
#include "platform/discovery/InProcessDirectory.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "sender/SenderEngineProva.hpp"
#include "sender/pipeline/SenderConfig.hpp"
#include "sender/pipeline/UDPSender.hpp"
#include "support/CapturedLog.hpp"
#include "support/OwnNetwork.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

// Port 5000 and the loopback addresses are this executable's own.
const auto* const ownNetwork = ::testing::AddGlobalTestEnvironment(new OwnNetworkForEveryTest);

// Records the profiles the session is told of.
struct SchermoConProfili final : SchermoDellaSessione {
    std::vector<EncoderProfile> profili;
    std::vector<double> densita;
    bool accetta = true;
    void avvia(const std::string&, std::uint64_t) override {}
    bool creazioneInCorso() const override { return false; }
    void pipelineAvviata(const EncoderProfile&) override {}
    void profiloCambiato(const EncoderProfile& profilo) override { profili.push_back(profilo); }
    void richiediKeyframe() override {}
    void ferma(Fine) override {}
    bool cambiaDensita(double d) override {
        densita.push_back(d);
        return accetta;
    }
};

class SenderEngineRegolazioniTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImpostazioniProvvisorie::pulisci({"ORVANTO_PROFILE_FPS", "ORVANTO_DEST_IP", "ORVANTO_ALLOW_TB"}, {});
        rete.link(InterfaceFixture::hardware("thunderbolt0", "thunderbolt-net"));
        rete.address("thunderbolt0", "169.254.77.1");
        rete.mtu("thunderbolt0", 1500);
        info.emplace(rete.info());
        SenderEngine::Ambiente a;
        a.mainQueue = &main;
        a.clock = &clock;
        a.interfacce = &*info;
        a.schermo = &motoreSchermo;
        a.creaSender = [this] { return sender = UDPSender::create({&clock, &main, {}, &*info}); };
        a.creaBrowser = [this] { return std::make_unique<BonjourBrowser>(directory, main); };
        a.creaCapture = [] { return std::shared_ptr<ScreenCapture>(); };
        a.creaVirtualDisplay = [] { return std::shared_ptr<VirtualDisplay>(); };
        a.creaSchermo = [this](SchermoDellaSessione::Motore&) {
            auto s = std::make_unique<SchermoConProfili>();
            schermo = s.get();
            return s;
        };
        a.creaFinestra = [] { return std::make_unique<prova::FinestraRegistrata>(); };
        motore = std::make_shared<SenderEngine>(std::move(a));
        motore->avvioAutomatico();
        gira();
    }
    void TearDown() override {
        motore->stop();
        motore.reset();
        sender.reset();
    }
    void gira() {
        for (int i = 0; i < 8; ++i) main.drain();
    }
    // A pipeline on one candidate of `tipo`.
    void pipeline(NetworkInterfaceKind tipo) {
        dentro().riceviTrovati({{"127.0.0.2", tipo, 5000}}, true);
        gira();
        ASSERT_TRUE(motore->pipelineStarted());
    }
    int quante(const std::string& testo) const {
        int n = 0;
        for (const auto& r : log.lines()) n += r.find(testo) != std::string::npos;
        return n;
    }

    CapturedLog log;
    ManualClock clock;
    MainQueue main{clock};
    InterfaceFixture rete;
    std::optional<InterfaceInfo> info;
    InProcessDirectory directory{main};
    prova::MotoreSchermoRegistrato motoreSchermo;
    std::shared_ptr<UDPSender> sender;
    SchermoConProfili* schermo = nullptr;
    std::shared_ptr<SenderEngine> motore;
    prova::SenderEngineProva dentro() { return prova::SenderEngineProva(*motore); }
};

TEST_F(SenderEngineRegolazioniTest, SenzaPipelineLaSceltaDeiFotogrammiNonSiApplica) {
    EXPECT_FALSE(motore->applicaFotogrammiDelloSchermo(24));
    EXPECT_TRUE(schermo->profili.empty());
}

TEST_F(SenderEngineRegolazioniTest, UnaSceltaPiuBassaCambiaIlProfiloUnaUgualeSoloLoDice) {
    pipeline(NetworkInterfaceKind::thunderbolt);
    ASSERT_EQ(SenderConfig::profile(NetworkInterfaceKind::thunderbolt).fps, 30);
    EXPECT_TRUE(motore->applicaFotogrammiDelloSchermo(60));
    EXPECT_TRUE(schermo->profili.empty());
    EXPECT_EQ(quante("🎚 Fotogrammi al secondo: scelta 60, profilo già a 30 fps"), 1);

    EXPECT_TRUE(motore->applicaFotogrammiDelloSchermo(24));
    ASSERT_EQ(schermo->profili.size(), 1u);
    EXPECT_EQ(schermo->profili[0].fps, 24);
    EXPECT_EQ(quante("🎚 Fotogrammi al secondo scelti per questo schermo: 24 → 24 fps · profilo "), 1);

    EXPECT_TRUE(motore->applicaFotogrammiDelloSchermo(24));
    EXPECT_EQ(schermo->profili.size(), 1u) << "the same profile again changes nothing";
    EXPECT_EQ(quante("🎚 Fotogrammi al secondo: scelta 24, profilo già a 24 fps"), 1);
}

TEST_F(SenderEngineRegolazioniTest, SulWiFiLaSceltaNonSiApplica) {
    pipeline(NetworkInterfaceKind::wifi);
    const auto wifi = SenderConfig::profile(NetworkInterfaceKind::wifi);
    EXPECT_TRUE(motore->applicaFotogrammiDelloSchermo(24));
    EXPECT_TRUE(schermo->profili.empty());
    EXPECT_EQ(quante("🎚 Fotogrammi al secondo: scelta 24, profilo già a " + std::to_string(wifi.fps) +
                     " fps (sul Wi-Fi la scelta non si applica)"),
              1);
}

TEST_F(SenderEngineRegolazioniTest, LaDensitaVaAllaSessioneTranneSuIPhoneEIPad) {
    EXPECT_TRUE(motore->chiediCambioDensita(1.5));
    EXPECT_EQ(schermo->densita, (std::vector<double>{1.5}));
    schermo->accetta = false;
    EXPECT_FALSE(motore->chiediCambioDensita(1.25));
    motoreSchermo.dispositivo = "ipad";
    EXPECT_FALSE(motore->chiediCambioDensita(1.75));
    EXPECT_EQ(schermo->densita.size(), 2u);
    EXPECT_EQ(quante("Cambio di densità rifiutato: su iPhone e iPad resta standard"), 1);
}

} // namespace
} // namespace orvanto
