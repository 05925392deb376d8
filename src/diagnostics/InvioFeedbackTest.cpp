#include "diagnostics/InvioFeedback.hpp"

#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/http/TestHttpsServer.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>

using namespace orvanto;
using namespace std::chrono_literals;
using namespace std::string_literals;
using InvioFeedback::Esito;
using InvioFeedback::EsitoLinea;
using InvioFeedback::Modulo;
using Problema = Modulo::Problema;
using Caso = EsitoLinea::Caso;

namespace {

std::string ripetuto(std::string_view pezzo, int volte) {
    std::string out;
    for (int i = 0; i < volte; ++i) out += pezzo;
    return out;
}

// A JSON string as the body writes it.
std::string q(const std::string& text) { return nlohmann::json(text).dump(); }

TEST(ModuloTest, ProblemsComeInTheirOrder) {
    struct Case {
        const char* name;
        std::string testo;
        std::string mail;
        std::optional<Problema> problema;
    };
    const Case cases[] = {
        {"2001 graphemes, bad mail", std::string(2001, 'a'), "a@@b.c", Problema::testoLungo},
        {"2000 graphemes", std::string(2000, 'a'), "", std::nullopt},
        // Combining accents: 2000 graphemes of 4000 units still fit.
        {"2000 accented graphemes", ripetuto("e\xCC\x81", 2000), "", std::nullopt},
        {"one two-unit emoji", "\xF0\x9F\x98\x80", "", std::nullopt},
        {"one letter", "a", "", Problema::testoCorto},
        {"blanks and line ends only", " \n\t \r\n ", "", Problema::testoCorto},
        {"a letter between controls", "\x1B" "a\x01", "", Problema::testoCorto},
        {"short text before bad mail", "a", "nope", Problema::testoCorto},
        {"bad mail", "ciao", "nope", Problema::mailStorta},
        {"mail with blanks around", "ciao", "  a@b.c \n", std::nullopt},
    };
    for (const auto& c : cases) {
        Modulo modulo{TipoFeedback::idea, c.testo, "", c.mail};
        EXPECT_EQ(modulo.problema(), c.problema) << c.name;
    }
}

TEST(ModuloTest, TheTextLosesControlsAndKeepsItsLines) {
    Modulo modulo{TipoFeedback::parere, "  uno\vdue\ftre\0quattro\x1B\x7F\tcinque\r\n\xC2\x85sei \n"s, "", ""};
    EXPECT_EQ(modulo.testoPulito(), "uno\ndue\ntrequattro\tcinque\r\n\xC2\x85sei");
    EXPECT_EQ(modulo.lunghezza(), 30u);
}

TEST(ModuloTest, TheNameIsCleanedAndCutAtEightyCharacters) {
    Modulo modulo;
    modulo.nome = std::string(100, 'n');
    EXPECT_EQ(modulo.nomePulito(), std::string(80, 'n'));
    // Cut, then trimmed again.
    modulo.nome = std::string(79, 'n') + "  tail";
    EXPECT_EQ(modulo.nomePulito(), std::string(79, 'n'));
    modulo.nome = " \xE2\x80\x8B" "An\xE2\x80\x8D" "na\x07 \xE2\x80\xAE";
    EXPECT_EQ(modulo.nomePulito(), "Anna");

    modulo.nome = "\xE2\x80\x8D\xE2\x80\x8D\xE2\x80\x8D";
    EXPECT_EQ(modulo.nomePulito(), "");
    EXPECT_TRUE(modulo.anonimo());
    modulo.mail = " ";
    EXPECT_TRUE(modulo.anonimo());
    modulo.mail = "a@b.c";
    EXPECT_FALSE(modulo.anonimo());
}

TEST(ModuloTest, MailAddresses) {
    const std::string lunga = std::string(64, 'l') + "@" + std::string(186, 'd') + ".com"; // 255 units
    struct Case {
        std::string mail;
        bool valida;
    };
    const Case cases[] = {
        {"a@b.c", true},
        {"nome.cognome+tag@esempio.it", true},
        {"\xC3\xA8@\xC3\xA8.\xC3\xA8", true}, // three scalars, the dot in the middle
        {"a@@b.c", false},
        {"a@b@c.d", false},
        {"@b.c", false},
        {"a@bcd", false},
        {"a@.bc", false},
        {"a@bc.", false},
        {"a@b.", false},
        {"a b@c.d", false},
        {"a@b.c\xEF\xBB\xBF", false},
        {"<a@b.c", false},
        {"a@b.c>", false},
        {"\"a\"@b.c", false},
        {"a\xC2\xA0@b.c", false},
        {"a@b\xE3\x80\x80.c", false},
        {lunga, false},
        {lunga.substr(1), true},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(InvioFeedback::mailValida(c.mail), c.valida) << c.mail;
}

TEST(ModuloTest, KindsAndTheirKeys) {
    EXPECT_EQ(InvioFeedback::tipoDa("difetto"), TipoFeedback::difetto);
    EXPECT_EQ(InvioFeedback::tipoDa("Idea"), std::nullopt);
    EXPECT_EQ(InvioFeedback::chiaveTitolo(TipoFeedback::parere), "guide.feedback.tipo.parere");
    EXPECT_EQ(InvioFeedback::chiaveSuggerimento(TipoFeedback::idea), "guide.feedback.suggerimento.idea");
}

TEST(ModuloTest, ReviewAddressByLanguage) {
    const std::string italiana = InvioFeedback::indirizzoRecensioni("it");
    const std::string altra = InvioFeedback::indirizzoRecensioni("en");
    EXPECT_NE(italiana, altra);
    for (const char* lingua : {"it", "it-CH"}) EXPECT_EQ(InvioFeedback::indirizzoRecensioni(lingua), italiana) << lingua;
    for (const char* lingua : {"en", "iter", "de", ""}) EXPECT_EQ(InvioFeedback::indirizzoRecensioni(lingua), altra) << lingua;
}

std::string ieri() {
    std::time_t adesso = std::time(nullptr);
    std::tm locale{};
    localtime_r(&adesso, &locale);
    locale.tm_mday -= 1;
    locale.tm_hour = 12;
    locale.tm_isdst = -1;
    const std::time_t prima = std::mktime(&locale);
    localtime_r(&prima, &locale);
    char giorno[16];
    std::strftime(giorno, sizeof giorno, "%Y-%m-%d", &locale);
    return giorno;
}

class InvioFeedbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        isolateSettings();
        auto& seam = InvioFeedback::perLeProve();
        seam.indirizzoFeedback = server.url("/api/feedback");
        seam.indirizzoFondatore = server.url("/api/fondatore");
        seam.hostChat = "chat.orvanto.example";
        seam.caFile = pki.caCertificate;
        seam.coda = &main;
        seam.timeout = 15s;
        Defaults::standard().remove(InvioFeedback::chiaveInvii);
    }
    void TearDown() override { InvioFeedback::perLeProve().coda = nullptr; }

