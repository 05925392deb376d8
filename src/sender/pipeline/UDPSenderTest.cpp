#include "sender/pipeline/UDPSender.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "foundation/network/ImpostazioniProvvisorie.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "sender/pipeline/PacketFramer.hpp"
#include "sender/pipeline/RiservaDatagrammi.hpp"
#include "sender/pipeline/UDPSenderProva.hpp"
#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using prova::aspetta;
using prova::frammento;

#define VARIABILI {"ORVANTO_SPALMATURA_US", "ORVANTO_SPALMATURA_ARRETRATO", "ORVANTO_ALLOW_WIFI", "ORVANTO_LOCKDOWN"}
#define CHIAVI                                                                                                     \
    {"mittente.spalmaturaMicrosecondi", "mittente.spalmaturaArretratoMax", "network.allowWiFi", "lockdown.attivo"}

std::string codice(ErrorCode::Case caso) { return std::string(ErrorCode(caso).code()); }

class UDPSenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImpostazioniProvvisorie::pulisci(VARIABILI, CHIAVI);
        RiepilogoSessione::condiviso().azzera();
    }
    void TearDown() override {
        sender.reset();
        ImpostazioniProvvisorie::pulisci(VARIABILI, CHIAVI);
    }

    // A sender on the driven clock whose sends go through the seam.
    void crea(bool reale = false, const InterfaceInfo* interfacce = nullptr) {
        sender.reset();
        invio = std::make_unique<prova::InvioDiProva>(clock, reale);
        sender = UDPSender::create({&clock, &main, invio->funzione(), interfacce});
        sender->onNeedKeyframe = [this] { ++keyframeChiesti; };
    }
    void apri() { sender->open("127.0.0.1", "127.0.0.1", peer.porta()); }
    // Waits until `done` holds, then until the send queue has finished what it
    // was doing then (moving the clock by nothing runs behind it), so that a
    // retry or a pause it arms is armed before the test moves the clock.
    void finche(const std::function<bool()>& done) {
        ASSERT_TRUE(aspetta(done));
        clock.advance(0s);
    }

    // The lines logged since the last page was turned.
    std::vector<std::string> righe() const {
        auto tutte = log.lines();
        tutte.erase(tutte.begin(), tutte.begin() + static_cast<std::ptrdiff_t>(primaRiga));
        return tutte;
    }
    void voltaPagina() { primaRiga = log.lines().size(); }
    std::size_t righeCon(const std::string& testo) const {
        const auto tutte = righe();
        return static_cast<std::size_t>(
            std::count_if(tutte.begin(), tutte.end(), [&](const std::string& r) { return r.find(testo) != std::string::npos; }));
    }
    std::string tutteLeRighe() const {
        std::string all;
        for (const auto& r : righe()) all += r + "\n";
        return all;
    }
    std::int64_t avvisi(ErrorCode::Case caso) {
        const auto s = RiepilogoSessione::condiviso().istantanea();
        auto found = s.avvisi.find(codice(caso));
        return found == s.avvisi.end() ? 0 : found->second.quante;
    }
    void accodaFotogramma(std::uint32_t id, bool key, std::uint16_t n) {
        for (std::uint16_t i = 0; i < n; ++i) sender->enqueueVideoPacket(frammento(id, i, n, key), id, key);
    }
    // Sent datagrams as (frame, fragment), control datagrams as their frame number.
    std::vector<std::pair<std::uint32_t, std::uint16_t>> inviati(std::size_t dopo = 0) {
        std::vector<std::pair<std::uint32_t, std::uint16_t>> list;
        const auto sent = invio->inviati();
        for (std::size_t i = dopo; i < sent.size(); ++i) {
            const auto header = PacketHeader::fromData(sent[i]);
            list.emplace_back(header->frameID, header->packetIndex);
        }
        return list;
    }

    CapturedLog log;
    std::size_t primaRiga = 0;
    ManualClock clock;
    MainQueue main{clock};
    prova::PeerUDP peer;
    std::unique_ptr<prova::InvioDiProva> invio;
    std::shared_ptr<UDPSender> sender;
    std::atomic<int> keyframeChiesti{0};
};

// The first send of a drain is refused, so the lanes hold what is queued
// until the test lets it go.
void tieni(prova::InvioDiProva& invio) { invio.permetti(0); }

