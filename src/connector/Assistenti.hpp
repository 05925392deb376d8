#pragma once

namespace orvanto {

// The assistants' connector and its local socket. Not built yet: no socket
// is ever opened.
class Assistenti {
public:
    static Assistenti& condiviso();

    virtual ~Assistenti() = default;

    virtual void sincronizza();
    virtual void spegniCanale();
};

} // namespace orvanto
