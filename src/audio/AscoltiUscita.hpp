#pragma once

#include <cstdint>
#include <functional>

namespace orvanto {

// The process-wide registry through which the player learns that the
// default output changed. Only the token travels to the sound server's side,
// so a notice that arrives after `rimuovi` finds nothing and does nothing.
// The first token is 1.
namespace AscoltiUscita {

using Gettone = std::int64_t;

Gettone registra(std::function<void()> ascolto);
// An unknown token is ignored.
void rimuovi(Gettone gettone);
// Counts the notice and calls the listener, if any, outside the lock.
void consegna(Gettone gettone);
std::int64_t consegnati();

} // namespace AscoltiUscita
} // namespace orvanto
