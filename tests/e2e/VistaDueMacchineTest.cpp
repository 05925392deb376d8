// The screen view as a user meets it: B, a real orvanto started as its user
// starts it, obeys on the Xorg side, whose second monitor (DUMMY1,
// 1280×1024) stands right of the first; from the other machine a commanding
// device of our own (orvanto-peer-vista) dials B's control listener, is
// allowed once on B's control window, asks for B's screens and watches them:
// decoded, held against the painted pattern and acknowledged as a device
// does. What B says is read from its log, its windows through its
// accessibility bus, its lock from the login manager on its own system bus.
//
// On a failure B's log, the device's lines, both screens and both
// accessibility trees are kept in a folder that is named.

#include "PariProcesso.hpp"
#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/input/TestInputClient.hpp"
#include "platform/session/TestLogind.hpp"
#include "support/DueOrvantoProva.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One frame as the device printed it.
struct Fotogramma {
    std::uint32_t numero = 0;
    bool idr = false;
    bool decodificato = false;
    std::size_t byte = 0;
    double ms = 0; // since the device started
    std::string grandezza;
};

std::vector<Fotogramma> fotogrammi(const std::string& righe) {
    std::vector<Fotogramma> tutti;
    std::istringstream testo(righe);
    for (std::string riga; std::getline(testo, riga);) {
        if (!riga.starts_with("fotogramma ")) continue;
        std::istringstream parole(riga.substr(11));
        Fotogramma f;
        double decodifica = 0;
        parole >> f.numero >> f.idr >> f.decodificato >> f.byte >> decodifica >> f.ms >> f.grandezza;
        tutti.push_back(f);
    }
    return tutti;
}

// A state record as the device printed it: "<stato> <motivo> <schermo> <L>x<A> <hevc> <f/s>".
std::string statoVista(int stato, int motivo, std::uint32_t schermo = 0, const std::string& grandezza = "0x0",
                       int fotogrammi = 0) {
    return std::to_string(stato) + " " + std::to_string(motivo) + " " + std::to_string(schermo) + " " +
           grandezza + " 0 " + std::to_string(fotogrammi);
}
// Frames of the pattern painted in turn on B's 1080p monitor: made anew for
// each paint, a sanitizer build's painter falls below the rate.
constexpr std::uint32_t cycle = 8;
constexpr int nonDisponibile = 0, disponibile = 1, accesa = 2, no = 3, fermata = 4;
constexpr int nessuno = 0, bloccato = 3, codificatore = 6, videoNonArriva = 9, sparitoSiVedeIlPrincipale = 21;

double mediana(std::vector<double> valori) {
    std::nth_element(valori.begin(), valori.begin() + static_cast<long>(valori.size() / 2), valori.end());
    return valori[valori.size() / 2];
}

// The top-level windows on an X server.
std::size_t finestreDi(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    std::size_t quante = 0;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t radice = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (auto* albero = xcb_query_tree_reply(c, xcb_query_tree(c, radice), nullptr)) {
            quante = static_cast<std::size_t>(xcb_query_tree_children_length(albero));
            std::free(albero);
        }
    }
    xcb_disconnect(c);
    return quante;
}

// One screen of B's list, as the device printed it.
struct Schermo {
    std::uint32_t numero = 0;
    bool principale = false;
    std::string grandezza;
    std::string nome;
};

class VistaDueMacchineTest : public DueOrvantoProva {
  protected:
    void SetUp() override {
        DueOrvantoProva::SetUp();
        if (IsSkipped()) return;
        auto& b = due_->machines().sender();
        ASSERT_TRUE(b.display->enableOutput("DUMMY1", 1280, 1024, "--right-of", "DUMMY0"));
        // B's login manager answers on B's own bus before B starts (as in AttesaDueMacchineTest).
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", DueOrvanto::systemBus(b).c_str(), 1);
        logind_ = std::make_unique<TestLogind>();
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (!logind_->running()) GTEST_SKIP() << "no login manager could be put on B's system bus";
        controllo_ = L10n::text("pc.window.title");
    }
    void raccontaAltro() override {
        if (dispositivo_) std::cout << "--- the device's lines\n" << dispositivo_->tutto();
        std::cout << "--- in the folder below, B's files are named A-*, the device's machine's B-*\n";
    }
    void rilascia() override {
        painter_.reset();
        dispositivo_.reset();
        logind_.reset();
    }

