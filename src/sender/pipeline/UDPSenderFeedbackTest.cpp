#include "sender/pipeline/UDPSender.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "foundation/network/ImpostazioniProvvisorie.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "sender/pipeline/UDPSenderProva.hpp"
#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using prova::aspetta;

// The receiver's side: its own address (the destination) and others on the
// loopback range, each a socket that answers the sender.
class UDPSenderFeedbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImpostazioniProvvisorie::pulisci({"ORVANTO_SPALMATURA_US"}, {"mittente.spalmaturaMicrosecondi"});
        sender = UDPSender::create({&clock, &main, invio.funzione(), nullptr});
        sender->onNeedKeyframe = [this] { ++keyframe; };
        sender->onPrimaConferma = [this] {
            EXPECT_TRUE(main.isCurrent());
            ++primeConferme;
        };
    }
    void TearDown() override { sender.reset(); }

    // Opens towards the receiver and learns the sender's own address from a heartbeat.
    void apri(std::vector<std::string> annunciati = {}) {
        sender->impostaIndirizziAnnunciati(std::move(annunciati));
        sender->open("127.0.0.1", "127.0.0.1", ricevitore.porta());
        const auto battito = PacketHeader::keepalive();
        sender->sendHeartbeat({battito.begin(), battito.end()});
        auto got = ricevitore.ricevi();
        ASSERT_TRUE(got);
        mittente = got->from;
    }
    void rispondi(prova::PeerUDP& da, std::span<const std::uint8_t> bytes, int volte = 1) {
        for (int i = 0; i < volte; ++i) da.invia(bytes, mittente);
    }
    // Everything sent so far has been read once a marker from the receiver has counted.
    void attendiLettura(std::int64_t conferme) {
        ASSERT_TRUE(aspetta([&] { return sender->totalAcksReceived() >= conferme; }));
    }
    std::size_t righeCon(const std::string& testo) {
        const auto righe = log.lines();
        return static_cast<std::size_t>(std::count_if(
            righe.begin(), righe.end(), [&](const std::string& r) { return r.find(testo) != std::string::npos; }));
    }
    void drenaMain() {
        main.runUntil([] { return false; }, 20ms);
    }

    CapturedLog log;
    ManualClock clock;
    MainQueue main{clock};
    prova::InvioDiProva invio{clock, true};
    prova::PeerUDP ricevitore{"127.0.0.1"};
    std::shared_ptr<UDPSender> sender;
    sockaddr_in mittente{};
    std::atomic<int> keyframe{0};
    std::atomic<int> primeConferme{0};
};

TEST_F(UDPSenderFeedbackTest, AcknowledgementWithKeyframeRequest) {
    apri();
    EXPECT_FALSE(sender->lastAckReceivedAt());
    const auto ack = PacketHeader::ack(true, 12.0f);
    ASSERT_EQ(ack[10], 0x50); // flags
    ASSERT_EQ(ack[11], 24);  // half-percent units
    clock.advance(3s);
    rispondi(ricevitore, ack);
    attendiLettura(1);
    EXPECT_FLOAT_EQ(sender->lastReceiverLossPercent(), 12.0f);
    EXPECT_EQ(sender->lastAckReceivedAt(), clock.now());
    ASSERT_TRUE(aspetta([&] { return keyframe == 1; }));
    EXPECT_EQ(primeConferme, 0); // it runs on the main queue
    drenaMain();
    EXPECT_EQ(primeConferme, 1);
    EXPECT_EQ(righeCon("📥 ACK #1 ricevuto dal Receiver (loss=12.0%)"), 1u);
    EXPECT_EQ(righeCon("🔑 il Mac-monitor ha chiesto un keyframe (n. 1)"), 1u);

    // 0.2 s later: counted, but the throttle keeps it from the encoder.
    clock.advance(200ms);
    rispondi(ricevitore, ack, 50);
    attendiLettura(51);
    drenaMain();
    EXPECT_EQ(primeConferme, 1);
    EXPECT_EQ(keyframe, 1);
    EXPECT_EQ(righeCon("📥 ACK #"), 2u);
    EXPECT_EQ(righeCon("📥 ACK #51 ricevuto"), 1u);
    EXPECT_EQ(righeCon("🔑 il Mac-monitor ha chiesto un keyframe (n. 10)"), 1u);
    sender->stop();
    EXPECT_EQ(righeCon("🔑 keyframe chiesti dal Mac-monitor in questa connessione: 51"), 1u);
    EXPECT_EQ(righeCon(" 51 conferme · "), 1u);
}

TEST_F(UDPSenderFeedbackTest, KeyframeRequestIgnoredWhileAKeyframeIsQueued) {
    apri();
    invio.permetti(0); // the keyframe stays in the lane
    sender->enqueueVideoPacket(prova::frammento(1, 0, 2, true), 1, true);
    ASSERT_TRUE(aspetta([&] { return invio.quante() == 2; }));
    rispondi(ricevitore, PacketHeader::ack(true, 0));
    attendiLettura(1);
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(keyframe, 0);
    sender->stop();
    EXPECT_EQ(righeCon("🔑"), 0u);
}

