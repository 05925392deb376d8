// The virtual display on a real X server: Xorg with the dummy driver, whose
// spare outputs become the extra screen.

#include "virtualdisplay/VirtualDisplay.hpp"

#include "../../tests/support/CapturedLog.hpp"
#include "../../tests/support/ChildProcess.hpp"
#include "../../tests/support/TestClientWindow.hpp"
#include "../../tests/support/TestWindowManager.hpp"
#include "platform/capture/CaptureStream.hpp"
#include "platform/capture/TestPainter.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/session/FakeLoginSession.hpp"

#include <gtest/gtest.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <poll.h>
#include <pthread.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

VirtualDisplayConfig configurazioneRandR(std::int64_t w, std::int64_t h, bool hiDPI) {
    VirtualDisplayConfig c;
    c.preset = VirtualDisplayConfig::Preset::custom;
    c.mode = {w, h, 60};
    c.hiDPI = hiDPI;
    return c;
}

// The server as the test sees it, on a connection of its own.
class Osservatore {
public:
    explicit Osservatore(const std::string& server) : c_(xcb_connect(server.c_str(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        std::free(xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
    }
    ~Osservatore() { xcb_disconnect(c_); }

    // Names of the modes made by us.
    std::vector<std::string> modiNostri() {
        std::vector<std::string> nomi;
        auto* r = xcb_randr_get_screen_resources_current_reply(c_, xcb_randr_get_screen_resources_current(c_, root_),
                                                               nullptr);
        if (!r) return nomi;
        const auto* modi = xcb_randr_get_screen_resources_current_modes(r);
        const char* testo = reinterpret_cast<const char*>(xcb_randr_get_screen_resources_current_names(r));
        for (int i = 0; i < xcb_randr_get_screen_resources_current_modes_length(r); ++i) {
            std::string nome(testo, modi[i].name_len);
            testo += modi[i].name_len;
            if (nome.rfind("orvanto-", 0) == 0) nomi.push_back(nome);
        }
        std::free(r);
        return nomi;
    }

    std::string proprieta(std::uint32_t uscita, const char* nome) {
        auto* a = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 1, static_cast<std::uint16_t>(std::strlen(nome)), nome),
                                        nullptr);
        if (!a) return {};
        auto* p = xcb_randr_get_output_property_reply(
            c_, xcb_randr_get_output_property(c_, uscita, a->atom, XCB_ATOM_ANY, 0, 1024, 0, 0), nullptr);
        std::free(a);
        if (!p) return {};
        std::string valore(reinterpret_cast<const char*>(xcb_randr_get_output_property_data(p)),
                           xcb_randr_get_output_property_data_length(p));
        std::free(p);
        return valore;
    }

    // The refresh rate of the mode `uscita` shows; 0 when it is off.
    double frequenza(std::uint32_t uscita) {
        double hz = 0;
        auto* info = xcb_randr_get_output_info_reply(c_, xcb_randr_get_output_info(c_, uscita, XCB_CURRENT_TIME),
                                                     nullptr);
        auto* crtc = info && info->crtc ? xcb_randr_get_crtc_info_reply(
                                              c_, xcb_randr_get_crtc_info(c_, info->crtc, XCB_CURRENT_TIME), nullptr)
                                        : nullptr;
        auto* r = xcb_randr_get_screen_resources_current_reply(c_, xcb_randr_get_screen_resources_current(c_, root_),
                                                               nullptr);
        if (crtc && r) {
            const auto* modi = xcb_randr_get_screen_resources_current_modes(r);
            for (int i = 0; i < xcb_randr_get_screen_resources_current_modes_length(r); ++i)
                if (modi[i].id == crtc->mode) hz = modi[i].dot_clock / (double(modi[i].htotal) * modi[i].vtotal);
        }
        std::free(r);
        std::free(crtc);
        std::free(info);
        return hz;
    }

    // Turns `uscita` off as a tool may, without fitting the screen to what is left.
    void spegni(std::uint32_t uscita) {
        auto* info = xcb_randr_get_output_info_reply(c_, xcb_randr_get_output_info(c_, uscita, XCB_CURRENT_TIME),
                                                     nullptr);
        if (info && info->crtc)
            std::free(xcb_randr_set_crtc_config_reply(
                c_,
                xcb_randr_set_crtc_config(c_, info->crtc, XCB_CURRENT_TIME, XCB_CURRENT_TIME, 0, 0, XCB_NONE,
                                          XCB_RANDR_ROTATION_ROTATE_0, 0, nullptr),
                nullptr));
        std::free(info);
    }

    std::pair<int, int> schermo() {
        auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr);
        std::pair<int, int> misura{g ? g->width : 0, g ? g->height : 0};
        std::free(g);
        return misura;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_;
};

// What `fd` gives until `basta` holds for it, the output ends, or `limite` passes.
std::string leggi(int fd, std::chrono::seconds limite, const std::function<bool(const std::string&)>& basta) {
    std::string letto;
    const auto fine = std::chrono::steady_clock::now() + limite;
    while (!basta(letto)) {
        const auto resta =
            std::chrono::duration_cast<std::chrono::milliseconds>(fine - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (resta.count() <= 0 || ::poll(&p, 1, static_cast<int>(resta.count())) <= 0) break;
        char buffer[256];
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        letto.append(buffer, static_cast<std::size_t>(n));
    }
    return letto;
}

// Waits, within `limite`, for `fatto` to hold.
template <class F>
bool entro(std::chrono::milliseconds limite, F fatto) {
    auto fine = std::chrono::steady_clock::now() + limite;
    while (!fatto()) {
        if (std::chrono::steady_clock::now() > fine) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Another process's display host, on the X server of the test: its creation
// stops for good once its modes are offered when `fermati` is set.
class HostDelFiglio final : public VirtualDisplayHost {
public:
    HostDelFiglio(std::shared_ptr<VirtualDisplayHost> vero, bool fermati) : vero_(std::move(vero)), fermati_(fermati) {}
    std::vector<std::string> missing() override { return vero_->missing(); }
    std::uint32_t create(const Descriptor& d) override { return vero_->create(d); }
    CreateRefusal lastCreateRefusal() override { return vero_->lastCreateRefusal(); }
    std::optional<ModeRequest> makeMode(const ModeRequest& m) override { return vero_->makeMode(m); }
    bool applySettings(std::uint32_t display, bool hiDPI, const std::vector<ModeRequest>& modi) override {
        const bool fatto = vero_->applySettings(display, hiDPI, modi);
        if (!fermati_) return fatto;
        std::printf("in creazione\n");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    std::optional<std::vector<Mode>> modes(std::uint32_t display) override { return vero_->modes(display); }
    std::optional<Mode> currentMode(std::uint32_t display) override { return vero_->currentMode(display); }
    PixelSize pixelSize(std::uint32_t display) override { return vero_->pixelSize(display); }
    std::optional<TransactionFailure> applyMode(std::uint32_t display, const Mode& m) override {
        return vero_->applyMode(display, m);
    }
    void remove(std::uint32_t display) override { vero_->remove(display); }
    std::optional<std::vector<std::uint32_t>> activeDisplays() override { return vero_->activeDisplays(); }
    std::optional<PointerSample> pointer() override { return vero_->pointer(); }
    std::unique_ptr<Observation> observe(Events e) override { return vero_->observe(std::move(e)); }

private:
    std::shared_ptr<VirtualDisplayHost> vero_;
    bool fermati_;
};

// Run only by the tests that start it, as a process of its own on the X
// server `ORVANTO_VD_FIGLIO`: makes a display and says "pronto", or, with
// `ORVANTO_VD_FIGLIO_FERMATI`, stops in the middle of making it. SIGTERM
// ends it as it ends the application: the main thread takes it and exits.
TEST(VirtualDisplayRandRFiglio, DISABLED_FaUnoSchermo) {
    const char* server = std::getenv("ORVANTO_VD_FIGLIO");
    if (!server) GTEST_SKIP() << "only run as the child of the tests below";
    sigset_t termine;
    sigemptyset(&termine);
    sigaddset(&termine, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &termine, nullptr);
    MainQueue principale;
    auto host = std::make_shared<HostDelFiglio>(VirtualDisplayHost::randr(server, std::make_shared<FakeLoginSession>()),
                                                std::getenv("ORVANTO_VD_FIGLIO_FERMATI") != nullptr);
    auto vd = VirtualDisplay::make(host, Clock::steady(), &principale);
    std::thread([vd] {
        vd->create(configurazioneRandR(1920, 1080, true), "Figlio");
        std::printf("pronto\n");
        std::fflush(stdout);
    }).detach();
    int segnale = 0;
    ::sigwait(&termine, &segnale);
    std::exit(0);
}

class VirtualDisplayRandRTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<TestXServer>(TestXServer::Kind::dummy);
        if (!server->running()) GTEST_SKIP() << "Xorg with the dummy driver cannot start: " << server->failure();
        osservatore = std::make_unique<Osservatore>(server->name());
        displays = Displays::x11(server->name());
        session = std::make_shared<FakeLoginSession>();
        host = VirtualDisplayHost::randr(server->name(), session);
        vd = VirtualDisplay::make(host, Clock::steady(), &principale);
        vd->setOnDisplayLost([this] { ++perdite; });
    }
    void TearDown() override {
        vd.reset();
        host.reset();
        ::unsetenv("ORVANTO_ATTESA_MODI");
    }

    std::size_t conta(const std::string& pezzo) const {
        std::size_t n = 0;
        for (const auto& r : log.lines())
            if (r.find(pezzo) != std::string::npos) ++n;
        return n;
    }

    // The child of DISABLED_FaUnoSchermo, started by `avvio` (before the
    // test binary and its arguments), once it has said `parola`.
    ChildProcess figlio(std::vector<std::string> avvio, const std::string& parola, bool fermati) {
        const std::string binario = std::filesystem::read_symlink("/proc/self/exe").string();
        avvio.insert(avvio.end(), {binario, "--gtest_also_run_disabled_tests",
                                   "--gtest_filter=VirtualDisplayRandRFiglio.DISABLED_FaUnoSchermo"});
        std::vector<std::string> ambiente{"ORVANTO_VD_FIGLIO=" + server->name()};
        if (fermati) ambiente.push_back("ORVANTO_VD_FIGLIO_FERMATI=1");
        auto avviato = spawnChild(avvio, ambiente, false, true);
        if (avviato.pid <= 0) return avviato;
        auto detto =
            leggi(avviato.output, 20s, [&](const std::string& t) { return t.find(parola) != std::string::npos; });
        EXPECT_NE(detto.find(parola), std::string::npos) << detto;
        return avviato;
    }
    // Ends `f` with `segnale` and reads what it still says, until every
    // process that holds its output has ended; `stato` is how it ended.
    std::string termina(ChildProcess& f, int segnale, int* stato = nullptr) {
        ::kill(f.pid, segnale);
        auto detto = leggi(f.output, 20s, [](const std::string&) { return false; });
        ::kill(f.pid, SIGKILL);
        ::waitpid(f.pid, stato, 0);
        ::close(f.output);
        return detto;
    }

    CapturedLog log;
    MainQueue principale;
    std::unique_ptr<TestXServer> server;
    std::unique_ptr<Osservatore> osservatore;
    std::shared_ptr<Displays> displays;
    std::shared_ptr<FakeLoginSession> session;
    std::shared_ptr<VirtualDisplayHost> host;
    std::shared_ptr<VirtualDisplay> vd;
    int perdite = 0;
};

TEST_F(VirtualDisplayRandRTest, CreatesASecondMonitorRightOfTheFirst) {
    auto prima = displays->list();
    ASSERT_EQ(prima.size(), 1u);
    auto id = vd->create(configurazioneRandR(5120, 2880, true), "Scrivania");
    auto dopo = displays->list();
    ASSERT_EQ(dopo.size(), 2u);
    EXPECT_EQ(dopo[1].id, id);
    EXPECT_EQ(dopo[1].x, prima[0].width);
    EXPECT_EQ(dopo[1].width, 5120);
    EXPECT_EQ(dopo[1].height, 2880);
    EXPECT_EQ(osservatore->proprieta(id, "ORVANTO_NOME"), "Scrivania");
    EXPECT_NE(osservatore->proprieta(id, "ORVANTO_IDENTITA"), "");

    auto schermo = osservatore->schermo();
    EXPECT_TRUE(vd->applyDensityMode(false, 1.5));
    EXPECT_EQ(displays->list().at(1).width, 6816);
    EXPECT_GT(osservatore->schermo().first, schermo.first);
    EXPECT_TRUE(vd->applyDensityMode(false, 2.0));
    EXPECT_EQ(displays->list().at(1).width, 5120);
    EXPECT_EQ(osservatore->schermo(), schermo);
}

TEST_F(VirtualDisplayRandRTest, APicturePaintedThereComesBackThroughTheCapture) {
    auto id = vd->create(configurazioneRandR(1920, 1080, true), "Scrivania");
    auto monitor = displays->list().at(1);
    ASSERT_EQ(monitor.id, id);
    TestPainter pittore(server->name(), monitor.x, monitor.y, monitor.width, monitor.height);
    pittore.warpPointer(0, 0);

    std::mutex mutex;
    std::condition_variable arrivato;
    std::optional<int> visto;
    CaptureConfig config;
    config.displayID = id;
    config.width = monitor.width;
    config.height = monitor.height;
    config.showsCursor = false;
    DispatchQueue coda("test.capture");
    std::unique_ptr<CaptureStream> stream;
    coda.sync([&] {
        stream = X11Capture::factory(server->name())(
            config, coda,
            {[&](const CapturedSample& sample) {
                 if (sample.status != FrameStatus::complete || !sample.buffer.image) return;
                 std::lock_guard guard(mutex);
                 visto = TestPainter::frameNumber(*sample.buffer.image);
                 arrivato.notify_all();
             },
             {}});
        stream->start();
    });
    bool trovato = false;
    for (int n = 1; n <= 20 && !trovato; ++n) {
        pittore.paint(n);
        std::unique_lock lock(mutex);
        trovato = arrivato.wait_for(lock, 500ms, [&] { return visto == n; });
    }
    EXPECT_TRUE(trovato);
    coda.sync([&] { stream.reset(); });
}

TEST_F(VirtualDisplayRandRTest, AModeChangedBehindOurBackIsPutBackAndTurningItOffIsALoss) {
    auto id = vd->create(configurazioneRandR(1920, 1080, true), "Scrivania");
    auto nome = displays->list().at(1).name;
    std::string altro;
    for (const auto& m : osservatore->modiNostri())
        if (m.find("2208x1242") != std::string::npos) altro = m;
    ASSERT_FALSE(altro.empty());
    ASSERT_EQ(server->run({"xrandr", "--output", nome, "--mode", altro}), 0);
    EXPECT_TRUE(entro(5s, [&] { return conta("✅ deriva corretta subito") == 1; }));
    EXPECT_EQ(displays->list().at(1).width, 1920);

    ASSERT_EQ(server->run({"xrandr", "--output", nome, "--off"}), 0);
    EXPECT_TRUE(principale.runUntil([&] { return perdite > 0; }, 5s));
    EXPECT_TRUE(entro(5s, [&] { return osservatore->modiNostri().empty(); }));
    principale.runUntil([] { return false; }, 300ms);
    EXPECT_EQ(perdite, 1);
    EXPECT_FALSE(vd->isActive());
    EXPECT_EQ(conta("il NOSTRO displayID=" + std::to_string(id)), 1u);
}

TEST_F(VirtualDisplayRandRTest, DestroyLeavesTheServerAsItWas) {
    auto prima = displays->list();
    auto schermo = osservatore->schermo();
    vd->create(configurazioneRandR(2560, 1440, true), "Scrivania");
    vd->destroy();
    EXPECT_EQ(displays->list(), prima);
    EXPECT_TRUE(osservatore->modiNostri().empty());
    EXPECT_EQ(osservatore->schermo(), schermo);
}

// Run only by the next test, as a process of its own killed while its display
// is on; it works on that test's server and starts none of its own, which the
// kill would leave behind.
TEST(VirtualDisplayRandRFiglio, DISABLED_ChildHoldingADisplay) {
    if (!std::getenv("ORVANTO_VD_FIGLIO")) GTEST_SKIP() << "only run as the child of KilledProcessLeavesModesTheNextHostRemoves";
    CapturedLog log;
    MainQueue principale;
    auto altro = VirtualDisplay::make(VirtualDisplayHost::randr(std::getenv("ORVANTO_VD_FIGLIO")), Clock::steady(),
                                      &principale);
    altro->create(configurazioneRandR(1920, 1080, true), "Figlio");
    std::printf("pronto\n");
    std::fflush(stdout);
    for (;;) ::pause();
}

TEST_F(VirtualDisplayRandRTest, KilledProcessLeavesModesTheNextHostRemoves) {
    auto prima = displays->list();
    auto schermo = osservatore->schermo();
    auto figlio = spawnChild({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                              "--gtest_filter=VirtualDisplayRandRFiglio.DISABLED_ChildHoldingADisplay"},
                             {"ORVANTO_VD_FIGLIO=" + server->name()}, false, true);
    ASSERT_GT(figlio.pid, 0);
    std::string uscita;
    char buffer[256];
    while (uscita.find("pronto") == std::string::npos) {
        auto letti = ::read(figlio.output, buffer, sizeof buffer);
        if (letti <= 0) break;
        uscita.append(buffer, static_cast<std::size_t>(letti));
    }
    ::kill(figlio.pid, SIGKILL);
    ::waitpid(figlio.pid, nullptr, 0);
    ::close(figlio.output);
    ASSERT_NE(uscita.find("pronto"), std::string::npos) << uscita;
    EXPECT_FALSE(osservatore->modiNostri().empty());
    EXPECT_EQ(displays->list().size(), 2u);

    auto nuovo = VirtualDisplayHost::randr(server->name(), session);
    EXPECT_TRUE(osservatore->modiNostri().empty());
    EXPECT_EQ(displays->list(), prima);
    EXPECT_EQ(osservatore->schermo(), schermo);
}

TEST_F(VirtualDisplayRandRTest, QuittingDuringACreationLeavesTheServerAsItWas) {
    auto prima = displays->list();
    auto schermo = osservatore->schermo();
    auto f = figlio({}, "in creazione", true);
    ASSERT_GT(f.pid, 0);
    auto elenco = displays->list();
    ASSERT_EQ(elenco.size(), 2u);
    ASSERT_FALSE(osservatore->modiNostri().empty());

    int stato = 0;
    auto detto = termina(f, SIGTERM, &stato);
    EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0) << detto;
    EXPECT_NE(detto.find("[VirtualDisplay atexit] 1 display(s) ancora attivo/i"), std::string::npos) << detto;
    EXPECT_EQ(displays->list(), prima);
    EXPECT_TRUE(osservatore->modiNostri().empty());
    EXPECT_EQ(osservatore->schermo(), schermo);
    EXPECT_EQ(osservatore->proprieta(elenco[1].id, "ORVANTO_NOME"), "");
}

TEST_F(VirtualDisplayRandRTest, AnotherLiveInstanceIsLeftAloneAndWhatItLeftGoesWithItsProperties) {
    auto prima = displays->list();
    // Another instance in a PID namespace of its own, where its process number is one that is free here.
    auto f = figlio({"unshare", "--pid", "--fork", "--kill-child", "--mount-proc", "sh", "-c",
                     "echo 99999 > /proc/sys/kernel/ns_last_pid && \"$0\" \"$@\""},
                    "pronto", false);
    ASSERT_GT(f.pid, 0);
    auto suo = displays->list().at(1).id;
    auto modi = osservatore->modiNostri();
    ASSERT_FALSE(modi.empty());
    ASSERT_EQ(osservatore->proprieta(suo, "ORVANTO_NOME"), "Figlio");

    auto altro = VirtualDisplayHost::randr(server->name(), session);
    EXPECT_EQ(osservatore->modiNostri(), modi);
    EXPECT_EQ(displays->list().size(), 2u);

    termina(f, SIGKILL);
    auto ancora = VirtualDisplayHost::randr(server->name(), session);
    EXPECT_TRUE(osservatore->modiNostri().empty());
    EXPECT_EQ(displays->list(), prima);
    EXPECT_EQ(osservatore->proprieta(suo, "ORVANTO_NOME"), "");
    EXPECT_EQ(osservatore->proprieta(suo, "ORVANTO_IDENTITA"), "");
}

TEST_F(VirtualDisplayRandRTest, TwoDisplaysOfOneSizeAreRemovedOneAtATime) {
    auto prima = displays->list();
    auto schermo = osservatore->schermo();
    auto altro = VirtualDisplay::make(host, Clock::steady(), &principale);
    auto a = vd->create(configurazioneRandR(1920, 1080, false), "a");
    auto lento = configurazioneRandR(1920, 1080, false);
    lento.mode.refreshRate = 30;
    auto b = altro->create(lento, "b");
    EXPECT_NEAR(osservatore->frequenza(a), 60, 0.5);
    EXPECT_NEAR(osservatore->frequenza(b), 30, 0.5);
    EXPECT_EQ(osservatore->modiNostri().size(), 2u);

    vd->destroy();
    ASSERT_EQ(displays->list().size(), 2u);
    EXPECT_EQ(displays->list().at(1).id, b);
    EXPECT_EQ(displays->list().at(1).width, 1920);
    EXPECT_NEAR(osservatore->frequenza(b), 30, 0.5);
    EXPECT_EQ(osservatore->modiNostri().size(), 1u);
    EXPECT_TRUE(altro->applyDensityMode(true, 2.0));

    altro->destroy();
    EXPECT_EQ(displays->list(), prima);
    EXPECT_TRUE(osservatore->modiNostri().empty());
    EXPECT_EQ(osservatore->schermo(), schermo);
    EXPECT_EQ(conta("⚠️"), 0u);
}

TEST_F(VirtualDisplayRandRTest, AnOutputTurnedOffFromOutsideLeavesNoDeadStrip) {
    auto schermo = osservatore->schermo();
    auto id = vd->create(configurazioneRandR(1920, 1080, false), "Scrivania");
    ASSERT_GT(osservatore->schermo().first, schermo.first);
    osservatore->spegni(id);
    EXPECT_TRUE(principale.runUntil([&] { return perdite > 0; }, 5s));
    EXPECT_TRUE(entro(5s, [&] { return osservatore->modiNostri().empty(); }));
    EXPECT_EQ(osservatore->schermo(), schermo);
}

TEST_F(VirtualDisplayRandRTest, AModeBeyondTheScreensReachLeavesTheScreenAsItWasAndNoModeBehind) {
    // A monitor far to the right: the screen cannot grow enough for a display beside it.
    ASSERT_EQ(server->run({"xrandr", "--newmode", "lontano", "30", "800", "808", "816", "824", "600", "601", "602",
                           "603"}),
              0);
    ASSERT_EQ(server->run({"xrandr", "--addmode", "DUMMY1", "lontano"}), 0);
    ASSERT_EQ(server->run({"xrandr", "--output", "DUMMY1", "--mode", "lontano", "--pos", "30000x0"}), 0);
    auto prima = displays->list();
    auto schermo = osservatore->schermo();
    ASSERT_EQ(schermo.first, 30800);

    EXPECT_THROW(vd->create(configurazioneRandR(2560, 1440, false), "Scrivania"), VirtualDisplayError);
    EXPECT_EQ(osservatore->schermo(), schermo);
    EXPECT_EQ(displays->list(), prima);
    EXPECT_TRUE(osservatore->modiNostri().empty());
}

TEST_F(VirtualDisplayRandRTest, AnOutputInUseIsNeverTakenAndNoFreeOutputFails) {
    ::setenv("ORVANTO_ATTESA_MODI", "0", 1);
    ASSERT_TRUE(server->enableOutput("DUMMY1", 800, 600, "--right-of", "DUMMY0"));
    auto occupato = displays->list().at(1);
    std::vector<std::shared_ptr<VirtualDisplay>> tutti;
    for (int i = 0; i < 16; ++i) {
        auto altro = VirtualDisplay::make(host, Clock::steady(), &principale);
        try {
            auto id = altro->create(configurazioneRandR(640, 480, false), "x");
            EXPECT_NE(id, occupato.id);
            tutti.push_back(altro);
        } catch (const VirtualDisplayError& e) {
            EXPECT_NE(std::get_if<VirtualDisplayError::NoFreeOutput>(&e.caso()), nullptr) << e.what();
            break;
        }
    }
    EXPECT_FALSE(tutti.empty());
    EXPECT_LT(tutti.size(), 16u);
    EXPECT_EQ(conta("non offre alcuna uscita libera"), 1u);
    auto elenco = displays->list();
    EXPECT_EQ(elenco.size(), tutti.size() + 2);
    EXPECT_EQ(elenco.at(1), occupato);
    ::unsetenv("ORVANTO_ATTESA_MODI");
}

TEST_F(VirtualDisplayRandRTest, SleepAndWakeOfTheSessionReachTheObject) {
    vd->create(configurazioneRandR(1920, 1080, true), "Scrivania");
    session->sleep();
    session->wake();
    EXPECT_TRUE(entro(5s, [&] { return conta("💤 Sistema in sleep") == 1; }));
    EXPECT_TRUE(entro(5s, [&] { return conta("☀️ Wake: display virtuale ancora registrato") == 1; }));
}

TEST_F(VirtualDisplayRandRTest, ALostServerIsALoss) {
    vd->create(configurazioneRandR(1920, 1080, true), "Scrivania");
    server.reset();
    EXPECT_TRUE(principale.runUntil([&] { return perdite > 0; }, 10s));
    principale.runUntil([] { return false; }, 300ms);
    EXPECT_EQ(perdite, 1);
    EXPECT_FALSE(vd->isActive());
}

TEST_F(VirtualDisplayRandRTest, AModeWhoseDotClockWouldWrapGetsALowerRefresh) {
    auto fatto = host->makeMode({8192, 8192, 120});
    ASSERT_TRUE(fatto);
    // 8192 × 8192 pixels at 64 Hz already need 2^32 pixels a second.
    EXPECT_LT(fatto->refreshRate, 64);
    EXPECT_GT(fatto->refreshRate, 50);
    EXPECT_EQ(host->makeMode({1920, 1080, 60})->refreshRate, 60);
}

bool dentro(const TestClientWindow::Rect& r, const DisplayInfo& monitor) {
    return r.inside(monitor.x, monitor.y, monitor.width, monitor.height);
}

TEST_F(VirtualDisplayRandRTest, WindowsLeftOnTheRemovedDisplayComeBackOntoTheMainMonitor) {
    const DisplayInfo principaleMonitor = displays->list().at(0);
    for (const bool conGestore : {false, true}) {
        SCOPED_TRACE(conGestore ? "openbox manages the windows" : "no window manager");
        auto id = vd->create(configurazioneRandR(1920, 1080, false), "Scrivania");
        std::unique_ptr<TestWindowManager> gestore;
        if (conGestore) {
            gestore = std::make_unique<TestWindowManager>(server->name());
            if (!gestore->running()) GTEST_SKIP() << "no window manager: " << gestore->failure();
        }
        const DisplayInfo extra = displays->list().at(1);
        ASSERT_EQ(extra.id, id);
        TestClientWindow lontana(server->name(), extra.x + 600, 300);
        TestClientWindow vicina(server->name(), 100, 100);
        ASSERT_TRUE(entro(10s, [&] {
            return dentro(lontana.frame(), extra) && dentro(vicina.frame(), principaleMonitor) &&
                   (!conGestore || (lontana.framed() && vicina.framed()));
        })) << "placed on the extra display";
        const auto primaVicina = vicina.frame();

        vd->destroy();
        EXPECT_TRUE(entro(10s, [&] { return dentro(lontana.frame(), principaleMonitor); }))
            << "at " << lontana.frame().x << "," << lontana.frame().y;
        EXPECT_EQ(vicina.frame().x, primaVicina.x) << "a window on a monitor left on stays where it is";
        EXPECT_EQ(vicina.frame().y, primaVicina.y);
        EXPECT_EQ(conta("🪟 finestre rimaste fuori dai monitor, riportate sul principale: 1"), conGestore ? 2u : 1u);
    }
}

TEST(VirtualDisplayXvfb, WithoutAFreeOutputCreationFails) {
    TestXServer server(TestXServer::Kind::xvfb);
    if (!server.running()) GTEST_SKIP() << "Xvfb cannot start: " << server.failure();
    CapturedLog log;
    MainQueue principale;
    auto displays = Displays::x11(server.name());
    auto prima = displays->list();
    auto vd = VirtualDisplay::make(VirtualDisplayHost::randr(server.name(), std::make_shared<FakeLoginSession>()),
                                   Clock::steady(), &principale);
    try {
        vd->create(configurazioneRandR(1920, 1080, true), "Scrivania");
        FAIL() << "created";
    } catch (const VirtualDisplayError& e) {
        // The cause, for the user's steps: not a refusal of the size.
        EXPECT_NE(std::get_if<VirtualDisplayError::NoFreeOutput>(&e.caso()), nullptr) << e.what();
        EXPECT_EQ(e.codiceErrore(), ErrorCode(ErrorCode::displayCreateFailed));
    }
    std::size_t righe = 0;
    for (const auto& r : log.lines()) righe += r.find("non offre alcuna uscita libera") != std::string::npos;
    EXPECT_EQ(righe, 1u);
    EXPECT_EQ(displays->list(), prima);
}

} // namespace
} // namespace orvanto
