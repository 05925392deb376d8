// The desktop's notices: a notification server of our own on a private
// session bus records what Notify carries; without one, or without a bus,
// the notice goes to our window with one log line.
#include "platform/notifications/Notifier.hpp"

#include "platform/notifications/TestNotifications.hpp"
#include "platform/session/BusConnection.hpp"
#include "platform/session/TestBus.hpp"
#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace orvanto {
namespace {

struct Finestra {
    bool riesce = true;
    std::vector<std::string> mostrati;
    Notifier::Finestra funzione() {
        return [this](const std::string& titolo, const std::string& corpo) {
            mostrati.push_back(titolo + "|" + corpo);
            return riesce;
        };
    }
};

std::size_t righeCon(const CapturedLog& log, const std::string& parte) {
    std::size_t n = 0;
    for (const auto& riga : log.lines()) n += riga.find(parte) != std::string::npos;
    return n;
}

TEST(Notifier, TheDesktopsServerGetsTheNoticeAsOrvantoWithItsBodyEscaped) {
    TestBus bus;
    if (!bus.running()) GTEST_SKIP() << bus.failure();
    bus.useAsSessionBus();
    TestNotifications server;
    ASSERT_TRUE(server.attivo());
    Finestra finestra;
    auto notifier = Notifier::desktop(BusConnection::open(BusConnection::Kind::session), finestra.funzione());

    EXPECT_EQ(notifier->avvisa("Connessione <persa>", "Studio & <b>Anna</b> > 3 s"), Notifier::Esito::desktop);

    const auto chiamate = server.chiamate();
    ASSERT_EQ(chiamate.size(), 1u);
    EXPECT_EQ(chiamate[0].app, "Orvanto");
    EXPECT_EQ(chiamate[0].icona, "orvanto");
    EXPECT_EQ(chiamate[0].sostituisce, 0u);
    EXPECT_EQ(chiamate[0].titolo, "Connessione <persa>") << "the summary is plain text by the protocol";
    EXPECT_EQ(chiamate[0].corpo, "Studio &amp; &lt;b&gt;Anna&lt;/b&gt; &gt; 3 s");
    EXPECT_TRUE(chiamate[0].azioni.empty());
    EXPECT_EQ(chiamate[0].scadenza, -1) << "the server's own expiry";
    EXPECT_TRUE(finestra.mostrati.empty());
}

TEST(Notifier, WithoutAServerOrABusOurWindowShowsTheNoticeWithOneLogLine) {
    TestBus bus;
    if (!bus.running()) GTEST_SKIP() << bus.failure();
    const struct {
        const char* caso;
        std::string indirizzo;
        const char* perche;
    } casi[] = {
        {"a bus with no server", bus.address(), "org.freedesktop.DBus.Error.ServiceUnknown"},
        {"no bus", "unix:path=/nonexistent/orvanto-session", "the session bus cannot be reached"},
    };
    for (const auto& caso : casi) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", caso.indirizzo.c_str(), 1);
        CapturedLog log;
        Finestra finestra;
        auto notifier = Notifier::desktop(BusConnection::open(BusConnection::Kind::session), finestra.funzione());

        EXPECT_EQ(notifier->avvisa("Titolo", "Corpo & <b>"), Notifier::Esito::finestra) << caso.caso;
        EXPECT_EQ(finestra.mostrati, std::vector<std::string>{"Titolo|Corpo & <b>"}) << caso.caso;
        EXPECT_EQ(righeCon(log, "Nessun server di notifiche"), 1u) << caso.caso;
        EXPECT_EQ(righeCon(log, caso.perche), 1u) << caso.caso;

        finestra.riesce = false;
        EXPECT_EQ(notifier->avvisa("Titolo", "Corpo"), Notifier::Esito::perso) << caso.caso;
        EXPECT_EQ(righeCon(log, "non mostrato"), 1u) << caso.caso;
    }
}

TEST(Notifier, MarkupIsEscapedAndNothingElse) {
    const struct {
        const char* testo;
        const char* atteso;
    } casi[] = {
        {"", ""},
        {"Nessun segno", "Nessun segno"},
        {"a & b", "a &amp; b"},
        {"<i>x</i>", "&lt;i&gt;x&lt;/i&gt;"},
        {"&lt; già", "&amp;lt; già"},
        {"\"virgolette\" e 'apici'", "\"virgolette\" e 'apici'"},
    };
    for (const auto& caso : casi) EXPECT_EQ(markupSicuro(caso.testo), caso.atteso) << caso.testo;
}

} // namespace
} // namespace orvanto