TEST_F(UDPSenderTest, LoopbackReceiverReassemblesMixedFramesByteForByte) {
    invio = std::make_unique<prova::InvioDiProva>(clock);
    sender = UDPSender::create({nullptr, &main, {}, nullptr}); // real time, real sendto
    apri();
    PacketFramer framer;
    framer.packetHandler = [&](PacketFramer::Datagram d, std::uint32_t id, bool key) {
        sender->enqueueVideoPacket(std::move(d), id, key);
    };
    std::mt19937 rng(20240611);
    const std::size_t fissi[] = {0, 1, 1432, 1433};
    for (std::uint32_t f = 0; f < 200; ++f) {
        const bool key = f % 50 == 0;
        const std::size_t size = key ? 1000 * 1432 - 700 : f % 8 < 4 ? fissi[f % 4] : rng() % 60000;
        std::vector<std::uint8_t> bytes(size);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        framer.packetize(bytes, key);

        const std::size_t n = std::max<std::size_t>(1, (size + 1431) / 1432);
        std::vector<std::optional<std::vector<std::uint8_t>>> parti(n);
        for (std::size_t ricevuti = 0; ricevuti < n; ++ricevuti) {
            auto got = peer.ricevi();
            ASSERT_TRUE(got) << "frame " << f << ": " << ricevuti << " of " << n << " datagrams";
            const auto h = PacketHeader::fromData(got->bytes);
            ASSERT_TRUE(h);
            ASSERT_EQ(h->frameID, f);
            ASSERT_EQ(h->totalPackets, n);
            ASSERT_LT(h->packetIndex, n);
            const bool last = h->packetIndex + 1u == n;
            const bool first = h->packetIndex == 0;
            const std::uint8_t flags = (key ? 0x01 : 0) | (last ? 0x02 : 0) | (first && key ? 0x04 : 0);
            ASSERT_EQ(h->flags, flags) << "frame " << f << " fragment " << h->packetIndex;
            ASSERT_EQ(h->reserved, 0);
            ASSERT_FALSE(parti[h->packetIndex]) << "duplicate";
            parti[h->packetIndex].emplace(got->bytes.begin() + 12, got->bytes.end());
        }
        std::vector<std::uint8_t> rimontato;
        for (const auto& p : parti) rimontato.insert(rimontato.end(), p->begin(), p->end());
        ASSERT_EQ(rimontato, bytes) << "frame " << f;
    }
    EXPECT_FALSE(peer.ricevi(20ms)) << "nothing beyond the frames";
    EXPECT_EQ(righeCon("SO_SNDBUF requested=4194304, actual="), 1u);
}

// The video lane leaves in batches, each settled under the lock that takes
// the next or at the end of the turn: frames that end just before, on and
// after a turn's last datagram go out once each, in order, in turns of the
// budget, also when the kernel takes fewer datagrams than a batch offers, and
// every buffer the framer cut goes back for the next frame. Keyframes, so
// that the pause after each turn shows where the turn ended.
TEST_F(UDPSenderTest, FramesEndingAroundATurnGoOutOnceAndTheirBuffersComeBack) {
    for (const std::optional<std::size_t> perLotto : {std::optional<std::size_t>{}, std::optional<std::size_t>{5}})
        for (const std::uint16_t n :
             {std::uint16_t{UDPSender::budgetPerGiro - 1}, std::uint16_t{UDPSender::budgetPerGiro},
              std::uint16_t{UDPSender::budgetPerGiro + 1}, std::uint16_t{2 * UDPSender::budgetPerGiro}}) {
            SCOPED_TRACE(::testing::Message() << n << " datagrams, the kernel taking " << perLotto.value_or(0)
                                              << " per call (0: all)");
            crea();
            apri();
            auto& riserva = RiservaDatagrammi::condivisa();
            std::vector<PacketFramer::Datagram> via;
            riserva.prendi(riserva.tenuti(), via);
            // Held until both frames are in the lane, so that turns start at its head.
            tieni(*invio);
            invio->perLotto(perLotto);
            PacketFramer framer;
            framer.packetHandler = [&](PacketFramer::Datagram d, std::uint32_t id, bool key) {
                sender->enqueueVideoPacket(std::move(d), id, key);
            };
            framer.packetize(std::vector<std::uint8_t>(n * std::size_t{1432}, 0x11), true);
            framer.packetize(std::vector<std::uint8_t>(2 * 1432, 0x22), true);
            finche([&] { return invio->quante() == 1; });
            invio->permetti(std::nullopt);
            clock.advance(UDPSender::attesaMinima);
            for (std::size_t fatti = UDPSender::budgetPerGiro;; fatti += UDPSender::budgetPerGiro) {
                const std::size_t attesi = 1 + std::min<std::size_t>(fatti, n + 2u);
                finche([&] { return invio->quante() >= attesi; });
                ASSERT_EQ(invio->quante(), attesi);
                if (attesi == n + 3u) break;
                clock.advance(1500us);
            }

            std::vector<std::pair<std::uint32_t, std::uint16_t>> ordine;
            for (std::uint16_t i = 0; i < n; ++i) ordine.emplace_back(0, i);
            ordine.insert(ordine.end(), {{1, 0}, {1, 1}});
            EXPECT_EQ(inviati(), ordine);
            const auto lotti = invio->lotti();
            EXPECT_LE(*std::max_element(lotti.begin(), lotti.end()), std::size_t{UDPSender::budgetPerGiro});
            EXPECT_TRUE(aspetta([&] { return riserva.tenuti() == n + 2u; })) << riserva.tenuti();
            sender->stop();
            EXPECT_EQ(righeCon("QUESTA CONNESSIONE: " + std::to_string(n + 2) + " pacchetti"), 1u) << tutteLeRighe();
            voltaPagina();
        }
}

