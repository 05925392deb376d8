// A's screen extended onto B's while the peer program plays a third machine
// against them: a relay between A and B before they pair, impostors of B
// after, and dials at B in session. The two real `orvanto` are judged from
// what their users see (windows read as assistive technology reads them,
// A's outputs) and from their logs; the peer program tells its own side.
//
// On a failure every log, both screens and both accessibility trees are
// kept in a folder that is named, and the logs are printed.

#include "PariProcesso.hpp"
#include "foundation/L10n.hpp"
#include "support/DueOrvantoProva.hpp"
#include "support/PaintedFrames.hpp"
#include "support/TestPainter.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

class PairedScreenImpostorTest : public DueOrvantoProva {
  protected:
    void raccontaAltro() override {
        for (std::size_t i = 0; i < pari_.size(); ++i) std::cout << "--- peer " << i << "\n" << pari_[i]->tutto();
    }
    void rilascia() override {
        pari_.clear();
        painter_.reset();
    }

    std::string title() const { return DueOrvanto::screenWindow(); }
    std::string nameOfB() { return due_->machines().receiver().computerName; }
    std::size_t outputsOfA() { return litOutputs(due_->machines().sender().display->name()).size(); }

    // The peer program on `side`'s machine (its network and mounts, so its
    // avahi-daemon and its computer name), with a home of its own.
    PariProcesso& pari(const TwoMachines::Side& side, std::vector<std::string> argomenti) {
        std::vector<std::string> tutti = TwoMachines::enter(side);
        tutti.erase(tutti.begin()); // "nsenter", the program PariProcesso starts
        tutti.push_back(PEER_SCHERMO);
        tutti.insert(tutti.end(), argomenti.begin(), argomenti.end());
        pari_.push_back(std::make_unique<PariProcesso>("nsenter", std::move(tutti)));
        return *pari_.back();
    }

    // The port of B's screen listener, from B's log.
    int portOfB() {
        const std::regex on("Acceso sulla porta ([0-9]+)");
        std::smatch found;
        std::string log;
        TwoMachines::waitUntil([&] { return std::regex_search(log = orvantoB().log(), found, on); }, 30s);
        return found.empty() ? 0 : std::stoi(found[1]);
    }

    // B's screen code, as A's side resolves B's record (A announces its own
    // screen too).
    std::string screenCodeOfB() {
        PariProcesso& cerca = pari(due_->machines().sender(), {"cerca"});
        const std::regex scr(" scr=([^ ]+)");
        std::smatch found;
        for (auto record = cerca.riga("trovato", 20s); record; record = cerca.riga("trovato", 20s))
            if (record->starts_with(nameOfB() + " ") && std::regex_search(*record, found, scr))
                return found[1];
        return {};
    }

    // The entry A's screen window lists a screen under, `shown` being its
    // name or, beside a namesake, its service.
    static std::string entry(const std::string& shown) {
        return L10n::format("sc.finestra.voce",
                            {shown, TipoCollegamento(TipoCollegamento::thunderbolt).nomeDaMostrare()});
    }

    // A's user chooses `wanted` in its screen window's list of screens and
    // presses «Estendi».
    ::testing::AssertionResult extendOnto(const std::string& wanted) {
        if (auto opened = due_->openScreenWindow(a()); !opened) return opened;
        const std::string suffix = entry("").substr(entry("").find(" · "));
        const auto isList = [&](const AccessibleNode& n) {
            return n.role == AccessibleNode::comboBox && n.showing() && n.name.ends_with(suffix);
        };
        // The entry may be found after the list first shows: chosen again until it is.
        bool chosen = false;
        TwoMachines::waitUntil(
            [&] {
                const auto list = a().reader().waitFor(isList, 5s);
                return list && (chosen = a().choose(*list, wanted, 10s));
            },
            40s);
        if (!chosen)
            return ::testing::AssertionFailure() << "A does not list " << wanted << "\n"
                                                 << a().reader().dump();
        if (!a().press(title(), L10n::text("sc.finestra.estendi"), 10s))
            return ::testing::AssertionFailure() << "no «Estendi» to press on A\n" << a().reader().dump();
        return ::testing::AssertionSuccess();
    }

