#pragma once

// For tests only: the assistants window of the `orvanto` on one side, as its
// user reaches it through the accessibility bus and clicks by hand: the
// start window's «Assistants» button, then the toolbar button of a section,
// whose name the window then takes as its title.

#include "foundation/L10n.hpp"
#include "support/SideDesktop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace orvanto {

// Clicks, as a hand does, the showing, enabled control named `nome` in any
// window of `lato`, whatever role it reports.
inline ::testing::AssertionResult cliccaControllo(SideDesktop& lato, const std::string& nome) {
    using namespace std::chrono_literals;
    const auto controllo = lato.reader().waitFor(
        [&](const AccessibleNode& n) { return n.name == nome && n.control() && n.showing() && n.enabled(); }, 30s);
    if (!controllo) return ::testing::AssertionFailure() << "no control \"" << nome << "\"\n" << lato.reader().dump();
    lato.click(*controllo);
    return ::testing::AssertionSuccess();
}

// The assistants window of `lato` on the section whose toolbar button has
// the text of `chiave` ("connettore.scheda.ai", ...): the window as it is
// when it is in front on some section, else opened or raised from the
// start window.
inline ::testing::AssertionResult apriAssistenti(SideDesktop& lato, const std::string& chiave) {
    using namespace std::chrono_literals;
    const std::string voluta = L10n::text(chiave);
    // The title of the section in front, empty when none is.
    const auto davanti = [&] {
        for (const char* sezione : {"connettore.scheda.voce", "connettore.scheda.ai", "connettore.scheda.permessi",
                                    "connettore.scheda.registro"}) {
            const std::string titolo = L10n::text(sezione);
            if (const auto f = lato.window(titolo, 0s); f && lato.frontAt(f->centreX(), f->centreY()).starts_with(titolo))
                return titolo;
        }
        return std::string();
    };
    if (davanti().empty()) {
        if (!lato.window("Orvanto", 60s))
            return ::testing::AssertionFailure() << "no start window\n" << lato.reader().dump();
        if (!lato.press("Orvanto", L10n::text("connettore.titolo"), 20s))
            return ::testing::AssertionFailure() << "no «Assistants» in the start window\n" << lato.reader().dump();
        if (!TwoMachines::waitUntil([&] { return !davanti().empty(); }, 20s))
            return ::testing::AssertionFailure() << "no assistants window in front\n" << lato.reader().dump();
    }
    if (davanti() != voluta)
        if (auto cliccato = cliccaControllo(lato, voluta); !cliccato) return cliccato;
    if (!lato.window(voluta, 20s))
        return ::testing::AssertionFailure() << "the section \"" << voluta << "\" did not show\n"
                                             << lato.reader().dump();
    return ::testing::AssertionSuccess();
}

} // namespace orvanto
