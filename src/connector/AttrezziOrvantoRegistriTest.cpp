#include "connector/AttrezziOrvanto.hpp"
#include "connector/AttrezziOrvantoBanco.hpp"
#include "connector/mcp/SessioneMCP.hpp"
#include "foundation/Frase.hpp"
#include "foundation/L10n.hpp"
#include "support/TemporaryFolder.hpp"

#include <cmath>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using json = nlohmann::json;
using Caso = FTStatusRowView::State::Caso;
using VoceFT = MotoreTrasferimento::VoceRegistro;
using Entry = FTReceivedLogView::Entry;

std::string volte(std::string_view pezzo, int n) {
    std::string testo;
    for (int i = 0; i < n; ++i)
        testo += pezzo;
    return testo;
}

// 5 March 2026 at 14:07 and that many seconds on this machine's clock.
std::chrono::system_clock::time_point alle(int secondi) {
    std::tm campi{};
    campi.tm_year = 2026 - 1900;
    campi.tm_mon = 2;
    campi.tm_mday = 5;
    campi.tm_hour = 14;
    campi.tm_min = 7;
    campi.tm_sec = secondi;
    campi.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&campi));
}

std::vector<std::string> linee(const RispostaAttrezzo& risposta) {
    return risposta.dati.value("lines", json::array()).get<std::vector<std::string>>();
}

// Each mouse-and-keyboard line as the engine keeps it, once its queue ran.
std::vector<std::string> registrate(Banco& b, const std::vector<std::pair<std::string, Tono>>& righe) {
    for (const auto& [testo, tono] : righe)
        b.controllo->registra(testo, tono, false);
    b.principale.drain();
    std::vector<std::string> tenute;
    for (const auto& riga : b.controllo->registroRecente())
        tenute.push_back(riga.testo);
    return tenute;
}

TEST(AttrezziOrvantoRegistri, theNumberOfLinesIsClampedBeforeItBecomesAWholeNumber) {
    struct Riga {
        const char* caso;
        json argomenti;
        std::size_t righe;
    };
    const double infinito = std::numeric_limits<double>::infinity();
    const std::vector<Riga> casi = {
        {"zero", {{"lines", 0}}, 1},
        {"negative", {{"lines", -3}}, 1},
        {"one", {{"lines", 1}}, 1},
        {"seven", {{"lines", 7}}, 7},
        {"a fraction is cut", {{"lines", 7.9}}, 7},
        {"just below two", {{"lines", 1.99}}, 1},
        {"the most", {{"lines", 200}}, 200},
        {"beyond the most", {{"lines", 500}}, 200},
        {"far beyond any integer", {{"lines", 1e300}}, 200},
        {"infinity", {{"lines", infinito}}, 200},
        {"minus infinity", {{"lines", -infinito}}, 1},
        {"not a number", {{"lines", std::nan("")}}, 50},
        {"a number written as text", {{"lines", "7"}}, 50},
        {"a Boolean", {{"lines", true}}, 50},
        {"null", {{"lines", nullptr}}, 50},
        {"absent", json::object(), 50},
        {"arguments that are no object", json::array({7}), 50},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        Banco b;
        for (int i = 0; i < 300; ++i)
            b.specchio.push_back("riga " + std::to_string(i));
        auto argomenti = c.argomenti;
        if (argomenti.is_object()) argomenti["feature"] = "mirror";
        const auto risposta = b.leggi("read_log", argomenti);
        if (!argomenti.is_object()) {
            // No feature either: the default one, empty here.
            EXPECT_EQ(risposta.dati["feature"], "mouse_keyboard");
            continue;
        }
        const auto tornate = linee(risposta);
        ASSERT_EQ(tornate.size(), c.righe);
        // The last ones, in log order.
        EXPECT_EQ(tornate.front(), "riga " + std::to_string(300 - c.righe));
        EXPECT_EQ(tornate.back(), "riga 299");
        EXPECT_EQ(righe(risposta.frase), tornate);
    }
}

TEST(AttrezziOrvantoRegistri, withoutATextFeatureTheMouseAndKeyboardLogIsRead) {
    for (const json& argomenti : {json::object(), json{{"feature", 3}}, json{{"feature", nullptr}}}) {
        SCOPED_TRACE(argomenti.dump());
        Banco b;
        const auto tenute =
            registrate(b, {{"Cerco altri computer", Tono::normale}, {"Cavo staccato", Tono::avviso}});
        const auto risposta = b.leggi("read_log", argomenti);
        EXPECT_EQ(risposta.dati["feature"], "mouse_keyboard");
        EXPECT_EQ(linee(risposta), tenute);
        EXPECT_EQ(risposta.frase, tenute[0] + "\n" + tenute[1]);
    }
}