    // The harness's sender side, on Xorg, is B here.
    SideDesktop& B() { return due_->a(); }
    MachineProcess& orvantoB() { return *due_->orvanto(B()); }
    std::string displayB() { return due_->machines().sender().display->name(); }

    // The device dials B, the same digits show on both sides, B's user
    // allows it once; then B's availability and screens come.
    void collega() {
        due_->startOrvanto(B());
        auto& m = due_->machines();
        std::vector<std::string> argv = TwoMachines::enter(m.receiver());
        argv.erase(argv.begin()); // "nsenter", the program PariProcesso starts
        argv.insert(argv.end(),
                    {PEER_VISTA, "cerca", "--da", m.receiver().address, "--riferimento", "1920x1080"});
        dispositivo_ = std::make_unique<PariProcesso>("nsenter", std::move(argv));
        const auto trovato = dispositivo_->riga("trovato", 60s);
        ASSERT_TRUE(trovato) << "B's control listener was not found\n" << dispositivo_->tutto();
        ASSERT_TRUE(trovato->starts_with(m.sender().address + " ")) << *trovato;
        const auto codice = dispositivo_->riga("codice", 30s);
        ASSERT_TRUE(codice) << dispositivo_->tutto();
        ASSERT_EQ(B().digits(controllo_, 20s), *codice) << B().reader().dump();
        ASSERT_TRUE(B().press(controllo_, L10n::text("pc.pair.once"), 10s)) << B().reader().dump();
        ASSERT_TRUE(dispositivo_->riga("canale", 30s)) << dispositivo_->tutto();
        ASSERT_EQ(dispositivo_->riga("statoVista", 15s), statoVista(disponibile, nessuno))
            << dispositivo_->tutto();
        const auto quanti = dispositivo_->riga("schermiVista", 15s);
        ASSERT_TRUE(quanti) << dispositivo_->tutto();
        for (int i = 0; i < std::stoi(*quanti); ++i) {
            const auto riga = dispositivo_->riga("schermo", 5s);
            ASSERT_TRUE(riga);
            std::istringstream parole(*riga);
            Schermo s;
            int tipo = 0, offerto = 0;
            parole >> s.numero >> tipo >> offerto >> s.principale >> s.grandezza >> std::ws;
            std::getline(parole, s.nome);
            schermi_.push_back(s);
        }
    }

    // Asks for `schermo` at 1280 × 720 with the pattern painted on DUMMY0: the first decodable keyframe.
    void accendi(std::uint32_t schermo, const std::string& grandezza) {
        if (!painter_) {
            painter_ = std::make_unique<TestPainter>(displayB(), PixelRect{0, 0, 1920, 1080});
            ASSERT_TRUE(painter_->ready()) << painter_->failure();
            painter_->start(30, 0, cycle);
        }
        const auto prima = arrivati();
        const auto chiesto = Clock::now();
        dispositivo_->scrivi("accendi " + std::to_string(schermo) + " 1280 720");
        ASSERT_EQ(dispositivo_->riga("statoVista", 20s), statoVista(accesa, nessuno, schermo, grandezza, 30))
            << dispositivo_->tutto() << orvantoB().log();
        ASSERT_TRUE(keyframeDecodificato(prima, 10s)) << dispositivo_->tutto();
        // The engine's own deadline is 5 s; the rest is a loaded machine's.
        EXPECT_LT(Clock::now() - chiesto, 7s);
    }

    std::size_t arrivati() { return fotogrammi(dispositivo_->tutto()).size(); }
    // Whether a decoded IDR picture comes past the first `da` frames within `limite`.
    bool keyframeDecodificato(std::size_t da, Clock::duration limite) {
        return TwoMachines::waitUntil(
            [&] {
                const auto f = fotogrammi(dispositivo_->tutto());
                return std::any_of(f.begin() + static_cast<long>(std::min(da, f.size())), f.end(),
                                   [](const Fotogramma& x) { return x.idr && x.decodificato; });
            },
            limite);
    }
    // The frames the device printed past the first `da`, once they span
    // `ms` milliseconds of its clock; fewer when the stream does not last.
    std::vector<Fotogramma> finoA(std::size_t da, double ms) {
        std::vector<Fotogramma> f;
        TwoMachines::waitUntil(
            [&] {
                f = fotogrammi(dispositivo_->tutto());
                f.erase(f.begin(), f.begin() + static_cast<long>(std::min(da, f.size())));
                return !f.empty() && f.back().ms - f.front().ms >= ms;
            },
            30s);
        return f;
    }
    // Bytes a second over those frames.
    static double bytePerSecondo(const std::vector<Fotogramma>& f) {
        if (f.size() < 2) return 0;
        std::size_t byte = 0;
        for (const auto& x : f)
            byte += x.byte;
        return static_cast<double>(byte) * 1000 / (f.back().ms - f.front().ms);
    }

