#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvanto {

// What the command line asks of the application, read before anything
// starts: the launches it relies on (the autostart entry's "--al-login",
// the connector helper's "--dal-connettore",
// the language relaunch's "--dopo-cambio-lingua", orvanto: links, Qt's own
// options such as -platform and -display) start it; "--help" and
// "--version" only print; anything else is refused.
struct RigaDiComando {
    enum class Azione { avvia, aiuto, versione, errore };

    Azione azione = Azione::avvia;
    // For errore: the argument refused.
    std::string rifiutato;

    static RigaDiComando leggi(const std::vector<std::string>& argomenti);

    // The usage text, with the program's name.
    static std::string uso(std::string_view programma);

    // Exit status of a refused command line, as command-line tools use it.
    static constexpr int statoErrore = 2;
};

} // namespace orvanto
