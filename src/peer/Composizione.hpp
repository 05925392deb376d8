#pragma once

#include "foundation/network/Percorso.hpp"
#include "foundation/network/TipoCollegamento.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"

#include <exception>
#include <optional>
#include <string>

// The TCP connect every peer dial makes: from which own address and
// interface it leaves, and the connect itself, bounded to five seconds.
namespace orvanto::Composizione {

struct Sorgente {
    std::string ip;
    std::string bsd; // the interface, bound too: Linux routes by table even from a bound address
};

// The verified route's own address; else for a link-local target the
// interface of the link's kind or the first wire; none otherwise.
std::optional<Sorgente> sorgenteDi(const std::optional<Percorso>& percorso, const std::string& destinazione,
                                   TipoCollegamento strada, const InterfaceInfo& interfacce);

// Why no connected socket came: the step that failed and its errno.
struct Guasto {
    enum class Passo { socket, bind, indirizzo, connect, scaduto };
    Passo passo;
    int numero;
};

// A blocking TCP socket (close-on-exec, TCP_NODELAY) connected to
// `destinazione`:`porta`, the caller's to close. Throws Guasto: indirizzo
// (EINVAL) for a target that is not IPv4, connect (EINVAL) for a port out of
// range, scaduto (ETIMEDOUT) when the connect neither succeeds nor fails in
// five seconds.
int connetti(const std::string& destinazione, int porta, const std::optional<Sorgente>& sorgente);

// What the machine itself failed at during a dial (memory, threads): what
// failed and an errno, so that the dial still completes with an error.
struct Imprevisto {
    std::string chiamata;
    int numero;
};
Imprevisto imprevisto(std::exception_ptr eccezione);

} // namespace orvanto::Composizione