TEST(AttrezziOrvantoRegistri, theNewestTransfersComeOldestFirstWithTheirDates) {
    Banco b;
    ASSERT_EQ(b.formatoData, "dd/MM HH:mm:ss");
    // Newest first, as the engine keeps them.
    for (int i = 5; i >= 1; --i)
        b.trasferimento->registroFinto.push_back(
            {Entry::done("file" + std::to_string(i) + ".txt", std::to_string(i) + " KB", i), alle(i), true});
    const auto voce = [](int i) {
        return "05/03 14:07:0" + std::to_string(i) + "  " +
               L10n::format("connettore.r.ft.voce.ok", {"file" + std::to_string(i) + ".txt",
                                                        std::to_string(i) + " KB", std::to_string(i)});
    };
    const auto risposta = b.leggi("read_log", {{"feature", "file_transfer"}, {"lines", 3}});
    EXPECT_EQ(risposta.dati["feature"], "file_transfer");
    EXPECT_EQ(linee(risposta), (std::vector<std::string>{voce(3), voce(4), voce(5)}));
    EXPECT_EQ(risposta.frase, voce(3) + "\n" + voce(4) + "\n" + voce(5));

    // Another table, another pattern.
    TemporaryFolder tabelle;
    std::ofstream(tabelle.path() / "it.json") << R"({"common.log_date_format": "MM/dd HH:mm"})";
    b.formatoData = L10n::Tables::load(tabelle.path(), "it").logDateFormat();
    const auto altra = b.leggi("read_log", {{"feature", "file_transfer"}, {"lines", 1}});
    EXPECT_EQ(linee(altra),
              std::vector<std::string>{"03/05 14:07  " +
                                       L10n::format("connettore.r.ft.voce.ok", {"file5.txt", "5 KB", "5"})});
}

TEST(AttrezziOrvantoRegistri, aTransferLineFollowsItsKindAndCutsNameAndReason) {
    const std::string nome250 = volte("é", 250);
    const std::string motivo400 = volte("à", 400);
    struct Riga {
        const char* caso;
        VoceFT voce;
        std::string atteso;
    };
    const std::vector<Riga> casi = {
        {"done",
         {Entry::done("foto.jpg", "2,4 MB", 112), alle(9), true},
         L10n::format("connettore.r.ft.voce.ok", {"foto.jpg", "2,4 MB", "112"})},
        {"failed with a reason",
         {Entry::failed("foto.jpg", "spazio esaurito"), alle(9), false},
         L10n::format("connettore.r.ft.voce.no", {"foto.jpg", "spazio esaurito"})},
        {"failed without a reason",
         {Entry::failed("foto.jpg", ""), alle(9), false},
         L10n::format("connettore.r.ft.voce.no", {"foto.jpg", ""})},
        {"the kind decides, not the flag",
         {Entry::failed("foto.jpg", "annullato"), alle(9), true},
         L10n::format("connettore.r.ft.voce.no", {"foto.jpg", "annullato"})},
        {"a long name and reason are cut by scalars",
         {Entry::failed(nome250, motivo400), alle(9), false},
         L10n::format("connettore.r.ft.voce.no", {volte("é", 200), volte("à", 300)})},
        {"a long name of a done item",
         {Entry::done(nome250, "1 KB", 0), alle(9), true},
         L10n::format("connettore.r.ft.voce.ok", {volte("é", 200), "1 KB", "0"})},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        Banco b;
        b.trasferimento->registroFinto = {c.voce};
        const auto risposta = b.leggi("read_log", {{"feature", "file_transfer"}});
        EXPECT_EQ(linee(risposta), std::vector<std::string>{"05/03 14:07:09  " + c.atteso});
        EXPECT_EQ(b.attrezzi->rigaTrasferimento(c.voce.voce, c.voce.quando), "05/03 14:07:09  " + c.atteso);
    }
}

