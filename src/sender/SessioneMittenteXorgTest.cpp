// The sender engine with its session on a real X server: Xorg with the
// dummy driver gives the virtual display a spare output, the X11 capture
// reads it, libx264 encodes, the UDP sender sends to a receiver on loopback
// that acknowledges every 0.8 s and decodes what arrives.

#include "sender/SessioneMittente.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "foundation/network/ImpostazioniProvvisorie.hpp"
#include "platform/capture/TestPainter.hpp"
#include "platform/discovery/InProcessDirectory.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "platform/session/FakeLoginSession.hpp"
#include "platform/video/TestDecoder.hpp"
#include "screen/PassiCollegamento.hpp"
#include "sender/SenderEngine.hpp"
#include "sender/SenderEngineProva.hpp"
#include "sender/pipeline/CursorTracker.hpp"
#include "sender/pipeline/ScreenCapture.hpp"
#include "sender/pipeline/SenderConfig.hpp"
#include "sender/pipeline/SvegliaSchermo.hpp"
#include "sender/pipeline/UDPSender.hpp"
#include "support/CapturedLog.hpp"
#include "support/OwnNetwork.hpp"
#include "support/ReceiverHarness.hpp"
#include "virtualdisplay/VirtualDisplay.hpp"

#include <gtest/gtest.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

