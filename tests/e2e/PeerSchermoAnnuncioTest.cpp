// The screen peer program's announcement through the real avahi-daemon,
// read back by a browser of this process: the instance, computer name and
// screen code it was given. Runs itself again inside scripts/avahi-sandbox.

#include "PariProcesso.hpp"
#include "foundation/network/BigliettoTXT.hpp"
#include "platform/discovery/AvahiDirectory.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "screen/ScopertaSchermo.hpp"
#include "support/AvahiSandbox.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

const bool preparato = (isolateSettings(), true);

std::string testo(const BigliettoTXT::Mappa& mappa, const std::string& chiave) {
    const auto trovata = mappa.find(chiave);
    return trovata == mappa.end() ? "<assente>" : std::string(trovata->second.begin(), trovata->second.end());
}

TEST(PeerSchermoAnnuncio, APeerAnnouncesTheInstanceNameAndScreenCodeItIsGiven) {
    if (!insideAvahiSandbox()) return runInsideAvahiSandbox();
    const std::string istanza = "Studio di prova";
    PariProcesso pari(PEER_SCHERMO,
                      {"ascolta", "--annuncia", istanza, "--scr", "K7Q2Z9", "--nome", "Banco-Sette"});
    const auto porta = pari.riga("porta");
    ASSERT_TRUE(porta) << pari.tutto();
    ASSERT_EQ(pari.riga("annunciato", 20s), istanza) << pari.tutto();

    MainQueue& principale = MainQueue::shared();
    AvahiDirectory directory(principale);
    std::optional<ServiceDirectory::ResolvedService> trovato;
    std::unique_ptr<ServiceDirectory::Resolution> risoluzione;
    const auto ricerca = directory.browse(
        std::string(ScopertaSchermo::tipoServizio),
        {.found =
             [&](const ServiceDirectory::FoundService& servizio) {
                 if (servizio.name != istanza || risoluzione) return;
                 risoluzione = directory.resolve(
                     servizio, 10s,
                     {.resolved = [&](const ServiceDirectory::ResolvedService& r) { trovato = r; },
                      .txtUpdated = {},
                      .failed = {}});
             },
         .removed = {},
         .failed = {},
         .offline = {}});
    ASSERT_TRUE(principale.runUntil([&] { return trovato.has_value(); }, 20s)) << "not found";
    EXPECT_EQ(trovato->port, std::stoi(*porta));
    ASSERT_TRUE(trovato->txt);
    const auto filo = trovato->txt->wire();
    ASSERT_TRUE(filo);
    const auto mappa = BigliettoTXT::decodifica(*filo);
    EXPECT_EQ(testo(mappa, "scr"), "K7Q2Z9");
    EXPECT_EQ(testo(mappa, "nome"), "Banco-Sette");
}

} // namespace
