#pragma once

#include <functional>
#include <optional>
#include <string>

#include <sys/types.h>

namespace orvanto {

class BusConnection;

// rtkit (org.freedesktop.RealtimeKit1 on the system bus): the service that
// gives an ordinary user's audio threads a real-time priority, as sound
// servers get it for their own and their clients' threads.
namespace RealtimeKit {

// Why not, or none when granted.
using Esito = std::function<void(const std::optional<std::string>& perche)>;

// Asks, on `bus`'s queue, for thread `thread` of this process at the highest
// real-time priority rtkit grants, first keeping this process's RLIMIT_RTTIME
// within what rtkit requires of it. `esito` runs on that queue.
void rendiReale(BusConnection& bus, pid_t thread, Esito esito);

} // namespace RealtimeKit
} // namespace orvanto
