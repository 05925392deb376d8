// Two simulated machines, each with a desktop read through its own
// accessibility bus, as a user with assistive technology meets them: windows
// found by their names, extents that match the X server, controls pressed by
// a click at their reported middle or from the keyboard.
//
// On a failure every log, both screens and both accessibility trees are kept
// in a folder that is named, and the logs are printed.

#include "support/DueOrvantoProva.hpp"

#include "foundation/L10n.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvanto {

void PrintTo(const PixelRect& r, std::ostream* out) {
    *out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

namespace {

using namespace std::chrono_literals;

constexpr xcb_keysym_t space = 0x20;

bool inside(const PixelRect& inner, const PixelRect& outer) {
    return inner.width > 0 && inner.height > 0 && inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width && inner.y + inner.height <= outer.y + outer.height;
}

// A showing top-level window of an application on the bus, by its title.
std::optional<AccessibleNode> windowNamed(AccessibilityReader& reader, const std::string& title,
                                          std::chrono::steady_clock::duration limit) {
    return reader.waitFor(
        [&](const AccessibleNode& n) { return n.depth == 2 && n.name == title && n.showing(); }, limit);
}

// Whether a showing top-level window named `title` reports the same
// rectangle as the X server's viewable window of that title and class
// instance, once the window manager has placed it and it has taken its size.
::testing::AssertionResult extentsMatchTheXServer(SideDesktop& side, const std::string& title,
                                                  const std::string& instance) {
    std::vector<PixelRect> reported, shown;
    const bool matched = TwoMachines::waitUntil(
        [&] {
            reported.clear();
            shown.clear();
            for (const auto& n : side.reader().nodes())
                if (n.depth == 2 && n.name == title && n.showing()) reported.push_back(n.extents);
            for (const auto& w : side.screen().windows())
                if (w.name == title && w.instance == instance) shown.push_back(w.rect);
            for (const auto& r : reported)
                for (const auto& s : shown)
                    if (r == s) return true;
            return false;
        },
        10s);
    if (matched) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "\"" << title << "\" on the accessibility bus:";
    for (const auto& r : reported)
        failure << " " << ::testing::PrintToString(r);
    failure << "; on the X server:";
    for (const auto& s : shown)
        failure << " " << ::testing::PrintToString(s);
    return failure;
}

// The processes whose command line names something under `folder`.
std::vector<std::string> processesUnder(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        // Read plainly: a process that ends while it is read fails the read.
        std::string line(4096, '\0');
        const int fd = ::open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t got = fd >= 0 ? ::read(fd, line.data(), line.size()) : -1;
        if (fd >= 0) ::close(fd);
        line.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(folder.string() + "/") != std::string::npos)
            found.push_back(entry.path().filename().string() + " " + line);
    }
    return found;
}

bool logShows(const MachineProcess& process, const std::string& text,
              std::chrono::steady_clock::duration limit = 15s) {
    return TwoMachines::waitUntil([&] { return process.log().find(text) != std::string::npos; }, limit);
}

class DueOrvantoTest : public DueOrvantoProva {
  protected:
    void raccontaAltro() override {
        for (const auto& [name, process] : processes_) std::cout << "--- " << name << "'s log\n" << process->log() << "\n";
    }
    void rilascia() override { processes_.clear(); }

    MachineProcess& start(SideDesktop& side, const std::string& name, std::vector<std::string> argv) {
        auto& process = processes_[name];
        process = side.start(std::move(argv), name);
        return *process;
    }

    std::map<std::string, std::unique_ptr<MachineProcess>> processes_;
};

TEST_F(DueOrvantoTest, ASmallWindowIsFoundByNameAndPressedByPointerAndKeyboard) {
    SideDesktop& b = due_->b();
    MachineProcess& sonda = start(b, "sonda", {FINESTRA_SONDA, "482913"});

    ASSERT_TRUE(windowNamed(b.reader(), "Sonda", 10s)) << "the window did not reach the accessibility bus\n"
                                                       << b.reader().dump();
    // Extents in the X server's pixels: the same rectangle as its window.
    ASSERT_TRUE(extentsMatchTheXServer(b, "Sonda", "orvanto-finestra-sonda"));
    const auto window = windowNamed(b.reader(), "Sonda", 5s);
    ASSERT_TRUE(window);

    const auto button = b.reader().waitFor("Premi", AccessibleNode::pushButton, 5s);
    ASSERT_TRUE(button) << b.reader().dump();
    EXPECT_TRUE(inside(button->extents, window->extents));

    b.click(*button);
    EXPECT_TRUE(b.reader().waitFor("Premuto 1 volte", AccessibleNode::label, 5s)) << b.reader().dump();
    EXPECT_TRUE(logShows(sonda, "premuto 1"));

    // The pressed button keeps the focus: Space presses it again.
    b.keyboard().chord({b.keyboard().keyOf(space)});
    EXPECT_TRUE(b.reader().waitFor("Premuto 2 volte", AccessibleNode::label, 5s)) << b.reader().dump();
    EXPECT_TRUE(logShows(sonda, "premuto 2"));

    // The code as the boxes show it, left to right, though made right to left.
    EXPECT_EQ(AccessibilityReader::digits(b.reader().nodes(), window->extents), "482913")
        << b.reader().dump();

    // Entries of a combo chosen from the keyboard: down to the last, then back up.
    const auto combo = b.reader().waitFor("Uno", AccessibleNode::comboBox, 5s);
    ASSERT_TRUE(combo) << b.reader().dump();
    EXPECT_TRUE(b.choose(*combo, "Tre")) << b.reader().dump();
    EXPECT_TRUE(logShows(sonda, "scelto Tre"));
    EXPECT_TRUE(b.choose(*combo, "Due")) << b.reader().dump();
    EXPECT_TRUE(logShows(sonda, "scelto Due"));
}

