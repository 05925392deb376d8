#include "app/ui/AboutPanel.hpp"

#include "app/BuildInfo.hpp"
#include "app/ui/FinestraInformazioni.hpp"
#include "connector/ui/PannelloAssistenti.hpp"
#include "diagnostics/DiagnosticsLogger.hpp"
#include "foundation/L10n.hpp"
#include "guide/ui/GDWindowController.hpp"
#include "mirror/MotoreSpecchio.hpp"
#include "transfer/MotoreTrasferimento.hpp"
#include "support/OffscreenApplication.hpp"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <gtest/gtest.h>
#include <memory>

namespace orvanto {
namespace {

class AboutPanelTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { offscreenApplication(); }

    static std::vector<QWidget*> finestre() {
        std::vector<QWidget*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("AboutPanel")) found.push_back(w);
        return found;
    }
};

TEST(FinestraInformazioni, TheVersionLineCarriesTheBuildNumberOnlyWhenThereIsOne) {
    struct Case {
        const char* versione;
        const char* build;
        const char* riga;
    };
    const Case cases[] = {
        {"4.0.1", "57", "4.0.1 (57)"},
        {"4.0.1", "", "4.0.1"},
        {"", "57", " (57)"},
        {"", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FinestraInformazioni::rigaVersione(c.versione, c.build), QString::fromUtf8(c.riga))
            << c.riga;
}

TEST_F(AboutPanelTest, TheDescriptionIsPlainTextInTheFixedColumn) {
    std::unique_ptr<QWidget> contenuto(FinestraInformazioni::contenuto(QStringLiteral("<b>not bold</b>")));
    contenuto->adjustSize();
    QLabel* descrizione = nullptr;
    for (QLabel* label : contenuto->findChildren<QLabel*>())
        if (label->text() == QLatin1String("<b>not bold</b>")) descrizione = label;
    ASSERT_NE(descrizione, nullptr);
    EXPECT_EQ(descrizione->textFormat(), Qt::PlainText);
    EXPECT_EQ(descrizione->width(), FinestraInformazioni::larghezza);
    EXPECT_EQ(contenuto->width(), FinestraInformazioni::larghezza + 48);
}

TEST_F(AboutPanelTest, TheFeaturesNotBuiltYetAreNamedAsSuch) {
    AboutPanel::mostra();
    ASSERT_EQ(finestre().size(), 1u);
    QString testo;
    for (QLabel* label : finestre()[0]->findChildren<QLabel*>())
        if (label->text().startsWith(QString::fromStdString(L10n::text("about.features.description")))) testo = label->text();
    ASSERT_FALSE(testo.isEmpty());
    const struct {
        const char* nome;
        bool disponibile;
    } funzioni[] = {
        {"about.feature.mirror", MotoreSpecchio::disponibile},
        {"about.feature.transfer", MotoreTrasferimento::disponibile},
        {"about.feature.diagnostics", DiagnosticsLogger::disponibile},
        {"about.feature.assistants", PannelloAssistenti::disponibile},
        {"about.feature.guide", GDWindowController::disponibile},
    };
    for (const auto& f : funzioni)
        EXPECT_EQ(testo.contains(QString::fromStdString(L10n::text(f.nome))), !f.disponibile) << f.nome;
    finestre()[0]->close();
}

TEST_F(AboutPanelTest, OneWindowKeptAcrossClosingAndCentredOnlyWhenBuilt) {
    AboutPanel::mostra();
    AboutPanel::mostra();
    ASSERT_EQ(finestre().size(), 1u);
    QWidget* window = finestre()[0];
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Orvanto"));
    const auto flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Centred before the first show, when the frame is not known yet.
    EXPECT_LE((window->geometry().center() - centre).manhattanLength(), 10);

    QStringList texts;
    for (QLabel* label : window->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(
        texts.contains(FinestraInformazioni::rigaVersione(BuildInfo::versione, BuildInfo::numeroBuild())));

    window->move(window->pos() + QPoint(40, 30));
    const QPoint moved = window->pos();
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window->isVisible());
    AboutPanel::mostra();
    ASSERT_EQ(finestre().size(), 1u);
    EXPECT_EQ(finestre()[0], window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), moved);
}

} // namespace
} // namespace orvanto
