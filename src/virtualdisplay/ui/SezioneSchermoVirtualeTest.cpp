#include "virtualdisplay/ui/SezioneSchermoVirtuale.hpp"

#include "foundation/L10n.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/Interruttore.hpp"
#include "foundation/ui/LockdownLucchetto.hpp"
#include "foundation/ui/TendinaAperta.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "support/CapturedLog.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using Preset = VirtualDisplayConfig::Preset;
const std::string dispositivo = "mac-a";

std::string testo(const QLabel* label) {
    return label->text().toStdString();
}

// The colour a label's text is drawn in now.
QColor coloreTesto(const QWidget* widget) {
    return widget->palette().color(widget->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                   QPalette::WindowText);
}

VirtualDisplayConfig configurazione(Preset preset, VirtualDisplayMode mode, bool hiDPI, double densita,
                                    bool adatta, std::int64_t fotogrammi = 60) {
    VirtualDisplayConfig config;
    config.preset = preset;
    config.mode = mode;
    config.hiDPI = hiDPI;
    config.guiDensity = densita;
    config.adattaAllAltroMac = adatta;
    config.fotogrammi = fotogrammi;
    return config;
}

// The section as its hosts see it: the controls found by their field names,
// the closures recorded, the confirmation answered by the test.
class SezioneSchermoVirtualeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        isolateSettings();
        offscreenApplication();
    }

    void SetUp() override {
        // The wired profile at 60, so the frame-rate popup can be used.
        ::setenv("ORVANTO_PROFILE_FPS", "60", 1);
        QApplication::setPalette(Colori::palette(false));
        pulisci();
        SezioneSchermoVirtuale::confermaModifica = [this] {
            ++domande;
            if (duranteLaDomanda) duranteLaDomanda();
            return risposta;
        };
    }

    void TearDown() override {
        sezione.reset();
        QCoreApplication::sendPostedEvents();
        SezioneSchermoVirtuale::confermaModifica = &SezioneSchermoVirtuale::mostraConferma;
        ::unsetenv("ORVANTO_PROFILE_FPS");
        pulisci();
    }

    static void pulisci() {
        for (const char* base :
             {"virtualDisplay.presetRaw", "virtualDisplay.customWidth", "virtualDisplay.customHeight",
              "virtualDisplay.customRefreshRate", "virtualDisplay.hiDPI", "virtualDisplay.guiDensity",
              "virtualDisplay.adattaAllAltroMac", "virtualDisplay.fotogrammi"})
            for (const std::optional<std::string>& d :
                 {std::optional<std::string>{}, std::optional{dispositivo}})
                Defaults::standard().remove(VirtualDisplayConfig::chiave(base, d));
    }

    // A section for the device, with its closures recording, shown.
    SezioneSchermoVirtuale& crea(bool registra = true) {
        sezione = std::make_unique<SezioneSchermoVirtuale>();
        sezione->setFixedWidth(440);
        if (registra) {
            sezione->isPipelineActiveChecker = [this] { return inSessione; };
            sezione->onDensityChangeRequested = [this](double d) {
                densitaChieste.push_back(d);
                return densitaAccettata;
            };
            sezione->onDisconnectRequested = [this] { ++disconnessioni; };
            sezione->suAltezzaCambiata = [this] { ++altezze; };
            sezione->onFrameRateChangeRequested = [this](std::int64_t f) {
                fotogrammiChiesti.push_back(f);
                return true;
            };
        }
        sezione->setDispositivo(dispositivo);
        sezione->show();
        QCoreApplication::processEvents();
        return *sezione;
    }

    template <typename T> T* controllo(const char* nome) const {
        T* trovato = sezione->findChild<T*>(QString::fromLatin1(nome));
        EXPECT_NE(trovato, nullptr) << nome;
        return trovato;
    }
    QComboBox* tendina(const char* nome) const { return controllo<QComboBox>(nome); }
    Interruttore* interruttore(const char* nome) const { return controllo<Interruttore>(nome); }
    QLabel* etichetta(const char* nome) const { return controllo<QLabel>(nome); }
    QLineEdit* campo(const char* nome) const { return controllo<QLineEdit>(nome); }

    // The user picks an item of a popup.
    static void scegli(QComboBox* popup, int indice) {
        popup->setCurrentIndex(indice);
        emit popup->activated(indice);
    }
    static void scegliDato(QComboBox* popup, const QVariant& dato) {
        const int indice = popup->findData(dato);
        ASSERT_GE(indice, 0) << dato.toString().toStdString();
        scegli(popup, indice);
    }
    void scegliPreset(Preset preset) {
        scegliDato(tendina("presetPopUp"),
                   QString::fromUtf8(preset.rawValue().data(), preset.rawValue().size()));
    }
    // The user types into a field and presses Return.
    static void digita(QLineEdit* campo, const char* testo) {
        campo->setFocus();
        campo->selectAll();
        QTest::keyClick(campo, Qt::Key_Backspace);
        QTest::keyClicks(campo, QString::fromLatin1(testo));
        QTest::keyClick(campo, Qt::Key_Return);
    }

    std::string riepilogo() const { return testo(etichetta("displaySummaryLabel")); }

    bool itemAbilitato(QComboBox* popup, int indice) const {
        auto* modello = qobject_cast<QStandardItemModel*>(popup->model());
        return modello && modello->item(indice)->isEnabled();
    }

    std::unique_ptr<SezioneSchermoVirtuale> sezione;
    bool inSessione = false;
    bool risposta = false;
    std::function<void()> duranteLaDomanda;
    int domande = 0;
    bool densitaAccettata = true;
    std::vector<double> densitaChieste;
    std::vector<std::int64_t> fotogrammiChiesti;
    int disconnessioni = 0;
    int altezze = 0;
};

