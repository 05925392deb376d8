#include "connector/AttrezziOrvanto.hpp"

#include "connector/AttrezziOrvantoBanco.hpp"
#include "connector/AzioniAssistenti.hpp"
#include "connector/mcp/SessioneMCP.hpp"
#include "foundation/AppVersion.hpp"
#include "foundation/Frase.hpp"
#include "foundation/L10n.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/Displays.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/session/FakeLoginSession.hpp"
#include "virtualdisplay/VirtualDisplay.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using json = nlohmann::json;
using Caso = FTStatusRowView::State::Caso;
using Permesso = MotoreSpecchio::PermessoMancante;

TEST(AttrezziOrvantoTest, theScreenStateFollowsTheRoleAndTheNamesOfTheScreens) {
    struct Riga {
        const char* caso;
        std::optional<AppRole> ruolo;
        std::vector<std::string> schermi;
        const char* stato;
        const char* chiave;
    };
    const std::vector<Riga> righeAttese = {
        {"before the role is set", std::nullopt, {"Orvanto Virtual"}, "idle", "connettore.r.schermo.libero"},
        {"receiver with a virtual screen", AppRole::receiver, {"Orvanto Virtual"}, "monitor",
         "connettore.r.schermo.monitor"},
        {"sender without one", AppRole::sender, {"", ""}, "searching_monitor", "connettore.r.schermo.cerca"},
        {"sender, unnamed virtual screen second", AppRole::sender, {"", "Orvanto Virtual"}, "extending",
         "connettore.r.schermo.estende"},
        {"sender extending onto a named computer", AppRole::sender, {"Orvanto \u2013 Studio"}, "extending",
         "connettore.r.schermo.estende"},
        {"a hyphen is not the en dash", AppRole::sender, {"Orvanto - Studio"}, "searching_monitor",
         "connettore.r.schermo.cerca"},
        {"a longer word is not the name", AppRole::sender, {"Orvanto Virtuale"}, "searching_monitor",
         "connettore.r.schermo.cerca"},
        {"the dash needs its blanks", AppRole::sender, {"Orvanto\u2013Studio"}, "searching_monitor",
         "connettore.r.schermo.cerca"},
    };
    for (const auto& riga : righeAttese) {
        SCOPED_TRACE(riga.caso);
        Banco b;
        b.schermi = riga.schermi;
        if (riga.ruolo) b.attrezzi->ruolo = [r = *riga.ruolo] { return std::optional<AppRole>(r); };
        const auto risposta = b.leggi("get_status");
        EXPECT_EQ(risposta.dati["screen"], riga.stato);
        EXPECT_EQ(righe(risposta.frase)[0], L10n::format("connettore.r.schermo", {L10n::text(riga.chiave)}));
    }
}

