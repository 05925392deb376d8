#pragma once

namespace orvanto {

// The extending Mac's plan to reconnect once after the machine wakes. Not
// built yet: no start is ever its automatic return.
class RitornoDopoStop {
public:
    static RitornoDopoStop& condiviso();

    virtual ~RitornoDopoStop() = default;

    // Whether the current role start is the automatic return after sleep;
    // clears that mark.
    virtual bool prendiAvvioDelRitorno();
};

} // namespace orvanto
