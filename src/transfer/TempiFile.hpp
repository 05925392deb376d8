#pragma once

#include <chrono>

namespace orvanto {

// The receive time-outs of a file connection's phases; tests scale them down.
struct TempiFile {
    // Each wait for the listener's answer (and again after `attendoCifre`).
    std::chrono::milliseconds primaDellaRisposta = std::chrono::seconds(25);
    // Every receive once the answer has come.
    std::chrono::milliseconds dopoLaRisposta = std::chrono::seconds(30);
    // The listener checks and places the item before its receipt.
    std::chrono::milliseconds perLaRicevuta = std::chrono::seconds(120);
};

} // namespace orvanto