TEST(AttrezziOrvantoTest, theFileTransferReportHasOneRowPerEngineState) {
    struct Riga {
        FTStatusRowView::State stato;
        const char* chiave;
        L10n::Arguments argomenti;
        json dati;
    };
    const std::vector<Riga> righeAttese = {
        {FTStatusRowView::State::waiting("Thunderbolt"), "connettore.r.ft.attesa", {"Thunderbolt"},
         {{"state", "waiting"}, {"connection", "Thunderbolt"}}},
        {FTStatusRowView::State::connected("Ethernet", "Studio", std::nullopt),
         "connettore.r.ft.collegato.senza.misura",
         {"Studio", "Ethernet"},
         {{"state", "connected"},
          {"mac", "Studio"},
          {"connection", "Ethernet"},
          {"pairing", "six_digits_on_first_send"}}},
        {FTStatusRowView::State::connected("Ethernet", "Studio", 112), "connettore.r.ft.collegato",
         {"Studio", "Ethernet", 112},
         {{"state", "connected"}, {"mac", "Studio"}, {"connection", "Ethernet"}, {"measured_mb_s", 112}}},
        {FTStatusRowView::State::reconnecting("Studio", 90), "connettore.r.ft.ricollega", {"Studio"},
         {{"state", "reconnecting"}, {"mac", "Studio"}}},
        {FTStatusRowView::State::refused("Studio"), "connettore.r.ft.rifiutato", {"Studio"},
         {{"state", "refused"}, {"mac", "Studio"}}},
        {FTStatusRowView::State::semplice(Caso::off), "connettore.r.ft.spento", {}, {{"state", "off"}}},
        {FTStatusRowView::State::semplice(Caso::noCable), "connettore.r.ft.senza.cavo", {}, {{"state", "no_cable"}}},
        {FTStatusRowView::State::semplice(Caso::blocked), "connettore.r.ft.bloccato", {}, {{"state", "blocked"}}},
        {FTStatusRowView::State::semplice(Caso::sospeso), "connettore.r.ft.pausa", {},
         {{"state", "paused_for_screen"}}},
    };
    for (const auto& riga : righeAttese) {
        SCOPED_TRACE(riga.chiave);
        Banco b;
        b.trasferimento->statoFinto = riga.stato;
        b.trasferimento->riuscitiOggiFinti = 4;
        const auto rapporto = b.attrezzi->statoTrasferimento();
        EXPECT_EQ(rapporto.testo, L10n::format(riga.chiave, riga.argomenti));
        EXPECT_EQ(rapporto.dati, riga.dati);
        EXPECT_EQ(AttrezziOrvanto::trasferimentoInPausa(*b.trasferimento), riga.stato.caso == Caso::sospeso);

        const auto stato = b.leggi("get_status");
        auto conOggi = riga.dati;
        conOggi["transfers_today"] = 4;
        EXPECT_EQ(stato.dati["file_transfer"], conOggi);
        EXPECT_EQ(righe(stato.frase)[1], L10n::format("connettore.r.trasferimento", {rapporto.testo}));
        EXPECT_EQ(righe(stato.frase)[2], L10n::format("connettore.r.ft.oggi", {4}));
    }
}

TEST(AttrezziOrvantoTest, theMouseAndKeyboardReportHasOneRowPerEngineState) {
    const std::string cavo = nomeDi(TipoCollegamento::ethernet);
    struct Riga {
        const char* caso;
        StatoPonte stato;
        std::vector<MacDaComandare> trovati;
        bool sospeso;
        bool diLa;
        std::string testo;
        json dati;
    };
    const std::vector<Riga> righeAttese = {
        {"listening, none found, no link text", StatoPonte::inAscolto(5001), {}, false, false,
         L10n::format("connettore.r.pc.attesa.zero", {"\u2014"}),
         {{"state", "listening"}, {"macs_found", 0}, {"connections", "\u2014"}}},
        {"listening, one found", StatoPonte::inAscolto(5001), {daComandare("Anna")}, false, false,
         L10n::format("connettore.r.pc.attesa.uno", {cavo}),
         {{"state", "listening"}, {"macs_found", 1}, {"connections", cavo}}},
        {"listening, three found", StatoPonte::inAscolto(5001),
         {daComandare("Anna"), daComandare("Bruno"), daComandare("Carla")}, false, false,
         L10n::format("connettore.r.pc.attesa", {3, cavo}),
         {{"state", "listening"}, {"macs_found", 3}, {"connections", cavo}}},
        {"connecting", StatoPonte::inCorso("Anna"), {}, false, false,
         L10n::format("connettore.r.pc.in.corso", {"Anna"}), {{"state", "connecting"}, {"mac", "Anna"}}},
        {"commanding, pointer here", StatoPonte::collegato("Anna", true), {}, false, false,
         L10n::format("connettore.r.pc.comanda.qui", {"Anna"}),
         {{"state", "controlling"}, {"mac", "Anna"}, {"connection", "\u2014"}, {"cursor_on_other_mac", false}}},
        {"commanding, pointer there", StatoPonte::collegato("Anna", true), {daComandare("Anna")}, false, true,
         L10n::format("connettore.r.pc.comanda.la", {"Anna"}),
         {{"state", "controlling"}, {"mac", "Anna"}, {"connection", cavo}, {"cursor_on_other_mac", true}}},
        {"commanded", StatoPonte::collegato("Anna", false), {daComandare("Anna")}, false, false,
         L10n::format("connettore.r.pc.comandato", {"Anna"}),
         {{"state", "controlled"}, {"mac", "Anna"}, {"connection", cavo}}},
        {"off for a screen extension", StatoPonte::spento(), {}, true, false, L10n::text("connettore.r.pc.pausa"),
         {{"state", "paused_for_screen"}}},
        {"off", StatoPonte::spento(), {}, false, false, L10n::text("connettore.r.pc.spento"), {{"state", "off"}}},
        {"no cable", StatoPonte::senzaCavo(), {}, false, false, L10n::text("connettore.r.pc.senza.cavo"),
         {{"state", "no_cable"}}},
    };
    for (const auto& riga : righeAttese) {
        SCOPED_TRACE(riga.caso);
        Banco b;
        b.controllo->impostaStato(riga.stato);
        b.controllo->impostaTrovati(riga.trovati);
        b.controllo->impostaSospesoPerSchermo(riga.sospeso);
        b.controllo->impostaDiLa(riga.diLa);
        const auto rapporto = b.attrezzi->statoControllo();
        EXPECT_EQ(rapporto.testo, riga.testo);
        EXPECT_EQ(rapporto.dati, riga.dati);
        EXPECT_EQ(b.attrezzi->controlloInPausa(), riga.sospeso);
        const auto stato = b.leggi("get_status");
        EXPECT_EQ(stato.dati["mouse_keyboard"], riga.dati);
        EXPECT_EQ(righe(stato.frase)[3], L10n::format("connettore.r.controllo", {riga.testo}));
    }
}