TEST_F(SezioneSchermoVirtualeTest, ANewSectionShowsTheGlobalSettings) {
    configurazione(Preset::custom, {3000, 2000, 75}, true, 1.5, false).save();
    SezioneSchermoVirtuale nuova;
    EXPECT_EQ(nuova.displayConfig(), VirtualDisplayConfig::load());
    auto* preset = nuova.findChild<QComboBox*>(QStringLiteral("presetPopUp"));
    EXPECT_EQ(preset->count(), 10);
    EXPECT_EQ(preset->currentText().toStdString(), Preset(Preset::custom).menuTitle());
    EXPECT_EQ(preset->itemData(1, Qt::ToolTipRole).toString().toStdString(),
              Preset(Preset::fiveK).subtitle());
    EXPECT_FALSE(nuova.findChild<QWidget*>(QStringLiteral("customRowContainer"))->isHidden());
    EXPECT_EQ(nuova.findChild<QLineEdit*>(QStringLiteral("customWidthField"))->text(),
              QStringLiteral("3000"));
    EXPECT_EQ(nuova.findChild<QComboBox*>(QStringLiteral("customRefreshPopUp"))->currentText(),
              QStringLiteral("75 Hz"));
    EXPECT_EQ(nuova.findChild<QComboBox*>(QStringLiteral("guiDensityPopUp"))->currentData().toDouble(), 1.5);
    // Fitting has not been refreshed yet: hint and warning are empty, not hidden.
    EXPECT_TRUE(nuova.findChild<QLabel*>(QStringLiteral("adattaHint"))->text().isEmpty());
    EXPECT_FALSE(nuova.findChild<QLabel*>(QStringLiteral("adattaHint"))->isHidden());
    EXPECT_TRUE(nuova.findChild<QWidget*>(QStringLiteral("ritmoBox"))->isHidden());
    EXPECT_TRUE(nuova.findChild<QWidget*>(QStringLiteral("lucchettoAdatta"))->isHidden());
}

TEST_F(SezioneSchermoVirtualeTest, LockingForAPhoneOrTabletForcesAndLocksWithoutSaving) {
    const VirtualDisplayConfig memorizzata =
        configurazione(Preset::fiveK, {5120, 2880, 60}, true, 1.5, false);
    memorizzata.save(dispositivo);
    crea();
    ASSERT_EQ(sezione->displayConfig(), memorizzata);

    sezione->setBloccataPerIOS(true);
    EXPECT_EQ(sezione->displayConfig().guiDensity, 2.0);
    EXPECT_TRUE(sezione->displayConfig().adattaAllAltroMac);
    EXPECT_EQ(tendina("guiDensityPopUp")->currentData().toDouble(), 2.0);
    EXPECT_TRUE(interruttore("adattaSwitch")->isChecked());
    EXPECT_FALSE(interruttore("adattaSwitch")->isEnabled());
    EXPECT_FALSE(tendina("guiDensityPopUp")->isEnabled());
    EXPECT_FALSE(tendina("presetPopUp")->isEnabled());
    EXPECT_FALSE(campo("customWidthField")->isEnabled());
    EXPECT_FALSE(campo("customHeightField")->isEnabled());
    EXPECT_FALSE(tendina("customRefreshPopUp")->isEnabled());
    EXPECT_FALSE(controllo<QWidget>("lucchettoAdatta")->isHidden());
    EXPECT_FALSE(controllo<QWidget>("lucchettoDensita")->isHidden());
    EXPECT_EQ(testo(etichetta("adattaHint")), L10n::text("launchwindow.virtual_display.ios.hint"));
    EXPECT_EQ(VirtualDisplayConfig::load(dispositivo), memorizzata) << "the lock is never saved";

    // Its padlock explains itself.
    QTest::mouseClick(controllo<QWidget>("lucchettoDensita"), Qt::LeftButton);
    ASSERT_NE(TendinaAperta::contenuto(), nullptr);
    EXPECT_EQ(TendinaAperta::contenuto()->chiaveTitolo(), "launchwindow.virtual_display.ios.density.title");
    EXPECT_EQ(TendinaAperta::contenuto()->chiaveCorpo(), "launchwindow.virtual_display.ios.density.body");
    TendinaAperta::chiudi();

    sezione->setBloccataPerIOS(false);
    EXPECT_EQ(sezione->displayConfig().guiDensity, 2.0);
    EXPECT_TRUE(sezione->displayConfig().adattaAllAltroMac);
    EXPECT_TRUE(interruttore("adattaSwitch")->isEnabled());
    EXPECT_TRUE(tendina("guiDensityPopUp")->isEnabled());
    EXPECT_TRUE(controllo<QWidget>("lucchettoAdatta")->isHidden());
    EXPECT_TRUE(controllo<QWidget>("lucchettoDensita")->isHidden());
    EXPECT_EQ(testo(etichetta("adattaHint")), L10n::text("launchwindow.virtual_display.auto.hint"));
}

