#include "virtualdisplay/VirtualDisplay.hpp"

#include "../../tests/support/CapturedLog.hpp"
#include "diagnostics/RiepilogoSessione.hpp"
#include "foundation/network/CodiceSchermo.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/virtualdisplayhost/FakeVirtualDisplayHost.hpp"
#include "virtualdisplay/AttesaSuOrologio.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <sstream>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

VirtualDisplayConfig configurazione(std::int64_t w, std::int64_t h, bool hiDPI, double densita = 2.0) {
    VirtualDisplayConfig c;
    c.preset = VirtualDisplayConfig::Preset::custom;
    c.mode = {w, h, 60};
    c.hiDPI = hiDPI;
    c.guiDensity = densita;
    return c;
}

class VirtualDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("ORVANTO_ATTESA_MODI");
        ::unsetenv("ORVANTO_MODI_MINIMI");
        RiepilogoSessione::condiviso().azzera();
        host = std::make_shared<FakeVirtualDisplayHost>(clock);
        vd = VirtualDisplay::make(host, clock, &principale);
        vd->setOnDisplayLost([this] { ++perdite; });
        vd->setOnDisplayRestored([this](std::uint32_t n) { ripristini.push_back(n); });
    }
    void TearDown() override {
        // A handler under way may hold the object a little longer, and may be
        // waiting on the clock: it goes before the clock does.
        vd.reset();
        auto limite = std::chrono::steady_clock::now() + 10s;
        while (host.use_count() > 1 && std::chrono::steady_clock::now() < limite) {
            clock.advance(50ms);
            std::this_thread::yield();
        }
        EXPECT_EQ(host.use_count(), 1);
        ::unsetenv("ORVANTO_ATTESA_MODI");
        ::unsetenv("ORVANTO_MODI_MINIMI");
    }

    // Runs `lavoro` on another thread, moving the clock whenever the object waits on it.
    template <class F>
    auto guida(F lavoro) {
        auto futuro = std::async(std::launch::async, std::move(lavoro));
        std::uint64_t visto = 0;
        auto limite = std::chrono::steady_clock::now() + 30s;
        while (futuro.wait_for(0s) != std::future_status::ready) {
            if (std::chrono::steady_clock::now() > limite) ADD_FAILURE() << "the object never finished";
            if (auto inizio = vd->attesa().attendiInizio(visto, 5ms)) {
                visto = inizio->numero;
                clock.advance(std::max(Clock::Duration::zero(), inizio->fine - clock.now()));
            }
        }
        return futuro.get();
    }

    std::uint32_t crea(const VirtualDisplayConfig& c, const std::string& nome = "Orvanto") {
        return guida([&] { return vd->create(c, nome); });
    }

    // Moves the clock whenever the object waits on it, running the main
    // queue between, until `fatto` or a deadline.
    bool muoviFinche(const std::function<bool()>& fatto) {
        std::uint64_t visto = 0;
        auto limite = std::chrono::steady_clock::now() + 30s;
        while (!fatto()) {
            if (std::chrono::steady_clock::now() > limite) return false;
            if (auto inizio = vd->attesa().attendiInizio(visto, 5ms)) {
                visto = inizio->numero;
                clock.advance(std::max(Clock::Duration::zero(), inizio->fine - clock.now()));
            }
            principale.drain();
        }
        return true;
    }

    // Runs `lavoro` here, on the main queue's thread, and answers whether it
    // waited on the object: should it still run after a while, the clock is
    // moved for it, so that it ends.
    template <class F>
    bool haAtteso(F lavoro) {
        std::promise<void> finito;
        auto fine = finito.get_future();
        std::atomic<bool> atteso{false};
        std::thread guardiano([&] {
            if (fine.wait_for(10s) == std::future_status::ready) return;
            atteso = true;
            std::uint64_t visto = 0;
            while (fine.wait_for(0s) != std::future_status::ready)
                if (auto inizio = vd->attesa().attendiInizio(visto, 5ms)) {
                    visto = inizio->numero;
                    clock.advance(std::max(Clock::Duration::zero(), inizio->fine - clock.now()));
                }
        });
        lavoro();
        finito.set_value();
        guardiano.join();
        return atteso;
    }

    // Lets the host's events reach the object and the object handle them.
    // An identity call without a code does nothing but pass through the object's queue.
    void assesta() {
        for (int i = 0; i < 4; ++i) {
            host->settle();
            vd->impostaIdentita(std::nullopt);
        }
        principale.drain();
    }

    std::vector<std::string> righe() const { return log.lines(); }
    std::size_t conta(const std::string& pezzo) const {
        std::size_t n = 0;
        for (const auto& r : log.lines())
            if (r.find(pezzo) != std::string::npos) ++n;
        return n;
    }
    void drenaPrincipale() { principale.drain(); }

    CapturedLog log;
    ManualClock clock;
    MainQueue principale;
    std::shared_ptr<FakeVirtualDisplayHost> host;
    std::shared_ptr<VirtualDisplay> vd;
    int perdite = 0;
    std::vector<std::uint32_t> ripristini;
};

} // namespace

