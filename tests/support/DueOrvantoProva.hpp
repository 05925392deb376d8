#pragma once

// For tests only: the frame of a test on two `orvanto` processes
// (DueOrvanto). The applications are given English texts; a test skips with
// the harness's reason where the machines cannot be made. At its end no
// sanitizer report may stand in either side's log, and on a failure both
// logs are printed, with what the test adds, and everything else is kept.
//
// A test that holds processes or clients inside the machines lets them go
// in `rilascia`: they must end before the machines do.

#include "support/DueOrvanto.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>

namespace orvanto {

class DueOrvantoProva : public ::testing::Test {
  protected:
    explicit DueOrvantoProva(bool conSuono = false) : conSuono_(conSuono) {}

    void SetUp() override {
        // The texts looked for, in the language the applications are given.
        ::setenv("LANG", "en_GB.UTF-8", 1);
        due_ = std::make_unique<DueOrvanto>(ORVANTO_SOURCE_DIR, conSuono_);
        if (!due_->ready()) GTEST_SKIP() << due_->failure();
    }

    void TearDown() override {
        if (due_ && due_->ready()) {
            primaDellaFine();
            EXPECT_EQ(due_->sanitizerReports(), "");
            if (HasFailure()) {
                for (SideDesktop* side : {&due_->a(), &due_->b()})
                    if (MachineProcess* p = due_->orvanto(*side))
                        std::cout << "--- " << (side == &due_->a() ? "A" : "B") << "'s log\n" << p->log() << "\n";
                raccontaAltro();
                std::cout << "--- logs, screens and accessibility trees kept in " << due_->keep().string() << "\n";
            }
        }
        rilascia();
        due_.reset();
    }

    // What a test has to do before the logs are read, e.g. wake a process it froze.
    virtual void primaDellaFine() {}
    // On a failure, what else the test would have seen printed.
    virtual void raccontaAltro() {}
    virtual void rilascia() {}

    SideDesktop& a() { return due_->a(); }
    SideDesktop& b() { return due_->b(); }
    MachineProcess& orvantoA() { return *due_->orvanto(a()); }
    MachineProcess& orvantoB() { return *due_->orvanto(b()); }

    std::unique_ptr<DueOrvanto> due_;

  private:
    const bool conSuono_;
};

} // namespace orvanto