TEST_F(SezioneSchermoVirtualeTest, FitOnShowsTheDetectedScreenInTheAccentColourAndDimsTheSize) {
    crea();
    sezione->setSchermoAltroMacPixel(SezioneSchermoVirtuale::Pixel{3024, 1964});
    sezione->applica(configurazione(Preset::custom, {2560, 1440, 60}, true, 2.0, true));
    QLabel* hint = etichetta("adattaHint");
    EXPECT_EQ(testo(hint), L10n::format("launchwindow.virtual_display.auto.detected", {"3024×1964"}));
    EXPECT_FALSE(hint->isHidden());
    EXPECT_EQ(coloreTesto(hint), Colori::colore(Colori::accento, hint->palette()));
    EXPECT_TRUE(etichetta("adattaWarning")->isHidden());
    EXPECT_FALSE(tendina("presetPopUp")->isEnabled());
    EXPECT_FALSE(tendina("customRefreshPopUp")->isEnabled());
    EXPECT_FALSE(interruttore("hiDPISwitch")->isEnabled());
    EXPECT_TRUE(campo("customWidthField")->isReadOnly());
    EXPECT_FALSE(etichetta("hiDPILabel")->isEnabled()) << "its switch is disabled";

    sezione->applica(configurazione(Preset::custom, {2560, 1440, 60}, true, 2.0, false));
    EXPECT_TRUE(tendina("presetPopUp")->isEnabled());
    EXPECT_TRUE(tendina("customRefreshPopUp")->isEnabled());
    EXPECT_FALSE(campo("customWidthField")->isReadOnly());
    EXPECT_TRUE(hint->isHidden());
    EXPECT_TRUE(etichetta("hiDPILabel")->isEnabled());
}

TEST_F(SezioneSchermoVirtualeTest, FitOffWarnsWhenTheSizeDiffersFromTheOtherScreen) {
    crea();
    sezione->setSchermoAltroMacPixel(SezioneSchermoVirtuale::Pixel{3024, 1964});
    struct Case {
        std::int64_t larghezza, altezza;
        const char* chiave; // none: no warning
        std::string misura;
    };
    const Case cases[] = {
        {2560, 1600, "launchwindow.virtual_display.auto.smaller", "2560×1600"},
        {3000, 2000, "launchwindow.virtual_display.auto.smaller", "3000×2000"},
        {5120, 2880, "launchwindow.virtual_display.auto.larger", "5120×2880"},
        {3024, 1964, nullptr, ""},
    };
    QLabel* avviso = etichetta("adattaWarning");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.misura);
        VirtualDisplayConfig config =
            VirtualDisplayConfig::defaultConfig().conDimensioni(c.larghezza, c.altezza);
        config.adattaAllAltroMac = false;
        sezione->applica(config);
        if (c.chiave) {
            EXPECT_EQ(testo(avviso), L10n::format(c.chiave, {c.misura, "3024×1964"}));
            EXPECT_FALSE(avviso->isHidden());
            EXPECT_EQ(coloreTesto(avviso), Colori::colore(Colori::arancione, avviso->palette()));
        } else {
            EXPECT_TRUE(avviso->text().isEmpty());
            EXPECT_TRUE(avviso->isHidden());
        }
        EXPECT_TRUE(etichetta("adattaHint")->isHidden());
    }
}