    bool logDiB(const std::string& testo, std::size_t da, Clock::duration limite) {
        return TwoMachines::waitUntil([&] { return orvantoB().log().find(testo, da) != std::string::npos; },
                                      limite);
    }

    std::string controllo_;
    std::unique_ptr<TestLogind> logind_;
    std::unique_ptr<PariProcesso> dispositivo_;
    std::unique_ptr<TestPainter> painter_;
    std::vector<Schermo> schermi_;
};

TEST_F(VistaDueMacchineTest,
       TheMainScreenDecodesWellAtThirtyFramesKeepsItsKeyframesAndFollowsTheChosenScreen) {
    const auto finestrePrima = finestreDi(displayB());
    ASSERT_NO_FATAL_FAILURE(collega());
    // One availability record, then both screens, the primary first.
    ASSERT_EQ(schermi_.size(), 2u) << dispositivo_->tutto();
    EXPECT_TRUE(schermi_[0].principale);
    EXPECT_EQ(schermi_[0].grandezza, "1920x1080");
    EXPECT_FALSE(schermi_[1].principale);
    EXPECT_EQ(schermi_[1].grandezza, "1280x1024");
    EXPECT_EQ(dispositivo_->quante("statoVista"), 1u) << dispositivo_->tutto();
    const auto principale = schermi_[0].numero, secondo = schermi_[1].numero;

    // B's pointer out of the painted screen, on the other monitor.
    TestInputClient mano(displayB());
    mano.moveTo(2500, 500);
    mano.sync();
    ASSERT_NO_FATAL_FAILURE(accendi(principale, "1280x720"));

    // About thirty frames a second, the painter's pattern well kept.
    const auto flusso = finoA(arrivati(), 3000);
    ASSERT_GE(flusso.size(), 2u);
    const double alSecondo = (flusso.size() - 1) * 1000 / (flusso.back().ms - flusso.front().ms);
    std::cout << alSecondo << " frames a second, painted every " << painter_->medianPeriod().count() / 1e6
              << " ms\n";
    EXPECT_GE(alSecondo, 20);
    EXPECT_TRUE(std::all_of(flusso.begin(), flusso.end(),
                            [](const Fotogramma& f) { return f.decodificato && f.grandezza == "1280x720"; }));
    std::vector<double> psnr;
    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] {
            while (const auto r = dispositivo_->riga("psnr", 0s))
                if (!r->starts_with("-")) psnr.push_back(std::stod(r->substr(r->find(' ') + 1)));
            return psnr.size() >= 9;
        },
        30s))
        << psnr.size() << " pictures held against the pattern\n"
        << dispositivo_->tutto();
    std::cout << "median PSNR " << mediana(psnr) << " dB over " << psnr.size() << " pictures\n";
    EXPECT_GT(mediana(psnr), 35.0);

    // IDR pictures at least every 1.6 s (with a loaded machine's room).
    std::vector<double> idr;
    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] {
            idr.clear();
            for (const auto& f : fotogrammi(dispositivo_->tutto()))
                if (f.idr) idr.push_back(f.ms);
            return idr.size() >= 4;
        },
        20s));
    for (std::size_t i = 1; i < idr.size(); ++i)
        EXPECT_LE(idr[i] - idr[i - 1], 3200) << i;

    // Just after one of the cadence, two requests 0.3 s apart: one keyframe.
    const auto dopoIdr = [&](std::size_t da) {
        std::optional<double> quando;
        TwoMachines::waitUntil(
            [&] {
                const auto f = fotogrammi(dispositivo_->tutto());
                for (std::size_t i = da; i < f.size(); ++i)
                    if (f[i].idr) quando = f[i].ms;
                return quando.has_value();
            },
            10s);
        return quando;
    };
    const auto daQui = arrivati();
    const auto chiesto = dopoIdr(daQui);
    ASSERT_TRUE(chiesto);
    dispositivo_->scrivi("keyframe");
    dispositivo_->scrivi("dopo 0.3 keyframe");
    const auto seguito = finoA(daQui, 1200 + (*chiesto - fotogrammi(dispositivo_->tutto())[daQui].ms));
    EXPECT_EQ(std::count_if(
                  seguito.begin(), seguito.end(),
                  [&](const Fotogramma& f) { return f.idr && f.ms > *chiesto && f.ms <= *chiesto + 1200; }),
              1)
        << dispositivo_->tutto();

    // A still screen: a request's keyframe comes about 0.1 s later.
    painter_->stop();
    const auto fermo = dopoIdr(arrivati());
    ASSERT_TRUE(fermo);
    const auto primaDellaRichiesta = arrivati();
    const auto richiesta = Clock::now();
    dispositivo_->scrivi("keyframe");
    ASSERT_TRUE(keyframeDecodificato(primaDellaRichiesta, 5s)) << dispositivo_->tutto();
    EXPECT_LT(Clock::now() - richiesta, 1100ms) << "the next keyframe of the cadence is 1.6 s away";

    painter_->start(30, 0, cycle);

    // Asked in an acknowledgement's flag, just after one of the cadence: a keyframe.
    const auto riscontro = arrivati();
    ASSERT_TRUE(dopoIdr(riscontro));
    const auto chiestoNelRiscontro = Clock::now();
    dispositivo_->scrivi("chiedi");
    const auto idrDa = [&](std::size_t da) {
        const auto f = fotogrammi(dispositivo_->tutto());
        return std::count_if(f.begin() + static_cast<long>(std::min(da, f.size())), f.end(),
                             [](const Fotogramma& x) { return x.idr && x.decodificato; });
    };
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return idrDa(riscontro) >= 2; }, 5s)) << dispositivo_->tutto();
    EXPECT_LT(Clock::now() - chiestoNelRiscontro, 1100ms) << "the next keyframe of the cadence is 1.6 s away";

    // B's control window shows the screen in view.
    const auto inVista = L10n::format("pc.status.obeying.vista", {schermi_[0].nome});
    EXPECT_TRUE(
        B().reader().waitFor([&](const AccessibleNode& n) { return n.name == inVista && n.showing(); }, 15s))
        << inVista << "\n"
        << B().reader().dump();

    // The second screen: a restart on the same path, the numbers going on.
    const auto avvii = orvantoB().log().size();
    dispositivo_->scrivi("scegli " + std::to_string(secondo));
    ASSERT_EQ(dispositivo_->riga("statoVista", 20s), statoVista(accesa, nessuno, secondo, "900x720", 30))
        << dispositivo_->tutto();
    EXPECT_TRUE(logDiB(", stessa strada", avvii, 5s)) << orvantoB().log();
    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] {
            const auto f = fotogrammi(dispositivo_->tutto());
            return !f.empty() && f.back().grandezza == "900x720";
        },
        10s));
    const auto tutti = fotogrammi(dispositivo_->tutto());
    for (std::size_t i = 1; i < tutti.size(); ++i)
        ASSERT_GT(tutti[i].numero, tutti[i - 1].numero) << i;

    // DUMMY1 turned off while viewed: the main screen again, with the reason.
    const auto spento = Clock::now();
    ASSERT_EQ(due_->machines().sender().display->run({"xrandr", "--output", "DUMMY1", "--off"}), 0);
    EXPECT_EQ(dispositivo_->riga("statoVista", 20s),
              statoVista(accesa, sparitoSiVedeIlPrincipale, principale, "1280x720", 30))
        << dispositivo_->tutto();
    EXPECT_LT(Clock::now() - spento, 3s);

    // Terminated, B ends cleanly, the device sees the link end, and B's
    // server is left as it was.
    painter_.reset();
    const auto accese = litOutputs(displayB());
    orvantoB().signal(SIGTERM);
    EXPECT_EQ(orvantoB().exitWithin(20s), std::optional<int>(0)) << orvantoB().log();
    EXPECT_TRUE(dispositivo_->riga("fine", 10s)) << dispositivo_->tutto();
    EXPECT_EQ(litOutputs(displayB()), accese);
    EXPECT_LE(finestreDi(displayB()), finestrePrima);
}