// A datagram that fails inside a batch is handled alone, as if sent by
// itself: those before it have left, and the next batch starts after it when
// it is given up, or with it when it has to go again.
TEST_F(UDPSenderTest, AnErrorInsideABatchTakesOnlyItsDatagram) {
    struct Caso {
        int errore;
        std::vector<std::uint16_t> inviati;
        std::size_t prossimoLotto;
        const char* riga;
        std::size_t rotte;
    };
    const Caso casi[] = {
        {ENETUNREACH, {0, 1, 3, 4, 5}, 3, "5 pacchetti, 0 KB, 0 errori, 0 conferme · attese=1 ·", 1},
        {EMSGSIZE, {0, 1, 3, 4, 5}, 3, "5 pacchetti, 0 KB, 1 errori, 0 conferme · attese=1 ·", 0},
        {EINTR, {0, 1, 2, 3, 4, 5}, 4, "6 pacchetti, 0 KB, 0 errori, 0 conferme · attese=1 ·", 0},
        {ENOBUFS, {0, 1, 2, 3, 4, 5}, 4, "6 pacchetti, 0 KB, 0 errori, 0 conferme · attese=2 ·", 0},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(std::strerror(c.errore));
        crea();
        std::atomic<std::size_t> rotte{0};
        sender->onRouteUnreachable = [&](std::uint64_t) { ++rotte; };
        apri();
        tieni(*invio);
        accodaFotogramma(1, false, 6);
        finche([&] { return invio->quante() == 1; });
        invio->permetti(std::nullopt);
        invio->rispondi({prova::InvioDiProva::passa, prova::InvioDiProva::passa, c.errore});
        clock.advance(UDPSender::attesaMinima);
        finche([&] { return invio->quante() >= 4; });
        clock.advance(UDPSender::attesaMassima);
        finche([&] { return invio->quante() == 4 + c.prossimoLotto; });

        std::vector<std::pair<std::uint32_t, std::uint16_t>> ordine;
        for (const auto i : c.inviati) ordine.emplace_back(1, i);
        EXPECT_EQ(inviati(), ordine);
        // The held batch may have started before the frame was all queued.
        const auto lotti = invio->lotti();
        EXPECT_EQ(std::vector<std::size_t>(lotti.begin() + 1, lotti.end()),
                  (std::vector<std::size_t>{6, c.prossimoLotto}));
        EXPECT_EQ(rotte, c.rotte);
        sender->stop();
        EXPECT_EQ(righeCon(c.riga), 1u) << tutteLeRighe();
        voltaPagina();
    }
}

// The kernel's own batch send reports an error only for the first datagram
// it is given: past the first it stops short, and the sender's next batch,
// starting at the refused datagram, meets the error.
TEST_F(UDPSenderTest, TheKernelsBatchSendStopsAtTheDatagramItRefuses) {
    sender = UDPSender::create({&clock, &main, {}, nullptr});
    apri();
    const std::uint16_t n = 5;
    for (std::uint16_t i = 0; i < n; ++i) {
        // Past what one UDP datagram can carry.
        auto datagram = frammento(1, i, n, false, i == 2 ? 70000 : 100);
        sender->enqueueVideoPacket(std::move(datagram), 1, false);
    }
    for (const std::uint16_t atteso : {0, 1, 3, 4}) {
        const auto got = peer.ricevi();
        ASSERT_TRUE(got);
        EXPECT_EQ(PacketHeader::fromData(got->bytes)->packetIndex, atteso);
    }
    sender->stop();
    EXPECT_EQ(righeCon("⚠️ Invio non riuscito #1 (errno=" + std::to_string(EMSGSIZE) + ", "), 1u) << tutteLeRighe();
    EXPECT_EQ(righeCon("QUESTA CONNESSIONE: 4 pacchetti, 0 KB, 1 errori"), 1u) << tutteLeRighe();
}

