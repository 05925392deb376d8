#include "screen/LineaCollegamento.hpp"

#include "platform/dispatch/WorkQueue.hpp"
#include "screen/MovimentoRidotto.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orvanto {

namespace {

constexpr auto fotogramma = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(1.0 / 60));

} // namespace

LineaCollegamento::LineaCollegamento(WorkQueue& coda, std::function<void()> ridisegna)
    : coda_(coda), ridisegna_(std::move(ridisegna)) {}

void LineaCollegamento::imposta(double frazione, bool animato) {
    meta_ = std::clamp(frazione, 0.0, 1.0);
    tempo_.reset();
    if (animato && !MovimentoRidotto::attivo() && std::abs(meta_ - frazione_) > 0.001) {
        partenza_ = frazione_;
        inizio_ = coda_.clock().now();
        // The timer is a member: destroying the line cancels it first.
        tempo_.emplace(coda_, fotogramma, [this] { scatto(); });
        return;
    }
    frazione_ = meta_;
    if (ridisegna_) ridisegna_();
}

void LineaCollegamento::scatto() {
    const std::chrono::duration<double> trascorso = coda_.clock().now() - inizio_;
    const double t = std::min(trascorso.count() / durata, 1.0);
    frazione_ = partenza_ + (meta_ - partenza_) * (1 - std::pow(1 - t, 3));
    if (t >= 1) {
        tempo_.reset();
        frazione_ = meta_;
    }
    if (ridisegna_) ridisegna_();
}

std::optional<LineaCollegamento::Tratto> LineaCollegamento::tratto(double frazione, int larghezza,
                                                                    bool destraASinistra) {
    if (frazione <= 0) return std::nullopt;
    const int lungo = static_cast<int>(std::round(larghezza * std::min(frazione, 1.0)));
    return Tratto{destraASinistra ? larghezza - lungo : 0, lungo};
}

} // namespace orvanto
