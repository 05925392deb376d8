#include "peer/AscoltatoreControllo.hpp"

#include "peer/AutorizzazioniControllo.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/Chiamante.hpp"
#include "peer/ChiamataInCorso.hpp"
#include "peer/IdentitaControllo.hpp"
#include "peer/TestControllo.hpp"
#include "support/CapturedLog.hpp"
#include "support/IsolatedData.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/QuietEnvironment.hpp"

#include <gtest/gtest.h>
#include <poll.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using namespace TestControllo;
using Orologio = std::chrono::steady_clock;

const bool preparato = [] {
    isolateData();
    isolateSettings();
    MainQueue::shared(); // the main queue belongs to the thread that runs the tests
    ::testing::AddGlobalTestEnvironment(new QuietEnvironment);
    return true;
}();

int connetti(std::uint16_t porta) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in verso{};
    verso.sin_family = AF_INET;
    verso.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    verso.sin_port = htons(porta);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&verso), sizeof verso), 0);
    return fd;
}

// Whether the listener closed this connection within `attesa` (unread
// bytes of ours turn its close into a reset).
bool chiusa(int fd, std::chrono::milliseconds attesa) {
    pollfd voce{fd, POLLIN, 0};
    if (::poll(&voce, 1, static_cast<int>(attesa.count())) <= 0) return false;
    std::uint8_t byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// A listener whose notices and channels the test collects.
struct Ascolto {
    std::shared_ptr<AscoltatoreControllo> ascoltatore = AscoltatoreControllo::crea();
    std::vector<std::string> notizie;
    std::vector<std::shared_ptr<CanaleControllo>> canali;

    Ascolto() {
        ascoltatore->schermoMio = {1440, 900};
        ascoltatore->suErrore = [this](const std::string& t) { notizie.push_back(t); };
        ascoltatore->suCanale = [this](std::shared_ptr<CanaleControllo> c) {
            canali.push_back(std::move(c));
        };
        ascoltatore->avvia();
    }
    ~Ascolto() {
        for (auto& c : canali)
            c->chiudi("fine della prova");
        ascoltatore->ferma();
        aspetta([&] { return ascoltatore->conti().salutiInCorso == 0; });
    }
};

// This process calls itself: its own key, stored as allowed, skips the question.
void consentiMeStesso() {
    const auto chiave = IdentitaControllo::chiavePubblica();
    ASSERT_TRUE(chiave);
    AutorizzazioniControllo::ricorda(*chiave, "io", DecisioneControllo::consentito);
}

struct Chiamata {
    std::optional<std::variant<std::shared_ptr<CanaleControllo>, ErroreSaluto>> esito;
    explicit Chiamata(std::uint16_t porta) {
        Chiamante::chiama({"Qui", "", porta, {{TipoCollegamento::ethernet, "127.0.0.1"}}, std::nullopt},
                          std::make_shared<ChiamataInCorso>(), {}, [this](auto e) { esito = std::move(e); },
                          {1280, 800});
    }
};

TEST(AscoltatoreControllo, StartingTwiceKeepsThePortAndARestartPicksANewOne) {
    Ascolto a;
    const auto porta = a.ascoltatore->porta();
    EXPECT_NE(porta, 0);
    a.ascoltatore->avvia();
    EXPECT_EQ(a.ascoltatore->porta(), porta);
    a.ascoltatore->ferma();
    EXPECT_EQ(a.ascoltatore->porta(), 0);
    a.ascoltatore->avvia();
    EXPECT_NE(a.ascoltatore->porta(), 0);
}

TEST(AscoltatoreControllo, ASilentConnectionIsClosedAfterThreeSecondsWithoutANotice) {
    Ascolto a;
    const int fd = connetti(a.ascoltatore->porta());
    const auto inizio = Orologio::now();
    EXPECT_TRUE(chiusa(fd, 6000ms));
    const auto trascorsi = Orologio::now() - inizio;
    EXPECT_GE(trascorsi, 2900ms);
    EXPECT_LT(trascorsi, 4500ms);
    ::close(fd);
    // One that closes at once goes as quietly.
    ::close(connetti(a.ascoltatore->porta()));
    aspetta([] { return false; }, 200ms);
    EXPECT_TRUE(a.notizie.empty());
    EXPECT_FALSE(a.ascoltatore->occupato());
}

TEST(AscoltatoreControllo, BeyondSixtyFourAwaitedFirstBytesNewcomersAreClosed) {
    Ascolto a;
    std::vector<int> silenziose;
    for (std::size_t i = 0; i < AscoltatoreControllo::massimoInAttesa + 3; ++i)
        silenziose.push_back(connetti(a.ascoltatore->porta()));
    ASSERT_TRUE(aspetta([&] { return a.ascoltatore->conti().troppiInAttesa == 3; }));
    aspetta([] { return false; }, 200ms); // their ends on the way; the others wait 3 s
    std::size_t chiuseSubito = 0;
    for (int fd : silenziose)
        chiuseSubito += chiusa(fd, 0ms);
    EXPECT_EQ(chiuseSubito, 3u);
    for (int fd : silenziose)
        ::close(fd);
}

TEST(AscoltatoreControllo, SilentConnectionsDoNotDelayTheNextHandshake) {
    consentiMeStesso();
    Ascolto a;
    std::vector<int> silenziose;
    for (int i = 0; i < 10; ++i)
        silenziose.push_back(connetti(a.ascoltatore->porta()));
    const auto inizio = Orologio::now();
    Chiamata c(a.ascoltatore->porta());
    ASSERT_TRUE(aspetta([&] { return c.esito.has_value(); }));
    EXPECT_LT(Orologio::now() - inizio, 1500ms) << "well before the silent ones are dropped";
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<CanaleControllo>>(*c.esito))
        << descrizione(std::get<ErroreSaluto>(*c.esito));
    ASSERT_TRUE(aspetta([&] { return a.canali.size() == 1; }));
    auto nostro = std::get<std::shared_ptr<CanaleControllo>>(*c.esito);
    EXPECT_EQ(nostro->schermoAltrui(), (DimensioneSchermo{1440, 900}));
    EXPECT_EQ(a.canali[0]->schermoAltrui(), (DimensioneSchermo{1440, 900}))
        << "the answering side's own size";
    EXPECT_TRUE(a.ascoltatore->occupato()) << "a session holds the listener until its owner says otherwise";
    nostro->chiudi("fine della prova");
    for (int fd : silenziose)
        EXPECT_TRUE(chiusa(fd, 5000ms));
    for (int fd : silenziose)
        ::close(fd);
}

