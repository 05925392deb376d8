#include "app/ui/RolePickerWindow.hpp"

#include "app/Updater.hpp"

#include "app/ui/ClickableCardView.hpp"
#include "app/ui/LockdownFascia.hpp"
#include "foundation/ui/Rotella.hpp"
#include "app/ui/SoftButton.hpp"
#include "app/ui/TintaSfondo.hpp"
#include "control/ui/PCRolePickerRow.hpp"
#include "foundation/AppVersion.hpp"
#include "foundation/L10n.hpp"
#include "guide/ui/GDWindowController.hpp"
#include "foundation/LanguageManager.hpp"
#include "foundation/ui/Colori.hpp"
#include "mirror/MotoreSpecchio.hpp"
#include "mirror/ui/SPRolePickerRow.hpp"
#include "platform/defaults/Defaults.hpp"
#include "screen/ui/SCRolePickerRow.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/TemporaryFolder.hpp"
#include "transfer/ui/FTRolePickerRow.hpp"

#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <vector>

namespace orvanto {
namespace {

using Stato = RolePickerWindow::Aggiornamento::Stato;

class RolePickerWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        isolateSettings();
        // A screen as tall as a laptop's, with room below the window for a
        // band that grows (Qt's default offscreen screen is 800 × 600).
        static const TemporaryFolder cartella;
        cartella.write("schermi.json", R"({"screens": [{"name": "Schermo", "x": 0, "y": 0, "width": 1440,
                                           "height": 900, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        offscreenApplication("offscreen:configfile=" + QString::fromStdString((cartella.path() / "schermi.json").string()));
    }
    void SetUp() override {
        QApplication::setPalette(Colori::palette(false));
        Defaults::standard().remove(LanguageManager::choiceKey);
        LanguageManager::setRelaunch({
            [this](const std::filesystem::path&, const std::vector<std::string>& arguments) {
                avvii.push_back(arguments);
                return std::optional<std::string>{};
            },
            [this](std::chrono::milliseconds) { ++fini; },
        });
    }
    void TearDown() override {
        LanguageManager::setRelaunch({});
        QApplication::setPalette(Colori::palette(false));
    }

    static std::vector<ClickableCardView*> schede(RolePickerWindow& finestra) {
        const auto trovate =
            finestra.contenitore()->findChildren<ClickableCardView*>();
        return {trovate.begin(), trovate.end()};
    }
    static QAction* voce(RolePickerWindow& finestra, const std::string& nome) {
        for (QAction* action : finestra.menuLingua()->menu()->actions())
            if (action->text().toStdString() == nome) return action;
        return nullptr;
    }
    // Answers the language sheet that the window shows.
    static bool rispondi(RolePickerWindow& finestra, const char* chiavePulsante) {
        auto* avviso = finestra.findChild<QMessageBox*>();
        if (!avviso || !avviso->isVisible()) return false;
        for (QAbstractButton* pulsante : avviso->buttons()) {
            if (pulsante->text().toStdString() == L10n::text(chiavePulsante)) {
                pulsante->click();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return true;
            }
        }
        return false;
    }
    static bool avvisoAperto(RolePickerWindow& finestra) {
        auto* avviso = finestra.findChild<QMessageBox*>();
        return avviso && avviso->isVisible();
    }

