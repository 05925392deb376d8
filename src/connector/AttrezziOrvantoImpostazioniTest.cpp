#include "connector/AttrezziOrvanto.hpp"
#include "connector/AttrezziOrvantoBanco.hpp"
#include "connector/AzioniAssistenti.hpp"
#include "control/BordoDiUscita.hpp"
#include "foundation/L10n.hpp"
#include "foundation/network/NomiCollegamento.hpp"
#include "transfer/Preferenze.hpp"
#include "virtualdisplay/VirtualDisplayConfig.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

std::string casa() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

std::string siNo(bool valore) {
    return L10n::text(valore ? "connettore.i.si" : "connettore.i.no");
}

TEST(AttrezziOrvantoImpostazioni, inLockdownAnAssistantMayChangeNothing) {
    for (const bool lockdown : {true, false}) {
        SCOPED_TRACE(lockdown);
        Banco b;
        b.lockdown = lockdown;
        const auto risposta = b.leggi("get_settings");
        EXPECT_EQ(risposta.dati["assistant_can_change"],
                  lockdown ? json::array() : json::array({"arrival_folder", "corner_widget", "exit_edge"}));
        EXPECT_EQ(risposta.dati.contains("assistant_actions"), lockdown);
        if (lockdown) {
            EXPECT_EQ(risposta.dati["assistant_actions"], "blocked_by_lockdown_mode");
        }
        const auto linee = righe(risposta.frase);
        ASSERT_EQ(linee.size(), 5u);
        EXPECT_EQ(linee[4],
                  L10n::text(lockdown ? "connettore.i.cosa.cambia.lockdown" : "connettore.i.cosa.cambia"));
    }
}