TEST(AttrezziOrvantoTest, getStatusReportsCablesLockdownAndWhoItIs) {
    Banco b;
    b.cavi = {{"thunderbolt0", TipoCollegamento::thunderbolt, "Thunderbolt", "169.254.1.2"},
              {"usb0", TipoCollegamento::altro, "Adattatore USB", "10.0.0.2"},
              {"eth0", TipoCollegamento::ethernet, "Ethernet", "192.168.1.2"}};
    b.lockdown = true;
    const auto acceso = b.leggi("get_status");
    const auto linee = righe(acceso.frase);
    ASSERT_EQ(linee.size(), 8u);
    EXPECT_EQ(linee[4], L10n::format("connettore.r.mirror", {L10n::text("connettore.r.mirror.nessuno")}));
    EXPECT_EQ(linee[5], L10n::format("connettore.r.cavi", {"Thunderbolt, Adattatore USB, Ethernet"}));
    EXPECT_EQ(linee[6], L10n::text("connettore.r.lockdown.acceso"));
    // No build number: "?" in words, empty in the data.
    EXPECT_EQ(linee[7], L10n::format("connettore.chi.e", {AppVersion::current, "?"}));
    EXPECT_EQ(acceso.dati["cables"], json::parse(R"([{"name":"Thunderbolt","type":"thunderbolt"},
        {"name":"Adattatore USB","type":"cable"},{"name":"Ethernet","type":"ethernet"}])"));
    EXPECT_EQ(acceso.dati["lockdown"], true);
    EXPECT_EQ(acceso.dati["app_version"], AppVersion::current);
    const auto& app = acceso.dati["app"];
    EXPECT_EQ(app["name"], "Orvanto");
    EXPECT_EQ(app["version"], AppVersion::current);
    EXPECT_EQ(app["build"], "");
    EXPECT_EQ(app["made_by_apple"], false);
    EXPECT_EQ(app["support"], std::string(AttrezziOrvanto::indirizzoAssistenza()));
    for (const char* chiave : {"developer", "copyright", "website", "support"}) {
        ASSERT_TRUE(app.contains(chiave)) << chiave;
        EXPECT_TRUE(app[chiave].is_string() && !app[chiave].get<std::string>().empty()) << chiave;
    }
    EXPECT_EQ(acceso.dati["mirror"], b.attrezzi->datiSpecchio());
    EXPECT_EQ(acceso.dati.size(), 8u);

    b.cavi.clear();
    b.lockdown = false;
    b.build = "4017";
    const auto spento = b.leggi("get_status");
    const auto altre = righe(spento.frase);
    EXPECT_EQ(altre[5], L10n::format("connettore.r.cavi", {L10n::text("connettore.r.nessun.cavo")}));
    EXPECT_EQ(altre[6], L10n::text("connettore.r.lockdown.spento"));
    EXPECT_EQ(altre[7], L10n::format("connettore.chi.e", {AppVersion::current, "4017"}));
    EXPECT_EQ(spento.dati["cables"], json::array());
    EXPECT_EQ(spento.dati["lockdown"], false);
    EXPECT_EQ(spento.dati["app"]["build"], "4017");
}