TEST_F(VirtualDisplayTest, HiDPI5KOffersEightModesWaitsForRegistrationAndVerifiesTheDefault) {
    // Until the modes are registered only the first shows, and the 1.5 raster is not it.
    host->setRegistrationDelay(1200ms);
    auto id = crea(configurazione(5120, 2880, true, 1.5));
    ASSERT_NE(id, 0u);
    auto d = host->descriptors().back();
    EXPECT_EQ(d.maxPixelsWide, 8192);
    EXPECT_EQ(d.maxPixelsHigh, 4608);
    EXPECT_EQ(host->offered(id).size(), 8u);
    EXPECT_EQ(conta("supera il limite"), 0u);
    EXPECT_EQ(conta("⏳ 0s — modalità elencabili: 1"), 1u);
    EXPECT_EQ(conta("Modes registrati dopo 1200ms"), 1u);
    EXPECT_EQ(conta("✅ Display mode applicato e VERIFICATO: 6816×3834"), 1u);
    EXPECT_EQ(conta("✅ Virtual display ready · displayID=" + std::to_string(id)), 1u);
    EXPECT_TRUE(vd->isActive());
    EXPECT_FALSE(vd->modalitaRidotta());
}

TEST_F(VirtualDisplayTest, SixKClampsTheFramebufferAndSkipsTheLargestRaster) {
    auto id = crea(configurazione(6016, 3384, true));
    auto d = host->descriptors().back();
    EXPECT_EQ(d.maxPixelsWide, 8192);
    EXPECT_EQ(d.maxPixelsHigh, 5418);
    EXPECT_EQ(conta("Framebuffer MAX (9632×5418) supera il limite di 8K — clamp a 8192×5418"), 1u);
    EXPECT_EQ(conta("Skip mode 9632×5418"), 1u);
    EXPECT_EQ(host->offered(id).size(), 7u);
}

TEST_F(VirtualDisplayTest, TheModeToApplyListedEndsTheWaitAtOnce) {
    // One mode without HiDPI; with it, the density 2 raster is the first mode, listed before the rest.
    host->setRegistrationDelay(std::chrono::hours(1));
    for (bool hiDPI : {false, true}) {
        auto id = crea(configurazione(1920, 1080, hiDPI));
        EXPECT_EQ(host->offered(id).size(), hiDPI ? 8u : 1u);
        EXPECT_EQ(conta("✅ Modes registrati dopo 0ms (1 modes, 1 attempts)"), hiDPI ? 2u : 1u);
        EXPECT_EQ(conta("✅ Display mode applicato e VERIFICATO: 1920×1080"), hiDPI ? 2u : 1u);
        EXPECT_TRUE(vd->isActive());
    }
    EXPECT_EQ(conta("(skip duplicato 1920×1080"), 3u);
    EXPECT_EQ(conta("Mode registration timeout"), 0u);
}

TEST_F(VirtualDisplayTest, TheWaitFollowsItsVariable) {
    // The mode to apply is never listed: the wait runs to its end, and nothing can be applied after it.
    host->setRegistrationDelay(std::chrono::hours(1));
    struct Caso {
        const char* valore;
        std::string riga;
    };
    for (const Caso& caso : {Caso{"0", "timeout dopo 0ms (0 attempts"}, Caso{"-1", "timeout dopo 0ms (0 attempts"},
                             Caso{"abc", "timeout dopo 3000ms (60 attempts, main=false)"}}) {
        ::setenv("ORVANTO_ATTESA_MODI", caso.valore, 1);
        auto prima = conta(caso.riga);
        EXPECT_THROW(crea(configurazione(1920, 1080, true, 1.5)), VirtualDisplayError) << caso.valore;
        EXPECT_EQ(conta(caso.riga), prima + 1) << caso.valore;
    }
}