TEST(AttrezziOrvantoImpostazioni, theArrivalFolderIsShownStandardisedWithItsKind) {
    const std::string home = casa();
    if (home.empty() || home[0] != '/' || home == "/")
        GTEST_SKIP() << "no home folder to abbreviate: " << home;
    struct Riga {
        const char* caso;
        fs::path cartella;
        bool anonimi;
        std::string mostrata;
        const char* tipo;
    };
    Banco b;
    const fs::path scrivania = b.trasferimento->cartellaScrivania();
    const std::vector<Riga> casi = {
        {"the default folder", b.trasferimento->cartellaPredefinita(), false, "~/Orvanto/Received",
         "default"},
        {"written with a trailing slash", home + "/Orvanto/Received/", false, "~/Orvanto/Received",
         "default"},
        {"written the long way", home + "/Orvanto/./Pubblica/../Received", false, "~/Orvanto/Received",
         "default"},
        {"the default folder stays a path with anonymity on", home + "/Orvanto/Received", true,
         "~/Orvanto/Received", "default"},
        {"the desktop", scrivania, true, "~" + scrivania.string().substr(home.size()), "desktop"},
        {"a folder of one's own", home + "/Progetti", false, "~/Progetti", "custom"},
        {"a folder of one's own, hidden", home + "/Progetti", true,
         L10n::text("connettore.i.cartella.personale"), "custom"},
        {"a name that only begins like the home folder", home + "x/Progetti", false, home + "x/Progetti",
         "custom"},
        {"the home folder itself", home, false, "~", "custom"},
        {"outside the home folder", "/srv/dati/", false, "/srv/dati", "custom"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        b.anonimi = c.anonimi;
        b.trasferimento->cartellaArrivoFinta = c.cartella;
        const auto risposta = b.leggi("get_settings");
        EXPECT_EQ(risposta.dati["file_transfer"]["arrival_folder"], c.mostrata);
        EXPECT_EQ(risposta.dati["file_transfer"]["arrival_folder_kind"], c.tipo);
        EXPECT_EQ(righe(risposta.frase)[0],
                  L10n::format("connettore.i.trasferimento",
                               {c.mostrata, AzioniAssistenti::Riquadro{}.descrizione(), siNo(false)}));
    }
}

TEST(AttrezziOrvantoImpostazioni, transferAndMouseKeyboardSettingsAreReadAsStored) {
    Banco b;
    b.trasferimento->cartellaArrivoFinta = b.trasferimento->cartellaPredefinita();
    Preferenze::impostaWidgetAcceso(true);
    Preferenze::impostaWidgetModo(ModoWidget::angolo);
    Preferenze::impostaWidgetAngolo(AngoloWidget::altoSinistra);
    Preferenze::impostaWidgetMisura(MisuraWidget::grande);
    Preferenze::impostaAutomatico(true);
    b.controllo->impostaBordo(BordoDiUscita::sinistro);
    b.controllo->impostaAutomatico(false);
    b.controllo->impostaWiFi(true);
    b.controllo->impostaAppunti(false);
    const auto risposta = b.leggi("get_settings");
    EXPECT_EQ(risposta.dati["file_transfer"]["corner_widget"],
              json({{"on", true}, {"mode", "at_corner"}, {"corner", "top_left"}, {"size", "large"}}));
    EXPECT_EQ(risposta.dati["file_transfer"]["turns_on_with_cable"], true);
    EXPECT_EQ(risposta.dati["mouse_keyboard"], json({{"exit_edge", "left"},
                                                     {"automatic_detection", false},
                                                     {"use_wifi", true},
                                                     {"share_clipboard", false}}));
    const auto linee = righe(risposta.frase);
    EXPECT_EQ(linee[0], L10n::format("connettore.i.trasferimento",
                                     {"~/Orvanto/Received",
                                      L10n::format("connettore.riquadro.angolo",
                                                   {L10n::text("connettore.riquadro.angolo.0"),
                                                    L10n::text("connettore.riquadro.misura.2")}),
                                      siNo(true)}));
    EXPECT_EQ(linee[1],
              L10n::format("connettore.i.controllo", {BordoDiUscita(BordoDiUscita::sinistro).descrizione(),
                                                      siNo(false), siNo(true), siNo(false)}));

    Preferenze::impostaWidgetAcceso(false);
    b.controllo->impostaBordo(BordoDiUscita::destro);
    const auto spento = b.leggi("get_settings");
    EXPECT_EQ(spento.dati["file_transfer"]["corner_widget"]["on"], false);
    EXPECT_EQ(spento.dati["mouse_keyboard"]["exit_edge"], "right");
    EXPECT_NE(righe(spento.frase)[0].find(L10n::text("connettore.riquadro.spento")), std::string::npos);
}

TEST(AttrezziOrvantoImpostazioni, theCornerWidgetIsDescribedInWordsAndInTheAssistantsWords) {
    struct Riga {
        AzioniAssistenti::Riquadro riquadro;
        std::string testo;
        json dati;
    };
    const std::vector<Riga> casi = {
        {{false, ModoWidget::angolo, AngoloWidget::altoDestra, MisuraWidget::piccolo},
         L10n::text("connettore.riquadro.spento"),
         {{"on", false}, {"mode", "at_corner"}, {"corner", "top_right"}, {"size", "small"}}},
        {{true, ModoWidget::sempre, AngoloWidget::bassoSinistra, MisuraWidget::piccolo},
         L10n::format("connettore.riquadro.sempre", {L10n::text("connettore.riquadro.misura.0")}),
         {{"on", true}, {"mode", "always"}, {"corner", "bottom_left"}, {"size", "small"}}},
        {{true, ModoWidget::angolo, AngoloWidget::bassoDestra, MisuraWidget::medio},
         L10n::format("connettore.riquadro.angolo", {L10n::text("connettore.riquadro.angolo.3"),
                                                     L10n::text("connettore.riquadro.misura.1")}),
         {{"on", true}, {"mode", "at_corner"}, {"corner", "bottom_right"}, {"size", "medium"}}},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.dati.dump());
        EXPECT_EQ(c.riquadro.descrizione(), c.testo);
        EXPECT_EQ(c.riquadro.dati(), c.dati);
    }
}