TEST_F(UDPSenderFeedbackTest, OnlyTheReceiverBeingCalledIsHeard) {
    prova::PeerUDP annunciato("127.0.0.3");
    prova::PeerUDP estraneo("127.0.0.2");
    prova::PeerUDP altroEstraneo("127.0.0.4");
    apri({"127.0.0.3", "not an address"});
    const auto ack = PacketHeader::ack(true, 12.0f);

    rispondi(estraneo, ack, 3);
    rispondi(altroEstraneo, ack);
    ASSERT_TRUE(aspetta([&] { return sender->provenienzeRifiutate() == 4; }));
    EXPECT_EQ(sender->totalAcksReceived(), 0);
    EXPECT_FALSE(sender->lastAckReceivedAt());
    std::this_thread::sleep_for(10ms);
    drenaMain();
    EXPECT_EQ(keyframe, 0);
    EXPECT_EQ(primeConferme, 0);
    ASSERT_TRUE(aspetta([&] { return righeCon("ACK ricevuto da") >= 1u; }));
    EXPECT_EQ(righeCon("⚠️ ACK ricevuto da 127.0.0.2, diverso dagli indirizzi del ricevitore che stiamo chiamando — "
                       "scartato"),
              1u);
    EXPECT_EQ(righeCon("ACK ricevuto da"), 1u); // once per open

    rispondi(annunciato, ack); // a receiver answers from another of its addresses
    attendiLettura(1);
    rispondi(ricevitore, PacketHeader::ack(false, 3.0f));
    attendiLettura(2);
    EXPECT_FLOAT_EQ(sender->lastReceiverLossPercent(), 3.0f);

    // The announced addresses serve one open; the next hears the destination alone.
    sender->stop();
    apri();
    rispondi(annunciato, ack);
    ASSERT_TRUE(aspetta([&] { return sender->provenienzeRifiutate() == 5; }));
    EXPECT_EQ(sender->totalAcksReceived(), 0);
    // The line follows the count.
    EXPECT_TRUE(aspetta([&] { return righeCon("ACK ricevuto da") == 2u; })) << righeCon("ACK ricevuto da");
}

TEST_F(UDPSenderFeedbackTest, ForeignOrIncompleteDatagramsChangeNothing) {
    apri();
    const auto ack = PacketHeader::ack(false, 12.0f);
    auto senzaFlag = ack;
    senzaFlag[10] = 0x00; // a loss figure without the acknowledgement flag
    auto magiaSbagliata = ack;
    magiaSbagliata[0] = 'X';
    const std::vector<std::uint8_t> corto(ack.begin(), ack.begin() + 8);
    std::vector<std::uint8_t> lungo(ack.begin(), ack.end());
    lungo.resize(500, 0xEE); // cut to the reader's 64 bytes, still an acknowledgement
    auto video = prova::frammento(3, 0, 1, false);

    rispondi(ricevitore, senzaFlag);
    rispondi(ricevitore, magiaSbagliata);
    rispondi(ricevitore, corto);
    rispondi(ricevitore, video);
    rispondi(ricevitore, lungo);
    attendiLettura(1);
    EXPECT_EQ(sender->totalAcksReceived(), 1);
    EXPECT_FLOAT_EQ(sender->lastReceiverLossPercent(), 12.0f);
    EXPECT_EQ(sender->provenienzeRifiutate(), 0u);
}

TEST_F(UDPSenderFeedbackTest, EveryOpenStartsTheAcknowledgementsAgain) {
    apri();
    const auto ack = PacketHeader::ack(false, 1.0f);
    rispondi(ricevitore, ack, 2);
    attendiLettura(2);
    sender->stop();
    // Stop keeps what was read; the next open starts again.
    EXPECT_EQ(sender->totalAcksReceived(), 2);
    apri();
    EXPECT_EQ(sender->totalAcksReceived(), 0);
    EXPECT_FALSE(sender->lastAckReceivedAt());
    EXPECT_FLOAT_EQ(sender->lastReceiverLossPercent(), 0.0f);
    rispondi(ricevitore, ack);
    attendiLettura(1);
    drenaMain();
    EXPECT_EQ(primeConferme, 2);
    EXPECT_EQ(righeCon("📥 ACK #1 ricevuto"), 2u);
}

TEST_F(UDPSenderFeedbackTest, SenderLetGoWhileTheReceiverStillAnswers) {
    apri();
    rispondi(ricevitore, PacketHeader::ack(true, 1.0f), 200);
    std::weak_ptr<UDPSender> weak = sender;
    sender.reset();
    // A read in progress holds it until it ends; then it goes, reader and all.
    EXPECT_TRUE(aspetta([&] { return weak.expired(); }));
    drenaMain();
}

} // namespace
} // namespace orvanto
