// The transfer engine between the two simulated machines: the peer program's
// engine role on each side (the real engine, a window and a notifier that
// print), over the Thunderbolt cable and the real Avahi layer. Commands reach
// each side through a named pipe held open by the test.

#include "ComandiMotore.hpp"
#include "support/SideHelpers.hpp"
#include "support/TemporaryFolder.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// Both engines started, each with its command pipe and its printed lines.
class FileEngineTwoMachines : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!machines.ready()) GTEST_SKIP() << machines.failure();
        ::chmod(cartella.path().c_str(), 0777);
        for (auto* side : {&b, &a}) {
            comandi[side] = std::make_unique<ComandiMotore>(cartella.path() / (side->name + ".fifo"));
            processi[side] = comandi[side]->avvia(machines, *side, side->name);
        }
    }
    void TearDown() override {
        if (!machines.ready()) return;
        for (auto* side : {&a, &b})
            comandi[side]->di("esci");
        for (auto* side : {&a, &b})
            EXPECT_TRUE(processi[side]->exitWithin(30s)) << both();
    }

    std::string log(const TwoMachines::Side& s) const { return processi.at(&s)->log(); }
    std::size_t count(const TwoMachines::Side& s, const std::string& start) const {
        return lines(log(s), start).size();
    }
    std::string both() const { return "A:\n" + log(a) + "\nB:\n" + log(b); }
    // The latest connected state toward `other`.
    std::string connected(const TwoMachines::Side& s, const TwoMachines::Side& other) const {
        std::string ultima;
        for (const auto& riga : lines(log(s), "stato connected "))
            if (riga.find("\t" + other.computerName + "\t") != std::string::npos) ultima = riga;
        return ultima;
    }
    bool bothConnected() const {
        return TwoMachines::waitUntil([&] { return !connected(a, b).empty() && !connected(b, a).empty(); },
                                      60s);
    }

    TwoMachines machines{ORVANTO_SOURCE_DIR, false};
    TwoMachines::Side& b = machines.receiver();
    TwoMachines::Side& a = machines.sender();
    TemporaryFolder cartella;
    std::map<const TwoMachines::Side*, std::unique_ptr<ComandiMotore>> comandi;
    std::map<const TwoMachines::Side*, std::unique_ptr<MachineProcess>> processi;
};

TEST_F(FileEngineTwoMachines, ABatchIsAskedOnceSentAndNotifiedAndACancelClosesTheCode) {
    // An unknown peer's measurement is answered "not yet": connected without a figure.
    ASSERT_TRUE(bothConnected()) << both();
    EXPECT_EQ(connected(a, b).substr(connected(a, b).size() - 2), "\t-") << both();
    EXPECT_EQ(connected(b, a).substr(connected(b, a).size() - 2), "\t-") << both();

    // Three files queued at once: one batch, B asked once.
    std::string percorsi;
    for (const char* nome : {"uno.txt", "due.txt", "tre.txt"}) {
        const auto p = cartella.path() / nome;
        std::ofstream(p) << std::string(100'000, 'x');
        ::chmod(p.c_str(), 0644);
        percorsi += (percorsi.empty() ? "" : "\t") + p.string();
    }
    comandi[&a]->di("accoda " + percorsi);
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return count(b, "domanda ") > 0; }, 30s)) << both();
    comandi[&b]->di("consenti");
    ASSERT_TRUE(
        TwoMachines::waitUntil([&] { return count(a, "notifica ") > 0 && count(b, "notifica ") > 0; }, 60s))
        << both();
    EXPECT_EQ(count(b, "domanda "), 1u) << both();
    EXPECT_EQ(count(a, "notifica "), 1u) << both();
    EXPECT_EQ(count(b, "notifica "), 1u) << both();
    // After the first transfer, with no speed known, A measures again: now with a figure.
    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] { return connected(a, b).substr(connected(a, b).size() - 2) != "\t-"; }, 60s))
        << both();

    // B switched off and on: it listens on a new port under the same name and has forgotten whom it
    // allowed for now. A follows it there, and the next batch asks again.
    const auto connessiPrima = count(a, "stato connected ");
    comandi[&b]->di("spegni");
    comandi[&b]->di("accendi");
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return count(b, "porta ") == 2; }, 30s)) << both();
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return count(a, "stato connected ") > connessiPrima; }, 60s))
        << both();

    // A cancel while B's question is open: A's code panel closes, nothing is notified, B's question goes.
    const auto quarto = cartella.path() / "quattro.txt";
    std::ofstream(quarto) << "4";
    ::chmod(quarto.c_str(), 0644);
    const auto domandePrima = count(b, "domanda ");
    const auto chiusePrima = count(a, "chiuso codice");
    const auto codiciPrima = count(a, "codice ");
    const auto chiuseDomandePrima = count(b, "chiusa domanda");
    comandi[&a]->di("accoda " + quarto.string());
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return count(b, "domanda ") > domandePrima; }, 30s)) << both();
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return count(a, "codice ") > codiciPrima; }, 30s)) << both();
    comandi[&a]->di("annulla");
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return count(a, "chiuso codice") > chiusePrima; }, 5s))
        << both();
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return count(b, "chiusa domanda") > chiuseDomandePrima; }, 30s))
        << both();
    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] {
            for (const auto& r : lines(log(a), "registro "))
                if (r.find("quattro.txt\tfailed") != std::string::npos) return true;
            return false;
        },
        30s))
        << both();
    EXPECT_EQ(count(a, "notifica "), 1u) << both();
}

