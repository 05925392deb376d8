#include "app/ui/NoteVersioneWindow.hpp"

#include "app/ui/ApertureRegistrate.hpp"
#include "connector/ui/PannelloAssistenti.hpp"
#include "diagnostics/DiagnosticsLogger.hpp"
#include "foundation/L10n.hpp"
#include "guide/ui/GDWindowController.hpp"
#include "mirror/MotoreSpecchio.hpp"
#include "transfer/MotoreTrasferimento.hpp"
#include "foundation/ui/Colori.hpp"
#include "support/OffscreenApplication.hpp"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>
#include <memory>

namespace orvanto {
namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

class NoteVersioneWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { offscreenApplication(); }
    void TearDown() override {
        if (QWidget* w = aperta()) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static QWidget* aperta() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("NoteVersioneWindow")) return w;
        return nullptr;
    }
    static QWidget* mostrata() {
        NoteVersioneWindow::mostra();
        return aperta();
    }
    static QString titolo(QWidget* riga) { return riga->findChildren<QLabel*>().value(0)->text(); }
    static bool conSeparatore(QWidget* riga) { return riga->findChild<QWidget*>("separatore") != nullptr; }
};

TEST_F(NoteVersioneWindowTest, TheFixesOfTheSecondReleaseLeadWithTheFifthAndOnlyTheLastHasNoLine) {
    QWidget* window = mostrata();
    ASSERT_NE(window, nullptr);
    auto righe = window->findChildren<QWidget*>("riga");
    // Four sections of three, one of one, then the five fixes.
    ASSERT_EQ(righe.size(), 4 * 3 + 1 + 5);
    const char* order[] = {"5", "1", "2", "3", "4"};
    for (int i = 0; i < 5; ++i) {
        QWidget* riga = righe[13 + i];
        EXPECT_EQ(titolo(riga), qs(L10n::text("versionnotes.401.s1." + std::string(order[i]) + ".title")))
            << i;
        EXPECT_EQ(conSeparatore(riga), i < 4) << i;
    }
    // Within each section, the last row has no line either.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(conSeparatore(righe[i]), i != 2 && i != 5 && i != 8 && i != 11 && i != 12) << i;
}

// Mirroring, file transfer, the diagnostic log, the assistants' connector
// and the guide are not built yet: what describes them says so, and only that.
TEST_F(NoteVersioneWindowTest, WhatIsNotBuiltYetSaysSo) {
    QWidget* window = mostrata();
    ASSERT_NE(window, nullptr);
    const auto righe = window->findChildren<QWidget*>("riga");
    ASSERT_EQ(righe.size(), 4 * 3 + 1 + 5);
    const QString nonAncora = qs(L10n::text("common.not_available_yet"));
    auto dice = [&](QWidget* w) {
        const auto note = w->findChildren<QLabel*>("nonAncora");
        return note.size() == 1 && note[0]->text() == nonAncora;
    };
    const bool attese[] = {
        false, false, false,                                                      // the extended screen
        !MotoreSpecchio::disponibile, !MotoreSpecchio::disponibile, !MotoreSpecchio::disponibile, // iPhone and iPad
        !MotoreTrasferimento::disponibile, false, !MotoreTrasferimento::disponibile,              // files and control
        false, false, !DiagnosticsLogger::disponibile,                                           // security
        !PannelloAssistenti::disponibile,                                                         // assistants
        false, false, false, false, false,                                                        // the fixes
    };
    for (int i = 0; i < righe.size(); ++i) EXPECT_EQ(dice(righe[i]), attese[i]) << titolo(righe[i]).toStdString();
    const auto riquadri = window->findChildren<QWidget*>("riquadro");
    ASSERT_EQ(riquadri.size(), 2);
    EXPECT_FALSE(dice(riquadri[0])) << "the overview";
    EXPECT_EQ(dice(riquadri[1]), !GDWindowController::disponibile) << "the tip about the guide";
}

TEST_F(NoteVersioneWindowTest, SectionHeadersAreUpperCaseAndBadgesNameFixedReleases) {
    QWidget* window = mostrata();
    QStringList intestazioni;
    for (QLabel* label : window->findChildren<QLabel*>("intestazione"))
        intestazioni << label->text();
    QStringList attese;
    for (const char* s : {"s1", "s2", "s3", "s4", "s5"})
        attese << qs(L10n::text("versionnotes.40." + std::string(s) + ".title")).toUpper();
    EXPECT_EQ(intestazioni, attese);

    QStringList targhette;
    for (QWidget* badge : window->findChildren<QWidget*>("targhetta"))
        targhette << badge->findChild<QLabel*>()->text();
    EXPECT_EQ(targhette, (QStringList{qs(L10n::format("versionnotes.badge", {"4.0"})),
                                      qs(L10n::format("versionnotes.badge", {"4.0.1"}))}));
}

TEST_F(NoteVersioneWindowTest, OneWindowWhileOpenAndAFreshCentredOneAfterClosing) {
    QPointer<QWidget> first = mostrata();
    EXPECT_EQ(mostrata(), first.data());
    first->move(first->pos() + QPoint(50, 50));
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "closing ends the window";
    QWidget* second = mostrata();
    ASSERT_NE(second, nullptr);
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((second->geometry().center() - centre).manhattanLength(), 10) << "centred, frame aside";
    // The page keeps its 460 points; the scroller it needs stands beside it.
    auto* area = second->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->height(), 580);
    EXPECT_EQ(area->viewport()->width(), 460);
    EXPECT_EQ(area->widget()->width(), 460);
    EXPECT_TRUE(area->verticalScrollBar()->isVisible()) << "the page is taller than the window";
    EXPECT_FALSE(second->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
}

TEST_F(NoteVersioneWindowTest, TheFooterLinksTheAddressOnlyWhenTheTextHoldsIt) {
    ApertureRegistrate registro;
    struct Case {
        const char* testo;
        const char* indirizzo;
        bool collegato;
    };
    const Case cases[] = {
        {"Scrivici a a@b.example <script>.", "a@b.example", true},
        {"Write to our support team.", "a@b.example", false},
        {"Scrivici a .", "", false},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QWidget> piede(
            NoteVersioneWindow::piede(QString::fromUtf8(c.testo), QString::fromUtf8(c.indirizzo)));
        auto* label = qobject_cast<QLabel*>(piede.get());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), c.collegato ? Qt::RichText : Qt::PlainText) << c.testo;
        if (!c.collegato) {
            EXPECT_EQ(label->text(), QString::fromUtf8(c.testo));
            continue;
        }
        EXPECT_TRUE(label->text().contains("&lt;script&gt;")) << "the rest of the text stays text";
        registro.aperte.clear();
        emit label->linkActivated(QStringLiteral("mailto:a@b.example"));
        ASSERT_EQ(registro.aperte.size(), 1u);
        EXPECT_EQ(registro.aperte[0], QUrl("mailto:a@b.example"));
    }
}

TEST_F(NoteVersioneWindowTest, FillsFollowLightAndDark) {
    std::unique_ptr<QWidget> badge(NoteVersioneWindow::targhetta(QStringLiteral("4.0")));
    for (bool scuro : {false, true}) {
        badge->setPalette(Colori::palette(scuro));
        badge->adjustSize();
        QImage image = badge->grab().toImage();
        EXPECT_EQ(image.pixelColor(image.width() / 2, 1).rgb(),
                  NoteVersioneWindow::coloreNotte.per(Colori::palette(scuro)).rgb())
            << (scuro ? "dark" : "light");
    }
}

} // namespace
} // namespace orvanto