TEST(AttrezziOrvantoRegistri, anUnknownFeatureIsTheOneErrorAndItsNameIsCut) {
    const std::string tail = "': use 'mouse_keyboard', 'file_transfer', 'mirror' or 'commands'.";
    for (const auto& [chiesta, mostrata] :
         std::vector<std::pair<std::string, std::string>>{{"Mirror", "Mirror"},
                                                          {"", ""},
                                                          {volte("ü", 45), volte("ü", 40)},
                                                          {"file_transfer ", "file_transfer "}}) {
        SCOPED_TRACE(chiesta);
        Banco b;
        const auto risposta = b.attrezzi->rispondi("read_log", {{"feature", chiesta}});
        ASSERT_TRUE(risposta);
        EXPECT_TRUE(risposta->errore);
        EXPECT_EQ(risposta->frase, "Unknown feature '" + mostrata + tail);
        EXPECT_EQ(risposta->dati, json({{"error", "unknown_feature"}}));
    }

    Banco b;
    auto sessione = SessioneMCP::crea(b.attrezzi, "4.0.1", nullptr);
    std::optional<json> risposta;
    sessione->ricevi(json{{"jsonrpc", "2.0"},
                          {"id", 1},
                          {"method", "tools/call"},
                          {"params", {{"name", "read_log"}, {"arguments", {{"feature", "Mirror"}}}}}}
                         .dump(),
                     [&](std::optional<std::string> riga) {
                         if (riga) risposta = json::parse(*riga);
                     });
    ASSERT_TRUE(risposta);
    EXPECT_EQ((*risposta)["result"]["isError"], true) << risposta->dump();
    EXPECT_EQ((*risposta)["result"]["structuredContent"]["error"], "unknown_feature");
    EXPECT_EQ((*risposta)["result"]["content"][0]["text"], "Unknown feature 'Mirror" + tail);
}

TEST(AttrezziOrvantoRegistri, aLongLineIsCutToFiveHundredScalarsBeforeItIsMasked) {
    Banco b;
    // Seven digits, no code for the engine; the cut leaves six of them.
    const std::string corpo = volte("è", 484) + "1234567" + volte("è", 100);
    const std::string tenuta = registrate(b, {{corpo, Tono::normale}}).back();
    // The engine's time in front, ASCII.
    const std::string ora = tenuta.substr(0, tenuta.size() - corpo.size());
    ASSERT_EQ(ora.size(), 10u);
    EXPECT_EQ(linee(b.leggi("read_log", {{"lines", 1}})),
              std::vector<std::string>{ora + volte("è", 484) + "••••••"});

    const std::string accentato = volte("è", 600);
    const std::string lunga = registrate(b, {{accentato, Tono::normale}}).back();
    EXPECT_EQ(linee(b.leggi("read_log", {{"lines", 1}})),
              std::vector<std::string>{lunga.substr(0, lunga.size() - accentato.size()) + volte("è", 490)});
}

TEST(AttrezziOrvantoRegistri, aPairingCodeInEachLogIsMaskedEvenWithAnonymityOff) {
    struct Riga {
        const char* funzione;
        std::function<void(Banco&)> prepara;
    };
    const std::vector<Riga> casi = {
        {"mouse_keyboard",
         [](Banco& b) {
             registrate(b, {{"Codice 482913 mostrato", Tono::normale}});
         }},
        {"file_transfer",
         [](Banco& b) {
             b.trasferimento->registroFinto = {
                 {Entry::failed("a.txt", "codice 482913 rifiutato"), alle(1), false}};
         }},
        {"mirror", [](Banco& b) { b.specchio = {"05/03 14:07:01  Codice 482913 mostrato"}; }},
        {"commands",
         [](Banco& b) {
             b.comandi = {{alle(1), "Abbinamento con il codice 482913", true, {}}};
         }},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.funzione);
        Banco b;
        c.prepara(b);
        const auto tornate = linee(b.leggi("read_log", {{"feature", c.funzione}}));
        ASSERT_EQ(tornate.size(), 1u);
        EXPECT_EQ(tornate[0].find("482913"), std::string::npos) << tornate[0];
        EXPECT_NE(tornate[0].find("••••••"), std::string::npos) << tornate[0];
    }
}