TEST(AttrezziOrvantoTest, withAnonymityOnTheSameComputerKeepsOneAliasInTextAndData) {
    Banco b;
    b.anonimi = true;
    b.trasferimento->statoFinto = FTStatusRowView::State::connected("Ethernet", "Studio", std::nullopt);
    b.controllo->impostaStato(StatoPonte::collegato("Studio", false));
    b.cavi = {{"eth0", TipoCollegamento::ethernet, "Studio Ethernet", "10.0.0.2"}};
    const auto prima = b.leggi("get_status");
    const auto dopo = b.leggi("get_status");
    EXPECT_EQ(prima.frase, dopo.frase);
    EXPECT_EQ(prima.dati, dopo.dati);
    EXPECT_EQ(prima.dati["file_transfer"]["mac"], "Mac 1");
    EXPECT_EQ(prima.dati["mouse_keyboard"]["mac"], "Mac 1");
    const auto linee = righe(prima.frase);
    EXPECT_NE(linee[1].find("Mac 1"), std::string::npos);
    EXPECT_NE(linee[3].find("Mac 1"), std::string::npos);
    // Interface names are never anonymised.
    EXPECT_EQ(prima.dati["cables"][0]["name"], "Studio Ethernet");

    b.anonimi = false;
    EXPECT_EQ(b.leggi("get_status").dati["file_transfer"]["mac"], "Studio");
}

