#include "app/Spegnimento.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

struct Registro {
    Spegnimento::Passi passi() {
        return {[this] { calls.push_back("prima"); }, [this] { calls.push_back("chiusura"); },
                [this] { calls.push_back("esci"); }};
    }
    std::vector<std::string> calls;
};

} // namespace

TEST(Spegnimento, QuitStopsTheEnginesLeavesTheLoopThenClosesOnce) {
    Registro registro;
    Spegnimento spegnimento(registro.passi());
    spegnimento.termina();
    spegnimento.termina();
    EXPECT_EQ(registro.calls, (std::vector<std::string>{"prima", "esci"}));
    spegnimento.chiusura();
    spegnimento.chiusura();
    EXPECT_EQ(registro.calls, (std::vector<std::string>{"prima", "esci", "chiusura"}));
}

TEST(Spegnimento, LoopEndedWithoutARequestStillStopsTheEnginesFirst) {
    // The desktop session ending quits the event loop on its own.
    Registro registro;
    Spegnimento spegnimento(registro.passi());
    spegnimento.chiusura();
    spegnimento.termina();
    EXPECT_EQ(registro.calls, (std::vector<std::string>{"prima", "chiusura"}));
}

TEST(Spegnimento, QuitSignalsTakeTheQuitPathOnTheMainQueue) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        MainQueue coda;
        CapturedLog log;
        std::vector<std::string> calls;
        bool onMain = false;
        {
            Spegnimento spegnimento({[&] { calls.push_back("prima"); }, [&] { calls.push_back("chiusura"); },
                                     [&] {
                                         onMain = coda.isCurrent();
                                         calls.push_back("esci");
                                     }});
            spegnimento.ascoltaSegnali(coda);
            ASSERT_EQ(::raise(signal), 0);
            ASSERT_EQ(::raise(signal), 0);
            EXPECT_TRUE(coda.runUntil([&] { return calls.size() >= 2; }, 5s));
            coda.runUntil([] { return false; }, 50ms);
        }
        EXPECT_EQ(calls, (std::vector<std::string>{"prima", "esci"}));
        EXPECT_TRUE(onMain);
        const std::string name = std::string("SIG") + sigabbrev_np(signal);
        auto lines = log.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines[0].find(name + " ricevuto"), std::string::npos);

        // Once it is gone the signal has its default action again.
        struct sigaction now {};
        ::sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
}