TEST(AscoltatoreControllo, ANinthHandshakeAtOnceIsClosed) {
    CapturedLog log;
    Ascolto a;
    // Eight callers that send the first byte of a hello and stop there.
    std::vector<int> lente;
    for (std::size_t i = 0; i < AscoltatoreControllo::massimoSaluti; ++i) {
        lente.push_back(connetti(a.ascoltatore->porta()));
        ASSERT_EQ(::send(lente.back(), "K", 1, MSG_NOSIGNAL), 1);
    }
    ASSERT_TRUE(aspetta([&] {
        return a.ascoltatore->conti().salutiInCorso == AscoltatoreControllo::massimoSaluti;
    })) << a.ascoltatore->conti().salutiInCorso
        << " " << a.notizie.size() << (a.notizie.empty() ? "" : a.notizie[0]);
    for (int volta = 0; volta < 2; ++volta) {
        const int nona = connetti(a.ascoltatore->porta());
        ASSERT_EQ(::send(nona, "K", 1, MSG_NOSIGNAL), 1);
        EXPECT_TRUE(chiusa(nona, 2000ms));
        ::close(nona);
    }
    EXPECT_EQ(a.ascoltatore->conti().troppiSaluti, 2u);
    std::size_t righe = 0;
    for (const auto& riga : log.lines())
        righe += riga.find("[AscoltatoreControllo]") != std::string::npos;
    EXPECT_EQ(righe, 1u) << "one line for the whole crowd";
    for (int fd : lente)
        ::close(fd);
    ASSERT_TRUE(aspetta([&] { return a.ascoltatore->conti().salutiInCorso == 0; }));
    ASSERT_TRUE(aspetta([&] { return !a.ascoltatore->occupato(); }));
}

} // namespace
} // namespace orvanto
