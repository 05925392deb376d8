// The windows as a keyboard user meets them: closing, menus, focus marks,
// and text that follows the desktop's font.

#include "app/ui/AboutPanel.hpp"
#include "app/ui/FinestraInformazioni.hpp"
#include "app/ui/MenuApp.hpp"
#include "app/ui/NoteVersioneWindow.hpp"
#include "foundation/ui/PulsanteTondo.hpp"
#include "app/ui/RolePickerWindow.hpp"
#include "app/ui/SoftButton.hpp"
#include "foundation/L10n.hpp"
#include "foundation/ui/Interruttore.hpp"
#include "foundation/ui/PulsanteSimbolo.hpp"
#include "support/OffscreenApplication.hpp"
#include "virtualdisplay/ui/SezioneSchermoVirtuale.hpp"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace orvanto {
namespace {

QWidget* perNome(const QString& nome) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->objectName() == nome) return widget;
    return nullptr;
}

class TastieraTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { offscreenApplication(); }
    // Menus that were shown go now, while Qt is still there to take their
    // windows down.
    void TearDown() override { MenuApp::installa(); }
};

TEST_F(TastieraTest, AboutAndWhatsNewCloseOnEscapeAndCtrlW) {
    struct Finestra {
        const char* nome;
        std::function<void()> apri;
    };
    const Finestra finestre[] = {{"AboutPanel", [] { AboutPanel::mostra(); }},
                                 {"NoteVersioneWindow", [] { NoteVersioneWindow::mostra(); }}};
    for (const Finestra& finestra : finestre) {
        for (const QKeySequence& tasto : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
            SCOPED_TRACE(std::string(finestra.nome) + " " + tasto.toString().toStdString());
            // A window closed before is gone once its deletion ran.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            finestra.apri();
            QPointer<QWidget> aperta = perNome(QString::fromUtf8(finestra.nome));
            ASSERT_TRUE(aperta);
            aperta->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(aperta));
            QTest::keySequence(aperta, tasto);
            EXPECT_TRUE(!aperta || !aperta->isVisible());
        }
    }
}

TEST_F(TastieraTest, EveryMenuOfTheBarOpensWithAltAndItsFirstLetter) {
    MenuApp::installa();
    QWidget finestra;
    auto* layout = new QVBoxLayout(&finestra);
    layout->addWidget(new QLineEdit(&finestra));
    MenuApp::mostraIn(finestra);
    finestra.show();
    finestra.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&finestra));
    for (const char* chiave : {"common.app_name", "mainmenu.edit"}) {
        const QString titolo = QString::fromStdString(L10n::text(chiave));
        SCOPED_TRACE(titolo.toStdString());
        const auto lettera = static_cast<Qt::Key>(titolo.at(0).toUpper().unicode());
        QTest::keyClick(finestra.focusWidget(), lettera, Qt::AltModifier);
        auto* aperto = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(aperto, nullptr);
        EXPECT_EQ(aperto->title().remove(QLatin1Char('&')), titolo);
        aperto->close();
    }
}

// The windows with our own controls or text, each built afresh and shown
// as a top-level widget.
struct Scena {
    const char* nome;
    std::function<QWidget*()> apri;
};

// `tenuta` keeps the window of the last scene opened.
std::vector<Scena> scene(std::unique_ptr<QWidget>& tenuta) {
    auto inFinestra = [&tenuta](QWidget* contenuto) {
        tenuta = std::make_unique<QWidget>();
        (new QVBoxLayout(tenuta.get()))->addWidget(contenuto);
        return tenuta.get();
    };
    return {
        {"start window",
         [&tenuta] {
             tenuta = std::make_unique<RolePickerWindow>();
             return tenuta.get();
         }},
        {"virtual screen", [inFinestra] { return inFinestra(new SezioneSchermoVirtuale); }},
        {"about",
         [inFinestra] {
             return inFinestra(FinestraInformazioni::contenuto(
                 QString::fromStdString(L10n::text("about.features.description"))));
         }},
        {"what's new",
         [] {
             // The one closed before is gone once its deletion ran.
             QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
             NoteVersioneWindow::mostra();
             return perNome(QStringLiteral("NoteVersioneWindow"));
         }},
    };
}

