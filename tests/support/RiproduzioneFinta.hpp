#pragma once

#include "audio/PozzoPerAudio.hpp"
#include "audio/RiproduzionePerSessione.hpp"
#include "foundation/stream/ErroreAudio.hpp"
#include "platform/dispatch/WorkQueue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvanto::prova {

// A player that binds nothing: its port, its failure and its counters are
// set by the test, which also says when sound starts and stops arriving.
// Used on the test's main thread.
class RiproduzioneFinta final : public RiproduzionePerSessione {
public:
    Richiamo suInizio() const override { return suInizio_; }
    void suInizio(Richiamo r) override { suInizio_ = std::move(r); }
    Richiamo suFine() const override { return suFine_; }
    void suFine(Richiamo r) override { suFine_ = std::move(r); }
    WorkQueue& codaRichiami() const override { return *coda_; }
    void codaRichiami(WorkQueue& coda) override { coda_ = &coda; }

    ContiRiproduzione conti() const override { return contiFinti; }
    std::uint16_t avvia(std::uint16_t portaPreferita) override {
        preferite.push_back(portaPreferita);
        if (errore) throw *errore;
        ++avvii;
        return porta;
    }
    void ferma() override { ++fermate; }

    // What the player reports, delivered on its callback queue.
    void arriva() { consegna(suInizio_); }
    void tace() { consegna(suFine_); }

    std::uint16_t porta = 5001;
    std::optional<ErroreAudio> errore;
    ContiRiproduzione contiFinti;
    std::vector<std::uint16_t> preferite;
    int avvii = 0;
    int fermate = 0;

private:
    void consegna(const Richiamo& r) {
        if (coda_ && r) coda_->async(r);
    }

    Richiamo suInizio_;
    Richiamo suFine_;
    WorkQueue* coda_ = nullptr;
};

// A sink that records what it was told.
class PozzoFinto final : public PozzoPerAudio {
public:
    explicit PozzoFinto(std::vector<std::string>& registro) : registro_(registro) {}
    ~PozzoFinto() override { registro_.push_back("distrutto"); }
    void avvia(std::uint16_t porta) override {
        registro_.push_back("avvia(" + std::to_string(porta) + ")" + (log ? "" : " senza log"));
    }
    void ferma() override { registro_.push_back("ferma"); }

private:
    std::vector<std::string>& registro_;
};

} // namespace orvanto::prova
