#pragma once

// For tests only: the launch decision as a later launch reads it, in a
// process of its own that reads the settings folder this one chose.

#include "guide/GDAvvio.hpp"
#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvanto {

inline constexpr const char* gdAvvioSoloLettura = "ORVANTO_TEST_GUIDA_LEGGI";

// The child's part, first thing in the test: prints the decision and
// writes nothing. True in the child, which then leaves the test.
inline bool gdAvvioStampaSeFiglio() {
    if (!std::getenv(gdAvvioSoloLettura)) return false;
    const GDAvvio::Decisione d = GDAvvio::decidi();
    std::printf("decisione passo=%d mostrata=%d giaMostrata=%d\n", d.passo, d.mostrata, GDAvvio::giaMostrata());
    std::fflush(stdout);
    return true;
}

// The current test run again, which prints the decision as it finds it.
inline std::string gdAvvioInUnAltroProcesso() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string uscita;
    const int stato = runChild({"env", std::string(gdAvvioSoloLettura) + "=1", ownExecutable(),
                                std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
                               &uscita);
    EXPECT_EQ(stato, 0) << uscita;
    const auto inizio = uscita.find("decisione ");
    if (inizio == std::string::npos) return "none in: " + uscita;
    return uscita.substr(inizio, uscita.find('\n', inizio) - inizio);
}

} // namespace orvanto