// Tab walks every control, and each shows that it has the focus: its
// picture with the focus differs from its picture without.
TEST_F(TastieraTest, TabReachesEveryControlAndEachShowsItsFocus) {
    std::set<std::string> tipi;
    std::unique_ptr<QWidget> tenuta;
    for (const Scena& scena : scene(tenuta)) {
        SCOPED_TRACE(scena.nome);
        QWidget* finestra = scena.apri();
        ASSERT_NE(finestra, nullptr);
        finestra->show();
        finestra->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(finestra));
        std::vector<QWidget*> visti;
        for (int passo = 0; passo < 80; ++passo) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : finestra, Qt::Key_Tab);
            QWidget* fuoco = QApplication::focusWidget();
            if (!fuoco || (!visti.empty() && fuoco == visti.front())) break;
            visti.push_back(fuoco);
        }
        for (std::size_t i = 0; i < visti.size(); ++i) {
            QWidget* controllo = visti[i];
            const std::string nome = controllo->metaObject()->className();
            if (dynamic_cast<SoftButton*>(controllo)) tipi.insert("SoftButton");
            if (dynamic_cast<Interruttore*>(controllo)) tipi.insert("Interruttore");
            if (dynamic_cast<PulsanteSimbolo*>(controllo)) tipi.insert("PulsanteSimbolo");
            if (dynamic_cast<PulsanteTondo*>(controllo)) tipi.insert("PulsanteTondo");
            controllo->setFocus(Qt::TabFocusReason);
            const QImage conFuoco = controllo->grab().toImage();
            controllo->clearFocus();
            const QImage senza = controllo->grab().toImage();
            EXPECT_NE(conFuoco, senza) << nome << " \"" << controllo->accessibleName().toStdString()
                                       << "\" shows no focus";
        }
        finestra->close();
    }
    for (const char* tipo : {"SoftButton", "Interruttore", "PulsanteSimbolo", "PulsanteTondo"})
        EXPECT_TRUE(tipi.contains(tipo)) << tipo << " never reached";
}

// The sizes of every text in `finestra`, in pixels.
std::vector<int> misureDeiTesti(QWidget& finestra) {
    std::vector<int> misure;
    for (QLabel* label : finestra.findChildren<QLabel*>())
        if (!label->text().isEmpty()) misure.push_back(QFontInfo(label->font()).pixelSize());
    return misure;
}

TEST_F(TastieraTest, WithTheDesktopFontAt14PointsTheWindowsTextGrows) {
    const QFont desktop = QApplication::font();
    std::map<std::string, std::vector<int>> prima;
    for (double punti : {10.0, 14.0}) {
        QFont font = desktop;
        font.setPointSizeF(punti);
        QApplication::setFont(font);
        std::unique_ptr<QWidget> tenuta;
        for (const Scena& scena : scene(tenuta)) {
            SCOPED_TRACE(std::string(scena.nome) + " at " + std::to_string(punti));
            QWidget* finestra = scena.apri();
            ASSERT_NE(finestra, nullptr);
            const std::vector<int> misure = misureDeiTesti(*finestra);
            ASSERT_FALSE(misure.empty());
            if (punti == 10.0) {
                prima[scena.nome] = misure;
            } else {
                ASSERT_EQ(misure.size(), prima[scena.nome].size());
                for (std::size_t i = 0; i < misure.size(); ++i) EXPECT_GT(misure[i], prima[scena.nome][i]) << i;
            }
            finestra->close();
        }
    }
    QApplication::setFont(desktop);
}

} // namespace
} // namespace orvanto