TEST(AttrezziOrvantoTest, listMacsTellsEachFeatureAndItsComputers) {
    const std::string eth = nomeDi(TipoCollegamento::ethernet);
    const std::string tb = nomeDi(TipoCollegamento::thunderbolt);
    struct Riga {
        const char* caso;
        std::function<void(Banco&)> prepara;
        std::size_t linea;
        std::function<std::string()> frase;
        std::vector<std::pair<const char*, json>> dati;
    };
    const auto inSchermi = [](std::string s) { return L10n::format("connettore.r.schermi", {s}); };
    const auto inFT = [](std::string s) { return L10n::format("connettore.r.trasferimento", {s}); };
    const auto inPC = [](std::string s) { return L10n::format("connettore.r.controllo", {s}); };
    const std::vector<Riga> righeAttese = {
        {"transfer off still lists its peers",
         [](Banco& b) { b.trasferimento->dispositiviFinti.elenco = {peer("Anna", "anna._svc")}; }, 1,
         [&] { return inFT(L10n::text("connettore.r.funzione.spenta")); },
         {{"/file_transfer/on", false},
          {"/file_transfer/state", "off"},
          {"/file_transfer/macs", {{{"name", "Anna"}, {"connection", eth}, {"chosen", false}}}}}},
        {"transfer paused for a screen extension",
         [](Banco& b) { b.trasferimento->statoFinto = FTStatusRowView::State::semplice(Caso::sospeso); }, 1,
         [&] { return inFT(L10n::text("connettore.r.ft.pausa")); },
         {{"/file_transfer/on", false}, {"/file_transfer/state", "paused_for_screen"}}},
        {"transfer on without a cable and without peers",
         [](Banco& b) { b.trasferimento->statoFinto = FTStatusRowView::State::semplice(Caso::noCable); }, 1,
         [&] { return inFT(L10n::text("connettore.r.pc.senza.cavo")); },
         {{"/file_transfer/on", true}, {"/file_transfer/state", "no_cable"}, {"/file_transfer/macs", json::array()}}},
        {"transfer on without a cable but with a peer",
         [](Banco& b) {
             b.trasferimento->statoFinto = FTStatusRowView::State::semplice(Caso::noCable);
             b.trasferimento->dispositiviFinti.elenco = {peer("Anna", "anna._svc")};
         },
         1, [&] { return inFT(citazione("Anna") + " (" + eth + ")"); }, {{"/file_transfer/on", true}}},
        {"transfer on with a cable and no peer",
         [](Banco& b) { b.trasferimento->statoFinto = FTStatusRowView::State::waiting("Ethernet"); }, 1,
         [&] { return inFT(L10n::text("connettore.r.nessun.mac")); },
         {{"/file_transfer/on", true}, {"/file_transfer/state", "waiting"}}},
        {"only the partner is chosen",
         [](Banco& b) {
             b.trasferimento->statoFinto = FTStatusRowView::State::waiting("Ethernet");
             b.trasferimento->dispositiviFinti = {
                 {peer("Anna", "anna._svc"), peer("Bruno", "bruno._svc", TipoCollegamento::thunderbolt)},
                 "bruno._svc",
                 true};
         },
         1, [&] { return inFT(citazione("Anna") + " (" + eth + "), " + citazione("Bruno") + " (" + tb + ")"); },
         {{"/file_transfer/macs/0/chosen", false}, {"/file_transfer/macs/1/chosen", true}}},
        {"no partner, none chosen",
         [](Banco& b) {
             b.trasferimento->dispositiviFinti = {{peer("Anna", "anna._svc"), peer("Bruno", "bruno._svc")}, {}, true};
         },
         1, [&] { return inFT(L10n::text("connettore.r.funzione.spenta")); },
         {{"/file_transfer/macs/0/chosen", false}, {"/file_transfer/macs/1/chosen", false}}},
        {"screen without network still lists its devices",
         [](Banco& b) {
             b.schermo.impostaStato(StatoSchermo::senzaRete());
             b.schermo.impostaTrovati({schermo("Studio")});
         },
         0, [&] { return inSchermi(L10n::text("connettore.r.sc.senza.rete")); },
         {{"/screen/on", true}, {"/screen/devices", {{{"name", "Studio"}, {"connection", tb}, {"device", "mac"}}}}}},
        {"screen off",
         [](Banco& b) {
             b.schermo.impostaStato(StatoSchermo::spento());
             b.schermo.impostaTrovati({schermo("Studio")});
         },
         0, [&] { return inSchermi(L10n::text("connettore.r.funzione.spenta")); }, {{"/screen/on", false}}},
        {"screen listening, nothing found",
         [](Banco& b) { b.schermo.impostaStato(StatoSchermo::inAscolto()); }, 0,
         [&] { return inSchermi(L10n::text("connettore.r.sc.nessuno")); },
         {{"/screen/on", true}, {"/screen/devices", json::array()}}},
        {"two screens called alike show their service names",
         [](Banco& b) {
             b.schermo.impostaStato(StatoSchermo::inAscolto());
             auto primo = schermo("Studio");
             auto secondo = schermo("Studio", TipoCollegamento::wifi);
             secondo.servizio = "Studio (2)";
             b.schermo.impostaTrovati({primo, secondo});
         },
         0,
         [&] {
             return inSchermi(citazione("Studio") + " (" + tb + "), " + citazione("Studio (2)") + " (" +
                              nomeDi(TipoCollegamento::wifi) + ")");
         },
         {{"/screen/devices/1/name", "Studio (2)"}}},
        {"mouse and keyboard paused for a screen extension",
         [](Banco& b) {
             b.controllo->impostaSospesoPerSchermo(true);
             b.controllo->impostaTrovati({daComandare("Anna")});
         },
         2, [&] { return inPC(L10n::text("connettore.r.pc.pausa")); },
         {{"/mouse_keyboard/on", false},
          {"/mouse_keyboard/state", "paused_for_screen"},
          {"/mouse_keyboard/macs", {{{"name", "Anna"}, {"connection", eth}}}}}},
        {"mouse and keyboard without a cable",
         [](Banco& b) { b.controllo->impostaStato(StatoPonte::senzaCavo()); }, 2,
         [&] { return inPC(L10n::text("connettore.r.pc.senza.cavo")); },
         {{"/mouse_keyboard/on", true}, {"/mouse_keyboard/state", "no_cable"}}},
        {"mouse and keyboard listening with computers",
         [](Banco& b) {
             b.controllo->impostaStato(StatoPonte::inAscolto(5001));
             b.controllo->impostaTrovati({daComandare("Anna"), daComandare("Bruno", TipoCollegamento::wifi)});
         },
         2,
         [&] {
             return inPC(citazione("Anna") + " (" + eth + "), " + citazione("Bruno") + " (" +
                         nomeDi(TipoCollegamento::wifi) + ")");
         },
         {{"/mouse_keyboard/on", true}, {"/mouse_keyboard/state", "listening"}}},
    };
    for (const auto& riga : righeAttese) {
        SCOPED_TRACE(riga.caso);
        Banco b;
        riga.prepara(b);
        const auto risposta = b.leggi("list_macs");
        const auto linee = righe(risposta.frase);
        ASSERT_EQ(linee.size(), 3u);
        EXPECT_EQ(linee[riga.linea], riga.frase());
        for (const auto& [puntatore, valore] : riga.dati)
            EXPECT_EQ(risposta.dati.value(json::json_pointer(puntatore), json()), valore) << puntatore;
    }
}