TEST_F(UDPSenderTest, HeartbeatOvertakesTheRestOfAKeyframe) {
    crea(true);
    apri();
    // The keyframe is cut first and queued at once: a sender that caught up
    // with a slower cutting would find its lane empty at the end of a turn,
    // and an empty lane is not paused.
    std::vector<std::tuple<PacketFramer::Datagram, std::uint32_t, bool>> pacchetti;
    PacketFramer framer;
    framer.packetHandler = [&](PacketFramer::Datagram d, std::uint32_t id, bool key) {
        pacchetti.emplace_back(std::move(d), id, key);
    };
    framer.packetize(std::vector<std::uint8_t>(1000 * 1432, 0x5A), true);
    for (auto& [d, id, key] : pacchetti) sender->enqueueVideoPacket(std::move(d), id, key);
    // A full turn ends in the keyframe pause, which only the clock ends.
    std::size_t primaDelBattito = 0;
    ASSERT_TRUE(aspetta([&] {
        const std::size_t ora = invio->quante();
        if (ora < 64 || ora != primaDelBattito) {
            primaDelBattito = ora;
            std::this_thread::sleep_for(20ms);
            return false;
        }
        return true;
    }));
    ASSERT_LT(primaDelBattito, 1000u);

    const auto battito = PacketHeader::keepalive();
    sender->sendHeartbeat({battito.begin(), battito.end()});
    for (int i = 0; i < 40 && invio->quante() < 1001; ++i) clock.advance(1500us);
    ASSERT_EQ(invio->quante(), 1001u);

    std::optional<std::size_t> posizioneBattito, ultimoVideo;
    for (std::size_t i = 0; i < 1001; ++i) {
        auto got = peer.ricevi();
        ASSERT_TRUE(got);
        const auto h = PacketHeader::fromData(got->bytes);
        if (h->isKeepalive()) posizioneBattito = i;
        else if (h->packetIndex == 999) ultimoVideo = i;
    }
    ASSERT_TRUE(posizioneBattito && ultimoVideo);
    EXPECT_EQ(*posizioneBattito, primaDelBattito);
    EXPECT_LT(*posizioneBattito, *ultimoVideo);
}

TEST_F(UDPSenderTest, DropRuleChoosesItsVictims) {
    struct Fotogramma {
        std::uint32_t id;
        bool key;
        std::uint16_t n;
    };
    struct Caso {
        const char* nome;
        std::vector<Fotogramma> iniziali;
        int inviatiDelPrimo;
        std::vector<Fotogramma> nuovi;
        std::vector<std::pair<std::uint32_t, std::uint16_t>> restanti;
        int keyframe;
        const char* scartati;
    };
    const Caso casi[] = {
        {"an unsent non-key frame goes before a keyframe", {{1, true, 3}, {2, false, 2}, {3, false, 2}}, 1,
         {{4, false, 1}}, {{1, 1}, {1, 2}, {3, 0}, {3, 1}, {4, 0}}, 0, "scartati=2 pacchetti in 1 fotogrammi"},
        {"no keyframe left: one is asked for", {{1, false, 3}, {2, false, 2}, {3, false, 1}}, 1, {{4, false, 1}},
         {{1, 1}, {1, 2}, {3, 0}, {4, 0}}, 1, "scartati=2 pacchetti in 1 fotogrammi"},
        {"a partly sent non-key frame goes before keyframes", {{1, false, 3}, {2, true, 2}, {3, true, 1}}, 2,
         {{4, false, 1}}, {{2, 0}, {2, 1}, {3, 0}, {4, 0}}, 0, "scartati=1 pacchetti in 1 fotogrammi"},
        {"only keyframes: the oldest goes", {{1, true, 3}, {2, true, 2}, {3, true, 1}}, 1, {{4, true, 1}},
         {{2, 0}, {2, 1}, {3, 0}, {4, 0}}, 0, "scartati=2 pacchetti in 1 fotogrammi"},
        {"five frames: two victims, one request", {{1, false, 3}, {2, false, 1}, {3, false, 1}}, 1,
         {{4, false, 2}, {5, false, 1}}, {{1, 1}, {1, 2}, {4, 0}, {4, 1}, {5, 0}}, 1,
         "scartati=2 pacchetti in 2 fotogrammi"},
        {"the newest frame is never a victim", {{1, true, 1}, {2, true, 1}, {3, true, 1}}, 0, {{4, false, 2}},
         {{2, 0}, {3, 0}, {4, 0}, {4, 1}}, 0, "scartati=1 pacchetti in 1 fotogrammi"},
    };
    ::setenv("ORVANTO_SPALMATURA_US", "0", 1);
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        crea();
        apri();
        keyframeChiesti = 0;
        tieni(*invio);
        for (const auto& f : c.iniziali) accodaFotogramma(f.id, f.key, f.n);
        finche([&] { return invio->quante() == 1; });
        invio->permetti(c.inviatiDelPrimo);
        clock.advance(1ms);
        ASSERT_EQ(invio->quante(), static_cast<std::size_t>(c.inviatiDelPrimo) + 2);
        for (const auto& f : c.nuovi) accodaFotogramma(f.id, f.key, f.n);
        EXPECT_EQ(keyframeChiesti, c.keyframe);

        invio->permetti(std::nullopt);
        clock.advance(UDPSender::attesaMassima);
        const std::size_t attesi = static_cast<std::size_t>(c.inviatiDelPrimo) + c.restanti.size();
        ASSERT_TRUE(aspetta([&] { return invio->inviati().size() >= attesi; }));
        std::this_thread::sleep_for(5ms);
        EXPECT_EQ(inviati(static_cast<std::size_t>(c.inviatiDelPrimo)), c.restanti);
        sender->stop();
        EXPECT_EQ(righeCon(c.scartati), 1u) << tutteLeRighe();
        voltaPagina();
    }
    EXPECT_GE(avvisi(ErrorCode::avvisoFotogrammiScartati), 6);
}