    // A paired with B, the first session over: A's pin of B is set.
    ::testing::AssertionResult paired() {
        if (auto extended = due_->pairAndExtend(); !extended) return extended;
        if (auto stopped = due_->stop(a()); !stopped) return stopped;
        if (!TwoMachines::waitUntil([&] { return outputsOfA() == 1; }, 15s))
            return ::testing::AssertionFailure() << "A's output stayed on";
        return ::testing::AssertionSuccess();
    }

    // The peer program announced beside B with B's name, as `service`, with
    // B's code when `scr` is given (else a code of its own); it holds every
    // request it gets on its panel.
    PariProcesso& announcedBesideB(const std::string& service, const std::string& scr) {
        std::vector<std::string> arguments = {"ascolta", "--annuncia", service, "--risposta", "manuale"};
        if (!scr.empty()) arguments.insert(arguments.end(), {"--scr", scr});
        PariProcesso& peer = pari(due_->machines().receiver(), arguments);
        EXPECT_TRUE(peer.riga("annunciato", 20s)) << peer.tutto();
        return peer;
    }

    // A, choosing `impostor`'s entry, is told in words that B answered with
    // another identity; no request reached the impostor and nothing streamed.
    void refusedAsAChangedKey(PariProcesso& impostor, const std::string& service) {
        const std::size_t before = orvantoA().log().size();
        ASSERT_TRUE(extendOnto(entry(service)));
        EXPECT_TRUE(a().reader().waitFor(L10n::format("sc.esito.chiave.cambiata", {nameOfB()}),
                                         AccessibleNode::label, 20s))
            << a().reader().dump();
        EXPECT_NE(orvantoA().log().find("risponde con un'altra chiave d'identità", before),
                  std::string::npos);
        EXPECT_EQ(a().digits(title(), 0s), "");
        EXPECT_EQ(impostor.quante("richiesta"), 0u) << impostor.tutto();
        EXPECT_EQ(impostor.quante("canale"), 0u) << impostor.tutto();
        EXPECT_EQ(outputsOfA(), 1u);
        EXPECT_EQ(orvantoA().log().find("ha detto sì", before), std::string::npos);
    }

    // A dial of B's screen listener by the peer program from A's address.
    PariProcesso& dialFromA() {
        auto& m = due_->machines();
        return pari(m.sender(), {"chiama", std::to_string(portOfB()), "--ip", m.receiver().address, "--da",
                                 m.sender().address});
    }
    // Told busy by B, without the digits' signal and without a panel on B.
    void toldBusyWithoutAPanel(PariProcesso& dial) {
        EXPECT_EQ(dial.riga("errore", 20s), std::optional<std::string>(L10n::text("sc.err.occupato")))
            << dial.tutto();
        EXPECT_EQ(dial.quante("segnale"), 0u) << dial.tutto();
        EXPECT_EQ(b().digits(title(), 0s), "") << b().reader().dump();
    }

    // The number of the painter's frame B's window over its whole screen
    // shows, once it shows one above `after` within `limit`. A number the
    // painter never painted is a strip read under something laid over the
    // picture (the connection bar, on top until it closes itself).
    std::optional<std::uint32_t> frameOnBAbove(std::uint32_t after,
                                               std::chrono::steady_clock::duration limit) {
        const auto& extension = due_->extension();
        const PixelRect screen = b().screen().screen();
        std::optional<std::uint32_t> number;
        TwoMachines::waitUntil(
            [&] {
                const auto window = b().screen().largest("orvanto");
                if (!window || window->rect.width != screen.width || window->rect.height != screen.height)
                    return false;
                const PixelRect shown = fittedRect(extension.rect.width, extension.rect.height, window->rect);
                const Picture seen = b().screen().grab(shown);
                number = seen.empty() ? std::nullopt
                                      : FrameStrip::read(seen, {0, 0, shown.width, shown.height},
                                                         extension.rect.height);
                if (number && !painter_->painted().count(*number)) number.reset();
                return number && *number > after;
            },
            limit);
        return number && *number > after ? number : std::nullopt;
    }