TEST(AttrezziOrvantoTest, listMacsNamesGoThroughAnonymityAndKeepTheirAliases) {
    Banco b;
    b.anonimi = true;
    b.trasferimento->dispositiviFinti.elenco = {peer("Studio", "studio._svc")};
    b.controllo->impostaTrovati({daComandare("Ufficio"), daComandare("Studio")});
    b.schermo.impostaStato(StatoSchermo::inAscolto());
    b.schermo.impostaTrovati({schermo("Banco")});
    for (int volta = 0; volta < 2; ++volta) {
        const auto risposta = b.leggi("list_macs");
        EXPECT_EQ(risposta.dati["file_transfer"]["macs"][0]["name"], "Mac 1");
        EXPECT_EQ(risposta.dati["mouse_keyboard"]["macs"][0]["name"], "Mac 2");
        EXPECT_EQ(risposta.dati["mouse_keyboard"]["macs"][1]["name"], "Mac 1");
        EXPECT_EQ(risposta.dati["screen"]["devices"][0]["name"], L10n::text("connettore.r.questo.mac"));
        EXPECT_EQ(risposta.frase.find("Studio"), std::string::npos);
        EXPECT_EQ(risposta.frase.find("Ufficio"), std::string::npos);
    }
}

TEST(AttrezziOrvantoTest, aNameOrLinkThatIsNotTextIsWrittenAsAQuestionMark) {
    const auto macs = json::parse(R"([{"name": 3, "connection": "Ethernet"}, {"connection": "Wi-Fi"},
                                      {"name": "Anna"}, {"name": "Bruno", "connection": null}])");
    EXPECT_EQ(AttrezziOrvanto::elencoMac(macs, true, false),
              citazione("?") + " (Ethernet), " + citazione("?") + " (Wi-Fi), " + citazione("Anna") + " (?), " +
                  citazione("Bruno") + " (?)");
    EXPECT_EQ(AttrezziOrvanto::elencoMac(macs, false, false), L10n::text("connettore.r.funzione.spenta"));
}

TEST(AttrezziOrvantoTest, listMirrorDevicesTellsTheDevicesAndTheMissingPermission) {
    struct Riga {
        const char* caso;
        std::vector<DispositivoUSB> telefoni;
        std::set<std::string> attivi;
        Permesso permesso;
        std::function<std::string()> frase;
        json dati;
    };
    const auto nessuno = [] { return L10n::text("connettore.r.mirror.nessuno"); };
    const std::vector<Riga> righeAttese = {
        {"no device, nothing missing", {}, {}, Permesso::nessuno, nessuno,
         {{"devices", json::array()}, {"permissions", {{"camera", true}, {"microphone", true}}}}},
        {"no device, camera missing", {}, {}, Permesso::fotocamera,
         [&] { return nessuno() + "\n" + L10n::text("connettore.r.mirror.permesso.fotocamera"); },
         {{"devices", json::array()}, {"permissions", {{"camera", false}, {"microphone", false}}}}},
        {"microphone missing", {}, {}, Permesso::microfono,
         [&] { return nessuno() + "\n" + L10n::text("connettore.r.mirror.permesso.microfono"); },
         {{"devices", json::array()}, {"permissions", {{"camera", true}, {"microphone", false}}}}},
        {"two devices, one mirrored",
         {{"usb-1", "iPad di Ada"}, {"usb-2", "iPhone"}},
         {"usb-1"},
         Permesso::nessuno,
         [] {
             return L10n::format("connettore.r.mirror.al.cavo",
                                 {citazione("iPad di Ada") + " (" + L10n::text("connettore.r.mirror.in.corso") +
                                  "), " + citazione("iPhone")});
         },
         {{"devices",
           {{{"name", "iPad di Ada"}, {"kind", "ipad"}, {"mirroring", true}},
            {{"name", "iPhone"}, {"kind", "iphone"}, {"mirroring", false}}}},
          {"permissions", {{"camera", true}, {"microphone", true}}}}},
    };
    for (const auto& riga : righeAttese) {
        SCOPED_TRACE(riga.caso);
        Banco b;
        b.telefoni = riga.telefoni;
        b.attivi = riga.attivi;
        b.permesso = riga.permesso;
        const auto risposta = b.leggi("list_mirror_devices");
        EXPECT_EQ(risposta.frase, riga.frase());
        EXPECT_EQ(risposta.dati, riga.dati);
        const auto stato = b.leggi("get_status");
        EXPECT_EQ(stato.dati["mirror"], riga.dati);
        EXPECT_EQ(righe(stato.frase)[4], L10n::format("connettore.r.mirror", {righe(riga.frase())[0]}));
    }
}

