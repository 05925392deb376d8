// The file listener's admission between two network namespaces joined by two
// veth cables, the listener's fixture calling one an Ethernet link and the
// other Wi-Fi: what reaches it over Wi-Fi, whatever address it was sent to,
// is refused and named; over the cable a silent client goes without a word
// and a client of the older protocol gets its answer.

#include "peer/Presa.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/NetworkNamespace.hpp"
#include "support/TemporaryFolder.hpp"
#include "transfer/Ascoltatore.hpp"
#include "transfer/TestoFT.hpp"

#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

const bool preparato = (isolateSettings(), true);

struct AmmissioneFile : ::testing::Test {
    TwoCables cavi{78};
    InterfaceFixture fixture;
    TemporaryFolder cartella;
    std::shared_ptr<Ascoltatore> ascoltatore;
    std::uint16_t porta = 0;

    std::mutex serratura;
    std::condition_variable cambiato;
    std::vector<std::pair<std::string, std::string>> rifiuti;
    int altri = 0; // every other callback

    void SetUp() override {
        if (!cavi.skipReason.empty()) GTEST_SKIP() << cavi.skipReason;
        fixture.link(InterfaceFixture::hardware(cavi.cableListener, "e1000e"));
        fixture.link(InterfaceFixture::wireless(cavi.wifiListener));
        fixture.address(cavi.cableListener, cavi.cableAddress);
        fixture.address(cavi.wifiListener, cavi.wifiAddress);
        Ascoltatore::Ambiente ambiente;
        ambiente.interfacce = fixture.info();
        ascoltatore = Ascoltatore::crea(cartella.path(), std::move(ambiente));
        ascoltatore->suRifiuto = [this](const std::string& chi, const std::string& testo) {
            {
                std::lock_guard lock(serratura);
                rifiuti.emplace_back(chi, testo);
            }
            cambiato.notify_all();
        };
        const auto altro = [this] {
            std::lock_guard lock(serratura);
            ++altri;
        };
        ascoltatore->suFine = [altro](std::uint64_t) { altro(); };
        ascoltatore->suErrore = [altro](std::uint64_t, std::exception_ptr) { altro(); };
        ascoltatore->suArrivo = [altro](const Ascoltatore::Arrivo&) { altro(); };
        // The listening socket is made in the listener's namespace.
        inNetworkNamespace(cavi.listener, [&] { porta = ascoltatore->avvia(); });
    }
    void TearDown() override {
        if (ascoltatore) ascoltatore->ferma();
        ascoltatore.reset();
        EXPECT_TRUE(GlobalQueue::waitIdle(30s));
    }

    // A connection from the caller's namespace to `verso`, out of `uscita` when given.
    int connetti(const std::string& verso, const std::string& uscita = {}) {
        int fd = -1;
        inNetworkNamespace(cavi.caller, [&] {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (!uscita.empty())
                ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, uscita.c_str(),
                                       static_cast<socklen_t>(uscita.size())),
                          0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(porta);
            ::inet_pton(AF_INET, verso.c_str(), &a.sin_addr);
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << verso;
        });
        return fd;
    }
    std::optional<std::pair<std::string, std::string>> rifiuto(std::chrono::milliseconds entro = 10s) {
        std::unique_lock lock(serratura);
        if (!cambiato.wait_for(lock, entro, [&] { return !rifiuti.empty(); })) return std::nullopt;
        auto primo = rifiuti.front();
        rifiuti.erase(rifiuti.begin());
        return primo;
    }
};

// Whether the peer closed the connection within `entro`.
bool chiusa(int fd, std::chrono::milliseconds entro) {
    pollfd voce{fd, POLLIN, 0};
    if (::poll(&voce, 1, static_cast<int>(entro.count())) <= 0) return false;
    std::array<char, 64> letti{};
    const ssize_t n = ::recv(fd, letti.data(), letti.size(), MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

TEST_F(AmmissioneFile, CioCheArrivaDalWiFiERifiutatoENominato) {
    const std::array<std::uint8_t, 4> magia{'K', 'Z', 'F', '2'};
    // To the Wi-Fi address, and to the cable address routed over Wi-Fi.
    for (const auto& verso : {cavi.wifiAddress, cavi.cableAddress}) {
        SCOPED_TRACE(verso);
        const int fd = connetti(verso);
        ASSERT_TRUE(Presa::scriviTutto(fd, magia));
        const auto r = rifiuto();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->first, "10.78.2.1");
        EXPECT_EQ(r->second, testoFT("ft.refused.notCable", {verso}));
        EXPECT_TRUE(chiusa(fd, 10s));
        ::close(fd);
    }
    EXPECT_EQ(ascoltatore->conti().rifiutatiNonCavo, 2u);
}

TEST_F(AmmissioneFile, SulCavoUnSilenziosoVaSenzaUnaParolaEIlVecchioHaLaSuaRisposta) {
    const int silenzioso = connetti(cavi.cableAddress, cavi.cableCaller);
    const auto inizio = std::chrono::steady_clock::now();
    EXPECT_TRUE(chiusa(silenzioso, 15s));
    EXPECT_GE(std::chrono::steady_clock::now() - inizio, 2500ms);
    ::close(silenzioso);
    {
        std::lock_guard lock(serratura);
        EXPECT_TRUE(rifiuti.empty());
        EXPECT_EQ(altri, 0);
    }

    const int vecchio = connetti(cavi.cableAddress, cavi.cableCaller);
    std::array<std::uint8_t, 18> saluto{'K', 'Z', 'F', '1'};
    ASSERT_TRUE(Presa::scriviTutto(vecchio, saluto));
    Presa::attesaLettura(vecchio, 10s);
    std::array<std::uint8_t, 1> risposta{0xFF};
    ASSERT_TRUE(Presa::leggiTutto(vecchio, risposta));
    EXPECT_EQ(risposta[0], 0);
    const auto r = rifiuto();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, "");
    EXPECT_EQ(r->second, testoFT("ft.err.protocol"));
    ::close(vecchio);
}

} // namespace
} // namespace orvanto
