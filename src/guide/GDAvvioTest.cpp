// Where the launch's wizard resumes, as the settings folder holds it across
// processes.
#include "guide/GDAvvio.hpp"

#include "platform/defaults/Defaults.hpp"
#include "support/ChildProcess.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvanto {
namespace {

constexpr const char* soloLettura = "ORVANTO_TEST_GUIDA_LEGGI";

// The decision as a later launch reads it: this test run again, which
// prints it and reads the settings folder this process chose.
std::string decisioneInUnAltroProcesso() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string uscita;
    const int stato = runChild({"env", std::string(soloLettura) + "=1", ownExecutable(),
                                std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
                               &uscita);
    EXPECT_EQ(stato, 0) << uscita;
    const auto inizio = uscita.find("decisione ");
    if (inizio == std::string::npos) return "none in: " + uscita;
    return uscita.substr(inizio, uscita.find('\n', inizio) - inizio);
}

// The child's part: print what it finds, nothing written.
bool stampaSeFiglio() {
    if (!std::getenv(soloLettura)) return false;
    const GDAvvio::Decisione d = GDAvvio::decidi();
    std::printf("decisione passo=%d mostrata=%d giaMostrata=%d\n", d.passo, d.mostrata, GDAvvio::giaMostrata());
    std::fflush(stdout);
    return true;
}

TEST(GDAvvio, TheStoredStepAndFlagComeBackInANewProcess) {
    if (stampaSeFiglio()) return;
    isolateSettings();
    Defaults::standard().remove(GDAvvio::chiavePasso);
    Defaults::standard().remove(GDAvvio::chiaveMostrata);
    EXPECT_EQ(decisioneInUnAltroProcesso(), "decisione passo=0 mostrata=0 giaMostrata=0") << "never shown";
    GDAvvio::salvaChiusura(3);
    EXPECT_EQ(decisioneInUnAltroProcesso(), "decisione passo=3 mostrata=1 giaMostrata=1");
}

TEST(GDAvvio, AStepBelowTheFirstStartsOver) {
    isolateSettings();
    for (const DefaultsValue& scritto : {DefaultsValue(-4), DefaultsValue("nessuno")}) {
        Defaults::standard().set(GDAvvio::chiavePasso, scritto);
        EXPECT_EQ(GDAvvio::decidi().passo, 0);
    }
}

} // namespace
} // namespace orvanto