    std::vector<std::vector<std::string>> avvii;
    int fini = 0;
};

TEST_F(RolePickerWindowTest, FreshWindowShowsFiveQuietCardsAndIsUpToDate) {
    Defaults::standard().set(Updater::Impostazioni::chiaveFeed, std::string("https://orvanto.example/feed.json"));
    RolePickerWindow finestra;
    Defaults::standard().remove(Updater::Impostazioni::chiaveFeed);
    EXPECT_TRUE(finestra.isHidden());
    EXPECT_EQ(finestra.width(), RolePickerWindow::larghezza);
    EXPECT_FALSE(finestra.windowTitle().isEmpty());

    const auto cards = schede(finestra);
    ASSERT_EQ(cards.size(), 5u);
    const QWidget* righe[] = {finestra.screenRow(), finestra.mirrorRow(), finestra.transferRow(),
                              finestra.controlRow(), finestra.lockdown()};
    const ClickableCardView::Stile stili[] = {
        ClickableCardView::Stile::scheda, ClickableCardView::Stile::scheda, ClickableCardView::Stile::fascia,
        ClickableCardView::Stile::fascia, ClickableCardView::Stile::fascia};
    for (std::size_t i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(righe[i]->parentWidget(), cards[i]) << i;
        // Every row is built: every card shows.
        EXPECT_TRUE(cards[i]->isVisibleTo(&finestra)) << i;
        EXPECT_EQ(cards[i]->stile(), stili[i]) << i;
        EXPECT_FALSE(cards[i]->reagisceAlClick()) << i;
    }

    finestra.show();
    EXPECT_EQ(finestra.updateVersionLabel()->text().toStdString(),
              L10n::format("update.version_format", {AppVersion::current}));
    EXPECT_EQ(finestra.updateStatusLabel()->text().toStdString(), L10n::text("update.status.up_to_date"));
    EXPECT_TRUE(finestra.updateStatusIcon()->isVisible());
    EXPECT_FALSE(finestra.updateStatusIcon()->pixmap().isNull());
    EXPECT_TRUE(finestra.checkButton()->isVisible());
    EXPECT_FALSE(finestra.downloadButton()->isVisible());
    EXPECT_FALSE(finestra.updateSpinner()->isVisible());
}

TEST_F(RolePickerWindowTest, WithoutAnUpdateSourceAFreshWindowSaysSoAndNotUpToDate) {
    for (const char* feed : {"", "http://orvanto.example/feed.json"}) {
        Defaults::standard().set(Updater::Impostazioni::chiaveFeed, std::string(feed));
        RolePickerWindow finestra;
        finestra.show();
        EXPECT_EQ(finestra.updateStatusLabel()->text().toStdString(), L10n::text("update.status.no_source")) << feed;
        EXPECT_TRUE(finestra.checkButton()->isVisible()) << feed;
    }
    Defaults::standard().remove(Updater::Impostazioni::chiaveFeed);
}

TEST_F(RolePickerWindowTest, UpdateGroupShowsEachState) {
    RolePickerWindow finestra;
    finestra.show();
    struct Caso {
        Stato stato;
        bool rotella, controllo, scarica, icona;
        std::string testo;
        Colori::Ruolo colore;
        bool senzaFonte = false;
    };
    const Caso casi[] = {
        {Stato::inControllo, true, false, false, false, L10n::text("update.status.checking"),
         Colori::etichettaSecondaria},
        {Stato::disponibile, false, true, true, false,
         L10n::format("update.status.available_format", {"5.0"}), Colori::arancione},
        {Stato::errore, false, true, false, true, L10n::text("update.status.error"),
         Colori::etichettaSecondaria},
        {Stato::errore, false, true, false, true, L10n::text("update.status.no_source"),
         Colori::etichettaSecondaria, true},
        {Stato::aggiornato, false, true, false, true, L10n::text("update.status.up_to_date"),
         Colori::etichettaSecondaria},
    };
    for (const Caso& caso : casi) {
        finestra.mostraAggiornamento({caso.stato, "5.0", caso.senzaFonte});
        const int n = static_cast<int>(caso.stato);
        EXPECT_EQ(finestra.updateSpinner()->isVisible(), caso.rotella) << n;
        EXPECT_EQ(finestra.updateSpinner()->gira(), caso.rotella) << n;
        EXPECT_EQ(finestra.checkButton()->isVisible(), caso.controllo) << n;
        EXPECT_EQ(finestra.downloadButton()->isVisible(), caso.scarica) << n;
        EXPECT_EQ(finestra.updateStatusIcon()->isVisible(), caso.icona) << n;
        EXPECT_EQ(finestra.updateStatusLabel()->text().toStdString(), caso.testo) << n;
        EXPECT_EQ(finestra.updateStatusLabel()->palette().color(QPalette::WindowText),
                  Colori::colore(caso.colore, finestra.palette()))
            << n;
    }
}

TEST_F(RolePickerWindowTest, CheckWithoutAnUpdaterEndsInError) {
    RolePickerWindow finestra;
    finestra.show();
    finestra.mostraAggiornamento({Stato::disponibile, "5.0"});
    QTest::mouseClick(finestra.checkButton(), Qt::LeftButton);
    EXPECT_EQ(finestra.updateStatusLabel()->text().toStdString(), L10n::text("update.status.error"));
    EXPECT_FALSE(finestra.downloadButton()->isVisible());
}

TEST_F(RolePickerWindowTest, ClosingOnlyHidesAndShowsTheSameWindowAgain) {
    RolePickerWindow finestra;
    finestra.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&finestra));
    finestra.mostraAggiornamento({Stato::disponibile, "5.0"});
    SCRolePickerRow* riga = finestra.screenRow();

    QTest::mouseClick(finestra.closeButton(), Qt::LeftButton);
    EXPECT_TRUE(finestra.isHidden());
    finestra.show();
    EXPECT_FALSE(finestra.close());
    EXPECT_TRUE(finestra.isHidden());

    finestra.show();
    EXPECT_EQ(finestra.screenRow(), riga);
    EXPECT_EQ(schede(finestra).size(), 5u);
    EXPECT_TRUE(finestra.downloadButton()->isVisible());
}