TEST(AttrezziOrvantoRegistri, commandLinesCarryTheirDateAndWithAnonymityOnHideNamesAndAddresses) {
    Banco b;
    b.comandi = {{alle(1), "Inviato a Studio da 192.168.1.20", true, {}},
                 {alle(2), "testo salvato", false, Frase::letterale("Frase da Studio")}};
    EXPECT_EQ(linee(b.leggi("read_log", {{"feature", "commands"}})),
              (std::vector<std::string>{"05/03 14:07:01  Inviato a Studio da 192.168.1.20",
                                        "05/03 14:07:02  Frase da Studio"}));

    b.anonimi = true;
    // A computer the assistant already met by its alias.
    ASSERT_EQ(b.attrezzi->anonimato.nomeMac("Studio"), "Mac 1");
    EXPECT_EQ(linee(b.leggi("read_log", {{"feature", "commands"}})),
              (std::vector<std::string>{"05/03 14:07:01  Inviato a Mac 1 da 192.168.x.x",
                                        "05/03 14:07:02  Frase da Mac 1"}));
}

TEST(AttrezziOrvantoRegistri, emptySourcesGiveTheEmptyLogTextAndNoLines) {
    for (const char* funzione : {"mouse_keyboard", "file_transfer", "mirror", "commands"}) {
        SCOPED_TRACE(funzione);
        Banco b;
        const auto risposta = b.leggi("read_log", {{"feature", funzione}});
        EXPECT_EQ(risposta.frase, L10n::text("connettore.r.registro.vuoto"));
        EXPECT_EQ(risposta.dati, json({{"feature", funzione}, {"lines", json::array()}}));
    }
}

std::vector<std::string> codici(const RispostaAttrezzo& risposta) {
    std::vector<std::string> trovati;
    for (const auto& problema : risposta.dati["problems"])
        trovati.push_back(problema["code"]);
    return trovati;
}

TEST(AttrezziOrvantoRegistri, diagnoseListsWhatStandsInTheWayInItsFixedOrder) {
    const InterfacciaCavo cavo{"eth0", TipoCollegamento::ethernet, "Ethernet", "10.0.0.2"};
    struct Riga {
        const char* caso;
        std::function<void(Banco&)> prepara;
        std::vector<std::string> codici;
    };
    const std::vector<Riga> casi = {
        {"Lockdown, no cable, no input, transfer blocked",
         [](Banco& b) {
             b.lockdown = true;
             b.accessibilita = false;
             b.trasferimento->statoFinto = FTStatusRowView::State::semplice(Caso::blocked);
         },
         {"lockdown", "no_cable", "permission", "ft_blocked"}},
        {"a sender without a virtual display",
         [&](Banco& b) {
             b.cavi = {cavo};
             b.attrezzi->ruolo = [] { return std::optional<AppRole>(AppRole::sender); };
         },
         {"screen_searching"}},
        {"a sender extending",
         [&](Banco& b) {
             b.cavi = {cavo};
             b.schermi = {"Orvanto Virtual"};
             b.attrezzi->ruolo = [] { return std::optional<AppRole>(AppRole::sender); };
         },
         {}},
        {"a receiver",
         [&](Banco& b) {
             b.cavi = {cavo};
             b.attrezzi->ruolo = [] { return std::optional<AppRole>(AppRole::receiver); };
         },
         {}},
        {"no cable hides the features' own cable problems",
         [](Banco& b) {
             b.controllo->impostaStato(StatoPonte::senzaCavo());
             b.trasferimento->statoFinto = FTStatusRowView::State::semplice(Caso::noCable);
         },
         {"no_cable"}},
        {"a cable that mouse and keyboard do not see",
         [&](Banco& b) {
             b.cavi = {cavo};
             b.controllo->impostaStato(StatoPonte::senzaCavo());
         },
         {"mk_no_cable"}},
        {"a cable that file transfer does not see",
         [&](Banco& b) {
             b.cavi = {cavo};
             b.trasferimento->statoFinto = FTStatusRowView::State::semplice(Caso::noCable);
         },
         {"ft_no_cable"}},
        {"listening with nobody found",
         [&](Banco& b) {
             b.cavi = {cavo};
             b.controllo->impostaStato(StatoPonte::inAscolto(5001));
         },
         {"mk_no_macs"}},
        {"listening with a computer found",
         [&](Banco& b) {
             b.cavi = {cavo};
             b.controllo->impostaStato(StatoPonte::inAscolto(5001));
             b.controllo->impostaTrovati({daComandare("Anna")});
         },
         {}},
        {"transfer waiting with no peer",
         [&](Banco& b) {
             b.cavi = {cavo};
             b.trasferimento->statoFinto = FTStatusRowView::State::waiting("Ethernet");
         },
         {"ft_no_macs"}},
        {"transfer waiting with a peer",
         [&](Banco& b) {
             b.cavi = {cavo};
             b.trasferimento->statoFinto = FTStatusRowView::State::waiting("Ethernet");
             b.trasferimento->dispositiviFinti.elenco = {peer("Anna", "anna._svc")};
         },
         {}},
        {"refused by a peer",
         [&](Banco& b) {
             b.cavi = {cavo};
             b.trasferimento->statoFinto = FTStatusRowView::State::refused("Studio");
         },
         {"ft_refused"}},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        Banco b;
        c.prepara(b);
        const auto risposta = b.leggi("diagnose");
        EXPECT_EQ(codici(risposta), c.codici);
        EXPECT_EQ(risposta.dati["recent_warnings"], json::array());
        std::vector<std::string> attese;
        for (const auto& problema : risposta.dati["problems"])
            attese.push_back("• " + problema["text"].get<std::string>());
        if (attese.empty()) attese.push_back(L10n::text("connettore.d.tutto.bene"));
        EXPECT_EQ(righe(risposta.frase), attese);
    }
}