TEST_F(VirtualDisplayTest, MinimalModesKeepTheActiveDensityOnly) {
    ::setenv("ORVANTO_MODI_MINIMI", "1", 1);
    auto id = crea(configurazione(5120, 2880, true, 1.5));
    EXPECT_EQ(host->offered(id).size(), 2u);
    EXPECT_EQ(host->offered(id).front(), (VirtualDisplayHost::ModeRequest{6816, 3834, 60}));
    EXPECT_EQ(conta("registro solo la densità attiva (1 di 4)"), 1u);
    vd->destroy();
    crea(configurazione(5120, 2880, true, 1.6));
    EXPECT_EQ(conta("registro solo la densità attiva (4 di 4)"), 1u);
}

TEST_F(VirtualDisplayTest, AnAbsentModeFallsToTheLargestLowerOne) {
    host->refuseMode(8192, 4608);
    auto id = crea(configurazione(5120, 2880, true, 1.25));
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(vd->modalitaRidotta());
    EXPECT_EQ(vd->modalitaRidotta()->richiesta, "8192×4608");
    EXPECT_EQ(vd->modalitaRidotta()->applicata, "6816×3834");
    auto avvisi = RiepilogoSessione::condiviso().istantanea().avvisi;
    EXPECT_EQ(avvisi.count("KZ-1003"), 1u);
    EXPECT_EQ(avvisi.count("KZ-7010"), 1u);
}

TEST_F(VirtualDisplayTest, NothingApplicableLeavesNoDisplayAndASilentExitReport) {
    // Only the native half-sizes are there, and a native 1920 × 1080 asks for none of them.
    host->refuseMode(1920, 1080);
    try {
        crea(configurazione(1920, 1080, false));
        FAIL() << "created";
    } catch (const VirtualDisplayError& e) {
        auto* caso = std::get_if<VirtualDisplayError::ModeCreateFailed>(&e.caso());
        ASSERT_NE(caso, nullptr);
    }
    host->refuseMode(3072, 1728);
    host->refuseMode(2560, 1440);
    host->refuseMode(2208, 1242);
    host->refuseMode(1920, 1080);
    host->refuseMode(3840, 2160);
    try {
        crea(configurazione(3840, 2160, true));
        FAIL() << "created";
    } catch (const VirtualDisplayError& e) {
        auto* caso = std::get_if<VirtualDisplayError::ModeCreateFailed>(&e.caso());
        ASSERT_NE(caso, nullptr);
        EXPECT_EQ(caso->refreshRate, 0);
    }
    EXPECT_FALSE(vd->isActive());
    EXPECT_TRUE(host->live().empty());
    std::ostringstream rapporto;
    VirtualDisplay::rapportoUscita(rapporto);
    EXPECT_EQ(rapporto.str(), "");
}

TEST_F(VirtualDisplayTest, TheExitReportRemovesWhatIsStillOnAndSaysSo) {
    ::setenv("ORVANTO_ATTESA_MODI", "0", 1);
    auto altro = VirtualDisplay::make(host, clock, &principale);
    guida([&] { return altro->create(configurazione(1920, 1080, false), "b"); });
    crea(configurazione(1920, 1080, false));
    std::ostringstream rapporto;
    VirtualDisplay::rapportoUscita(rapporto);
    EXPECT_EQ(rapporto.str(), "[VirtualDisplay atexit] 2 display(s) ancora attivo/i: rimossi ora, il server X non li "
                              "rilascia al termine processo\n");
    EXPECT_TRUE(host->live().empty());
    altro.reset();
}

TEST_F(VirtualDisplayTest, VerificationToleratesTwoPixelsNotThree) {
    ::setenv("ORVANTO_ATTESA_MODI", "0", 1);
    host->setOffset(2);
    EXPECT_NE(crea(configurazione(1920, 1080, false)), 0u);
    vd->destroy();
    host->setOffset(3);
    EXPECT_THROW(crea(configurazione(1920, 1080, false)), VirtualDisplayError);
    EXPECT_EQ(conta("Tentativo 2/2 non verificato"), 1u);
    EXPECT_FALSE(vd->isActive());
}

