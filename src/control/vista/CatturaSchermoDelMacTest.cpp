#include "control/vista/CatturaSchermoDelMac.hpp"

#include "platform/dispatch/GlobalQueue.hpp"
#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Errore = CatturaSchermoDelMac::Errore;

constexpr auto scadenza = 20s;

// What the fake streams were asked and what the capture handed back, from
// any thread, with waits that end on the event.
struct Registro {
    std::mutex m;
    std::condition_variable cv;
    std::vector<CaptureConfig> configurazioni;
    CaptureStream::Handlers handlers;
    DispatchQueue* coda = nullptr;
    int avvii = 0, fermi = 0, elenchi = 0;
    int fatti = 0, distrutti = 0; // fake streams
    std::vector<std::optional<Errore>> esiti;
    std::vector<std::shared_ptr<const PixelBuffer>> fotogrammi;
    std::vector<std::string> fermate;

    template <class P> bool aspetta(P pronto) {
        std::unique_lock g(m);
        return cv.wait_for(g, scadenza, [&] { return pronto(); });
    }
    // Notifies under the lock: a test that sees the change may end, and
    // the condition with it, as soon as it has the lock back.
    void tocca(const std::function<void()>& f) {
        std::lock_guard g(m);
        f();
        cv.notify_all();
    }
};

class StreamFinto final : public CaptureStream {
  public:
    StreamFinto(Registro& r, std::function<void()> allAvvio) : r_(r), allAvvio_(std::move(allAvvio)) {
        r_.tocca([&] { ++r_.fatti; });
    }
    ~StreamFinto() override {
        r_.tocca([&] { ++r_.distrutti; });
    }
    void start() override {
        r_.tocca([&] { ++r_.avvii; });
        if (allAvvio_) allAvvio_();
    }
    void stop() override {
        r_.tocca([&] { ++r_.fermi; });
    }
    void update(const CaptureConfig&) override {}
    void requestFrame() override {}

  private:
    Registro& r_;
    std::function<void()> allAvvio_;
};

class CatturaFinta : public testing::Test {
  protected:
    // The capture may outlive the test's hold on it, on the thread of a
    // callback: its streams go last, and lookups finish on the global queue.
    void TearDown() override {
        EXPECT_TRUE(r.aspetta([&] { return r.distrutti == r.fatti; }));
        EXPECT_TRUE(GlobalQueue::waitIdle(scadenza));
    }

    // The monitor 42 appears at the `elencatoDa`-th lookup (0: never).
    std::shared_ptr<CatturaSchermoDelMac> cattura(int elencatoDa = 1) {
        CatturaSchermoDelMac::Collaboratori c;
        c.pausa = 1ms;
        c.elenco = [this, elencatoDa] {
            int n;
            r.tocca([&] { n = ++r.elenchi; });
            if (erroreElenco) throw DisplaysError("server andato");
            std::vector<DisplayInfo> v(1);
            v[0].id = 7;
            if (elencatoDa > 0 && n >= elencatoDa) v.emplace_back().id = 42;
            return v;
        };
        c.fabbrica = [this](const CaptureConfig& config, DispatchQueue& coda,
                            CaptureStream::Handlers h) -> std::unique_ptr<CaptureStream> {
            r.tocca([&] {
                r.configurazioni.push_back(config);
                r.handlers = std::move(h);
                r.coda = &coda;
            });
            if (erroreFabbrica) throw CaptureError("monitor senza immagine");
            return std::make_unique<StreamFinto>(r, allAvvio);
        };
        auto io = CatturaSchermoDelMac::crea(std::move(c));
        return io;
    }

    void avvia(CatturaSchermoDelMac& io, int fotogrammi = 30) {
        io.avvia(
            42, 1280, 720, fotogrammi,
            [this](const SampleBuffer& s) { r.tocca([&] { r.fotogrammi.push_back(s.image); }); },
            [this](const std::optional<Errore>& e) { r.tocca([&] { r.esiti.push_back(e); }); },
            [this](const std::string& m) { r.tocca([&] { r.fermate.push_back(m); }); });
    }

    // Runs `f` on the stream's queue as the stream would, and waits for it.
    void sullaCoda(const std::function<void()>& f) { r.coda->sync([&] { f(); }); }

    Registro r;
    std::atomic<bool> erroreElenco = false;
    bool erroreFabbrica = false;
    std::function<void()> allAvvio;
};

std::vector<std::string> righe(const CapturedLog& log) {
    std::vector<std::string> v;
    const std::string tag = "[CatturaSchermoDelMac] ";
    for (const auto& riga : log.lines())
        if (auto p = riga.find(tag); p != std::string::npos) v.push_back(riga.substr(p + tag.size()));
    return v;
}