TEST(AttrezziOrvantoRegistri, eachProblemSaysItsOwnText) {
    Banco b;
    b.lockdown = true;
    b.accessibilita = false;
    b.attrezzi->ruolo = [] { return std::optional<AppRole>(AppRole::sender); };
    b.trasferimento->statoFinto = FTStatusRowView::State::semplice(Caso::blocked);
    const auto problema = [](const char* codice, const char* chiave) {
        return json{{"code", codice}, {"text", L10n::text(chiave)}};
    };
    EXPECT_EQ(b.leggi("diagnose").dati["problems"],
              json::array({problema("lockdown", "connettore.d.lockdown"),
                           problema("screen_searching", "connettore.d.schermo.cerca"),
                           problema("no_cable", "connettore.d.nessun.cavo"),
                           problema("permission", "pcl.manca.accessibilita.due.versi"),
                           problema("ft_blocked", "connettore.d.ft.bloccato")}));
}

TEST(AttrezziOrvantoRegistri, aRefusingPeerIsNamedAliasedWhenAskedAndNeverWithItsCode) {
    Banco b;
    b.cavi = {{"eth0", TipoCollegamento::ethernet, "Ethernet", "10.0.0.2"}};
    b.trasferimento->statoFinto = FTStatusRowView::State::refused("Studio 482913");
    const auto testo = [&] { return b.leggi("diagnose").dati["problems"][0]["text"].get<std::string>(); };
    EXPECT_EQ(testo(), L10n::format("connettore.d.ft.rifiutato", {"Studio ••••••"}));
    b.anonimi = true;
    EXPECT_EQ(testo(), L10n::format("connettore.d.ft.rifiutato", {"Mac 1"}));
}

TEST(AttrezziOrvantoRegistri, diagnoseShowsTheLastFiveWarningsNewestLast) {
    Banco b;
    b.cavi = {{"eth0", TipoCollegamento::ethernet, "Ethernet", "10.0.0.2"}};
    std::vector<std::pair<std::string, Tono>> scritte;
    for (int i = 1; i <= 7; ++i) {
        scritte.emplace_back("normale " + std::to_string(i), Tono::normale);
        scritte.emplace_back("avviso " + std::to_string(i), i % 2 ? Tono::avviso : Tono::guasto);
    }
    scritte.emplace_back("ultima normale", Tono::normale);
    const auto tenute = registrate(b, scritte);
    const auto risposta = b.leggi("diagnose");
    // The warnings are every other line: the third to the seventh.
    const std::vector<std::string> attesi = {tenute[5], tenute[7], tenute[9], tenute[11], tenute[13]};
    EXPECT_EQ(risposta.dati["recent_warnings"], json(attesi));
    EXPECT_EQ(righe(risposta.frase),
              (std::vector<std::string>{
                  L10n::text("connettore.d.tutto.bene"), L10n::text("connettore.d.recenti"), "  " + attesi[0],
                  "  " + attesi[1], "  " + attesi[2], "  " + attesi[3], "  " + attesi[4]}));
    EXPECT_NE(attesi[4].find("avviso 7"), std::string::npos);
}

} // namespace
} // namespace orvanto
