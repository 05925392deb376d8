#pragma once

// For tests only: two simulated machines (TwoMachines, with displays), each
// with one user's desktop read through its own accessibility bus
// (SideDesktop). A is the sender's side, on Xorg with the dummy driver; B,
// the screen, is the receiver's side, on Xvfb with GLX. When something
// cannot be made here, ready() is false and failure() says why, for the test
// to skip with.
//
// `keep` gathers, for a failure, every log of both sides, both screens and
// both accessibility trees in one folder that outlives the test.

#include "support/SideDesktop.hpp"
#include "support/TwoMachines.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace orvanto {

class DueOrvanto {
  public:
    // `sourceDir` holds scripts/avahi-sandbox.
    explicit DueOrvanto(const std::string& sourceDir) : machines_(sourceDir, true) {
        if (!machines_.ready()) {
            failure_ = machines_.failure();
            return;
        }
        a_ = std::make_unique<SideDesktop>(machines_, machines_.sender(), "A");
        if (!a_->ready()) {
            failure_ = a_->failure();
            return;
        }
        b_ = std::make_unique<SideDesktop>(machines_, machines_.receiver(), "B");
        if (!b_->ready()) {
            failure_ = b_->failure();
            return;
        }
        ready_ = true;
    }
    DueOrvanto(const DueOrvanto&) = delete;
    DueOrvanto& operator=(const DueOrvanto&) = delete;

    bool ready() const { return ready_; }
    const std::string& failure() const { return failure_; }
    SideDesktop& a() { return *a_; }
    SideDesktop& b() { return *b_; }
    TwoMachines& machines() { return machines_; }

    // The folder where everything of this run is kept, made on first use.
    std::filesystem::path keep() {
        const auto folder =
            std::filesystem::temp_directory_path() / ("orvanto-e2e-kept-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(machines_.folder(), ignored))
            if (entry.path().extension() == ".log")
                std::filesystem::copy_file(entry.path(), folder / entry.path().filename(),
                                           std::filesystem::copy_options::overwrite_existing, ignored);
        if (a_) a_->keep(folder, "A");
        if (b_) b_->keep(folder, "B");
        return folder;
    }

  private:
    TwoMachines machines_;
    // Before the machines go: their X servers and sandboxes outlive the desktops.
    std::unique_ptr<SideDesktop> a_;
    std::unique_ptr<SideDesktop> b_;
    bool ready_ = false;
    std::string failure_;
};

} // namespace orvanto
