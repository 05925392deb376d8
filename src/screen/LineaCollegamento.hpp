#pragma once

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchTimer.hpp"

#include <functional>
#include <optional>

namespace orvanto {

class WorkQueue;

// The connection bar's progress line: the fraction it draws and the glide
// that brings a new value in over a quarter of a second. Drawing is the
// caller's, told through `ridisegna` after every change.
class LineaCollegamento {
public:
    static constexpr double durata = 0.25;

    LineaCollegamento(WorkQueue& coda, std::function<void()> ridisegna);
    LineaCollegamento(const LineaCollegamento&) = delete;
    LineaCollegamento& operator=(const LineaCollegamento&) = delete;

    // Moves to `frazione` (limited to 0…1); a new value replaces a running
    // glide from where it stands.
    void imposta(double frazione, bool animato);

    double frazione() const { return frazione_; }
    double meta() const { return meta_; }
    bool inMovimento() const { return tempo_.has_value(); }

    // The accent part of a line `larghezza` wide; none when nothing shows.
    struct Tratto {
        int x = 0;
        int larghezza = 0;
        bool operator==(const Tratto&) const = default;
    };
    static std::optional<Tratto> tratto(double frazione, int larghezza, bool destraASinistra);

private:
    void scatto();

    WorkQueue& coda_;
    std::function<void()> ridisegna_;
    double frazione_ = 0;
    double meta_ = 0;
    double partenza_ = 0;
    Clock::TimePoint inizio_{};
    std::optional<DispatchTimer> tempo_;
};

} // namespace orvanto