TEST_F(VirtualDisplayTest, AFailingTransactionStepIsNamedInTheAttemptLine) {
    ::setenv("ORVANTO_ATTESA_MODI", "0", 1);
    for (auto [passo, codice] : {std::pair{"begin", "KZ-1008"}, std::pair{"set", "KZ-1010"},
                                 std::pair{"complete", "KZ-1011"}}) {
        host->failTransactions(passo, 7);
        EXPECT_THROW(crea(configurazione(1920, 1080, false)), VirtualDisplayError) << passo;
        bool trovata = false;
        for (const auto& r : righe())
            trovata |= r.find("Tentativo 1/2 non verificato") != std::string::npos &&
                       r.find(std::string("[") + codice + "]") != std::string::npos;
        EXPECT_TRUE(trovata) << passo;
    }
}

TEST_F(VirtualDisplayTest, InvalidSizesNeverReachTheHost) {
    for (auto [w, h] : {std::pair{0, 0}, std::pair{641, 480}}) {
        try {
            crea(configurazione(w, h, false));
            FAIL() << w;
        } catch (const VirtualDisplayError& e) {
            EXPECT_NE(std::get_if<VirtualDisplayError::ModeCreateFailed>(&e.caso()), nullptr);
        }
    }
    EXPECT_TRUE(host->descriptors().empty());
}

TEST_F(VirtualDisplayTest, IdentityIsStableAndFollowsTheScreenCode) {
    ::setenv("ORVANTO_ATTESA_MODI", "0", 1);
    crea(configurazione(1920, 1080, false));
    crea(configurazione(1920, 1080, false));
    auto d = host->descriptors();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].vendorID, d[1].vendorID);
    EXPECT_EQ(d[0].productID, d[1].productID);
    EXPECT_EQ(d[0].serialNum, d[1].serialNum);
    EXPECT_GE(d[0].vendorID, 0xF000u);
    EXPECT_LE(d[0].vendorID, 0xFFFEu);

    const std::string codice = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
    vd->impostaIdentita(codice);
    crea(configurazione(1920, 1080, false), "Orvanto – iPad di Anna");
    auto attesa = CodiceSchermo::identitaSchermo(codice);
    EXPECT_EQ(host->descriptors().back().vendorID, attesa.vendor);
    EXPECT_EQ(host->descriptors().back().productID, attesa.product);
    EXPECT_EQ(host->descriptors().back().serialNum, attesa.serial);
    EXPECT_EQ(host->descriptors().back().name, "Orvanto – iPad di Anna");
    vd->impostaIdentita(std::nullopt);
    crea(configurazione(1920, 1080, false));
    EXPECT_NE(host->descriptors().back().serialNum, attesa.serial);
    EXPECT_EQ(conta("identità casuale"), 1u);
}

TEST_F(VirtualDisplayTest, TheNameLosesControlsAndIsCappedOnACharacterBoundary) {
    ::setenv("ORVANTO_ATTESA_MODI", "0", 1);
    std::string nome = "a\x1b[31mb\n";
    for (int i = 0; i < 40; ++i) nome += "è";
    crea(configurazione(1920, 1080, false), nome);
    auto dato = host->descriptors().back().name;
    EXPECT_EQ(dato.substr(0, 7), "a[31mb" + std::string("\xc3"));
    EXPECT_LE(dato.size(), 64u);
    EXPECT_EQ(dato.size() % 2, 0u); // "a[31mb" is 6 bytes, then whole two-byte characters
}

TEST_F(VirtualDisplayTest, DriftIsCorrectedOnceAndOurOwnSwitchIsLeftAlone) {
    auto id = crea(configurazione(5120, 2880, true));
    assesta();
    EXPECT_EQ(conta("deriva rilevata"), 0u);

    host->drift(id, 5124, 2884); // 4 px: no drift
    assesta();
    EXPECT_EQ(conta("deriva rilevata"), 0u);

    auto prima = host->transactions();
    host->drift(id, 5125, 2885);
    assesta();
    EXPECT_EQ(conta("deriva rilevata (5125×2885 invece di 5120×2880)"), 1u);
    EXPECT_EQ(conta("✅ deriva corretta subito"), 1u);
    EXPECT_EQ(host->transactions(), prima + 1);
    // The correction's own change is ours.
    EXPECT_GE(conta("cambio di modalità voluto da noi"), 1u);
    EXPECT_FALSE(vd->correzioneDerivaRecente());

    // A density switch of ours is left alone too, and the next drift check expects its raster.
    EXPECT_TRUE(guida([&] { return vd->applyDensityMode(false, 1.5); }));
    assesta();
    EXPECT_EQ(conta("deriva rilevata"), 1u);
    EXPECT_EQ(vd->activeConfig()->guiDensity, 1.5);
    host->drift(id, 5120, 2880);
    assesta();
    EXPECT_EQ(conta("deriva rilevata (5120×2880 invece di 6816×3834)"), 1u);
}