    std::optional<std::string> conteggio() { return Defaults::standard().string(InvioFeedback::chiaveInvii); }

    // One send; answers its outcome and whether it came before invia returned.
    std::pair<std::optional<Esito>, bool> invia(const Modulo& modulo) {
        std::optional<Esito> esito;
        bool daSubito = false;
        bool dentro = true;
        InvioFeedback::invia(modulo, [&](Esito e) {
            daSubito = dentro;
            EXPECT_TRUE(main.isCurrent());
            esito = e;
        });
        dentro = false;
        main.runUntil([&] { return esito.has_value(); }, 30s);
        return {esito, daSubito};
    }

    std::optional<EsitoLinea> chiedi() {
        std::optional<EsitoLinea> esito;
        InvioFeedback::chiediContatto([&](EsitoLinea e) { esito = e; });
        main.runUntil([&] { return esito.has_value(); }, 30s);
        return esito;
    }

    TemporaryFolder folder;
    test::TestPki pki = test::TestPki::make(folder.path(), "feedback");
    test::TestHttpsServer server{pki};
    MainQueue main;
    const Modulo buono{TipoFeedback::idea, "  Un'idea\v", "", ""};
};

TEST_F(InvioFeedbackTest, AnAcceptedSendPostsTheFormAndCountsTheDay) {
    server.serve("/api/feedback", R"({"esito":"ok"})");
    auto [esito, daSubito] = invia(buono);
    EXPECT_EQ(esito, Esito::arrivato);
    EXPECT_FALSE(daSubito);
    EXPECT_EQ(conteggio(), InvioFeedback::oggi() + "|1");

    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/api/feedback");
    EXPECT_NE(std::find(seen[0].headers.begin(), seen[0].headers.end(), "Content-Type: application/json"),
              seen[0].headers.end());
    EXPECT_EQ(seen[0].body, "{\"app\":" + q(InvioFeedback::versioneApp()) + ",\"lingua\":" + q(InvioFeedback::lingua()) +
                                ",\"macos\":" + q(InvioFeedback::versioneMacOS()) +
                                ",\"testo\":\"Un'idea\",\"tipo\":\"idea\"}");

    // The day's one send is done: nothing more goes out, and the answer is there before invia returns.
    auto [secondo, subito] = invia(buono);
    EXPECT_EQ(secondo, Esito::troppi);
    EXPECT_TRUE(subito);
    EXPECT_EQ(server.seen().size(), 1u);
}