namespace orvanto {
namespace {

// Port 5000 and the loopback addresses are this executable's own.
const auto* const ownNetwork = ::testing::AddGlobalTestEnvironment(new OwnNetworkForEveryTest);

using namespace std::chrono_literals;
using Passo = PassiCollegamento::StepState;

// Modes of ours ("orvanto-…") the server still knows.
int modiNostri(const std::string& server) {
    xcb_connection_t* c = xcb_connect(server.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    auto* r = xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr);
    int n = 0;
    if (r) {
        const auto* modi = xcb_randr_get_screen_resources_current_modes(r);
        const char* testo = reinterpret_cast<const char*>(xcb_randr_get_screen_resources_current_names(r));
        for (int i = 0; i < xcb_randr_get_screen_resources_current_modes_length(r); ++i) {
            n += std::string_view(testo, modi[i].name_len).rfind("orvanto-", 0) == 0;
            testo += modi[i].name_len;
        }
        std::free(r);
    }
    xcb_disconnect(c);
    return n;
}

// A decoded picture as the receiver saw it.
struct Arrivato {
    int width;
    int height;
    std::optional<int> numero;
    bool parametri;
    std::chrono::steady_clock::time_point quando;
};

TEST(SessioneMittenteXorg, DalloSchermoVirtualeAlRicevitoreEFinoAllaFine) {
    TestXServer server(TestXServer::Kind::dummy);
    if (!server.running()) GTEST_SKIP() << "Xorg with the dummy driver cannot start: " << server.failure();

    ImpostazioniProvvisorie::pulisci({"ORVANTO_DEST_IP", "ORVANTO_ALLOW_TB", "ORVANTO_LOCKDOWN"}, {"network.allowThunderbolt"});
    ::setenv("ORVANTO_CURSOR_OVERLAY", "on", 1);
    ::setenv("ORVANTO_CODEC", "h264", 1);
    ::setenv("ORVANTO_ATTESA_AVVIO", "0", 1);
    RiepilogoSessione::condiviso().azzera();
    SenderConfig::gradinoAttuale = 0;
    CapturedLog log;
    auto righe = [&](std::string_view testo) {
        int n = 0;
        for (const auto& r : log.lines()) n += r.find(testo) != std::string::npos;
        return n;
    };

    // The receiver: its acknowledgements on a queue of their own.
    DispatchQueue codaRicevitore("test.ricevitore");
    // Pictures are decoded on a queue of their own, so that a slow decode
    // never holds back the reception whose times the test reads.
    DispatchQueue codaDecodifica("test.decodifica");
    auto ricevitore = std::make_unique<ReceiverHarness>(UDPReceiver::Ambiente{nullptr, &codaRicevitore, {}, {}}, 250);
    // Shared with the receive queue's handler, whose every call holds it: its
    // last use there is ordered before its end here.
    struct Ricezione {
        std::mutex mutex;
        std::vector<Arrivato> arrivati;
        // A decoder under ThreadSanitizer on a loaded machine falls behind
        // the stream, and the pictures of a new raster would wait behind the
        // old ones: once set, only pictures that start with their parameter
        // sets are decoded, each on its own, and the rest take their size.
        std::atomic<bool> soloChiavi{false};
        std::unique_ptr<TestDecoder> decoder = std::make_unique<TestDecoder>(VideoCodec::h264);
        int larghezza = 0;
        int altezza = 0;
    };
    auto ricezione = std::make_shared<Ricezione>();
    std::mutex& mutex = ricezione->mutex;
    std::vector<Arrivato>& arrivati = ricezione->arrivati;
    ricevitore->reassembler.frameHandler = [ricezione, &codaDecodifica](std::span<const std::uint8_t> dati,
                                                                        bool, std::uint32_t) {
        const auto quando = std::chrono::steady_clock::now();
        codaDecodifica.async([r = ricezione, frame = std::vector<std::uint8_t>(dati.begin(), dati.end()),
                              quando] {
            bool parametri = false;
            for (const auto& nal : TestDecoder::nalUnits(VideoCodec::h264, frame))
                parametri |= nal.type == 7;
            if (r->soloChiavi) {
                if (!parametri) {
                    std::lock_guard lock(r->mutex);
                    r->arrivati.push_back({r->larghezza, r->altezza, std::nullopt, false, quando});
                    return;
                }
                r->decoder = std::make_unique<TestDecoder>(VideoCodec::h264);
            }
            for (const auto& p : r->decoder->decode(frame)) {
                PixelBuffer luma(p.width, p.height);
                for (int y = 0; y < std::min(p.height, 2 * TestPainter::block); ++y)
                    std::copy_n(p.y.data() + static_cast<std::size_t>(y) * p.width, p.width,
                                luma.luma() + static_cast<std::ptrdiff_t>(y) * luma.lumaStride());
                r->larghezza = p.width;
                r->altezza = p.height;
                std::lock_guard lock(r->mutex);
                r->arrivati.push_back({p.width, p.height, TestPainter::frameNumber(luma), parametri, quando});
            }
        });
    };
    std::atomic<int> cursori{0};
    ricevitore->onCursor = [&](std::span<const std::uint8_t>) { ++cursori; };
    ricevitore->start("127.0.0.9", SenderConfig::destPort);

    InterfaceFixture rete;
    rete.link(InterfaceFixture::hardware("thunderbolt0", "thunderbolt-net"));
    rete.address("thunderbolt0", "169.254.77.1");
    const InterfaceInfo info = rete.info();
    MainQueue main;
    InProcessDirectory directory{main};
    prova::MotoreSchermoRegistrato motoreSchermo;
    auto passi = std::make_shared<PassiCollegamento>(PassiCollegamento::Lato::estende);
    auto displays = Displays::x11(server.name());
    auto login = std::make_shared<FakeLoginSession>();
    std::shared_ptr<UDPSender> sender;
    prova::FinestraRegistrata* finestra = nullptr;

    SenderEngine::Ambiente a;
    a.mainQueue = &main;
    a.interfacce = &info;
    a.schermo = &motoreSchermo;
    a.creaSender = [&] { return sender = UDPSender::create({&Clock::steady(), &main, {}, &info}); };
    a.creaBrowser = [&] { return std::make_unique<BonjourBrowser>(directory, main); };
    a.creaCapture = [&] {
        return ScreenCapture::create({displays, X11Capture::factory(server.name()), &main, &Clock::steady()});
    };
    a.creaVirtualDisplay = [&] {
        return VirtualDisplay::make(VirtualDisplayHost::randr(server.name(), login), Clock::steady(), &main);
    };
    a.creaSchermo = [&](SchermoDellaSessione::Motore& motore) {
        SessioneMittente::Opzioni o;
        o.displays = displays;
        o.login = login;
        o.permesso = [] { return true; };
        // The pointer channel and the screen wake on the test's server, not DISPLAY's.
        o.creaTracker = [&](std::uint32_t id, std::function<void(std::vector<std::uint8_t>)> invia) {
            return CursorTracker::create(id, std::move(invia), {displays, &main, &Clock::steady(), {}});
        };
        o.creaSveglia = [&](std::uint32_t id, std::int64_t fps, std::function<double()> movimento,
                            std::function<void()> chiedi) {
            return SvegliaSchermo::create(id, fps, std::move(movimento), std::move(chiedi),
                                          {displays, &main, &Clock::steady()});
        };
        return std::make_unique<SessioneMittente>(motore, o);
    };
    a.creaFinestra = [&] {
        auto f = std::make_unique<prova::FinestraRegistrata>();
        f->config = VirtualDisplayConfig::defaultConfig().conDimensioni(1920, 1080, true);
        finestra = f.get();
        return f;
    };
    a.creaPassi = [&] { return passi; };
    auto motore = std::make_shared<SenderEngine>(std::move(a));
    int elenco = 0;
    motore->onChangeModeRequested = [&] { ++elenco; };

    motore->avvioAutomatico();
    prova::SenderEngineProva(*motore).riceviTrovati({{"127.0.0.9", NetworkInterfaceKind::thunderbolt, 5000}}, false);
    ASSERT_TRUE(main.runUntil([&] { return righe("✅ Pipeline completa avviata.") == 1; }, 60s));

    // A free output of the dummy driver, at Full HD, right of the first one.
    auto monitori = displays->list();
    ASSERT_EQ(monitori.size(), 2u);
    EXPECT_EQ(monitori[1].width, 1920);
    EXPECT_EQ(monitori[1].height, 1080);
    EXPECT_EQ(monitori[1].x, monitori[0].width);
    EXPECT_NE(monitori[1].name, monitori[0].name);
    EXPECT_EQ(righe("🖱 CursorOverlay channel ATTIVO (60Hz, displayID=" + std::to_string(monitori[1].id) + ")"), 1);

    // What is painted there arrives at that size, frame numbers rising.
    TestPainter pittore(server.name(), monitori[1].x, monitori[1].y, monitori[1].width, monitori[1].height);
    int dipinto = 0;
    auto numeriDi = [&](int w, int h) {
        std::vector<int> numeri;
        std::lock_guard lock(mutex);
        for (const auto& p : arrivati)
            if (p.width == w && p.height == h && p.numero && *p.numero > 0) numeri.push_back(*p.numero);
        return numeri;
    };
    // A paint is many strips, and a loaded machine may take several pictures
    // of one: what counts is paints arriving one after the other.
    auto dipintiArrivati = [&] {
        const auto numeri = numeriDi(1920, 1080);
        return std::set<int>(numeri.begin(), numeri.end()).size();
    };
    ASSERT_TRUE(main.runUntil(
        [&] {
            pittore.paint(++dipinto);
            return dipintiArrivati() >= 4;
        },
        30s));
    const auto numeri = numeriDi(1920, 1080);
    EXPECT_TRUE(std::is_sorted(numeri.begin(), numeri.end())) << ::testing::PrintToString(numeri);
    EXPECT_LT(numeri.front(), numeri.back());
    ASSERT_TRUE(main.runUntil([&] { return passi->stato(4) == Passo::completed; }, 20s));

    // The pointer moving over the virtual display travels as cursor datagrams.
    int passo = 0;
    ASSERT_TRUE(main.runUntil(
        [&] {
            ++passo;
            pittore.warpPointer(monitori[1].x + 100 + (passo % 200), monitori[1].y + 100);
            return cursori > 3;
        },
        20s));

    // Density 1.5: a raster of 2560×1440 and a new encoder, after a gap, with new parameter sets.
    ASSERT_TRUE(finestra);
    ricezione->soloChiavi = true;
    ASSERT_TRUE(motore->chiediCambioDensita(1.5));
    ASSERT_TRUE(main.runUntil(
        [&] {
            pittore.paint(++dipinto);
            return !numeriDi(2560, 1440).empty();
        },
        30s));
    {
        std::lock_guard lock(mutex);
        auto primo = std::find_if(arrivati.begin(), arrivati.end(), [](const Arrivato& p) { return p.width == 2560; });
        ASSERT_NE(primo, arrivati.begin());
        EXPECT_TRUE(primo->parametri) << "the new encoder starts with its parameter sets";
        EXPECT_GE(std::chrono::duration<double>(primo->quando - std::prev(primo)->quando).count(), 0.3);
        EXPECT_EQ(std::prev(primo)->width, 1920);
    }
    EXPECT_EQ(righe("🔄 Density change runtime: restart encoder per nuovo raster (grace=300ms)"), 1);
    EXPECT_EQ(righe("First frame received: 2560x1440"), 1);

    // The receiver falls silent: the session ends, the output is off, its modes gone.
    ricevitore->stop();
    ASSERT_TRUE(main.runUntil([&] { return elenco == 1; }, 20s));
    EXPECT_EQ(righe("🛑 Fine della sessione"), 1);
    EXPECT_TRUE(main.runUntil([&] { return displays->list().size() == 1 && modiNostri(server.name()) == 0; }, 20s));

    motore->stop();
    std::weak_ptr<SenderEngine> debole = motore;
    motore.reset();
    main.runUntil([&] { return debole.expired(); }, 5s);
    sender.reset();
    ricevitore.reset();
    for (const char* v : {"ORVANTO_CURSOR_OVERLAY", "ORVANTO_CODEC", "ORVANTO_ATTESA_AVVIO"}) ::unsetenv(v);
}

} // namespace
} // namespace orvanto