TEST_F(VirtualDisplayTest, ACorrectionUnderWayMakesTheDriftRecent) {
    auto id = crea(configurazione(5120, 2880, true));
    assesta();
    EXPECT_FALSE(vd->correzioneDerivaRecente());
    // The correction's mode never verifies: it waits on the clock meanwhile.
    host->setOffset(10);
    auto visto = vd->attesa().attendiInizio(0, 0ms).value_or(AttesaSuOrologio::Inizio{}).numero;
    host->drift(id, 5200, 2900);
    host->settle();
    auto inizio = vd->attesa().attendiInizio(visto, 10s);
    ASSERT_TRUE(inizio);
    EXPECT_TRUE(vd->correzioneDerivaRecente());
    // A second drift within the window starts nothing.
    host->drift(id, 5300, 2900);
    host->settle();
    auto limite = std::chrono::steady_clock::now() + 10s;
    while (conta("non riuscita") == 0 && std::chrono::steady_clock::now() < limite)
        if (auto poi = vd->attesa().attendiInizio(visto, 5ms)) {
            visto = poi->numero;
            clock.advance(std::max(Clock::Duration::zero(), poi->fine - clock.now()));
        }
    assesta();
    EXPECT_EQ(conta("⚠️ correzione immediata della deriva non riuscita"), 1u);
    EXPECT_EQ(conta("deriva rilevata"), 1u);
    EXPECT_FALSE(vd->correzioneDerivaRecente());
}

TEST_F(VirtualDisplayTest, DensityChangesFollowThePart) {
    auto id = crea(configurazione(5120, 2880, true));
    EXPECT_TRUE(vd->applyDensityMode(false, 2.0));
    EXPECT_EQ(conta("density già a 2.0× e display a mode corretto (5120×2880)"), 1u);
    host->drift(id, 5124, 2884);
    assesta();
    EXPECT_TRUE(guida([&] { return vd->applyDensityMode(false, 2.0); }));
    EXPECT_EQ(conta("forzo re-apply"), 1u);
    EXPECT_TRUE(guida([&] { return vd->applyDensityMode(false, 1.25); }));
    EXPECT_EQ(host->applied().back().pixelWidth, 8192);
    vd->destroy();
    crea(configurazione(1920, 1080, false));
    EXPECT_FALSE(vd->applyDensityMode(false, 1.5));
    EXPECT_EQ(conta("HiDPI=off → density ignorata"), 1u);
}

TEST_F(VirtualDisplayTest, DriftWithoutHiDPIPutsTheNativeModeBack) {
    ::setenv("ORVANTO_ATTESA_MODI", "0", 1);
    auto id = crea(configurazione(1920, 1080, false));
    assesta();
    auto prima = host->transactions();
    host->drift(id, 1600, 900);
    assesta();
    EXPECT_EQ(conta("deriva rilevata (1600×900 invece di 1920×1080)"), 1u);
    EXPECT_EQ(conta("✅ deriva corretta subito"), 1u);
    EXPECT_EQ(conta("non riuscita"), 0u);
    EXPECT_EQ(host->transactions(), prima + 1);
    EXPECT_EQ(host->currentMode(id)->pixelWidth, 1920);
    EXPECT_EQ(host->currentMode(id)->pixelHeight, 1080);
    EXPECT_FALSE(vd->correzioneDerivaRecente());
}

TEST_F(VirtualDisplayTest, WakeWithTheDisplayGoneRecreatesItWithTheSameNameAndIdentity) {
    ::setenv("ORVANTO_ATTESA_MODI", "0", 1);
    auto id = crea(configurazione(1920, 1080, false), "Scrivania");
    assesta();
    host->wake(true);
    assesta();
    guida([&] {
        clock.advance(500ms);
        for (int i = 0; i < 4; ++i) {
            host->settle();
            vd->impostaIdentita(std::nullopt);
        }
        return 0;
    });
    principale.runUntil([&] { return !ripristini.empty(); }, 10s);
    ASSERT_EQ(ripristini.size(), 1u);
    EXPECT_NE(ripristini[0], id);
    EXPECT_EQ(vd->displayID(), ripristini[0]);
    auto d = host->descriptors();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1].name, "Scrivania");
    EXPECT_EQ(d[1].serialNum, d[0].serialNum);
    EXPECT_EQ(conta("NON più registrato — tento ricreazione silenziosa"), 1u);
    EXPECT_EQ(perdite, 0);
}