TEST_F(UDPSenderTest, KeyframeRequestsOfTheDropRuleAreThrottled) {
    crea();
    apri();
    tieni(*invio);
    accodaFotogramma(1, false, 2);
    finche([&] { return invio->quante() == 1; });
    accodaFotogramma(2, false, 1);
    accodaFotogramma(3, false, 1);
    accodaFotogramma(4, false, 1);
    EXPECT_EQ(keyframeChiesti, 1);
    accodaFotogramma(5, false, 1);
    clock.advance(499ms);
    accodaFotogramma(6, false, 1);
    EXPECT_EQ(keyframeChiesti, 1);
    clock.advance(1ms);
    accodaFotogramma(7, false, 1);
    EXPECT_EQ(keyframeChiesti, 2);
    // A keyframe in the lane stops the requests.
    clock.advance(1s);
    accodaFotogramma(8, true, 1);
    accodaFotogramma(9, false, 1);
    EXPECT_EQ(keyframeChiesti, 2);
}

TEST_F(UDPSenderTest, FullSocketBacksOffAndLosesNothing) {
    crea();
    apri();
    invio->rispondi({EAGAIN, ENOBUFS, EAGAIN, EWOULDBLOCK, ENOBUFS});
    const auto battito = PacketHeader::keepalive();
    sender->sendHeartbeat({battito.begin(), battito.end()});
    accodaFotogramma(1, false, 3);
    finche([&] { return invio->quante() >= 1; });
    const auto t0 = invio->chiamate().front().quando;
    for (int i = 0; i < 60; ++i) clock.advance(500us);

    const auto chiamate = invio->chiamate();
    ASSERT_EQ(chiamate.size(), 9u);
    const std::chrono::microseconds attesi[] = {0ms, 1ms, 3ms, 7ms, 15ms, 23ms, 23ms, 23ms, 23ms};
    for (std::size_t i = 0; i < chiamate.size(); ++i)
        EXPECT_EQ(chiamate[i].quando - t0, attesi[i]) << "call " << i;
    const std::vector<std::pair<std::uint32_t, std::uint16_t>> ordine{
        {PacketHeader::keepaliveFrameID, 0}, {1, 0}, {1, 1}, {1, 2}};
    EXPECT_EQ(inviati(), ordine);
    EXPECT_EQ(avvisi(ErrorCode::avvisoReteSatura), 5);

    // After a success the wait starts again at 1 ms.
    invio->rispondi({EAGAIN});
    sender->sendHeartbeat({battito.begin(), battito.end()});
    finche([&] { return invio->quante() == 10; });
    clock.advance(999us);
    EXPECT_EQ(invio->quante(), 10u);
    clock.advance(1us);
    EXPECT_EQ(invio->quante(), 11u);

    sender->stop();
    EXPECT_EQ(righeCon("attese=6 · scartati=0"), 1u) << tutteLeRighe();
    EXPECT_EQ(RiepilogoSessione::condiviso().istantanea().attese, 6u);
}

TEST_F(UDPSenderTest, SendErrorsOtherThanAFullBuffer) {
    crea();
    apri();
    std::vector<std::uint64_t> rotte;
    std::mutex rotteMutex;
    sender->onRouteUnreachable = [&](std::uint64_t n) {
        std::lock_guard guard(rotteMutex);
        rotte.push_back(n);
    };
    invio->rispondi({ENETUNREACH}, 201);
    for (std::uint16_t i = 0; i < 202; ++i) sender->enqueueVideoPacket(frammento(1, i, 202, false), 1, false);
    ASSERT_TRUE(aspetta([&] { return invio->quante() == 202; }));
    {
        std::lock_guard guard(rotteMutex);
        ASSERT_EQ(rotte.size(), 201u);
        for (std::size_t i = 0; i < rotte.size(); ++i) EXPECT_EQ(rotte[i], i + 1);
    }
    // Each datagram was given up in turn; only the last went out.
    EXPECT_EQ(inviati(), (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{1, 201}}));
    const std::string riga = "⚠️ [" + codice(ErrorCode::avvisoPercorsoAssente) +
                             "] Percorso di rete non disponibile (errno=" + std::to_string(ENETUNREACH) + ", " +
                             std::strerror(ENETUNREACH) + ") — pacchetti non recapitabili";
    EXPECT_EQ(righeCon(riga), 2u) << tutteLeRighe(); // the 1st and the 201st
    const auto s = RiepilogoSessione::condiviso().istantanea();
    const auto& avviso = s.avvisi.at(codice(ErrorCode::avvisoPercorsoAssente)); // the 60th
    EXPECT_EQ(avviso.quante, 1);
    EXPECT_EQ(avviso.ultimoDettaglio, std::string(std::strerror(ENETUNREACH)));

    // Interrupted: sent again, first. Too long: lost and counted.
    invio->rispondi({EINTR, EINTR, EMSGSIZE});
    const auto battito = PacketHeader::keepalive();
    std::vector<std::uint8_t> primo(battito.begin(), battito.end());
    primo.push_back(1);
    std::vector<std::uint8_t> secondo(battito.begin(), battito.end());
    secondo.push_back(2);
    sender->sendHeartbeat(primo);
    sender->sendHeartbeat(secondo);
    ASSERT_TRUE(aspetta([&] { return invio->quante() == 206; }));
    const auto sent = invio->inviati();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], secondo);
    const auto chiamate = invio->chiamate();
    EXPECT_EQ(chiamate[202].datagram, primo);
    EXPECT_EQ(chiamate[203].datagram, primo);
    EXPECT_EQ(chiamate[204].datagram, primo);
    EXPECT_EQ(righeCon("⚠️ Invio non riuscito #1 (errno=" + std::to_string(EMSGSIZE) + ", " + std::strerror(EMSGSIZE) +
                       ")"),
              1u);
    sender->stop();
    EXPECT_EQ(righeCon("Socket chiuso · QUESTA CONNESSIONE: 2 pacchetti, 0 KB, 1 errori, 0 conferme"), 1u)
        << tutteLeRighe();
}