    std::unique_ptr<TestPainter> painter_;
    std::vector<std::unique_ptr<PariProcesso>> pari_;
};

TEST_F(PairedScreenImpostorTest, ARelayAnnouncedAsBShowsOtherDigitsOnEachSideAndBsNoReachesA) {
    due_->startOrvanto(a());
    due_->startOrvanto(b());
    const int port = portOfB();
    ASSERT_GT(port, 0) << "B's screen listener did not start";
    const std::string scr = screenCodeOfB();
    ASSERT_FALSE(scr.empty()) << "A's side resolves no screen code of B";

    // Beside B, with B's name and code under another service name: it asks
    // B itself for each request it gets, and answers as B answered.
    const std::string service = "Schermo accanto";
    PariProcesso& relay = pari(due_->machines().receiver(),
                               {"ascolta", "--annuncia", service, "--scr", scr, "--inoltra",
                                std::to_string(port), "--ip", due_->machines().receiver().address});
    ASSERT_TRUE(relay.riga("annunciato", 20s)) << relay.tutto();

    ASSERT_TRUE(due_->openScreenWindow(b()));
    ASSERT_TRUE(extendOnto(entry(service)));
    const std::string onB = b().digits(title(), 30s);
    const std::string onA = a().digits(title(), 10s);
    ASSERT_EQ(onB.size(), 6u) << b().reader().dump();
    ASSERT_EQ(onA.size(), 6u) << a().reader().dump();
    EXPECT_NE(onA, onB);
    // Each side's digits are those of its own handshake with the relay.
    const auto asked = relay.riga("richiesta", 5s);
    ASSERT_TRUE(asked) << relay.tutto();
    EXPECT_TRUE(asked->starts_with(onA + " ")) << *asked;
    EXPECT_EQ(relay.riga("codice", 5s), std::optional<std::string>(onB)) << relay.tutto();

    ASSERT_TRUE(b().press(title(), L10n::text("pc.pair.deny"), 5s)) << b().reader().dump();
    EXPECT_TRUE(
        a().reader().waitFor(L10n::format("sc.esito.rifiutato", {nameOfB()}), AccessibleNode::label, 20s))
        << a().reader().dump();
    EXPECT_EQ(outputsOfA(), 1u);
    EXPECT_EQ(orvantoA().log().find(nameOfB() + " ha detto sì"), std::string::npos);
    EXPECT_EQ(orvantoB().log().find("In attesa pacchetti dal Sender"), std::string::npos);
    EXPECT_EQ(relay.quante("canale"), 0u) << relay.tutto();
}

TEST_F(PairedScreenImpostorTest, AnImpostorWithBsCodeAndItsOwnKeyIsRefusedByAsPin) {
    ASSERT_TRUE(paired());
    const std::string scr = screenCodeOfB();
    ASSERT_FALSE(scr.empty()) << "A's side resolves no screen code of B";
    const std::string service = "Schermo accanto";
    refusedAsAChangedKey(announcedBesideB(service, scr), service);
}

TEST_F(PairedScreenImpostorTest, AnImpostorThatTookBsServiceNameIsRefusedByAsPinAsWell) {
    ASSERT_TRUE(paired());
    const std::string scr = screenCodeOfB();
    ASSERT_FALSE(scr.empty()) << "A's side resolves no screen code of B";
    // B away while the impostor takes its service name; back, B is renamed.
    orvantoB().signal(SIGTERM);
    ASSERT_TRUE(orvantoB().exitWithin(20s).has_value());
    PariProcesso& impostor = announcedBesideB(nameOfB(), scr);
    MachineProcess& again = due_->startOrvanto(b());
    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] { return again.log().find("Name \"" + nameOfB() + "\" taken, renamed to") != std::string::npos; },
        30s))
        << again.log();
    refusedAsAChangedKey(impostor, nameOfB());
}