// The cable's end set down on A: each side's watchdog sees no cable, and each switches on again once it is
// back.
TEST_F(FileEngineTwoMachines, TheCableSetDownShowsOffThenNoCableAndItsReturnSwitchesOnAgain) {
    for (auto* side : {&a, &b})
        comandi[side]->di("vedetta");
    ASSERT_TRUE(bothConnected()) << both();
    const auto stati = [&](const TwoMachines::Side& s) { return lines(log(s), "stato "); };
    const auto prima =
        std::map<const TwoMachines::Side*, std::size_t>{{&a, stati(a).size()}, {&b, stati(b).size()}};
    const auto cavo = [&](const char* come) {
        return runChild({"ip", "-n", a.netns, "link", "set", TwoMachines::cable, come});
    };

    // A's end is down, B's has lost its carrier.
    ASSERT_EQ(cavo("down"), 0);
    for (auto* side : {&a, &b}) {
        ASSERT_TRUE(TwoMachines::waitUntil([&] { return count(*side, "stato noCable") > 0; }, 30s)) << both();
        const auto nuovi = stati(*side);
        ASSERT_GE(nuovi.size(), prima.at(side) + 2) << both();
        EXPECT_EQ(nuovi[nuovi.size() - 2].rfind("off ", 0), 0u) << both();
        EXPECT_EQ(nuovi.back().rfind("noCable ", 0), 0u) << both();
        comandi[side]->di("leggi");
        EXPECT_TRUE(TwoMachines::waitUntil([&] { return count(*side, "letto noCable") == 1; }, 30s))
            << both();
    }

    // Both still wanted it on: the cable back, each listens anew and finds the other.
    const auto connessi = std::map<const TwoMachines::Side*, std::size_t>{{&a, count(a, "stato connected ")},
                                                                          {&b, count(b, "stato connected ")}};
    ASSERT_EQ(cavo("up"), 0);
    for (auto* side : {&a, &b})
        EXPECT_TRUE(
            TwoMachines::waitUntil([&] { return count(*side, "stato connected ") > connessi.at(side); }, 60s))
            << both();

    // Switched off by its user, the engine reads off.
    comandi[&a]->di("spegni");
    comandi[&a]->di("leggi");
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return count(a, "letto off") == 1; }, 30s)) << both();
}

} // namespace
} // namespace orvanto
