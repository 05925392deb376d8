#include "screen/AspettoDispositivo.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvanto {
namespace {

DispositivoSchermo dispositivo(std::string tipo, std::string modello) {
    DispositivoSchermo d;
    d.nome = "Studio";
    d.dispositivo = std::move(tipo);
    d.modello = std::move(modello);
    return d;
}

TEST(AspettoDispositivo, SimboloByKindThenModel) {
    struct Caso {
        std::string tipo, modello, simbolo;
    };
    const Caso casi[] = {
        {"ipad", "MacBookPro", "ipad.landscape"},
        {"iphone", "", "iphone"},
        {"iPad", "", "display"}, // the kind is matched exactly
        {"mac", "iMacPro", "desktopcomputer"},
        {"mac", "iMac21,1", "desktopcomputer"},
        {"mac", "MacBookPro18,3", "laptopcomputer"},
        {"mac", "MACBOOKAIR", "laptopcomputer"},
        {"mac", "Macmini9,1", "macmini"},
        {"mac", "MacStudio", "macstudio"},
        {"mac", "MacPro7,1", "macpro.gen3"},
        {"mac", "ThinkPad", "display"},
        {"mac", "", "display"},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(AspettoDispositivo::simbolo(dispositivo(caso.tipo, caso.modello)), caso.simbolo)
            << caso.tipo << " " << caso.modello;
}

TEST(AspettoDispositivo, NomeModelloOnlyForExactKeys) {
    EXPECT_EQ(AspettoDispositivo::nomeModello("MacBookPro"), "MacBook Pro");
    EXPECT_EQ(AspettoDispositivo::nomeModello("MacBook"), "MacBook");
    EXPECT_EQ(AspettoDispositivo::nomeModello("iMacPro"), "iMac Pro");
    EXPECT_EQ(AspettoDispositivo::nomeModello("Macmini"), "Mac mini");
    EXPECT_EQ(AspettoDispositivo::nomeModello("macbookpro"), std::nullopt);
    EXPECT_EQ(AspettoDispositivo::nomeModello("MacBookPro18,3"), std::nullopt);
    EXPECT_EQ(AspettoDispositivo::nomeModello(""), std::nullopt);
}

TEST(AspettoDispositivo, DettaglioJoinsFamilyAndLink) {
    const TipoCollegamento wifi = TipoCollegamento::wifi;
    EXPECT_EQ(AspettoDispositivo::dettaglio(dispositivo("mac", "MacStudio"), wifi),
              "Mac Studio \u00B7 " + wifi.nomeDaMostrare());
    // An unknown model leaves the link's name alone, with no separator.
    EXPECT_EQ(AspettoDispositivo::dettaglio(dispositivo("mac", "ThinkPad"), wifi), wifi.nomeDaMostrare());
}

} // namespace
} // namespace orvanto