TEST_F(InvioFeedbackTest, NameAndMailGoCleanedInSortedOrder) {
    server.serve("/api/feedback", R"({"esito":"ok"})");
    Modulo modulo{TipoFeedback::difetto, "rotto", " \xE2\x80\x8B" + std::string(100, 'n'), " a@b.c "};
    EXPECT_EQ(invia(modulo).first, Esito::arrivato);
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].body, "{\"app\":" + q(InvioFeedback::versioneApp()) + ",\"lingua\":" +
                                         q(InvioFeedback::lingua()) + ",\"macos\":" + q(InvioFeedback::versioneMacOS()) +
                                         ",\"mail\":\"a@b.c\",\"nome\":\"" + std::string(80, 'n') +
                                         "\",\"testo\":\"rotto\",\"tipo\":\"difetto\"}");
}

TEST_F(InvioFeedbackTest, TheStoredCountOnlyHoldsForItsOwnDay) {
    server.serve("/api/feedback", R"({"esito":"ok"})");
    struct Case {
        std::string stored;
        std::string after;
    };
    const Case cases[] = {
        {ieri() + "|1", InvioFeedback::oggi() + "|1"},
        {"garbage", InvioFeedback::oggi() + "|1"},
        {InvioFeedback::oggi() + "|x", InvioFeedback::oggi() + "|1"},
        {InvioFeedback::oggi() + "|1|2", InvioFeedback::oggi() + "|1"},
        {InvioFeedback::oggi() + "|0", InvioFeedback::oggi() + "|1"},
    };
    for (const auto& c : cases) {
        Defaults::standard().set(InvioFeedback::chiaveInvii, c.stored);
        EXPECT_EQ(InvioFeedback::inviiOggi(), 0) << c.stored;
        EXPECT_EQ(invia(buono).first, Esito::arrivato) << c.stored;
        EXPECT_EQ(conteggio(), c.after) << c.stored;
    }
    Defaults::standard().set(InvioFeedback::chiaveInvii, "|" + InvioFeedback::oggi() + "||1|");
    EXPECT_TRUE(InvioFeedback::giaInviatoOggi());
}

