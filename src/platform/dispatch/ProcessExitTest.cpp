#include "platform/dispatch/ProcessExit.hpp"

#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "support/ChildProcess.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

// The way out lasts for the rest of a process: each case runs in a child,
// this executable started afresh, running only the body below.
struct Uscita {
    int stato;
    std::string testo;
};

Uscita figlio(const std::string& caso) {
    ChildProcess processo = spawnChild(
        {ownExecutable(), "--gtest_also_run_disabled_tests", "--gtest_filter=ProcessExit.DISABLED_Figlio"},
        {"ORVANTO_TEST_USCITA=" + caso}, false, true);
    if (processo.pid < 0) return {-1, "not started"};
    std::string testo = readToEnd(processo.output);
    return {waitForChild(processo.pid), std::move(testo)};
}

// Says so from its destructor: static objects were destroyed.
struct Statici {
    ~Statici() {
        constexpr std::string_view riga = "statics destroyed\n";
        [[maybe_unused]] auto scritti = ::write(STDOUT_FILENO, riga.data(), riga.size());
    }
};

void interruzioni() {
    std::atomic<int> prima{0}, lasciata{0}, dopo{0};
    auto tenuta = std::make_unique<GlobalQueue::Interruption>([&] { ++prima; });
    {
        const GlobalQueue::Interruption breve([&] { ++lasciata; });
    }
    GlobalQueue::stop();
    EXPECT_EQ(prima, 1);
    EXPECT_EQ(lasciata, 0) << "a hold let go before the stop";
    bool corsa = false;
    EXPECT_FALSE(GlobalQueue::async("orvanto.tardi", [&] { corsa = true; }));
    {
        const GlobalQueue::Interruption tardiva([&] { ++dopo; });
        EXPECT_EQ(dopo, 1) << "a hold taken after the stop";
    }
    GlobalQueue::stop();
    EXPECT_EQ(prima, 1) << "a second stop";
    tenuta.reset();
    EXPECT_TRUE(GlobalQueue::waitIdle(10s));
    EXPECT_FALSE(corsa);
}

// A handshake blocked on its socket: released by the stop, it hands the
// main queue its end before it ends.
void assesta() {
    MainQueue& principale = MainQueue::shared();
    int coppia[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, coppia), 0);
    std::promise<void> inAttesa;
    bool consegnato = false;
    ASSERT_TRUE(GlobalQueue::async("orvanto.saluto", [&, fd = coppia[0]] {
        const GlobalQueue::Interruption allUscita([fd] { ::shutdown(fd, SHUT_RDWR); });
        inAttesa.set_value();
        char byte = 0;
        [[maybe_unused]] auto letti = ::recv(fd, &byte, 1, 0);
        principale.async([&] { consegnato = true; });
    }));
    inAttesa.get_future().wait();
    const auto inizio = std::chrono::steady_clock::now();
    ProcessExit::settle(principale, 30s);
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, 20s)
        << "settling ends with the items, not at its limit";
    EXPECT_TRUE(consegnato);
    EXPECT_EQ(GlobalQueue::running(), 0u);
    ::close(coppia[0]);
    ::close(coppia[1]);
}

// An item that nothing releases: the wait runs out.
void scaduta() {
    static Statici statici;
    int tubo[2];
    ASSERT_EQ(::pipe2(tubo, O_CLOEXEC), 0);
    std::promise<void> partito;
    ASSERT_TRUE(GlobalQueue::async("orvanto.bloccato", [&partito, fd = tubo[0]] {
        partito.set_value();
        char byte = 0;
        [[maybe_unused]] auto letti = ::read(fd, &byte, 1);
    }));
    partito.get_future().wait();
    std::fflush(stdout);
    ProcessExit::finish(7, 200ms);
    std::printf("finish returned\n");
}

} // namespace

TEST(ProcessExit, DISABLED_Figlio) {
    const char* caso = std::getenv("ORVANTO_TEST_USCITA");
    if (!caso) GTEST_SKIP() << "only as the child of the tests below";
    const std::string_view quale = caso;
    if (quale == "interruzioni") interruzioni();
    if (quale == "assesta") assesta();
    if (quale == "scaduta") scaduta();
}

TEST(ProcessExit, TheStopReleasesEveryHoldOnceAndRefusesLaterItems) {
    const auto uscita = figlio("interruzioni");
    EXPECT_EQ(uscita.stato, 0) << uscita.testo;
}

TEST(ProcessExit, SettlingRunsWhatTheReleasedItemsHandTheMainQueue) {
    const auto uscita = figlio("assesta");
    EXPECT_EQ(uscita.stato, 0) << uscita.testo;
}

TEST(ProcessExit, AWaitThatRunsOutEndsTheProcessWithoutDestroyingStatics) {
    const auto uscita = figlio("scaduta");
    EXPECT_EQ(uscita.stato, 7) << uscita.testo;
    EXPECT_NE(
        uscita.testo.find("Exit without static destruction: still running after 200 ms: orvanto.bloccato"),
        std::string::npos)
        << uscita.testo;
    EXPECT_EQ(uscita.testo.find("finish returned"), std::string::npos) << uscita.testo;
    EXPECT_EQ(uscita.testo.find("statics destroyed"), std::string::npos) << uscita.testo;
}