TEST_F(CatturaFinta, AMonitorListedOnALaterLookupIsCapturedWholeWithThePointer) {
    CapturedLog log;
    auto io = cattura(4);
    avvia(*io, 0);
    ASSERT_TRUE(r.aspetta([&] { return !r.esiti.empty(); }));
    EXPECT_EQ(r.esiti[0], std::nullopt);
    EXPECT_EQ(r.elenchi, 4);
    ASSERT_EQ(r.configurazioni.size(), 1u);
    const auto& c = r.configurazioni[0];
    EXPECT_EQ(c.displayID, 42u);
    EXPECT_EQ(c.width, 1280);
    EXPECT_EQ(c.height, 720);
    EXPECT_EQ(c.frameRate, 1) << "rate 0 is one picture a second";
    EXPECT_EQ(c.queueDepth, 6);
    EXPECT_TRUE(c.showsCursor);
    EXPECT_EQ(righe(log), std::vector<std::string>{"partita: schermo 42, 1280×720, 0 f/s, col cursore"});
}

TEST_F(CatturaFinta, AStartThatCannotBeginSaysWhyOnce) {
    struct Caso {
        const char* nome;
        int elencatoDa;
        bool elenco, fabbrica;
        Errore atteso;
        int elenchi;
    };
    for (const auto& k : {Caso{"never listed", 0, false, false, Errore{Errore::SchermoNonTrovato{42}}, 6},
                          Caso{"no list", 1, true, false, Errore{Errore::Elenco{"server andato"}}, 1},
                          Caso{"no stream", 1, false, true, Errore{Errore::Avvio{"monitor senza immagine"}}, 1}}) {
        SCOPED_TRACE(k.nome);
        r.esiti.clear();
        r.elenchi = 0;
        erroreElenco = k.elenco;
        erroreFabbrica = k.fabbrica;
        auto io = cattura(k.elencatoDa);
        avvia(*io);
        ASSERT_TRUE(r.aspetta([&] { return !r.esiti.empty(); }));
        io.reset(); // joins the capture's queue: nothing more can come
        EXPECT_EQ(r.esiti, (std::vector<std::optional<Errore>>{k.atteso}));
        EXPECT_EQ(r.elenchi, k.elenchi);
    }
}

TEST_F(CatturaFinta, OnlyCompletePicturesGoOnAndTheStopCountsTheRestOnce) {
    auto io = cattura();
    avvia(*io);
    ASSERT_TRUE(r.aspetta([&] { return !r.esiti.empty(); }));
    auto immagine = std::make_shared<PixelBuffer>(16, 16);
    sullaCoda([&] {
        CapturedSample s;
        r.handlers.onSample(s); // no status
        s.status = FrameStatus::idle;
        s.buffer.image = immagine;
        r.handlers.onSample(s);
        s.status = FrameStatus::complete;
        r.handlers.onSample(s);
        s.buffer.image = nullptr;
        r.handlers.onSample(s);
    });
    std::lock_guard g(r.m);
    EXPECT_EQ(r.fotogrammi, std::vector<std::shared_ptr<const PixelBuffer>>{immagine});
    CapturedLog log;
    io->ferma();
    io->ferma();
    EXPECT_EQ(righe(log), std::vector<std::string>{"ferma: 1 fotogrammi buoni, 2 senza novità, 1 senza immagine"});
}

TEST_F(CatturaFinta, StoppedWhileTheStreamStartsItStopsThatStreamAndSaysNothing) {
    std::shared_ptr<CatturaSchermoDelMac> io = cattura();
    allAvvio = [&] { io->ferma(); };
    avvia(*io);
    ASSERT_TRUE(r.aspetta([&] { return r.fermi == 1; }));
    io.reset();
    EXPECT_TRUE(r.esiti.empty());
    EXPECT_EQ(r.avvii, 1);
}

TEST_F(CatturaFinta, ASystemStopIsReportedOnlyWhileCapturing) {
    CapturedLog log;
    auto io = cattura();
    avvia(*io);
    ASSERT_TRUE(r.aspetta([&] { return !r.esiti.empty(); }));
    sullaCoda([&] { r.handlers.onStop(CaptureError("monitor spento")); });
    ASSERT_TRUE(r.aspetta([&] { return !r.fermate.empty(); }));
    EXPECT_EQ(r.fermate, std::vector<std::string>{"CaptureError: monitor spento"});
    EXPECT_EQ(righe(log).back(), "fermata dal sistema: CaptureError: monitor spento");

    r.fermate.clear();
    auto altra = cattura();
    avvia(*altra);
    ASSERT_TRUE(r.aspetta([&] { return r.esiti.size() == 2; }));
    altra->ferma();
    sullaCoda([&] { r.handlers.onStop(CaptureError("monitor spento")); });
    altra.reset();
    EXPECT_TRUE(r.fermate.empty());
}

} // namespace
} // namespace orvanto
