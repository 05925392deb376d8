#include "app/ui/MasterAppDelegateServiziVeri.hpp"

#include "app/MasterAppDelegate.hpp"
#include "app/ui/PonteCodaPrincipale.hpp"
#include "app/ui/RolePickerWindow.hpp"
#include "control/AmbienteVista.hpp"
#include "control/MotoreControllo.hpp"
#include "control/vista/VistaDelMac.hpp"
#include "control/ui/TendinaFinestra.hpp"
#include "guide/GDAvvio.hpp"
#include "platform/defaults/Defaults.hpp"
#include "screen/ui/SCFinestraSchermo.hpp"
#include "transfer/PortaFinestraFT.hpp"
#include "transfer/ui/FTTransferWindowController.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "support/CapturedLog.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"

#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

// Presses `tasto` on the alert once it is open and notes what it showed.
struct Risposta {
    explicit Risposta(Qt::Key t) : tasto(t) {}
    Qt::Key tasto;
    Qt::TextFormat formato = Qt::AutoText;
    QString testo;
    QString predefinito;

    void arma() {
        QTimer::singleShot(0, [this] {
            auto* avviso = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(avviso, nullptr);
            formato = avviso->textFormat();
            testo = avviso->text();
            predefinito = avviso->defaultButton() ? avviso->defaultButton()->text() : QString();
            QTest::keyClick(avviso, tasto);
        });
    }
};

TEST(MasterAppDelegateServiziVeriTest, AlertConfirmsWithEnterAndCancelsWithEscape) {
    offscreenApplication();
    const std::string nome = "Mac <b>di</b> Anna";
    for (auto [tasto, atteso] : {std::pair{Qt::Key_Escape, false}, std::pair{Qt::Key_Return, true}}) {
        Risposta risposta(tasto);
        risposta.arma();
        EXPECT_EQ(chiediAvviso("Stai comandando " + nome, "Dettaglio", "Chiudi", "Annulla"), atteso);
        EXPECT_EQ(risposta.formato, Qt::PlainText);
        EXPECT_EQ(risposta.testo.toStdString(), "Stai comandando " + nome);
        EXPECT_EQ(risposta.predefinito, "Chiudi");
    }
}

// The start window that is on screen, if one is.
RolePickerWindow* sceltaVisibile() {
    for (QWidget* finestra : QApplication::topLevelWidgets())
        if (auto* scelta = qobject_cast<RolePickerWindow*>(finestra); scelta && scelta->isVisible()) return scelta;
    return nullptr;
}

TEST(MasterAppDelegateServiziVeriTest, TheRealCompositionShowsItsMenuAndBringsAClosedStartWindowBack) {
    isolateSettings();
    offscreenApplication();
    // Not a first launch: no wizard beside the start window.
    Defaults::standard().set(GDAvvio::chiaveMostrata, true);
    CapturedLog log;
    MainQueue& coda = MainQueue::shared();
    PonteCodaPrincipale ponte(coda);
    auto delegato = MasterAppDelegate::crea(AppEdition::full, serviziVeri(coda));
    delegato->applicationWillFinishLaunching();
    delegato->applicationDidFinishLaunching();

    RolePickerWindow* scelta = sceltaVisibile();
    ASSERT_NE(scelta, nullptr);
    auto* barra = scelta->findChild<QMenuBar*>();
    ASSERT_NE(barra, nullptr) << "the start window shows the application's menu";
    EXPECT_EQ(barra->actions().size(), 2);

    // Closed by the user; a window of the tray, which is none of ours,
    // stays on screen.
    scelta->close();
    QWidget vassoio(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    vassoio.show();
    ASSERT_EQ(sceltaVisibile(), nullptr);
    delegato->applicationShouldHandleReopen();
    ASSERT_NE(sceltaVisibile(), nullptr) << "a second launch brings the start window back";

    // During a session, with no tray to offer Stop, the screen window is
    // the way to it: the same one, shown again when closed.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    delegato->estendiDaTastiera();
    QCoreApplication::processEvents();
    ASSERT_EQ(delegato->currentRole(), AppRole::sender);
    delegato->applicationShouldHandleReopen();
    SCFinestraSchermo* inSessione = SCFinestraSchermo::corrente();
    ASSERT_NE(inSessione, nullptr);
    ASSERT_TRUE(inSessione->isVisible());
    inSessione->close();
    ASSERT_FALSE(inSessione->isVisible());
    delegato->applicationShouldHandleReopen();
    EXPECT_EQ(SCFinestraSchermo::corrente(), inSessione);
    EXPECT_TRUE(inSessione->isVisible());

    EXPECT_TRUE(delegato->applicationShouldTerminate());
    delegato->applicationWillTerminate();
}

TEST(MasterAppDelegateServiziVeriTest, TheRealCompositionGivesTheControlEngineItsCurtainWindow) {
    isolateSettings();
    offscreenApplication();
    MainQueue& coda = MainQueue::shared();
    const auto servizi = serviziVeri(coda);
    const auto& crea = MotoreControllo::condiviso().creaTendina;
    ASSERT_TRUE(crea) << "the commanding side would grab the input with nothing on screen saying so";
    const auto tendina = std::dynamic_pointer_cast<TendinaFinestra>(crea());
    ASSERT_NE(tendina, nullptr);
    tendina->mostra();
    tendina->scriviEtichetta("Stai comandando Anna");
    ASSERT_NE(tendina->finestra(), nullptr);
    EXPECT_TRUE(tendina->finestra()->isVisible());
    EXPECT_EQ(tendina->etichetta()->text().toStdString(), "Stai comandando Anna");
    tendina->nascondi();
    EXPECT_FALSE(tendina->finestra()->isVisible());
}

// The launch step that links the transfer guide also opens the engine's door
// to the transfer window: a question shows there instead of lapsing.
TEST(MasterAppDelegateServiziVeriTest, TheRealCompositionOpensTheTransferWindowToTheEngine) {
    isolateSettings();
    offscreenApplication();
    MainQueue& coda = MainQueue::shared();
    const auto servizi = serviziVeri(coda);
    servizi.finestreAltre->apriGuidaTrasferimento([] {});
    std::vector<DecisioneFile> risposte;
    PortaFinestraFT::attuale().mostraInArrivo("Studio", "482913", 20, [&](DecisioneFile d) { risposte.push_back(d); });
    FTTransferWindowController* finestra = FTTransferWindowController::condiviso();
    ASSERT_NE(finestra, nullptr);
    EXPECT_TRUE(finestra->isVisible());
    PortaFinestraFT::attuale().chiudiInArrivo();
    EXPECT_FALSE(finestra->inArrivo());
    finestra->close();
    EXPECT_TRUE(risposte.empty()) << "closed by the engine: no answer";
}

// An empty factory makes the view service answer that this system is too old.
TEST(MasterAppDelegateServiziVeriTest, TheRealCompositionGivesTheScreenViewItsEngine) {
    isolateSettings();
    offscreenApplication();
    MainQueue& coda = MainQueue::shared();
    const auto servizi = serviziVeri(coda);
    ASSERT_TRUE(AmbienteVista::vero);
    const auto ambiente = AmbienteVista::vero();
    ASSERT_TRUE(ambiente.creaMotore) << "the view of this screen would be refused as needing a newer system";
    const auto motore = ambiente.creaMotore();
    EXPECT_NE(dynamic_cast<VistaDelMac*>(motore.get()), nullptr);
}

} // namespace
} // namespace orvanto