TEST_F(VistaDueMacchineTest, LossCutsTheRateSilenceStopsTheViewAndALockStopsItAndMakesItUnavailable) {
    ASSERT_NO_FATAL_FAILURE(collega());
    ASSERT_FALSE(schermi_.empty());
    const auto principale = schermi_[0].numero;
    ASSERT_NO_FATAL_FAILURE(accendi(principale, "1280x720"));

    // 5 % loss: the rate falls by 30 % every 2 s, the stream with it.
    const double prima = bytePerSecondo(finoA(arrivati(), 2000));
    const auto daQui = orvantoB().log().size();
    dispositivo_->scrivi("perdita 5");
    EXPECT_TRUE(logDiB("banda 7000 kbit/s (perdita 5.0%)", daQui, 5s)) << orvantoB().log();
    EXPECT_TRUE(logDiB("banda 3430 kbit/s", daQui, 10s)) << orvantoB().log();
    dispositivo_->scrivi("perdita 0");
    const double dopo = bytePerSecondo(finoA(arrivati(), 2000));
    std::cout << "stream " << prima * 8 / 1000 << " kbit/s before the loss, " << dopo * 8 / 1000
              << " after\n";
    EXPECT_LT(dopo, prima * 0.8);

    // Silent: the view stops about 5 s after the last acknowledgement.
    const auto zitto = Clock::now();
    dispositivo_->scrivi("zitto");
    EXPECT_EQ(dispositivo_->riga("statoVista", 20s), statoVista(fermata, videoNonArriva))
        << dispositivo_->tutto();
    const auto dopoSilenzio = Clock::now() - zitto;
    EXPECT_GT(dopoSilenzio, 4500ms);
    EXPECT_LT(dopoSilenzio, 8s);

    // Acknowledging again, a new view; B's screen locked: stopped, unavailable.
    dispositivo_->scrivi("parla");
    ASSERT_NO_FATAL_FAILURE(accendi(principale, "1280x720"));
    const auto chiuso = Clock::now();
    logind_->setLocked("c1", true);
    EXPECT_EQ(dispositivo_->riga("statoVista", 10s), statoVista(fermata, bloccato)) << dispositivo_->tutto();
    EXPECT_LT(Clock::now() - chiuso, 2500ms);
    dispositivo_->scrivi("spegni");
    EXPECT_EQ(dispositivo_->riga("statoVista", 10s), statoVista(nonDisponibile, bloccato))
        << dispositivo_->tutto();
    dispositivo_->scrivi("accendi " + std::to_string(principale) + " 1280 720");
    EXPECT_EQ(dispositivo_->riga("statoVista", 10s), statoVista(no, bloccato)) << dispositivo_->tutto();
}

