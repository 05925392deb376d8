#pragma once

#include <chrono>
#include <cstddef>

// The constants of the screen view's UDP sender.
namespace orvanto::RegoleInvioVista {

using namespace std::chrono_literals;

// The sender's clock: heartbeat and silence test.
inline constexpr auto battito = 800ms;
inline constexpr auto silenzioDopoRiscontro = 5s;
inline constexpr auto silenzioSenzaRiscontro = 10s;
inline constexpr std::size_t fotogrammiInCoda = 2;
// Datagrams sent in one pass, and read in one wake of the reader.
inline constexpr int pacchettiPerGiro = 64;
// Between passes while a keyframe heads the queue.
inline constexpr auto passoKeyframe = 1500us;
inline constexpr int bandaMinima = 1'000'000; // bits per second
inline constexpr auto primaAttesa = 1ms;
inline constexpr auto attesaMassima = 8ms;

} // namespace orvanto::RegoleInvioVista