TEST_F(RolePickerWindowTest, MirrorRowGrowthRefitsWithTheTopEdgeFixed) {
    RolePickerWindow finestra;
    // With the control row built the content measures over the limit: the
    // window already fits it.
    const int iniziale = finestra.height();
    EXPECT_GT(iniziale, RolePickerWindow::altezzaMinimaAdatta);
    EXPECT_NE(iniziale, RolePickerWindow::altezzaPredefinita);
    finestra.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&finestra));
    finestra.move(120, 20);
    const QPoint angolo = finestra.frameGeometry().topLeft();
    // Room below the window for a list of two devices.
    const int libero = finestra.screen()->availableGeometry().bottom() - finestra.frameGeometry().bottom();
    ASSERT_GT(libero, 2 * 46 + 4);

    // iPhones plugged in: the mirroring band's list grows, and the window with it.
    MotoreSpecchio& specchio = MotoreSpecchio::condiviso();
    std::vector<DispositivoUSB> collegati{{"usb-1", "iPhone di Anna"}};
    specchio.sorgenteCollegati = [&] { return collegati; };
    specchio.aggiorna();
    const int cresciuta = finestra.height();
    EXPECT_GT(cresciuta, iniziale);
    EXPECT_EQ(finestra.frameGeometry().topLeft(), angolo);

    collegati.push_back({"usb-2", "iPad di Luca"});
    specchio.aggiorna();
    EXPECT_EQ(finestra.height(), cresciuta + 46);
    EXPECT_EQ(finestra.frameGeometry().topLeft(), angolo);

    // Unplugged: the content's own height again, the top edge in place.
    collegati.clear();
    specchio.aggiorna();
    specchio.sorgenteCollegati = [&specchio] { return specchio.elencoDispositivi(); };
    EXPECT_EQ(finestra.height(), iniziale);
    EXPECT_EQ(finestra.frameGeometry().topLeft(), angolo);
}

TEST_F(RolePickerWindowTest, ContentTallerThanTheScreenScrollsInAWindowThatFitsIt) {
    RolePickerWindow finestra;
    finestra.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&finestra));
    const QRect area = finestra.screen()->availableGeometry();
    const int iniziale = finestra.height();
    EXPECT_FALSE(finestra.scorrimento()->verticalScrollBar()->isVisible());

    finestra.mirrorRow()->setMinimumHeight(area.height());
    finestra.mirrorRow()->suCambioAltezza();
    EXPECT_TRUE(area.contains(finestra.frameGeometry())) << "the window stays on its screen";
    EXPECT_EQ(finestra.frameGeometry().height(), area.height());
    EXPECT_GT(finestra.contenitore()->height(), finestra.scorrimento()->viewport()->height());
    EXPECT_TRUE(finestra.scorrimento()->verticalScrollBar()->isVisible());
    // The bar takes its room beside the content, which keeps its width.
    EXPECT_EQ(finestra.scorrimento()->viewport()->width(), finestra.contenitore()->width());

    finestra.mirrorRow()->setMinimumHeight(0);
    finestra.mirrorRow()->suCambioAltezza();
    EXPECT_EQ(finestra.height(), iniziale);
    EXPECT_FALSE(finestra.scorrimento()->verticalScrollBar()->isVisible());
    EXPECT_EQ(finestra.width(), finestra.contenitore()->width());
}