TEST_F(VistaDueMacchineTest, WithHardwareEncodingAskedAndNoRenderNodeTheViewIsRefusedAndBGoesOnObeying) {
    std::error_code nessuna;
    for (const auto& voce : std::filesystem::directory_iterator("/dev/dri", nessuna))
        if (voce.path().filename().string().starts_with("renderD"))
            GTEST_SKIP() << "this machine has a render node: " << voce.path();
    const auto impostazioni = due_->machines().folder() / "A" / "config" / "orvanto";
    std::filesystem::create_directories(impostazioni);
    std::ofstream(impostazioni / Defaults::fileNameForSuite(Defaults::standardSuiteName))
        << R"({"video.accelerazione": "hardware"})"
        << "\n";
    ASSERT_NO_FATAL_FAILURE(collega());
    ASSERT_FALSE(schermi_.empty());
    for (int volta = 0; volta < 2; ++volta) {
        dispositivo_->scrivi("accendi " + std::to_string(schermi_[0].numero) + " 1280 720");
        EXPECT_EQ(dispositivo_->riga("statoVista", 20s), statoVista(no, codificatore))
            << dispositivo_->tutto();
    }
    EXPECT_TRUE(orvantoB().running());
    EXPECT_EQ(dispositivo_->quante("fine"), 0u) << dispositivo_->tutto();
    EXPECT_EQ(dispositivo_->quante("fotogramma"), 0u);
}

} // namespace
} // namespace orvanto