TEST_F(UDPSenderTest, ControlLanesKeepTheNewestAndPointerImages) {
    crea();
    apri();
    tieni(*invio);
    auto marcato = [](std::size_t size, std::uint8_t marker) {
        std::vector<std::uint8_t> datagram(size, 0);
        datagram.back() = marker;
        return datagram;
    };
    sender->sendHeartbeat(marcato(13, 0));
    finche([&] { return invio->quante() == 1; });
    for (std::uint8_t i = 1; i <= 8; ++i) sender->sendHeartbeat(marcato(13, i));
    sender->sendCursor(marcato(200, 100)); // carries a pointer image
    for (std::uint8_t i = 1; i <= 16; ++i) sender->sendCursor(marcato(28, i));
    invio->permetti(std::nullopt);
    clock.advance(1ms);
    ASSERT_TRUE(aspetta([&] { return invio->inviati().size() == 24; }));

    std::vector<std::pair<std::size_t, int>> atteso;
    for (int i = 1; i <= 8; ++i) atteso.emplace_back(13, i);
    atteso.emplace_back(200, 100);
    for (int i = 2; i <= 16; ++i) atteso.emplace_back(28, i);
    std::vector<std::pair<std::size_t, int>> visto;
    for (const auto& d : invio->inviati()) visto.emplace_back(d.size(), d.back());
    EXPECT_EQ(visto, atteso);
}

TEST_F(UDPSenderTest, NothingIsTakenWhileClosed) {
    crea();
    const auto battito = PacketHeader::keepalive();
    sender->sendHeartbeat({battito.begin(), battito.end()});
    sender->enqueueVideoPacket(frammento(1, 0, 1, true), 1, true);
    apri();
    sender->stop();
    sender->sendCursor(std::vector<std::uint8_t>(28));
    sender->enqueueVideoPacket(frammento(2, 0, 1, true), 2, true);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(invio->quante(), 0u);
}

TEST_F(UDPSenderTest, KeyframeTurnsArePacedBySetting) {
    struct Caso {
        const char* impostazione;
        std::optional<std::chrono::microseconds> pausa;
    };
    const Caso casi[] = {{nullptr, 1500us}, {"0", std::nullopt}, {"-3", std::nullopt}, {"20000", 8000us}, {"700", 700us}};
    for (const auto& c : casi) {
        SCOPED_TRACE(c.impostazione ? c.impostazione : "(default)");
        if (c.impostazione) ::setenv("ORVANTO_SPALMATURA_US", c.impostazione, 1);
        else ::unsetenv("ORVANTO_SPALMATURA_US");
        crea();
        apri();
        tieni(*invio);
        accodaFotogramma(1, true, 130);
        finche([&] { return invio->quante() == 1; });
        invio->permetti(std::nullopt);
        clock.advance(1ms);
        if (!c.pausa) {
            ASSERT_TRUE(aspetta([&] { return invio->inviati().size() == 130; }));
            sender->stop();
            EXPECT_EQ(righeCon("🫗"), 0u);
            continue;
        }
        finche([&] { return invio->inviati().size() == 64; });
        clock.advance(*c.pausa - 1us);
        EXPECT_EQ(invio->inviati().size(), 64u);
        clock.advance(1us);
        EXPECT_EQ(invio->inviati().size(), 128u);
        clock.advance(*c.pausa);
        EXPECT_EQ(invio->inviati().size(), 130u);
        sender->stop();
        EXPECT_EQ(righeCon("🫗 spalmatura: 2 giri rallentati, 0 a piena velocità perché l'arretrato era cresciuto "
                           "(100% rallentati)"),
                  1u)
            << tutteLeRighe();
        voltaPagina();
    }
}