TEST(AttrezziOrvantoTest, mirrorNamesGoThroughAnonymity) {
    Banco b;
    b.anonimi = true;
    b.telefoni = {{"usb-1", "iPad di Ada"}};
    const auto risposta = b.leggi("list_mirror_devices");
    EXPECT_EQ(risposta.dati["devices"][0]["name"], "Mac 1");
    EXPECT_EQ(risposta.frase, L10n::format("connettore.r.mirror.al.cavo", {citazione("Mac 1")}));
}

TEST(AttrezziOrvantoTest, readToolsAreAnsweredAtOnceAndActionsGoToTheExecutor) {
    Banco b;
    int completate = 0;
    std::optional<RispostaAttrezzo> ultima;
    const auto conta = [&](std::optional<RispostaAttrezzo> risposta) {
        ++completate;
        ultima = std::move(risposta);
    };
    b.attrezzi->chiama("get_status", json::object(), "claude-ai", conta);
    EXPECT_EQ(completate, 1);
    ASSERT_TRUE(ultima);
    EXPECT_EQ(ultima->dati["screen"], "idle");

    for (const char* ignoto : {"become_monitor", "GET_STATUS", "read_logs", ""}) {
        SCOPED_TRACE(ignoto);
        b.attrezzi->chiama(ignoto, json::object(), "claude-ai", conta);
        EXPECT_FALSE(ultima);
    }
    EXPECT_EQ(completate, 5);
    EXPECT_TRUE(b.esecutore.azioni.empty());

    b.attrezzi->chiama("extend_screen", {{"device", "Studio"}}, "claude-ai", conta);
    EXPECT_EQ(completate, 5);
    ASSERT_EQ(b.esecutore.azioni, std::vector<std::string>{"extend_screen claude-ai"});
    b.esecutore.inAttesa[0]({"fatto", {{"ok", true}}, false});
    EXPECT_EQ(completate, 6);
    ASSERT_TRUE(ultima);
    EXPECT_EQ(ultima->frase, "fatto");
}

TEST(AttrezziOrvantoTest, overASessionAnUnlistedActionIsAnUnknownToolAndALateAnswerKeepsItsId) {
    Banco b;
    auto sessione = SessioneMCP::crea(b.attrezzi, "4.0.1", nullptr);
    const auto chiamata = [](int id, const char* nome) {
        return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", nome}}}}.dump();
    };
    std::vector<std::string> risposte;
    const auto raccogli = [&](std::optional<std::string> riga) {
        if (riga) risposte.push_back(*riga);
    };
    sessione->ricevi(chiamata(1, "become_monitor"), raccogli);
    ASSERT_EQ(risposte.size(), 1u);
    EXPECT_EQ(json::parse(risposte[0])["error"]["message"], "Unknown tool: become_monitor");

    sessione->ricevi(chiamata(2, "extend_screen"), raccogli);
    EXPECT_EQ(risposte.size(), 1u);
    sessione->ricevi(R"({"jsonrpc":"2.0","id":3,"method":"ping"})", raccogli);
    ASSERT_EQ(risposte.size(), 2u);
    EXPECT_EQ(json::parse(risposte[1])["id"], 3);
    ASSERT_EQ(b.esecutore.inAttesa.size(), 1u);
    b.esecutore.inAttesa[0]({"fatto", json::object(), false});
    ASSERT_EQ(risposte.size(), 3u);
    EXPECT_EQ(json::parse(risposte[2])["id"], 2);
    EXPECT_EQ(json::parse(risposte[2])["result"]["structuredContent"]["summary"], "fatto");
}

