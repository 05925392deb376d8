#pragma once

#include <memory>

namespace orvanto {

class MainQueue;

// Runs the main queue inside Qt's event loop: work posted from any thread is
// drained on the GUI thread by a queued call, delayed work by a single-shot
// timer set to the next deadline. Made on the GUI thread once the
// application object exists; the queue must belong to that thread.
class PonteCodaPrincipale {
public:
    explicit PonteCodaPrincipale(MainQueue& coda);
    // Unhooks the queue; work still queued waits for its next drain.
    ~PonteCodaPrincipale();
    PonteCodaPrincipale(const PonteCodaPrincipale&) = delete;
    PonteCodaPrincipale& operator=(const PonteCodaPrincipale&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orvanto