TEST_F(RolePickerWindowTest, LanguageMenuListsTheLanguagesCarried) {
    RolePickerWindow finestra;
    EXPECT_EQ(finestra.menuLingua()->text().toStdString(), LanguageManager::current().nome);
    std::vector<std::string> lingue;
    const auto actions = finestra.menuLingua()->menu()->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_EQ(actions[0]->text().toStdString(),
              L10n::format("language.menu.system", {LanguageManager::systemLanguage().nome}));
    // One check mark, on the system language while none is chosen; no
    // check boxes.
    EXPECT_FALSE(actions[0]->icon().isNull());
    EXPECT_TRUE(actions[1]->isSeparator());
    for (qsizetype i = 2; i < actions.size(); ++i) {
        lingue.push_back(actions[i]->text().toStdString());
        EXPECT_TRUE(actions[i]->icon().isNull()) << i;
    }
    for (QAction* action : actions) EXPECT_FALSE(action->isCheckable());
    EXPECT_EQ(lingue, (std::vector<std::string>{"English (UK)", "Italiano"}));
}

TEST_F(RolePickerWindowTest, ChoosingALanguageAsksThenStoresItAndRelaunches) {
    RolePickerWindow finestra;
    finestra.show();

    // The system item does nothing while no language is chosen.
    finestra.menuLingua()->menu()->actions()[0]->trigger();
    EXPECT_FALSE(avvisoAperto(finestra));

    voce(finestra, "Italiano")->trigger();
    ASSERT_TRUE(rispondi(finestra, "rolepicker.language_picker.alert.cancel"));
    EXPECT_FALSE(LanguageManager::override());
    EXPECT_TRUE(avvii.empty());

    voce(finestra, "Italiano")->trigger();
    ASSERT_TRUE(rispondi(finestra, "rolepicker.language_picker.alert.confirm"));
    EXPECT_EQ(Defaults::standard().stringList(LanguageManager::choiceKey), (std::vector<std::string>{"it"}));
    ASSERT_EQ(avvii.size(), 1u);
    EXPECT_EQ(avvii[0], (std::vector<std::string>{std::string(LanguageManager::restartArgument)}));
    EXPECT_EQ(fini, 1);

    // The language already chosen asks nothing.
    voce(finestra, "Italiano")->trigger();
    EXPECT_FALSE(avvisoAperto(finestra));
}

TEST_F(RolePickerWindowTest, SystemLanguageItemRemovesTheChoiceAfterAsking) {
    Defaults::standard().set(LanguageManager::choiceKey, DefaultsList{"en-GB"});
    RolePickerWindow finestra;
    finestra.show();
    EXPECT_TRUE(finestra.menuLingua()->menu()->actions()[0]->icon().isNull());
    EXPECT_FALSE(voce(finestra, "English (UK)")->icon().isNull());

    finestra.menuLingua()->menu()->actions()[0]->trigger();
    ASSERT_TRUE(rispondi(finestra, "rolepicker.language_picker.alert.confirm"));
    EXPECT_FALSE(LanguageManager::override());
    EXPECT_EQ(avvii.size(), 1u);
}

// Only once the guide is built: until then the button is disabled.
TEST_F(RolePickerWindowTest, HelpButtonCallsTheOwnerOnceTheGuideIsBuilt) {
    RolePickerWindow finestra;
    finestra.show();
    QTest::mouseClick(finestra.helpButton(), Qt::LeftButton);
    int chiamate = 0;
    finestra.onShowTutorial = [&] { ++chiamate; };
    QTest::mouseClick(finestra.helpButton(), Qt::LeftButton);
    EXPECT_EQ(chiamate, GDWindowController::disponibile ? 1 : 0);
}

TEST_F(RolePickerWindowTest, SwitchingToDarkRecoloursBackgroundAndTexts) {
    RolePickerWindow finestra;
    finestra.show();
    auto angolo = [&] { return finestra.grab().toImage().pixelColor(2, 2); };
    EXPECT_EQ(angolo().rgb(), TintaSfondo::colore(Colori::palette(false)).rgb());
    const QColor statoChiaro = finestra.updateStatusLabel()->palette().color(QPalette::WindowText);

    QApplication::setPalette(Colori::palette(true));
    QCoreApplication::processEvents();
    EXPECT_EQ(angolo().rgb(), TintaSfondo::colore(Colori::palette(true)).rgb());
    const QColor statoScuro = finestra.updateStatusLabel()->palette().color(QPalette::WindowText);
    EXPECT_NE(statoScuro, statoChiaro);
    EXPECT_EQ(statoScuro, Colori::colore(Colori::etichettaSecondaria, Colori::palette(true)));
}

} // namespace
} // namespace orvanto