TEST_F(InvioFeedbackTest, ABadFormCompletesAtOnceWithoutARequest) {
    auto [esito, daSubito] = invia(Modulo{TipoFeedback::idea, "a", "", ""});
    EXPECT_EQ(esito, Esito::nonPartito);
    EXPECT_TRUE(daSubito);
    std::tie(esito, daSubito) = invia(Modulo{TipoFeedback::idea, "ciao", "", "a@b"});
    EXPECT_EQ(esito, Esito::nonPartito);
    EXPECT_TRUE(daSubito);
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(InvioFeedbackTest, TheServicesAnswersAndTheWayThere) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        Esito esito;
    };
    const Case cases[] = {
        {"rate limit", 429, R"({"esito":"ok"})", Esito::troppi},
        {"server error saying ok", 500, R"({"esito":"ok"})", Esito::nonPartito},
        {"another esito", 200, R"({"esito":"no"})", Esito::nonPartito},
        {"esito not a string", 200, R"({"esito":1})", Esito::nonPartito},
        {"not an object", 200, R"(["ok"])", Esito::nonPartito},
        {"not JSON", 200, "ok", Esito::nonPartito},
        {"above 64 KiB", 200, R"({"esito":"ok","x":")" + std::string(64 * 1024, 'x') + "\"}", Esito::nonPartito},
    };
    for (const auto& c : cases) {
        server.serve("/api/feedback", c.body, c.status);
        EXPECT_EQ(invia(buono).first, c.esito) << c.name;
        EXPECT_EQ(conteggio(), std::nullopt) << c.name;
    }
    InvioFeedback::perLeProve().indirizzoFeedback = test::addressWithoutListener("/api/feedback");
    EXPECT_EQ(invia(buono).first, Esito::senzaRete);
    EXPECT_EQ(conteggio(), std::nullopt);
}

TEST_F(InvioFeedbackTest, AReplyPastTheTimeLimitIsNotSentNotNoNetwork) {
    server.serve("/api/feedback", R"({"esito":"ok"})");
    server.setDelay(3s);
    InvioFeedback::perLeProve().timeout = 300ms;
    EXPECT_EQ(invia(buono).first, Esito::nonPartito);
    EXPECT_EQ(conteggio(), std::nullopt);
}

TEST_F(InvioFeedbackTest, TheDirectLineSendsItsMessageAndChecksTheLink) {
    server.serve("/api/fondatore", R"({"esito":"ok","indirizzo":"https://chat.orvanto.example/fondatore?x=1"})");
    EXPECT_EQ(chiedi(), (EsitoLinea{Caso::qr, "https://chat.orvanto.example/fondatore?x=1"}));
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].body, "{\"app\":" + q(InvioFeedback::versioneApp()) + ",\"lingua\":" +
                                         q(InvioFeedback::lingua()) + ",\"macos\":" + q(InvioFeedback::versioneMacOS()) +
                                         ",\"messaggio\":" + q(L10n::text("guide.feedback.fondatore.messaggio")) + "}");

    struct Case {
        const char* name;
        int status;
        std::string body;
        Caso caso;
    };
    const Case cases[] = {
        {"plain http", 200, R"({"esito":"ok","indirizzo":"http://chat.orvanto.example/f"})", Caso::errore},
        {"another host", 200, R"({"esito":"ok","indirizzo":"https://chat.orvanto.example.evil/f"})", Caso::errore},
        {"the host as user part", 200, R"({"esito":"ok","indirizzo":"https://chat.orvanto.example@evil.example/f"})",
         Caso::errore},
        {"no indirizzo", 200, R"({"esito":"ok"})", Caso::errore},
        {"indirizzo not a string", 200, R"({"esito":"ok","indirizzo":3})", Caso::errore},
        {"not active", 200, R"({"esito":"non-attiva"})", Caso::nonAttiva},
        {"not active, server error", 500, R"({"esito":"non-attiva"})", Caso::errore},
        {"rate limit", 429, "", Caso::troppe},
        {"another esito", 200, R"({"esito":"forse"})", Caso::errore},
    };
    for (const auto& c : cases) {
        server.serve("/api/fondatore", c.body, c.status);
        auto esito = chiedi();
        ASSERT_TRUE(esito) << c.name;
        EXPECT_EQ(esito->caso, c.caso) << c.name;
    }
    InvioFeedback::perLeProve().indirizzoFondatore = test::addressWithoutListener("/api/fondatore");
    EXPECT_EQ(chiedi(), (EsitoLinea{Caso::senzaRete, {}}));
}

TEST_F(InvioFeedbackTest, OpeningALinkGoesThroughTheOpener) {
    std::string aperto;
    InvioFeedback::perLeProve().apri = [&](const std::string& link) { aperto = link; };
    InvioFeedback::apriIndirizzo(InvioFeedback::indirizzoRecensioni());
    EXPECT_EQ(aperto, InvioFeedback::indirizzoRecensioni());
    InvioFeedback::perLeProve().apri = nullptr;
}

} // namespace