TEST_F(VirtualDisplayTest, AFailedRecreationIsOneLoss) {
    ::setenv("ORVANTO_ATTESA_MODI", "0", 1);
    crea(configurazione(1920, 1080, false));
    assesta();
    host->refuseCreate(true);
    host->wake(true);
    assesta();
    clock.advance(500ms);
    assesta();
    principale.runUntil([&] { return perdite > 0; }, 10s);
    EXPECT_EQ(perdite, 1);
    EXPECT_EQ(conta("❌ Wake recovery FAILED"), 1u);
    EXPECT_TRUE(ripristini.empty());
}

TEST_F(VirtualDisplayTest, TheMainQueueNeitherWaitsForAWakeRecreationNorLosesItsDestroy) {
    // The re-creation waits for a mode that is not listed until the clock moves.
    host->setRegistrationDelay(2s);
    crea(configurazione(1920, 1080, true, 1.5));
    assesta();
    host->wake(true);
    assesta();
    auto visto = vd->attesa().attendiInizio(0, 0ms).value_or(AttesaSuOrologio::Inizio{}).numero;
    clock.advance(500ms);
    ASSERT_TRUE(vd->attesa().attendiInizio(visto, 10s));
    ASSERT_EQ(conta("NON più registrato — tento ricreazione silenziosa"), 1u);
    EXPECT_TRUE(vd->occupato());

    bool applicata = true;
    EXPECT_FALSE(haAtteso([&] { applicata = vd->applyDensityMode(false, 2.0); }));
    EXPECT_FALSE(applicata);
    EXPECT_EQ(conta("rifiutato subito, senza attendere"), 1u);
    EXPECT_FALSE(haAtteso([&] { vd->destroy(); }));

    // The re-creation ends, and the display it made goes right after it.
    ASSERT_TRUE(muoviFinche([&] { return !ripristini.empty() && !vd->occupato() && host->live().empty(); }));
    EXPECT_FALSE(vd->isActive());
    EXPECT_EQ(host->descriptors().size(), 2u);
    EXPECT_EQ(perdite, 0);
}

TEST_F(VirtualDisplayTest, AStaleRemovalEndsNothing) {
    ::setenv("ORVANTO_ATTESA_MODI", "0", 1);
    crea(configurazione(1920, 1080, false));
    assesta();
    auto id = crea(configurazione(1920, 1080, false));
    assesta();
    // A removal told after the display with that number came back, as a
    // display system that re-uses numbers tells the old one's.
    host->reportRemoval(id);
    assesta();
    EXPECT_EQ(conta("il NOSTRO displayID=" + std::to_string(id)), 1u);
    EXPECT_EQ(perdite, 0);
    EXPECT_EQ(vd->displayID(), id);
    EXPECT_EQ(host->live(), std::vector<std::uint32_t>{id});

    // Its real removal is still a loss.
    host->removeBehindBack(id);
    assesta();
    EXPECT_EQ(perdite, 1);
    EXPECT_FALSE(vd->isActive());
}

TEST_F(VirtualDisplayTest, TheExitReportAlsoRemovesADisplayStillBeingMade) {
    // The object's first creation, held in its wait for modes.
    host->setRegistrationDelay(std::chrono::hours(1));
    auto creazione =
        std::async(std::launch::async, [&] { return vd->create(configurazione(1920, 1080, true, 1.5), "x"); });
    ASSERT_TRUE(vd->attesa().attendiInizio(0, 10s));
    ASSERT_EQ(host->live().size(), 1u);

    std::ostringstream rapporto;
    VirtualDisplay::rapportoUscita(rapporto);
    EXPECT_EQ(rapporto.str(), "[VirtualDisplay atexit] 1 display(s) ancora attivo/i: rimossi ora, il server X non li "
                              "rilascia al termine processo\n");
    EXPECT_TRUE(host->live().empty());

    // The creation, let go, makes nothing more.
    ASSERT_TRUE(muoviFinche([&] { return creazione.wait_for(0s) == std::future_status::ready; }));
    EXPECT_THROW(creazione.get(), VirtualDisplayError);
    EXPECT_TRUE(host->live().empty());
    EXPECT_FALSE(vd->isActive());
    EXPECT_EQ(host->descriptors().size(), 1u);
}

