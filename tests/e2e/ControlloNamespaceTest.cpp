// The control listener and dial between two network namespaces joined by a
// veth cable, whose ends a fixture calls Wi-Fi on the listener's side and
// Thunderbolt on the caller's. Needs root and iproute2; skips without them.

#include "foundation/L10n.hpp"
#include "peer/AscoltatoreControllo.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/Chiamante.hpp"
#include "peer/ChiamataInCorso.hpp"
#include "peer/IdentitaControllo.hpp"
#include "peer/TestControllo.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "support/IsolatedData.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/NetworkNamespace.hpp"
#include "support/QuietEnvironment.hpp"

#include <atomic>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using namespace TestControllo;
using T = TipoCollegamento;

const bool preparato = [] {
    isolateData();
    isolateSettings();
    MainQueue::shared();
    ::testing::AddGlobalTestEnvironment(new QuietEnvironment);
    return true;
}();

class DueCase : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        if (ip({"-V"}) != 0) GTEST_SKIP() << "the ip tool (iproute2) is not installed";
        const std::string id = std::to_string(::getpid());
        a = "orvanto-" + id + "-ca";
        b = "orvanto-" + id + "-cb";
        cavoA = "ocA" + id;
        cavoB = "ocB" + id;
        if (ip({"netns", "add", a}) != 0 || ip({"netns", "add", b}) != 0) {
            TearDown();
            GTEST_SKIP() << "cannot create network namespaces here";
        }
        const std::vector<std::vector<std::string>> passi = {
            {"link", "add", cavoA, "type", "veth", "peer", "name", cavoB},
            {"link", "set", cavoA, "netns", a},
            {"link", "set", cavoB, "netns", b},
            {"-n", a, "addr", "add", "10.77.0.1/24", "dev", cavoA},
            {"-n", b, "addr", "add", "10.77.0.2/24", "dev", cavoB},
            // The first link-local address is the one the kernel would pick by itself.
            {"-n", a, "addr", "add", "169.254.77.9/16", "dev", cavoA},
            {"-n", a, "addr", "add", "169.254.77.1/16", "dev", cavoA},
            {"-n", b, "addr", "add", "169.254.77.2/16", "dev", cavoB},
            {"-n", a, "link", "set", "lo", "up"},
            {"-n", b, "link", "set", "lo", "up"},
            {"-n", a, "link", "set", cavoA, "up"},
            {"-n", b, "link", "set", cavoB, "up"},
        };
        for (const auto& passo : passi)
            if (ip(passo) != 0) {
                TearDown();
                GTEST_SKIP() << "cannot set up the veth cable";
            }
        // Both ends as each side sees them.
        lontano.link(InterfaceFixture::wireless(cavoB));
        lontano.address(cavoB, "10.77.0.2");
        lontano.address(cavoB, "169.254.77.2");
        vicino.link(InterfaceFixture::hardware(cavoA, "thunderbolt-net"));
        vicino.address(cavoA, "10.77.0.1");
        vicino.address(cavoA, "169.254.77.1");
        // The caller is this process; the listener shows another identity.
        const auto chiave = IdentitaControllo::chiavePubblica();
        ASSERT_TRUE(chiave);
        AutorizzazioniControllo::ricorda(*chiave, "io", DecisioneControllo::consentito);
    }
    void TearDown() override {
        if (a.empty()) return;
        ip({"netns", "del", a});
        ip({"netns", "del", b});
    }

    std::string a, b, cavoA, cavoB;
    InterfaceFixture lontano, vicino;
};

using Esito = std::variant<std::shared_ptr<CanaleControllo>, ErroreSaluto>;

// Dials from namespace a: the dial's thread is born there.
std::optional<Esito> chiamaDa(const std::string& spazio, MacDaComandare mac,
                              const InterfaceInfo& interfacce) {
    std::optional<Esito> esito;
    inNetworkNamespace(spazio, [&] {
        Chiamante::chiama(
            mac, std::make_shared<ChiamataInCorso>(), {}, [&](Esito e) { esito = std::move(e); }, {1280, 800},
            interfacce);
    });
    aspetta([&] { return esito.has_value(); }, 15s);
    return esito;
}

TEST_F(DueCase, WiFiIsRefusedUnlessAllowedAndALinkLocalDialLeavesByItsOwnLink) {
    auto ascoltatore = AscoltatoreControllo::crea();
    ascoltatore->identita = Crypto::SigningKey::generate();
    std::atomic<int> wifi{-1}; // -1: no rule at all
    std::vector<std::string> notizie;
    std::vector<std::shared_ptr<CanaleControllo>> canali;
    ascoltatore->schermoMio({1440, 900});
    ascoltatore->interfacce = lontano.info();
    ascoltatore->suErrore = [&](const std::string& t) { notizie.push_back(t); };
    ascoltatore->suCanale = [&](std::shared_ptr<CanaleControllo> c) { canali.push_back(std::move(c)); };
    inNetworkNamespace(b, [&] { ascoltatore->avvia(); });
    const int porta = ascoltatore->porta();
    const MacDaComandare viaIP{"Lontano", "Lontano", porta, {{T::ethernet, "10.77.0.2"}}, std::nullopt};

    for (const bool regola : {false, true}) {
        SCOPED_TRACE(regola ? "a rule that says no" : "no rule");
        if (regola) {
            wifi = 0;
            // Set before the next start, as the owner does.
            ascoltatore->ferma();
            ascoltatore->ammetteWiFi = [&] { return wifi == 1; };
            inNetworkNamespace(b, [&] { ascoltatore->avvia(); });
        }
        const auto esito =
            chiamaDa(a, {viaIP.nome, viaIP.servizio, ascoltatore->porta(), viaIP.candidati, std::nullopt},
                     vicino.info());
        ASSERT_TRUE(esito);
        ASSERT_TRUE(std::holds_alternative<ErroreSaluto>(*esito)) << "no handshake over Wi-Fi";
        ASSERT_TRUE(aspetta([&] { return ascoltatore->conti().rifiutatiWiFi == (regola ? 2u : 1u); }));
        ASSERT_TRUE(aspetta([&] { return !notizie.empty(); }));
        // Both refusals come from one address within the notices' interval: one notice.
        EXPECT_EQ(notizie, std::vector<std::string>{L10n::text("pcl.rifiutato.wifi")});
        EXPECT_TRUE(canali.empty());
    }

    wifi = 1;
    const MacDaComandare linkLocale{
        "Lontano", "Lontano", ascoltatore->porta(), {{T::thunderbolt, "169.254.77.2"}}, std::nullopt};
    const auto esito = chiamaDa(a, linkLocale, vicino.info());
    ASSERT_TRUE(esito);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<CanaleControllo>>(*esito))
        << descrizione(std::get<ErroreSaluto>(*esito));
    auto nostro = std::get<std::shared_ptr<CanaleControllo>>(*esito);
    EXPECT_EQ(nostro->ipLocale(), "169.254.77.1") << "bound to the own address of the link's kind";
    ASSERT_TRUE(aspetta([&] { return canali.size() == 1; }));
    EXPECT_EQ(canali[0]->ipAltrui(), "169.254.77.1");
    nostro->chiudi("fine della prova");
    canali[0]->chiudi("fine della prova");
    ascoltatore->ferma();
    aspetta([] { return false; }, 100ms);
}

} // namespace
} // namespace orvanto
