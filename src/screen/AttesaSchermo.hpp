#pragma once

#include <functional>

namespace orvanto {

// The screen Mac's standby while its main Mac sleeps. Not built yet: it
// never enters standby.
class AttesaSchermo {
public:
    static AttesaSchermo& condiviso();

    virtual ~AttesaSchermo() = default;

    // Called when standby ends, to resume what was paused while this Mac was
    // a screen.
    std::function<void()> riprendiFunzioni;

    virtual bool inStandby() const;
    // Runs `continuazione` at once; standby would then be decided.
    virtual void sessioneChiusa(const std::function<void()>& continuazione);
    virtual void termina();
};

} // namespace orvanto