TEST_F(VirtualDisplayTest, ACreationWithinHalfASecondOfWakeMakesTheCheckStale) {
    ::setenv("ORVANTO_ATTESA_MODI", "0", 1);
    crea(configurazione(1920, 1080, false));
    assesta();
    host->wake(true);
    assesta();
    crea(configurazione(1920, 1080, false));
    clock.advance(500ms);
    assesta();
    EXPECT_EQ(conta("⚙️ Wake handler obsoleto"), 1u);
    EXPECT_EQ(host->descriptors().size(), 2u);
}

TEST_F(VirtualDisplayTest, TwoRemovalsAreOneLossAndSleepIsLogged) {
    ::setenv("ORVANTO_ATTESA_MODI", "0", 1);
    auto id = crea(configurazione(1920, 1080, false));
    assesta();
    host->sleep();
    host->removeBehindBack(id);
    host->disconnect();
    assesta();
    principale.runUntil([&] { return perdite > 0; }, 10s);
    assesta();
    EXPECT_EQ(perdite, 1);
    EXPECT_EQ(conta("💤 Sistema in sleep"), 1u);
    // A report handled before the next arrives leaves that one nothing to
    // remove: one or two lines, one loss.
    EXPECT_GE(conta("è stato RIMOSSO dal sistema"), 1u);
    EXPECT_FALSE(vd->isActive());
    host->wake(false);
    assesta();
    EXPECT_EQ(conta("Wake ricevuto ma VirtualDisplay non era attivo"), 1u);
}

TEST_F(VirtualDisplayTest, TheReconfigurationLogIsCappedAndCountsWhatItSkipped) {
    auto id = crea(configurazione(5120, 2880, true));
    assesta();
    host->setPointer(VirtualDisplayHost::PointerSample{{100, 100}, FakeVirtualDisplayHost::principale});
    // What the creation logged stays in a window of its own.
    clock.advance(61s);
    assesta();
    const auto prima = conta("🧭 schermo virtuale");
    const auto saltiPrima = conta("righe non scritte dall'ultima riga scritta");
    for (int i = 0; i < 12; ++i) {
        host->drift(id, i % 2 ? 5120 : 5124, 2880);
        assesta();
    }
    EXPECT_EQ(conta("🧭 schermo virtuale") - prima, 10u);
    clock.advance(61s);
    host->drift(id, 5122, 2880);
    assesta();
    EXPECT_EQ(conta("🧭 schermo virtuale") - prima, 11u);
    EXPECT_EQ(conta("righe non scritte dall'ultima riga scritta") - saltiPrima, 1u);
}

TEST_F(VirtualDisplayTest, EventsAmidCreateDestroyAndReleaseAreSafe) {
    ::setenv("ORVANTO_ATTESA_MODI", "0", 1);
    std::atomic<bool> fine{false};
    std::thread eventi([&] {
        while (!fine) {
            for (auto id : host->live()) host->drift(id, 800, 600);
            host->sleep();
            host->wake(false);
        }
    });
    for (int giro = 0; giro < 20; ++giro) {
        try {
            guida([&] { return vd->create(configurazione(1920, 1080, false), "x"); });
        } catch (const VirtualDisplayError&) {
        }
        if (giro % 2) vd->destroy();
        if (giro % 5 == 4) {
            vd.reset();
            vd = VirtualDisplay::make(host, clock, &principale);
        }
    }
    // The last object, with its display on, handles the events.
    auto gestiti = [&] { return conta("💤 Sistema in sleep") > 0 && conta("🔀 cambio modalità") > 0; };
    auto limite = std::chrono::steady_clock::now() + 20s;
    while (!gestiti() && std::chrono::steady_clock::now() < limite) guida([&] {
        host->settle();
        vd->impostaIdentita(std::nullopt);
        return 0;
    });
    EXPECT_TRUE(gestiti());
    vd.reset();
    fine = true;
    eventi.join();
    // Every object is gone once the host is held by the test alone; none left a display.
    limite = std::chrono::steady_clock::now() + 20s;
    while (host.use_count() > 1 && std::chrono::steady_clock::now() < limite) {
        clock.advance(50ms);
        std::this_thread::yield();
    }
    EXPECT_EQ(host.use_count(), 1);
    EXPECT_TRUE(host->live().empty());
}

} // namespace orvanto
