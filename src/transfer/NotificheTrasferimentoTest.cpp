#include "transfer/NotificheTrasferimento.hpp"

#include "foundation/L10n.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/notifications/Notifier.hpp"
#include "platform/notifications/TestNotifications.hpp"
#include "platform/resources/Resources.hpp"
#include "platform/session/BusConnection.hpp"
#include "platform/session/TestBus.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <ostream>

namespace orvanto {

void PrintTo(const NotificaTrasferimento& n, std::ostream* os) {
    *os << "{" << n.titolo << " | " << n.testo << "}";
}

namespace {

using namespace std::chrono_literals;
using N = NotificaTrasferimento;

std::string testoDi(std::string_view chiave, const L10n::Arguments& argomenti) {
    return L10n::format(chiave, argomenti);
}

class NotificheTrasferimentoTest : public ::testing::Test {
  protected:
    ManualClock orologio;
    MainQueue principale{orologio};
    std::shared_ptr<NotificheTrasferimento> notifiche = NotificheTrasferimento::crea(principale);
    std::vector<N> mostrate;

    void SetUp() override {
        notifiche->mostra = [this](const N& n) { mostrate.push_back(n); };
    }
    void avanza(Clock::Duration quanto) {
        orologio.advance(quanto);
        principale.drain();
    }
};

TEST_F(NotificheTrasferimentoTest, SentBatchesGiveOneNoticePerOutcome) {
    struct Caso {
        std::vector<std::tuple<std::string, bool, std::string>> esiti;
        std::vector<N> attese;
    };
    const std::vector<Caso> casi{
        {{{"a", true, ""}, {"b", true, ""}, {"c", true, ""}},
         {{testoDi("ft.notify.sent.many", {"Studio"}), testoDi("ft.notify.more", {"a", std::int64_t{2}})}}},
        {{{"a", true, ""}, {"b", true, ""}, {"c", false, ""}},
         {{testoDi("ft.notify.sent.many", {"Studio"}), testoDi("ft.notify.more.one", {"a"})},
          {testoDi("ft.notify.notsent.one", {"Studio"}), "c"}}},
        {{{"a", false, "busy"}, {"b", false, "other"}},
         {{testoDi("ft.notify.notsent.many", {"Studio"}),
           testoDi("ft.notify.reason", {testoDi("ft.notify.more.one", {"a"}), "busy"})}}},
        {{{"a", true, ""}}, {{testoDi("ft.notify.sent.one", {"Studio"}), "a"}}},
    };
    int lotto = 0;
    for (const auto& caso : casi) {
        mostrate.clear();
        ++lotto;
        for (const auto& [nome, riuscito, motivo] : caso.esiti)
            notifiche->registraEsito(nome, riuscito, motivo, lotto, "Studio");
        EXPECT_TRUE(mostrate.empty());
        notifiche->chiudiInvio(lotto);
        EXPECT_EQ(mostrate, caso.attese) << lotto;
        notifiche->chiudiInvio(lotto);
        EXPECT_EQ(mostrate.size(), caso.attese.size());
    }
}

TEST_F(NotificheTrasferimentoTest, AnItemWithoutBatchIsShownAtOnceAndAForgottenBatchNever) {
    notifiche->registraEsito("solo", true, "", std::nullopt, "Studio");
    EXPECT_EQ(mostrate, (std::vector<N>{{testoDi("ft.notify.sent.one", {"Studio"}), "solo"}}));
    notifiche->registraEsito("x", true, "", 7, "Studio");
    notifiche->dimenticaInvio(7);
    notifiche->chiudiInvio(7);
    EXPECT_EQ(mostrate.size(), 1u);
}

TEST_F(NotificheTrasferimentoTest, ReceivedItemsAreShownTwoSecondsAfterTheLastOfTheirSender) {
    notifiche->ricevuto("uno", "Air", 42);
    avanza(1999ms);
    EXPECT_TRUE(mostrate.empty());
    avanza(1ms);
    ASSERT_EQ(mostrate.size(), 1u);
    EXPECT_EQ(mostrate[0], (N{testoDi("ft.notify.received.one", {"Air"}),
                              testoDi("ft.notify.speed", {"uno", testoDi("ft.status.speed", {"42"})})}));

    mostrate.clear();
    for (const char* nome : {"a", "b", "c", "d", "e"}) {
        notifiche->ricevuto(nome, "Air", 5);
        notifiche->ricevuto(nome, "", 5);
        avanza(1500ms);
    }
    EXPECT_TRUE(mostrate.empty());
    avanza(500ms);
    EXPECT_EQ(mostrate, (std::vector<N>{{testoDi("ft.notify.received.many", {"Air"}),
                                         testoDi("ft.notify.more", {"a", std::int64_t{4}})},
                                        {testoDi("ft.notify.received.many", {"Mac"}),
                                         testoDi("ft.notify.more", {"a", std::int64_t{4}})}}));
}

TEST_F(NotificheTrasferimentoTest, AnInterruptionShowsThePendingSeriesFirst) {
    notifiche->ricevuto("a", "", 1);
    notifiche->ricevuto("b", "", 1);
    notifiche->interrotto("c<b>", "");
    EXPECT_EQ(mostrate, (std::vector<N>{{testoDi("ft.notify.received.many", {"Mac"}),
                                         testoDi("ft.notify.more.one", {"a"})},
                                        {testoDi("ft.notify.interrupted", {"Mac"}), "c<b>"}}));
    avanza(3s);
    EXPECT_EQ(mostrate.size(), 2u);
}

TEST_F(NotificheTrasferimentoTest, ABatchIsOneNotifyOnTheDesktopsServerWithItsNamesEscaped) {
    TestBus bus;
    if (!bus.running()) GTEST_SKIP() << bus.failure();
    bus.useAsSessionBus();
    TestNotifications server;
    ASSERT_TRUE(server.attivo());
    const auto prima = Notifier::condiviso();
    Notifier::impostaCondiviso(Notifier::desktop(BusConnection::open(BusConnection::Kind::session), nullptr));
    notifiche->mostra = &NotificheTrasferimento::posta;
    for (const char* nome : {"<b>uno</b>", "due", "tre"})
        notifiche->registraEsito(nome, true, "", 3, "Studio & co");
    notifiche->chiudiInvio(3);
    Notifier::impostaCondiviso(prima);
    const auto chiamate = server.chiamate();
    ASSERT_EQ(chiamate.size(), 1u);
    EXPECT_EQ(chiamate[0].titolo, testoDi("ft.notify.sent.many", {"Studio & co"}));
    const auto corpo = testoDi("ft.notify.more", {"&lt;b&gt;uno&lt;/b&gt;", std::int64_t{2}});
    EXPECT_EQ(chiamate[0].corpo, corpo);
}

TEST(TestiNotificheTabelle, EveryKeyIsInBothLanguagesAndTakesItsArguments) {
    const std::vector<std::pair<std::string, L10n::Arguments>> chiavi{
        {"ft.notify.more.one", {"a"}},      {"ft.notify.more", {"a", std::int64_t{3}}},
        {"ft.notify.sent.one", {"S"}},      {"ft.notify.sent.many", {"S"}},
        {"ft.notify.notsent.one", {"S"}},   {"ft.notify.notsent.many", {"S"}},
        {"ft.notify.reason", {"a", "r"}},   {"ft.notify.received.one", {"S"}},
        {"ft.notify.received.many", {"S"}}, {"ft.notify.speed", {"a", "5 MB/s"}},
        {"ft.status.speed", {"5"}},         {"ft.notify.interrupted", {"S"}},
    };
    for (const char* lingua : {"it", "en"}) {
        const auto tabelle = L10n::Tables::load(Resources::root() / "l10n", lingua);
        for (const auto& [chiave, argomenti] : chiavi) {
            const auto testo = tabelle.format(chiave, argomenti);
            EXPECT_NE(testo, chiave) << lingua;
            EXPECT_EQ(testo.find('%'), std::string::npos) << lingua << ": " << testo;
            for (const auto& a : argomenti) {
                const auto atteso = std::holds_alternative<std::string>(a.value)
                                        ? std::get<std::string>(a.value)
                                        : std::to_string(std::get<std::int64_t>(a.value));
                EXPECT_NE(testo.find(atteso), std::string::npos) << lingua << ": " << testo;
            }
        }
    }
}

} // namespace
} // namespace orvanto