TEST_F(DueOrvantoTest, EachSideReadsItsOwnStartWindowAndAControlPressedByNameActsOnThatSideAlone) {
    // A's user has seen the guide before: the start window is A's only window.
    const auto impostazioni = due_->a().configHome() / "orvanto";
    std::filesystem::create_directories(impostazioni);
    std::ofstream(impostazioni / "com%2Enorvel%2Eorvanto.json") << R"({"guida.4_0.mostrata": true})";
    MachineProcess& a = start(due_->a(), "orvanto-A", {ORVANTO_EXECUTABLE});
    MachineProcess& b = start(due_->b(), "orvanto-B", {ORVANTO_EXECUTABLE});

    std::map<SideDesktop*, AccessibleNode> startWindows;
    for (SideDesktop* side : {&due_->a(), &due_->b()}) {
        ASSERT_TRUE(windowNamed(side->reader(), "Orvanto", 30s))
            << "no start window on the accessibility bus\n"
            << side->reader().dump();
        ASSERT_TRUE(extentsMatchTheXServer(*side, "Orvanto", "orvanto"));
        // Read again: placed and sized now.
        const auto window = windowNamed(side->reader(), "Orvanto", 5s);
        ASSERT_TRUE(window);
        // One application on each bus: the sides are read apart.
        int applications = 0;
        for (const auto& n : side->reader().nodes())
            applications += n.depth == 1;
        EXPECT_EQ(applications, 1) << side->reader().dump();
        startWindows[side] = *window;
    }

    const auto close =
        due_->a().reader().waitFor(L10n::text("common.button.close"), AccessibleNode::pushButton, 5s);
    ASSERT_TRUE(close) << due_->a().reader().dump();
    EXPECT_TRUE(inside(close->extents, startWindows[&due_->a()].extents));
    due_->a().click(*close);

    // Without a tray, the last window closed ends the application.
    EXPECT_TRUE(logShows(a, "Nessuna area per l'icona e nessuna finestra aperta → Orvanto esce")) << a.log();
    EXPECT_EQ(a.exitWithin(15s), std::optional<int>(0));
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return due_->a().reader().nodes().empty(); }, 5s))
        << due_->a().reader().dump();
    EXPECT_TRUE(b.running());
    EXPECT_TRUE(windowNamed(due_->b().reader(), "Orvanto", 1s)) << due_->b().reader().dump();
}

TEST_F(DueOrvantoTest, EveryControlTheStartWindowShowsHasAName) {
    start(due_->b(), "orvanto-B", {ORVANTO_EXECUTABLE});
    AccessibilityReader& reader = due_->b().reader();
    ASSERT_TRUE(windowNamed(reader, "Orvanto", 30s)) << reader.dump();
    // Its controls are there once the footer's are.
    ASSERT_TRUE(reader.waitFor(L10n::text("common.button.close"), AccessibleNode::pushButton, 10s))
        << reader.dump();
    std::vector<std::string> unnamed;
    for (const auto& n : reader.nodes())
        if (n.control() && n.showing() && n.name.empty())
            unnamed.push_back("role " + std::to_string(n.role) + " at " +
                              ::testing::PrintToString(n.extents));
    EXPECT_TRUE(unnamed.empty()) << ::testing::PrintToString(unnamed) << "\n" << reader.dump();
}

TEST_F(DueOrvantoTest, TheStartWindowsScreenGearOpensTheScreenWindow) {
    start(due_->b(), "orvanto-B", {ORVANTO_EXECUTABLE});
    AccessibilityReader& reader = due_->b().reader();
    ASSERT_TRUE(windowNamed(reader, "Orvanto", 30s)) << reader.dump();
    const auto gear = reader.waitFor(L10n::text("sc.fascia.impostazioni"), AccessibleNode::pushButton, 10s);
    ASSERT_TRUE(gear) << reader.dump();
    EXPECT_FALSE(windowNamed(reader, L10n::text("sc.finestra.titolo"), 0s)) << reader.dump();
    due_->b().click(*gear);
    EXPECT_TRUE(windowNamed(reader, L10n::text("sc.finestra.titolo"), 10s)) << reader.dump();
}

TEST_F(DueOrvantoTest, NothingTheDesktopsStartedOutlivesThem) {
    start(due_->b(), "sonda", {FINESTRA_SONDA});
    ASSERT_TRUE(windowNamed(due_->b().reader(), "Sonda", 10s)) << due_->b().reader().dump();
    const std::filesystem::path folder = due_->machines().folder();
    // The buses name their sockets in the users' folders.
    ASSERT_FALSE(processesUnder(folder).empty());

    processes_.clear();
    due_.reset();
    std::vector<std::string> left;
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return (left = processesUnder(folder)).empty(); }, 10s))
        << ::testing::PrintToString(left);
}

} // namespace
} // namespace orvanto
