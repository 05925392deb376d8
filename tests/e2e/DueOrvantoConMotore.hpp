#pragma once

// For tests only: the frame of a test on two `orvanto` desktops
// (DueOrvantoProva) beside the file peer program's engine role on one of
// the machines, driven through its command pipe (ComandiMotore). On a
// failure the peer's log is printed too; it is told to end before the
// machines go.

#include "ComandiMotore.hpp"
#include "support/DueOrvantoProva.hpp"

#include <chrono>
#include <iostream>
#include <memory>
#include <string>

namespace orvanto {

class DueOrvantoConMotore : public DueOrvantoProva {
  protected:
    void raccontaAltro() override {
        if (peer_) std::cout << "--- the file peer's log\n" << peer_->log() << "\n";
    }
    void rilascia() override {
        using namespace std::chrono_literals;
        if (comandi_ && peer_ && peer_->running()) {
            comandi_->di("esci");
            peer_->exitWithin(30s);
        }
        peer_.reset();
        comandi_.reset();
    }

    // The engine role on `side` as `user`, reading <user>.fifo in the machines' folder.
    void avviaMotore(const TwoMachines::Side& side, const std::string& user) {
        auto& machines = due_->machines();
        comandi_ = std::make_unique<ComandiMotore>(machines.folder() / (user + ".fifo"));
        peer_ = comandi_->avvia(machines, side, user);
    }

    std::unique_ptr<ComandiMotore> comandi_;
    std::unique_ptr<MachineProcess> peer_;
};

} // namespace orvanto