TEST_F(SezioneSchermoVirtualeTest, DensityItemsPastTheLargestRasterAreDisabled) {
    crea();
    QComboBox* densita = tendina("guiDensityPopUp");
    struct Case {
        VirtualDisplayConfig config;
        std::vector<bool> abilitati; // 2.0, 1.75, 1.5, 1.25
    };
    const Case cases[] = {
        {configurazione(Preset::fiveK, {5120, 2880, 60}, true, 2.0, false), {true, true, true, true}},
        {configurazione(Preset::sixK, {6016, 3384, 60}, true, 2.0, false), {true, true, true, false}},
        {configurazione(Preset::custom, {8000, 4000, 60}, true, 2.0, false), {true, false, false, false}},
        {configurazione(Preset::custom, {8000, 4000, 60}, false, 2.0, false), {true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config.mode.description() + (c.config.hiDPI ? " HiDPI" : ""));
        sezione->applica(c.config);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(itemAbilitato(densita, i), c.abilitati[static_cast<std::size_t>(i)]) << i;
    }
}

TEST_F(SezioneSchermoVirtualeTest, HiDPIOffGreysTheDensityAndTheSummarySaysStandard) {
    crea();
    sezione->applica(configurazione(Preset::fiveK, {5120, 2880, 60}, true, 1.5, false));
    EXPECT_EQ(riepilogo(), "→ 5120 × 2880 · " + L10n::text("launchwindow.virtual_display.summary.hidpi") +
                               " · " +
                               L10n::format("launchwindow.virtual_display.summary.density", {"1.50"}));
    EXPECT_TRUE(etichetta("densitaLabel")->isEnabled());

    QTest::mouseClick(interruttore("hiDPISwitch"), Qt::LeftButton);
    EXPECT_FALSE(sezione->displayConfig().hiDPI);
    EXPECT_FALSE(tendina("guiDensityPopUp")->isEnabled());
    QLabel* label = etichetta("densitaLabel");
    EXPECT_FALSE(label->isEnabled());
    EXPECT_EQ(coloreTesto(label), label->palette().color(QPalette::Disabled, QPalette::WindowText));
    EXPECT_EQ(riepilogo(), "→ 5120 × 2880 · " + L10n::text("launchwindow.virtual_display.summary.standard"));
    EXPECT_FALSE(VirtualDisplayConfig::load(dispositivo).hiDPI) << "saved when no session runs";

    sezione->applica(configurazione(Preset::fiveK, {5120, 2880, 60}, true, 2.0, false));
    EXPECT_EQ(riepilogo(), "→ 5120 × 2880 · " + L10n::text("launchwindow.virtual_display.summary.hidpi"));
}

// The summary tells what the next screen will be: with the fit on, the other
// screen's size and sharpness until the running session's are known.
TEST_F(SezioneSchermoVirtualeTest, TheSummaryShowsTheSizeThatWillBeUsed) {
    const std::string hidpi = L10n::text("launchwindow.virtual_display.summary.hidpi");
    const std::string standard = L10n::text("launchwindow.virtual_display.summary.standard");
    const std::string adatta = "→ " + L10n::text("launchwindow.virtual_display.summary.adatta");
    struct Caso {
        const char* cosa;
        VirtualDisplayConfig config;
        std::optional<SezioneSchermoVirtuale::Pixel> altro;
        bool perIOS;
        std::string riepilogo;
    };
    const Caso casi[] = {
        {"fit off", configurazione(Preset::fiveK, {5120, 2880, 60}, true, 2.0, false), std::nullopt, false,
         "→ 5120 × 2880 · " + hidpi},
        {"fit off, the other screen known",
         configurazione(Preset::fiveK, {5120, 2880, 60}, false, 2.0, false),
         SezioneSchermoVirtuale::Pixel{3024, 1964}, false, "→ 5120 × 2880 · " + standard},
        {"fit on, HiDPI off, before the other screen is known",
         configurazione(Preset::fiveK, {5120, 2880, 60}, false, 2.0, true), std::nullopt, false, adatta},
        {"fit on, HiDPI on, before the other screen is known",
         configurazione(Preset::fiveK, {5120, 2880, 60}, true, 1.5, true), std::nullopt, false, adatta},
        {"fit on, the session's fitted size",
         configurazione(Preset::custom, {3024, 1964, 60}, true, 2.0, true),
         SezioneSchermoVirtuale::Pixel{3024, 1964}, false, "→ 3024 × 1964 · " + hidpi},
        {"a tablet, before its screen is known",
         configurazione(Preset::fiveK, {5120, 2880, 60}, true, 1.5, false), std::nullopt, true, adatta},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        crea();
        sezione->setSchermoAltroMacPixel(c.altro);
        sezione->applica(c.config);
        sezione->setBloccataPerIOS(c.perIOS);
        EXPECT_EQ(riepilogo(), c.riepilogo);
    }
}

// Switching the fit changes the summary with it.
TEST_F(SezioneSchermoVirtualeTest, TheSummaryFollowsTheFitSwitch) {
    configurazione(Preset::fiveK, {5120, 2880, 60}, true, 2.0, false).save(dispositivo);
    crea();
    const std::string manuale = "→ 5120 × 2880 · " + L10n::text("launchwindow.virtual_display.summary.hidpi");
    ASSERT_EQ(riepilogo(), manuale);
    QTest::mouseClick(interruttore("adattaSwitch"), Qt::LeftButton);
    ASSERT_TRUE(sezione->displayConfig().adattaAllAltroMac);
    EXPECT_EQ(riepilogo(), "→ " + L10n::text("launchwindow.virtual_display.summary.adatta"));
    QTest::mouseClick(interruttore("adattaSwitch"), Qt::LeftButton);
    EXPECT_EQ(riepilogo(), manuale);
}

TEST_F(SezioneSchermoVirtualeTest, CustomFieldsAreReadWholeClampedAndMadeEven) {
    configurazione(Preset::custom, {2560, 1440, 60}, true, 2.0, false).save(dispositivo);
    crea();
    QLineEdit* larghezza = campo("customWidthField");
    QLineEdit* altezza = campo("customHeightField");

    digita(larghezza, "1001");
    digita(altezza, "1441");
    EXPECT_EQ(sezione->displayConfig().mode, (VirtualDisplayMode{1000, 1440, 60}));
    EXPECT_EQ(larghezza->text(), QStringLiteral("1000"));
    EXPECT_EQ(altezza->text(), QStringLiteral("1440"));
    EXPECT_EQ(VirtualDisplayConfig::load(dispositivo).mode, (VirtualDisplayMode{1000, 1440, 60}));

    // An empty width keeps the width.
    larghezza->clear();
    digita(altezza, "1200");
    EXPECT_EQ(sezione->displayConfig().mode, (VirtualDisplayMode{1000, 1200, 60}));
    EXPECT_EQ(larghezza->text(), QStringLiteral("1000"));

    // Every height the rules accept can be typed, down to 480.
    digita(altezza, "480");
    EXPECT_EQ(sezione->displayConfig().mode.height, 480);
    EXPECT_TRUE(sezione->displayConfig().validate().valid);
    digita(larghezza, "500");
    EXPECT_EQ(sezione->displayConfig().mode.width, 1000) << "a width below 640 is never taken";
    larghezza->setText(QStringLiteral("9000"));
    emit larghezza->editingFinished();
    EXPECT_EQ(sezione->displayConfig().mode.width, 8192) << "text set another way is still clamped";
}

TEST_F(SezioneSchermoVirtualeTest, RefreshRatesPickTheNearestFirstItem) {
    configurazione(Preset::custom, {2560, 1440, 55}, true, 2.0, false).save(dispositivo);
    crea();
    EXPECT_EQ(tendina("customRefreshPopUp")->currentText(), QStringLiteral("50 Hz"));
    sezione->applica(configurazione(Preset::custom, {2560, 1440, 100}, true, 2.0, false));
    EXPECT_EQ(tendina("customRefreshPopUp")->currentText(), QStringLiteral("90 Hz"));
    sezione->applica(configurazione(Preset::custom, {2560, 1440, 75}, true, 2.0, false));
    EXPECT_EQ(tendina("customRefreshPopUp")->currentText(), QStringLiteral("75 Hz"));
    // A size typed now keeps the rate in force, not an older one of the popup.
    digita(campo("customWidthField"), "2000");
    EXPECT_EQ(sezione->displayConfig().mode, (VirtualDisplayMode{2000, 1440, 75}));
}

TEST_F(SezioneSchermoVirtualeTest, ARefusedPresetChangeInSessionRestoresEverything) {
    const VirtualDisplayConfig prima = configurazione(Preset::custom, {3000, 2000, 75}, true, 1.5, false);
    prima.save(dispositivo);
    crea();
    inSessione = true;
    const std::string riepilogoPrima = riepilogo();

    scegliPreset(Preset::fhd);
    EXPECT_EQ(domande, 1);
    EXPECT_EQ(sezione->displayConfig(), prima);
    EXPECT_EQ(tendina("presetPopUp")->currentData().toString().toStdString(), "Personalizzato");
    EXPECT_FALSE(controllo<QWidget>("customRowContainer")->isHidden());
    EXPECT_EQ(campo("customWidthField")->text(), QStringLiteral("3000"));
    EXPECT_EQ(campo("customHeightField")->text(), QStringLiteral("2000"));
    EXPECT_EQ(tendina("customRefreshPopUp")->currentText(), QStringLiteral("75 Hz"));
    EXPECT_TRUE(tendina("guiDensityPopUp")->isEnabled());
    EXPECT_EQ(riepilogo(), riepilogoPrima);
    // The switch follows after the current event.
    QCoreApplication::processEvents();
    EXPECT_TRUE(interruttore("hiDPISwitch")->isChecked());
    EXPECT_EQ(VirtualDisplayConfig::load(dispositivo), prima);
    EXPECT_EQ(disconnessioni, 0);
}

TEST_F(SezioneSchermoVirtualeTest, APresetChangeAnsweredDisconnectSavesAndDisconnectsOnce) {
    configurazione(Preset::custom, {3000, 2000, 75}, true, 1.5, false).save(dispositivo);
    crea();
    inSessione = true;
    risposta = true;
    scegliPreset(Preset::fhd);
    EXPECT_EQ(domande, 1);
    EXPECT_EQ(disconnessioni, 1);
    const VirtualDisplayConfig attesa = configurazione(Preset::fhd, {1920, 1080, 60}, false, 1.5, false);
    EXPECT_EQ(sezione->displayConfig(), attesa);
    EXPECT_EQ(VirtualDisplayConfig::load(dispositivo), attesa);
    EXPECT_TRUE(controllo<QWidget>("customRowContainer")->isHidden());
    EXPECT_FALSE(interruttore("hiDPISwitch")->isChecked());
}

TEST_F(SezioneSchermoVirtualeTest, WithoutASessionChangesSaveWithoutAsking) {
    crea();
    scegliPreset(Preset::macBook13);
    scegli(tendina("guiDensityPopUp"), 2);
    EXPECT_EQ(domande, 0);
    const VirtualDisplayConfig letta = VirtualDisplayConfig::load(dispositivo);
    EXPECT_EQ(letta.preset, Preset::macBook13);
    EXPECT_EQ(letta.guiDensity, 1.5);
    EXPECT_TRUE(densitaChieste.empty());
}

TEST_F(SezioneSchermoVirtualeTest, AFrameRateChangeInSessionIsSavedAndPassedOnWithoutAsking) {
    crea();
    inSessione = true;
    scegliDato(tendina("fotogrammiPopUp"), QVariant::fromValue<qint64>(30));
    EXPECT_EQ(domande, 0);
    EXPECT_EQ(fotogrammiChiesti, std::vector<std::int64_t>{30});
    EXPECT_EQ(VirtualDisplayConfig::load(dispositivo).fotogrammi, 30);
    EXPECT_FALSE(Defaults::standard().object("virtualDisplay.presetRaw.mac-a")) << "the rate alone is saved";
}

TEST_F(SezioneSchermoVirtualeTest, ADensityTheHostRefusesIsReverted) {
    configurazione(Preset::fiveK, {5120, 2880, 60}, true, 1.75, false).save(dispositivo);
    crea();
    inSessione = true;
    const std::string riepilogoPrima = riepilogo();
    densitaAccettata = false;
    scegli(tendina("guiDensityPopUp"), 2);
    EXPECT_EQ(densitaChieste, std::vector<double>{1.5});
    EXPECT_EQ(sezione->displayConfig().guiDensity, 1.75);
    EXPECT_EQ(tendina("guiDensityPopUp")->currentIndex(), 1);
    EXPECT_EQ(riepilogo(), riepilogoPrima);
    EXPECT_EQ(VirtualDisplayConfig::load(dispositivo).guiDensity, 1.75);

    // With no closure to ask, the change is refused the same way.
    sezione->onDensityChangeRequested = nullptr;
    scegli(tendina("guiDensityPopUp"), 3);
    EXPECT_EQ(sezione->displayConfig().guiDensity, 1.75);
    EXPECT_EQ(tendina("guiDensityPopUp")->currentIndex(), 1);

    // Accepted: the density alone is saved.
    sezione->onDensityChangeRequested = [](double) { return true; };
    scegli(tendina("guiDensityPopUp"), 3);
    EXPECT_EQ(sezione->displayConfig().guiDensity, 1.25);
    EXPECT_EQ(VirtualDisplayConfig::load(dispositivo).guiDensity, 1.25);
    EXPECT_EQ(domande, 0);

    // A density off the options goes back to it, while the popup shows the first.
    sezione->applica(configurazione(Preset::fiveK, {5120, 2880, 60}, true, 1.6, false));
    sezione->onDensityChangeRequested = nullptr;
    scegli(tendina("guiDensityPopUp"), 2);
    EXPECT_EQ(sezione->displayConfig().guiDensity, 1.6);
    EXPECT_EQ(tendina("guiDensityPopUp")->currentIndex(), 0);
}

TEST_F(SezioneSchermoVirtualeTest, TheFitSwitchInSessionSavesTheStoredSettingsWithOnlyTheSwitchChanged) {
    const VirtualDisplayConfig memorizzata = configurazione(Preset::fiveK, {5120, 2880, 60}, true, 1.5, true);
    memorizzata.save(dispositivo);
    crea();
    inSessione = true;
    // The session runs with the form fitted to the other screen.
    sezione->setSchermoAltroMacPixel(SezioneSchermoVirtuale::Pixel{3024, 1964});
    sezione->applica(memorizzata.conDimensioni(3024, 1964));

    // Close first: nothing stored, the switch comes back after the current event.
    QTest::mouseClick(interruttore("adattaSwitch"), Qt::LeftButton);
    EXPECT_EQ(domande, 1);
    EXPECT_TRUE(sezione->displayConfig().adattaAllAltroMac);
    QCoreApplication::processEvents();
    EXPECT_TRUE(interruttore("adattaSwitch")->isChecked());
    EXPECT_EQ(VirtualDisplayConfig::load(dispositivo), memorizzata);

    risposta = true;
    QTest::mouseClick(interruttore("adattaSwitch"), Qt::LeftButton);
    EXPECT_EQ(domande, 2);
    EXPECT_EQ(disconnessioni, 1);
    VirtualDisplayConfig attesa = memorizzata;
    attesa.adattaAllAltroMac = false;
    EXPECT_EQ(VirtualDisplayConfig::load(dispositivo), attesa);
    EXPECT_FALSE(sezione->displayConfig().adattaAllAltroMac);
    EXPECT_EQ(sezione->displayConfig().mode.width, 3024) << "the section keeps what it shows";
}

TEST_F(SezioneSchermoVirtualeTest, RefusedHiDPIAndRefreshChangesComeBack) {
    configurazione(Preset::custom, {2560, 1440, 55}, true, 2.0, false).save(dispositivo);
    crea();
    inSessione = true;

    QTest::mouseClick(interruttore("hiDPISwitch"), Qt::LeftButton);
    EXPECT_TRUE(sezione->displayConfig().hiDPI);
    EXPECT_TRUE(tendina("guiDensityPopUp")->isEnabled());
    QCoreApplication::processEvents();
    EXPECT_TRUE(interruttore("hiDPISwitch")->isChecked());

    // 55 Hz is no item: the revert selects none, and a size typed then keeps 55.
    scegli(tendina("customRefreshPopUp"), 5);
    EXPECT_EQ(sezione->displayConfig().mode.refreshRate, 55);
    EXPECT_EQ(tendina("customRefreshPopUp")->currentIndex(), -1);
    CapturedLog log;
    risposta = true;
    digita(campo("customWidthField"), "2000");
    EXPECT_EQ(sezione->displayConfig().mode, (VirtualDisplayMode{2000, 1440, 55}));
    ASSERT_FALSE(log.lines().empty());
    EXPECT_NE(log.lines().back().find(
                  "[LaunchWindow] ⚠️  customRefreshPopUp.representedObject cast fail — uso "
                  "valore corrente"),
              std::string::npos);
    EXPECT_EQ(VirtualDisplayConfig::load(dispositivo).mode, (VirtualDisplayMode{2000, 1440, 55}));
    EXPECT_EQ(disconnessioni, 1);
    EXPECT_EQ(domande, 3);
}

// A confirmation runs a nested event loop: what happens in it wins over the answer.
TEST_F(SezioneSchermoVirtualeTest, AnAnswerThatOutlivedTheSectionsStateIsNotApplied) {
    const VirtualDisplayConfig memorizzata =
        configurazione(Preset::fiveK, {5120, 2880, 60}, true, 2.0, false);
    memorizzata.save(dispositivo);
    crea();
    inSessione = true;
    risposta = true;
    const VirtualDisplayConfig nuova = configurazione(Preset::fhd, {1920, 1080, 60}, false, 2.0, true);
    duranteLaDomanda = [&] { sezione->applica(nuova); };
    scegliPreset(Preset::macBook13);
    EXPECT_EQ(sezione->displayConfig(), nuova);
    EXPECT_EQ(VirtualDisplayConfig::load(dispositivo), memorizzata);
    EXPECT_EQ(disconnessioni, 0);

    // The section itself may go while the alert is up.
    duranteLaDomanda = [&] { sezione.reset(); };
    auto* adatta = interruttore("adattaSwitch");
    adatta->setChecked(true);
    emit adatta->clicked(true);
    EXPECT_EQ(sezione, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(VirtualDisplayConfig::load(dispositivo), memorizzata);
    EXPECT_EQ(disconnessioni, 0);
}

TEST_F(SezioneSchermoVirtualeTest, HeightReportsAreDeferredAndDropWithTheSection) {
    crea();
    QCoreApplication::processEvents();
    altezze = 0;
    sezione->applica(configurazione(Preset::fiveK, {5120, 2880, 60}, true, 2.0, false));
    EXPECT_EQ(altezze, 0);
    QCoreApplication::processEvents();
    EXPECT_GE(altezze, 1);

    altezze = 0;
    sezione->applica(configurazione(Preset::fiveK, {5120, 2880, 60}, true, 2.0, true));
    sezione.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(altezze, 0);
}

TEST_F(SezioneSchermoVirtualeTest, AStrugglingScreenOffersTheSwitchTo30) {
    crea();
    QCoreApplication::processEvents();
    altezze = 0;
    QWidget* box = controllo<QWidget>("ritmoBox");
    sezione->setSchermoInAffanno(true);
    EXPECT_FALSE(box->isHidden());
    EXPECT_EQ(altezze, 1) << "told at once";
    sezione->setSchermoInAffanno(true);
    EXPECT_EQ(altezze, 1);

    inSessione = true;
    QTest::mouseClick(controllo<QPushButton>("pulsantePassaA30"), Qt::LeftButton);
    EXPECT_EQ(fotogrammiChiesti, std::vector<std::int64_t>{30});
    EXPECT_EQ(tendina("fotogrammiPopUp")->currentText(), QStringLiteral("30"));
    EXPECT_EQ(VirtualDisplayConfig::load(dispositivo).fotogrammi, 30);
    EXPECT_TRUE(box->isHidden());
    EXPECT_EQ(altezze, 2);
    EXPECT_EQ(domande, 0);
}

TEST_F(SezioneSchermoVirtualeTest, TheFrameRatePopupFollowsTheLinkAndTheWiredProfile) {
    crea();
    QComboBox* popup = tendina("fotogrammiPopUp");
    EXPECT_TRUE(popup->isEnabled());
    EXPECT_EQ(testo(etichetta("fotogrammiHint")), L10n::text("launchwindow.virtual_display.fps.hint"));

    sezione->setSuWiFi(true);
    EXPECT_FALSE(popup->isEnabled());
    EXPECT_EQ(popup->currentText(), QStringLiteral("60"));
    EXPECT_EQ(testo(etichetta("fotogrammiHint")), L10n::text("launchwindow.virtual_display.fps.wifi"));
    QLabel* label = etichetta("fotogrammiLabel");
    EXPECT_EQ(coloreTesto(label), Colori::colore(Colori::etichettaTerziaria, label->palette()));

    // The wired profile held at 30, as it is by default.
    ::unsetenv("ORVANTO_PROFILE_FPS");
    sezione->setSuWiFi(false);
    EXPECT_FALSE(popup->isEnabled());
    EXPECT_EQ(popup->currentText(), QStringLiteral("30"));
    EXPECT_EQ(testo(etichetta("fotogrammiHint")), L10n::text("launchwindow.virtual_display.fps.fermo"));
    sezione->setSchermoInAffanno(true);
    EXPECT_TRUE(controllo<QWidget>("ritmoBox")->isHidden());
}

TEST_F(SezioneSchermoVirtualeTest, TheSectionInSessionIsPublishedAndMirrored) {
    int avvisi = 0;
    SezioneSchermoVirtuale copia;
    auto registrazione = NotificationCenter::defaultCenter().addObserver(
        std::string(SezioneSchermoVirtuale::notificaInSessione), [&] {
            ++avvisi;
            if (SezioneSchermoVirtuale* inSessione = SezioneSchermoVirtuale::inSessione())
                copia.copiaStato(*inSessione);
        });
    copia.setDispositivo(dispositivo);
    const VirtualDisplayConfig memorizzata = copia.displayConfig();

    crea();
    sezione->setSchermoAltroMacPixel(SezioneSchermoVirtuale::Pixel{3024, 1964});
    sezione->applica(VirtualDisplayConfig::defaultConfig().conDimensioni(3024, 1964));
    sezione->setBloccataPerIOS(true);
    SezioneSchermoVirtuale::impostaInSessione(sezione.get());
    EXPECT_EQ(avvisi, 1);
    EXPECT_EQ(SezioneSchermoVirtuale::inSessione(), sezione.get());
    EXPECT_EQ(copia.displayConfig(), sezione->displayConfig());
    EXPECT_TRUE(copia.bloccataPerIOS());
    EXPECT_EQ(copia.schermoAltroMacPixel(), (SezioneSchermoVirtuale::Pixel{3024, 1964}));
    EXPECT_FALSE(copia.findChild<QWidget*>(QStringLiteral("lucchettoAdatta"))->isHidden());

    SezioneSchermoVirtuale::impostaInSessione(sezione.get());
    EXPECT_EQ(avvisi, 2) << "every call posts, also for the same section";

    copia.ricarica();
    EXPECT_FALSE(copia.bloccataPerIOS());
    EXPECT_EQ(copia.schermoAltroMacPixel(), std::nullopt);
    EXPECT_EQ(copia.displayConfig(), memorizzata);
    EXPECT_TRUE(copia.findChild<QWidget*>(QStringLiteral("lucchettoAdatta"))->isHidden());

    const VirtualDisplayConfig propria = sezione->displayConfig();
    sezione->copiaStato(*sezione);
    EXPECT_EQ(sezione->displayConfig(), propria);
    EXPECT_TRUE(sezione->bloccataPerIOS());

    sezione.reset();
    EXPECT_EQ(SezioneSchermoVirtuale::inSessione(), nullptr);
    SezioneSchermoVirtuale::impostaInSessione(nullptr);
    EXPECT_EQ(avvisi, 3);
}

} // namespace
} // namespace orvanto