TEST_F(PairedScreenImpostorTest, ALookAlikeUnderANewCodeIsListedApartAndAsksAsAFirstContactWhileBsPinHolds) {
    ASSERT_TRUE(paired());
    const std::string service = "Schermo accanto";
    PariProcesso& lookAlike = announcedBesideB(service, "");

    // Its entry shows its service beside B's namesake; chosen, it is asked
    // as a stranger is: digits on A, none on B.
    const std::size_t beforeOnB = orvantoB().log().size();
    ASSERT_TRUE(extendOnto(entry(service)));
    const auto asked = lookAlike.riga("richiesta", 20s);
    ASSERT_TRUE(asked) << lookAlike.tutto();
    EXPECT_EQ(a().digits(title(), 10s), asked->substr(0, asked->find(' ')));
    EXPECT_EQ(b().digits(title(), 0s), "");
    EXPECT_EQ(orvantoB().log().find("chiede di usare questo Mac come schermo", beforeOnB), std::string::npos);
    lookAlike.scrivi("decidi no");
    ASSERT_TRUE(
        a().reader().waitFor(L10n::format("sc.esito.rifiutato", {nameOfB()}), AccessibleNode::label, 20s))
        << a().reader().dump();

    // B itself is still remembered: no digits, the stream comes.
    const std::size_t before = orvantoA().log().size();
    ASSERT_TRUE(extendOnto(entry(nameOfB())));
    EXPECT_TRUE(TwoMachines::waitUntil(
        [&] { return orvantoA().log().find(nameOfB() + " ha detto sì", before) != std::string::npos; }, 30s));
    EXPECT_EQ(a().digits(title(), 0s), "");
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return outputsOfA() == 2; }, 60s)) << "A did not extend onto B";
}

TEST_F(PairedScreenImpostorTest, ADialAtBInSessionIsToldBusyWhileTheFramesKeepRising) {
    ASSERT_TRUE(due_->pairAndExtend());
    painter_ =
        std::make_unique<TestPainter>(due_->machines().sender().display->name(), due_->extension().rect);
    ASSERT_TRUE(painter_->ready()) << painter_->failure();
    painter_->start(30);
    const auto before = frameOnBAbove(0, 30s);
    ASSERT_TRUE(before) << "B shows none of the painter's frames";

    toldBusyWithoutAPanel(dialFromA());
    EXPECT_TRUE(frameOnBAbove(*before, 20s)) << "B's picture stopped at frame " << *before;
    EXPECT_EQ(outputsOfA(), 2u);
}

TEST_F(PairedScreenImpostorTest, ADialFromAsAddressAfterTwoCancelledPanelsIsToldBusyWithoutAPanel) {
    ASSERT_TRUE(due_->askForDigits());
    orvantoA().signal(SIGKILL);
    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] {
            return orvantoB().log().find(
                       L10n::format("sc.richiesta.annullata", {due_->machines().sender().computerName})) !=
                   std::string::npos;
        },
        15s))
        << orvantoB().log();
    // A caller giving up once is asked again; a second time within ten
    // minutes holds its address back.
    PariProcesso& again = dialFromA();
    ASSERT_TRUE(again.riga("codice", 20s)) << again.tutto();
    ASSERT_EQ(b().digits(title(), 20s).size(), 6u) << b().reader().dump();
    again.scrivi("annulla");
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return b().digits(title(), 0s).empty(); }, 15s))
        << b().reader().dump();
    toldBusyWithoutAPanel(dialFromA());
}

} // namespace
} // namespace orvanto