TEST(AttrezziOrvantoTest, overASessionTwoStatusCallsWithAnonymityOnShowOneAliasInTextAndData) {
    Banco b;
    b.anonimi = true;
    b.trasferimento->statoFinto = FTStatusRowView::State::refused("Studio");
    b.controllo->impostaStato(StatoPonte::inCorso("Studio"));
    auto sessione = SessioneMCP::crea(b.attrezzi, "4.0.1", nullptr);
    std::vector<json> risultati;
    for (int id = 1; id <= 2; ++id)
        sessione->ricevi(json{{"jsonrpc", "2.0"},
                              {"id", id},
                              {"method", "tools/call"},
                              {"params", {{"name", "get_status"}}}}
                             .dump(),
                         [&](std::optional<std::string> riga) {
                             ASSERT_TRUE(riga);
                             risultati.push_back(json::parse(*riga)["result"]);
                         });
    ASSERT_EQ(risultati.size(), 2u);
    for (const auto& risultato : risultati) {
        const std::string testo = risultato["content"][0]["text"];
        EXPECT_EQ(risultato["structuredContent"]["summary"], testo);
        EXPECT_EQ(testo.find("Studio"), std::string::npos) << testo;
        EXPECT_NE(testo.find("Mac 1"), std::string::npos) << testo;
        EXPECT_EQ(testo.find("Mac 2"), std::string::npos) << testo;
        EXPECT_EQ(risultato["structuredContent"]["file_transfer"]["mac"], "Mac 1");
        EXPECT_EQ(risultato["structuredContent"]["mouse_keyboard"]["mac"], "Mac 1");
    }
    EXPECT_EQ(risultati[0], risultati[1]);
}

TEST(AttrezziOrvantoXorgTest, theSendersVirtualDisplayTurnsSearchingIntoExtendingAndBack) {
    TestXServer server(TestXServer::Kind::dummy);
    if (!server.running()) GTEST_SKIP() << "Xorg with the dummy driver cannot start: " << server.failure();
    MainQueue principale;
    const auto displays = Displays::x11(server.name());
    const auto host = VirtualDisplayHost::randr(server.name(), std::make_shared<FakeLoginSession>());
    const auto schermo = VirtualDisplay::make(host, Clock::steady(), &principale);
    Banco b;
    b.attrezzi = std::make_shared<AttrezziOrvanto>([&] {
        auto a = b.ambiente();
        a.schermi = [&] { return AttrezziOrvanto::nomiSchermi(*displays); };
        return a;
    }());
    b.attrezzi->ruolo = [] { return std::optional<AppRole>(AppRole::sender); };
    const auto statoSchermo = [&] { return b.leggi("get_status").dati["screen"]; };
    EXPECT_EQ(statoSchermo(), "searching_monitor");

    VirtualDisplayConfig configurazione;
    configurazione.preset = VirtualDisplayConfig::Preset::custom;
    configurazione.mode = {1280, 720, 60};
    for (const char* nome : {"Orvanto Virtual", "Orvanto \u2013 Studio"}) {
        SCOPED_TRACE(nome);
        ASSERT_NE(schermo->create(configurazione, nome), 0u);
        const auto elenco = displays->list();
        ASSERT_EQ(elenco.size(), 2u);
        EXPECT_EQ(elenco[1].name, "DUMMY1");
        EXPECT_EQ(elenco[1].orvantoName, nome);
        EXPECT_EQ(elenco[0].orvantoName, "");
        EXPECT_EQ(statoSchermo(), "extending");
        schermo->destroy();
        EXPECT_EQ(displays->list().size(), 1u);
        EXPECT_EQ(statoSchermo(), "searching_monitor");
    }
}

TEST(AttrezziOrvantoTest, readGuideAnswersFromTheGuideWithTheProvidersWhoIsLine) {
    Banco b;
    b.build = "4017";
    const auto indice = b.leggi("read_guide");
    EXPECT_FALSE(indice.errore);
    EXPECT_EQ(indice.dati["about"], L10n::format("connettore.chi.e", {AppVersion::current, "4017"}));
    EXPECT_EQ(indice.dati["sections"].size(), 12u);
    const auto ignota = b.attrezzi->rispondi("read_guide", {{"section", "guida"}});
    ASSERT_TRUE(ignota);
    EXPECT_TRUE(ignota->errore);
    EXPECT_EQ(ignota->dati["error"], "unknown_section");
}

} // namespace
} // namespace orvanto