TEST(AttrezziOrvantoImpostazioni, theDensityIsWrittenAsTheLanguageWritesNumbers) {
    struct Riga {
        double densita;
        const char* lingua;
        const char* testo;
    };
    for (const auto& c : {Riga{1.5, "en-GB", "1.5×"}, Riga{2.0, "en-GB", "2×"}, Riga{1.75, "en-US", "1.75×"},
                          Riga{1.5, "it", "1,5×"}, Riga{2.0, "it", "2×"}, Riga{1.125, "it", "1,12×"}}) {
        SCOPED_TRACE(std::string(c.lingua) + " " + std::to_string(c.densita));
        EXPECT_EQ(AttrezziOrvanto::testoDensita(c.densita, c.lingua), c.testo);
    }
}

TEST(AttrezziOrvantoImpostazioni, aNewDevicesSettingsAndTheAllowedLinks) {
    Banco b;
    EXPECT_EQ(b.leggi("get_settings").dati["screen"]["new_device"],
              json({{"adapt_to_device", true},
                    {"gui_density", 2.0},
                    {"preset_if_set_by_hand", VirtualDisplayConfig::defaultConfig().preset.displayName()}}));
    VirtualDisplayConfig::saveGuiDensity(1.5);
    auto configurazione = VirtualDisplayConfig::load();
    configurazione.preset = VirtualDisplayConfig::Preset::fhd;
    configurazione.save();
    const auto risposta = b.leggi("get_settings");
    EXPECT_EQ(risposta.dati["screen"]["settings_per_device"], true);
    EXPECT_EQ(risposta.dati["screen"]["new_device"],
              json({{"adapt_to_device", true},
                    {"gui_density", 1.5},
                    {"preset_if_set_by_hand",
                     VirtualDisplayConfig::Preset(VirtualDisplayConfig::Preset::fhd).displayName()}}));

    const std::string tb = NomiCollegamento::thunderbolt(), eth = NomiCollegamento::ethernet(),
                      wifi = NomiCollegamento::wifi();
    struct Riga {
        NetworkPreferences reti;
        std::vector<std::string> nomi;
    };
    for (const auto& c : {Riga{{true, true, true}, {tb, eth, wifi}}, Riga{{false, true, false}, {eth}},
                          Riga{{true, false, true}, {tb, wifi}}, Riga{{false, false, true}, {wifi}}}) {
        SCOPED_TRACE(c.reti.encode());
        b.reti = c.reti;
        const auto letta = b.leggi("get_settings");
        EXPECT_EQ(letta.dati["screen"]["allowed_connections"], json(c.nomi));
        std::string unite;
        for (const auto& nome : c.nomi)
            unite += (unite.empty() ? "" : ", ") + nome;
        EXPECT_EQ(righe(letta.frase)[2],
                  L10n::format("connettore.i.schermo", {AttrezziOrvanto::testoDensita(1.5), unite}));
        EXPECT_EQ(letta.dati["screen"]["devices"], json::array());
    }
}

