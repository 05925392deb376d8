#pragma once

namespace orvanto {

class MotoreControllo;
class PermessoAccessibilita;
class WorkQueue;

// What the control window and the start window's control row reach outside
// themselves: the engine, the main queue their timers run on (with its
// clock) and the permission to inject input. Tests give a test engine on a
// hand-moved clock.
struct PCAmbiente {
    MotoreControllo* motore = nullptr;
    WorkQueue* principale = nullptr;
    PermessoAccessibilita* permesso = nullptr;

    // The shared engine, the application's main queue, the X server's answer.
    static PCAmbiente vero();
};

} // namespace orvanto