TEST_F(UDPSenderTest, LongBacklogSendsKeyframeTurnsAtFullSpeed) {
    crea();
    apri();
    tieni(*invio);
    accodaFotogramma(1, true, 130);
    finche([&] { return invio->quante() == 1; });
    accodaFotogramma(2, false, 1);
    accodaFotogramma(3, false, 1);
    invio->permetti(std::nullopt);
    clock.advance(1ms);
    // Three frames queued behind the head: no pause, without moving the clock.
    ASSERT_TRUE(aspetta([&] { return invio->inviati().size() == 132; }));
    sender->stop();
    EXPECT_EQ(righeCon("🫗 spalmatura: 0 giri rallentati, 2 a piena velocità perché l'arretrato era cresciuto "
                       "(0% rallentati)"),
              1u)
        << tutteLeRighe();
    // A second stop repeats the totals, not the pacing line.
    sender->stop();
    EXPECT_EQ(righeCon("Socket chiuso · QUESTA CONNESSIONE: 132 pacchetti"), 2u);
    EXPECT_EQ(righeCon("🫗"), 1u);
}

TEST_F(UDPSenderTest, RetriesOfAnEarlierOpenDoNotAct) {
    crea();
    apri();
    invio->rispondi({EAGAIN}, 4);
    const auto battito = PacketHeader::keepalive();
    sender->sendHeartbeat({battito.begin(), battito.end()});
    finche([&] { return invio->quante() == 1; });
    clock.advance(1ms);
    clock.advance(2ms);
    clock.advance(4ms);
    ASSERT_EQ(invio->quante(), 4u); // the next retry of this open is due 8 ms from now

    sender->stop();
    apri();
    tieni(*invio);
    const std::size_t prima = invio->quante();
    const auto t = clock.now();
    sender->sendHeartbeat({battito.begin(), battito.end()});
    finche([&] { return invio->quante() == prima + 1; });
    for (int i = 0; i < 40; ++i) clock.advance(500us);
    std::vector<std::chrono::microseconds> quando;
    const auto chiamate = invio->chiamate();
    for (std::size_t i = prima; i < chiamate.size(); ++i)
        quando.push_back(std::chrono::duration_cast<std::chrono::microseconds>(chiamate[i].quando - t));
    EXPECT_EQ(quando, (std::vector<std::chrono::microseconds>{0ms, 1ms, 3ms, 7ms, 15ms}));
}

// The owner sets its callbacks again at every pipeline start while the send
// queue and producers call them: every call reaches one whole closure.
TEST_F(UDPSenderTest, CallbacksMayBeSetAgainWhileTheSenderCallsThem) {
    crea();
    apri();
    std::atomic<int> chiamateKeyframe{0}, chiamateRotta{0};
    std::atomic<bool> fine{false}, pronto{false};
    std::thread proprietario([&] {
        for (int i = 0; !fine; ++i) {
            sender->onNeedKeyframe = [&, i] { chiamateKeyframe += 1 + i % 1; };
            sender->onRouteUnreachable = [&, i](std::uint64_t) { chiamateRotta += 1 + i % 1; };
            pronto = true;
        }
    });
    if (!aspetta([&] { return pronto.load(); })) {
        fine = true;
        proprietario.join();
        FAIL() << "the owner's thread never ran";
    }
    constexpr int rotte = 300, richieste = 200;
    invio->rispondi({ENETUNREACH}, rotte);
    accodaFotogramma(1, true, rotte);
    for (int i = 0; i < richieste; ++i) {
        clock.advance(1s);  // past the throttle of keyframe requests
        sender->requestKeyframe();
    }
    EXPECT_TRUE(aspetta([&] { return chiamateRotta == rotte; })) << chiamateRotta;
    fine = true;
    proprietario.join();
    EXPECT_EQ(chiamateKeyframe, richieste);
}

// Whether the capability lets this process pass the system's buffer caps.
bool puoForzareIBuffer() {
    std::ifstream status("/proc/self/status");
    for (std::string riga; std::getline(status, riga);)
        if (riga.starts_with("CapEff:")) return (std::stoull(riga.substr(7), nullptr, 16) >> CAP_NET_ADMIN) & 1;
    return false;
}