TEST(AttrezziOrvantoImpostazioni, eachFoundScreenIsDescribedByTheSettingsExtendingWouldUse) {
    Banco b;
    auto ipad = schermo("iPad di Ada", TipoCollegamento::ethernet);
    ipad.dispositivo = "ipad";
    ipad.codice = "ipad-1";
    auto studio = schermo("Studio");
    studio.codice = "studio-1";
    auto ufficio = schermo("Ufficio", TipoCollegamento::wifi);
    ufficio.codice = "ufficio-1";
    // Settings of its own that the iPad does not keep, and one computer set by hand.
    VirtualDisplayConfig aMano = VirtualDisplayConfig::load();
    aMano.adattaAllAltroMac = false;
    aMano.guiDensity = 1.5;
    aMano.save(ipad.id());
    aMano.preset = VirtualDisplayConfig::Preset::custom;
    aMano.mode = {2560, 1440, 59.94};
    aMano.save(studio.id());
    b.schermo.impostaTrovati({ipad, studio, ufficio});

    const auto risposta = b.leggi("get_settings");
    const std::string personalizzato =
        VirtualDisplayConfig::Preset(VirtualDisplayConfig::Preset::custom).displayName();
    const json attesi = json::array({{{"name", "iPad di Ada"},
                                      {"kind", "ipad"},
                                      {"connection", nomeDi(TipoCollegamento::ethernet)},
                                      {"adapt_to_device", true},
                                      {"gui_density", 2.0}},
                                     {{"name", "Studio"},
                                      {"kind", "mac"},
                                      {"connection", nomeDi(TipoCollegamento::thunderbolt)},
                                      {"adapt_to_device", false},
                                      {"gui_density", 1.5},
                                      {"preset", personalizzato},
                                      {"width", 2560},
                                      {"height", 1440},
                                      {"refresh_hz", 59.94}},
                                     {{"name", "Ufficio"},
                                      {"kind", "mac"},
                                      {"connection", nomeDi(TipoCollegamento::wifi)},
                                      {"adapt_to_device", true},
                                      {"gui_density", 2.0}}});
    EXPECT_EQ(risposta.dati["screen"]["devices"], attesi);
    const std::string testi =
        L10n::format("connettore.i.schermo.ios", {"iPad di Ada"}) + "; " +
        L10n::format("connettore.i.schermo.mac.mano",
                     {"Studio", personalizzato, "2560 × 1440", "60", AttrezziOrvanto::testoDensita(1.5)}) +
        "; " +
        L10n::format("connettore.i.schermo.mac.adatta", {"Ufficio", AttrezziOrvanto::testoDensita(2.0)});
    EXPECT_EQ(righe(risposta.frase)[2],
              L10n::format("connettore.i.schermo",
                           {AttrezziOrvanto::testoDensita(2.0), NomiCollegamento::thunderbolt() + ", " +
                                                                    NomiCollegamento::ethernet() + ", " +
                                                                    NomiCollegamento::wifi()}) +
                  " " + L10n::format("connettore.i.schermo.dispositivi", {testi}));

    b.anonimi = true;
    const auto anonima = b.leggi("get_settings");
    EXPECT_EQ(anonima.dati["screen"]["devices"][1]["name"], "Mac 2");
    EXPECT_EQ(righe(anonima.frase)[2].find("Studio"), std::string::npos);
}

TEST(AttrezziOrvantoImpostazioni, theManualRefreshRateIsRoundedHalfAwayFromZero) {
    for (const auto& [hz, testo] : std::vector<std::pair<double, const char*>>{
             {59.94, "60"}, {29.97, "30"}, {74.5, "75"}, {60.49, "60"}}) {
        SCOPED_TRACE(hz);
        auto studio = schermo("Studio");
        VirtualDisplayConfig aMano = VirtualDisplayConfig::load();
        aMano.adattaAllAltroMac = false;
        aMano.preset = VirtualDisplayConfig::Preset::custom;
        aMano.mode = {1920, 1200, hz};
        aMano.save(studio.id());
        const auto descritto = AttrezziOrvanto::descriviSchermo(studio, "Studio");
        EXPECT_EQ(descritto.testo, L10n::format("connettore.i.schermo.mac.mano",
                                                {"Studio", aMano.preset.displayName(), "1920 × 1200", testo,
                                                 AttrezziOrvanto::testoDensita(aMano.guiDensity)}));
        EXPECT_EQ(descritto.dati["refresh_hz"], hz);
    }
}

TEST(AttrezziOrvantoImpostazioni, thePermissionsLineTellsScreenRecordingThenInput) {
    const auto parola = [](bool valore) {
        return L10n::text(valore ? "connettore.i.concesso" : "connettore.i.negato");
    };
    for (const auto& [registrazione, accessibilita] :
         std::vector<std::pair<bool, bool>>{{true, true}, {true, false}, {false, true}, {false, false}}) {
        SCOPED_TRACE(std::to_string(registrazione) + std::to_string(accessibilita));
        Banco b;
        b.registrazione = registrazione;
        b.accessibilita = accessibilita;
        const auto risposta = b.leggi("get_settings");
        EXPECT_EQ(risposta.dati["permissions"],
                  json({{"screen_recording", registrazione}, {"accessibility", accessibilita}}));
        EXPECT_EQ(righe(risposta.frase)[3],
                  L10n::format("connettore.i.permessi", {parola(registrazione), parola(accessibilita)}));
    }
}

} // namespace
} // namespace orvanto
