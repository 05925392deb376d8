#include "app/RigaDiComando.hpp"

#include "foundation/L10n.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using Azione = RigaDiComando::Azione;

TEST(RigaDiComando, LaunchesTheApplicationReliesOnStartItAndAnythingElseIsRefused) {
    struct Caso {
        std::vector<std::string> argomenti;
        Azione azione;
        std::string rifiutato;
    };
    const Caso casi[] = {
        {{}, Azione::avvia, {}},
        {{"--al-login"}, Azione::avvia, {}},
        {{"--dal-connettore"}, Azione::avvia, {}},
        {{"--dopo-cambio-lingua"}, Azione::avvia, {}},
        {{"--tindro-chiavetta=/media/u/TINDRO"}, Azione::avvia, {}},
        {{"--tindro-chiavetta"}, Azione::errore, "--tindro-chiavetta"},
        {{"--tindro-chiavettaX=/media"}, Azione::errore, "--tindro-chiavettaX=/media"},
        {{"orvanto://estendi", "ORVANTO:ferma"}, Azione::avvia, {}},
        {{"-platform", "xcb", "-display", ":3", "--platform", "offscreen"}, Azione::avvia, {}},
        {{"-style=fusion", "-reverse", "-qwindowgeometry", "640x480"}, Azione::avvia, {}},
        {{"--help"}, Azione::aiuto, {}},
        {{"orvanto://estendi", "-h"}, Azione::aiuto, {}},
        {{"--version"}, Azione::versione, {}},
        {{"--opzione"}, Azione::errore, "--opzione"},
        {{"orvanto://estendi", "-x"}, Azione::errore, "-x"},
        {{"https://example.org"}, Azione::errore, "https://example.org"},
        {{"file.txt"}, Azione::errore, "file.txt"},
        // A value option at the end has no value to take.
        {{"-platform"}, Azione::errore, "-platform"},
        {{"-"}, Azione::errore, "-"},
    };
    for (const Caso& caso : casi) {
        const RigaDiComando riga = RigaDiComando::leggi(caso.argomenti);
        EXPECT_EQ(riga.azione, caso.azione) << ::testing::PrintToString(caso.argomenti);
        EXPECT_EQ(riga.rifiutato, caso.rifiutato) << ::testing::PrintToString(caso.argomenti);
    }
}

TEST(RigaDiComando, TheUsageNamesTheProgramItsOptionsRolesAndVariables) {
    const std::string uso = RigaDiComando::uso("orvanto");
    for (const char* parola : {"orvanto", "--help", "--version", "--al-login", "-platform", "orvanto://", "sender",
                               "receiver", "ORVANTO_ROLE=sender|receiver"})
        EXPECT_NE(uso.find(parola), std::string::npos) << parola;
}

} // namespace
} // namespace orvanto