// Drops CAP_NET_ADMIN from the calling thread alone.
bool rinunciaAlForzare() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    data[CAP_NET_ADMIN / 32].effective &= ~(1u << (CAP_NET_ADMIN % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

TEST_F(UDPSenderTest, TheSendBufferPassesTheSystemCapWhereThisProcessMay) {
    if (!puoForzareIBuffer()) GTEST_SKIP() << "this process lacks CAP_NET_ADMIN, the only way past the cap";
    crea();
    apri();
    // 4 MiB whatever net.core.wmem_max says; the kernel doubles what it grants.
    EXPECT_EQ(righeCon("SO_SNDBUF requested=4194304, actual=8388608 (8192 KB)"), 1u) << tutteLeRighe();

    // Without the capability the cap decides.
    long tetto = 0;
    std::ifstream("/proc/sys/net/core/wmem_max") >> tetto;
    ASSERT_GT(tetto, 0);
    const long atteso = 2 * std::min(4194304L, tetto);
    voltaPagina();
    std::thread senzaPermesso([&] {
        ASSERT_TRUE(rinunciaAlForzare());
        apri();
    });
    senzaPermesso.join();
    EXPECT_EQ(righeCon("SO_SNDBUF requested=4194304, actual=" + std::to_string(atteso) + " ("), 1u)
        << tutteLeRighe();
}

TEST_F(UDPSenderTest, OpenFailuresAndTheAnyAddressFallback) {
    crea(true);
    apri();
    struct Caso {
        const char* sorgente;
        const char* destinazione;
        int errore;
        const char* indirizzo;
    };
    const Caso casi[] = {
        {"127.0.0.1", "300.1.2.3", EINVAL, "300.1.2.3"},
        {"not an address", "127.0.0.1", EINVAL, "not an address"},
        {"127.0.0.1", "", EINVAL, ""},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.indirizzo);
        try {
            sender->open(c.sorgente, c.destinazione, 5000);
            ADD_FAILURE() << "opened";
        } catch (const UDPSenderError& error) {
            EXPECT_EQ(error.caso(), UDPSenderError::Case::bindFailed);
            EXPECT_EQ(error.errorNumber(), c.errore);
            EXPECT_EQ(error.subject(), c.indirizzo);
            EXPECT_EQ(std::string(error.what()),
                      std::string("bind() to ") + c.indirizzo + " failed (errno=22, Invalid argument)");
        }
    }
    // The first socket still sends.
    const auto battito = PacketHeader::keepalive();
    sender->sendHeartbeat({battito.begin(), battito.end()});
    ASSERT_TRUE(peer.ricevi());

    // A source that is not ours falls back to the any-address.
    sender->open("192.0.2.77", "127.0.0.1", peer.porta());
    EXPECT_EQ(righeCon("⚠️  bind() a 192.0.2.77 fallito (EADDRNOTAVAIL=" + std::to_string(EADDRNOTAVAIL) +
                       ") — fallback a 0.0.0.0 (any)"),
              1u);
    EXPECT_EQ(righeCon("✅ Socket UDP pronto (non bloccante) · src=0.0.0.0 → dst=127.0.0.1:" +
                       std::to_string(peer.porta())),
              1u)
        << tutteLeRighe();
    EXPECT_EQ(righeCon(" · gen=2 · spalmatura keyframe: 1500 µs fra i giri"), 1u);
    sender->sendHeartbeat({battito.begin(), battito.end()});
    EXPECT_TRUE(peer.ricevi());
}

TEST_F(UDPSenderTest, AnyAddressNeverSendsOverAForbiddenWiFi) {
    InterfaceFixture wifi;
    wifi.link(InterfaceFixture::wireless("wlan0"));
    wifi.address("wlan0", "127.0.0.1"); // the link that reaches the destination
    InterfaceFixture cavo;
    cavo.link(InterfaceFixture::hardware("eth0", "e1000e"));
    cavo.address("eth0", "127.0.0.1");
    const InterfaceInfo infoWifi = wifi.info();
    const InterfaceInfo infoCavo = cavo.info();

    struct Caso {
        const char* nome;
        const InterfaceInfo* info;
        const char* sorgente;
        const char* variabile;
        bool apre;
    };
    const Caso casi[] = {
        {"Wi-Fi turned off", &infoWifi, "0.0.0.0", "ORVANTO_ALLOW_WIFI", false},
        {"Lockdown", &infoWifi, "0.0.0.0", "ORVANTO_LOCKDOWN", false},
        {"fallback under Lockdown", &infoWifi, "192.0.2.77", "ORVANTO_LOCKDOWN", false},
        {"Wi-Fi allowed", &infoWifi, "0.0.0.0", nullptr, true},
        {"a wire under Lockdown", &infoCavo, "0.0.0.0", "ORVANTO_LOCKDOWN", true},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        ImpostazioniProvvisorie::pulisci(VARIABILI, CHIAVI);
        if (c.variabile) ::setenv(c.variabile, std::string_view(c.variabile) == "ORVANTO_LOCKDOWN" ? "1" : "0", 1);
        crea(false, c.info);
        try {
            sender->open(c.sorgente, "127.0.0.1", peer.porta());
            EXPECT_TRUE(c.apre);
        } catch (const UDPSenderError& error) {
            EXPECT_FALSE(c.apre) << error.what();
            EXPECT_EQ(error.caso(), UDPSenderError::Case::bindFailed);
            EXPECT_EQ(error.errorNumber(), EACCES);
            EXPECT_EQ(error.subject(), "0.0.0.0");
        }
    }
}

} // namespace
} // namespace orvanto
