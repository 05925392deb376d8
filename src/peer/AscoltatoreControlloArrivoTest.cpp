// The control listener between two network namespaces joined by two veth
// cables, one of which the listener's interface fixture calls Wi-Fi. A
// caller that dials the cable address over the Wi-Fi cable reaches the
// listener through the Wi-Fi interface: it is closed before any handshake
// byte while Wi-Fi is closed, and answered once it is allowed; over the
// cable it is answered either way. A channel that arrived over Wi-Fi runs
// over Wi-Fi, whatever address it was sent to.

#include "peer/AscoltatoreControllo.hpp"

#include "peer/AutorizzazioniControllo.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/ChiamataInCorso.hpp"
#include "peer/IdentitaControllo.hpp"
#include "peer/TestControllo.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "support/IsolatedData.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/NetworkNamespace.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanto {
namespace {

const bool preparato = [] {
    isolateData();
    isolateSettings();
    MainQueue::shared(); // the listener's callbacks belong to this thread
    return true;
}();

class ArrivoSuDueCavi : public testing::Test {
  protected:
    void SetUp() override {
        if (!cavi.skipReason.empty()) GTEST_SKIP() << cavi.skipReason;
        fixture.link(InterfaceFixture::hardware(cavoB, "e1000e"));
        fixture.link(InterfaceFixture::wireless(wifiB));
        fixture.address(cavoB, indirizzoCavo);
        fixture.address(wifiB, indirizzoWiFi);
        ascoltatore = AscoltatoreControllo::crea();
        ascoltatore->identita = Crypto::SigningKey::generate();
        ascoltatore->interfacce = fixture.info();
        ascoltatore->ammetteWiFi = [this] { return wifiAmmesso.load(); };
        inNetworkNamespace(ascolto, [&] { ascoltatore->avvia(); });
    }

    void TearDown() override {
        if (ascoltatore) ascoltatore->ferma();
    }

    struct Esito {
        std::size_t ricevuti = 0; // bytes of the listener's greeting
        bool chiusa = false;      // the listener closed without a word
    };

    // Dials the cable address from the caller's namespace, over `via` when
    // given, sends one byte and reads what the listener says first.
    Esito chiama(const std::string& via = {}) {
        Esito esito;
        inNetworkNamespace(chiamante, [&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (!via.empty()) ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, via.c_str(), via.size());
            const timeval limite{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
            sockaddr_in verso{};
            verso.sin_family = AF_INET;
            verso.sin_port = htons(ascoltatore->porta());
            ::inet_pton(AF_INET, indirizzoCavo.c_str(), &verso.sin_addr);
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&verso), sizeof verso), 0) << errno;
            const char primo = 'x';
            ASSERT_EQ(::send(fd, &primo, 1, MSG_NOSIGNAL), 1);
            char saluto[4];
            while (esito.ricevuti < sizeof saluto) {
                const ssize_t n = ::recv(fd, saluto + esito.ricevuti, sizeof saluto - esito.ricevuti, 0);
                if (n > 0) {
                    esito.ricevuti += static_cast<std::size_t>(n);
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                esito.chiusa = n == 0 || errno == ECONNRESET;
                break;
            }
            ::close(fd);
        });
        return esito;
    }

    TwoCables cavi{78};
    const std::string &chiamante = cavi.caller, &ascolto = cavi.listener;
    const std::string &cavoA = cavi.cableCaller, &cavoB = cavi.cableListener;
    const std::string &wifiA = cavi.wifiCaller, &wifiB = cavi.wifiListener;
    const std::string &indirizzoCavo = cavi.cableAddress, &indirizzoWiFi = cavi.wifiAddress;
    InterfaceFixture fixture;
    std::atomic<bool> wifiAmmesso{false};
    std::shared_ptr<AscoltatoreControllo> ascoltatore;
};

TEST_F(ArrivoSuDueCavi, decideLInterfacciaDiArrivoNonLIndirizzo) {
    // Over the Wi-Fi cable to the cable's address: refused while Wi-Fi is closed.
    const auto rifiutata = chiama();
    EXPECT_EQ(rifiutata.ricevuti, 0u);
    EXPECT_TRUE(rifiutata.chiusa);
    EXPECT_EQ(ascoltatore->conti().rifiutatiWiFi, 1u);

    // Over the cable: answered.
    const auto cavo = chiama(cavoA);
    EXPECT_EQ(cavo.ricevuti, 4u);
    EXPECT_FALSE(cavo.chiusa);

    // Wi-Fi allowed: the same road is answered.
    wifiAmmesso = true;
    const auto ammessa = chiama();
    EXPECT_EQ(ammessa.ricevuti, 4u);
    EXPECT_EQ(ascoltatore->conti().rifiutatiWiFi, 1u);
}

TEST_F(ArrivoSuDueCavi, unCanaleArrivatoDalWiFiCorreSulWiFi) {
    // The caller is this process, allowed by its own stored decision.
    const auto chiave = IdentitaControllo::chiavePubblica();
    ASSERT_TRUE(chiave);
    AutorizzazioniControllo::ricorda(*chiave, "io", DecisioneControllo::consentito);
    std::vector<std::shared_ptr<CanaleControllo>> canali;
    ascoltatore->schermoMio({1440, 900});
    ascoltatore->suCanale = [&](std::shared_ptr<CanaleControllo> c) { canali.push_back(std::move(c)); };
    wifiAmmesso = true;

    // The caller leaves by its Wi-Fi, towards the listener's cable address.
    InterfaceFixture vicino;
    vicino.link(InterfaceFixture::wireless(wifiA));
    vicino.address(wifiA, "10.78.2.1"); // the caller's end of the Wi-Fi cable
    const MacDaComandare lontano{
        "Lontano", "Lontano", ascoltatore->porta(), {{TipoCollegamento::wifi, indirizzoCavo}}, std::nullopt};
    std::optional<std::variant<std::shared_ptr<CanaleControllo>, ErroreSaluto>> esito;
    inNetworkNamespace(chiamante, [&] {
        Chiamante::chiama(
            lontano, std::make_shared<ChiamataInCorso>(), {}, [&](auto e) { esito = std::move(e); }, {1280, 800},
            vicino.info());
    });
    ASSERT_TRUE(TestControllo::aspetta([&] { return esito.has_value() && canali.size() == 1; }, std::chrono::seconds(15)));
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<CanaleControllo>>(*esito));
    EXPECT_EQ(canali[0]->ipLocale(), indirizzoCavo);
    EXPECT_EQ(canali[0]->strada(), TipoCollegamento::wifi);
    std::get<std::shared_ptr<CanaleControllo>>(*esito)->chiudi("fine della prova");
    canali[0]->chiudi("fine della prova");
}

} // namespace
} // namespace orvanto
