#include "control/ui/PCLogView.hpp"

#include "foundation/L10n.hpp"
#include "foundation/ui/Colori.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"

#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

class PCLogViewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        isolateSettings();
        offscreenApplication();
    }
    void SetUp() override {
        QApplication::setPalette(Colori::palette(false));
        vista.resize(560, 300);
        vista.onToggle = [this](bool aperta) { riportati.push_back(aperta); };
        vista.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&vista));
    }
    void TearDown() override { QApplication::setPalette(Colori::palette(false)); }

    QWidget* punto() { return vista.findChild<QWidget*>("redDot"); }
    QTextEdit* testo() { return vista.findChild<QTextEdit*>("text"); }
    QString conto() { return vista.findChild<QLabel*>("countLabel")->text(); }
    QStringList righe() {
        return testo()->toPlainText().split(QChar::ParagraphSeparator).join('\n').split('\n');
    }

    PCLogView vista;
    std::vector<bool> riportati;
};

TEST_F(PCLogViewTest, TheFirstBadLineOpensTheViewLaterOnesLightTheDotOnly) {
    EXPECT_FALSE(vista.isExpanded());
    vista.append("prima", PCLogTone::normal);
    vista.append("un avviso", PCLogTone::warning);
    EXPECT_FALSE(vista.isExpanded());
    EXPECT_FALSE(punto()->isVisible());

    vista.append("guasto", PCLogTone::bad);
    EXPECT_TRUE(vista.isExpanded());
    EXPECT_EQ(riportati, std::vector<bool>{true});
    EXPECT_TRUE(testo()->isVisible());
    EXPECT_EQ(righe().size(), 3);

    vista.toggle();
    EXPECT_EQ(riportati, (std::vector<bool>{true, false}));
    vista.append("altro avviso", PCLogTone::warning);
    EXPECT_FALSE(punto()->isVisible());
    vista.append("altro guasto", PCLogTone::bad);
    EXPECT_FALSE(vista.isExpanded());
    EXPECT_TRUE(punto()->isVisible());
    EXPECT_EQ(riportati.size(), 2u);

    // Clearing keeps the dot; opening puts it out.
    vista.clear();
    EXPECT_TRUE(punto()->isVisible());
    EXPECT_EQ(conto().toStdString(), L10n::text("pc.log.empty"));
    vista.findChild<QToolButton*>("triangle")->click();
    EXPECT_TRUE(vista.isExpanded());
    EXPECT_FALSE(punto()->isVisible());
    EXPECT_EQ(riportati, (std::vector<bool>{true, false, true}));
}

TEST_F(PCLogViewTest, TheCountReadsNoneOneOrHowMany) {
    const std::vector<std::string> attesi{L10n::text("pc.log.empty"), L10n::text("pc.log.lines.one"),
                                          L10n::format("pc.log.lines", {2}),
                                          L10n::format("pc.log.lines", {3})};
    for (std::size_t n = 0; n < attesi.size(); ++n) {
        EXPECT_EQ(conto().toStdString(), attesi[n]) << n;
        vista.append("riga", PCLogTone::normal);
    }
    EXPECT_NE(attesi[2], attesi[3]);
}

TEST_F(PCLogViewTest, ALineKeepsItsEngineStampOrTheTimeItCameAndShowsItOnce) {
    struct Caso {
        std::string riga;
        std::string mostrata; // with the time it came when empty
    };
    const std::vector<Caso> casi{
        {"12:34:56  collegato a Studio", "12:34:56  collegato a Studio"},
        {"00:00:00  ", "00:00:00  "},
        {"23:59:59  a  due spazi", "23:59:59  a  due spazi"},
        {"12:34:56 uno spazio solo", ""},
        {"24:00:00  ora impossibile", ""},
        {"1:02:03  ore a una cifra", ""},
        {"ricevuto 12:34:56  dentro la riga", ""},
        {"12:34", ""},
    };
    const QTime prima = QTime::currentTime().addMSecs(-1000);
    for (const Caso& caso : casi)
        vista.append(caso.riga, PCLogTone::normal);
    const QTime dopo = QTime::currentTime();
    // Opened in a later second, so that a time taken at opening would show.
    ASSERT_TRUE(runEventsUntil([&] { return QTime::currentTime().second() != dopo.second(); }, 3s));
    vista.setExpanded(true);

    const QStringList mostrate = righe();
    ASSERT_EQ(mostrate.size(), static_cast<qsizetype>(casi.size()));
    for (std::size_t i = 0; i < casi.size(); ++i) {
        const QString riga = mostrate[static_cast<qsizetype>(i)];
        if (!casi[i].mostrata.empty()) {
            EXPECT_EQ(riga.toStdString(), casi[i].mostrata);
            continue;
        }
        EXPECT_EQ(riga.mid(10).toStdString(), casi[i].riga);
        const QTime ora = QTime::fromString(riga.left(8), QStringLiteral("HH:mm:ss"));
        EXPECT_TRUE(ora.isValid() && ora >= QTime(prima.hour(), prima.minute(), prima.second()) &&
                    ora <= dopo)
            << riga.toStdString();
    }
}

TEST_F(PCLogViewTest, TheOldestLinesGoPastThreeHundredOpenOrClosed) {
    for (int i = 1; i <= 301; ++i)
        vista.append("riga " + std::to_string(i), PCLogTone::normal);
    ASSERT_EQ(vista.lines().size(), PCLogView::massimoRighe);
    EXPECT_EQ(vista.lines().front().message, QStringLiteral("riga 2"));

    vista.setExpanded(true);
    for (int i = 302; i <= 450; ++i)
        vista.append("riga " + std::to_string(i), PCLogTone::warning);
    EXPECT_EQ(vista.lines().size(), PCLogView::massimoRighe);
    const QStringList mostrate = righe();
    ASSERT_EQ(mostrate.size(), 300);
    EXPECT_TRUE(mostrate.front().endsWith(QStringLiteral("  riga 151"))) << mostrate.front().toStdString();
    EXPECT_TRUE(mostrate.back().endsWith(QStringLiteral("  riga 450"))) << mostrate.back().toStdString();
    EXPECT_EQ(conto().toStdString(), L10n::format("pc.log.lines", {300}));
}

TEST_F(PCLogViewTest, LinesArrivingWhileOpenLeaveTheReadersSelectionAndPlace) {
    vista.setExpanded(true);
    for (int i = 0; i < 80; ++i)
        vista.append("riga " + std::to_string(i), PCLogTone::normal);
    QTextEdit* edit = testo();
    QCoreApplication::processEvents();
    QScrollBar* barra = edit->verticalScrollBar();
    ASSERT_GT(barra->maximum(), 0);
    QTextCursor scelta(edit->document()->findBlockByNumber(10));
    scelta.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    edit->setTextCursor(scelta);
    const QString scelto = edit->textCursor().selectedText();
    ASSERT_FALSE(scelto.isEmpty());
    barra->setValue(barra->maximum() / 3);
    const int posto = barra->value();

    for (int i = 80; i < 90; ++i)
        vista.append("riga " + std::to_string(i), PCLogTone::normal);
    QCoreApplication::processEvents();
    EXPECT_EQ(edit->textCursor().selectedText(), scelto);
    EXPECT_EQ(barra->value(), posto);
}

TEST_F(PCLogViewTest, TheViewNeverScrollsByItselfNotEvenWhenItFirstShows) {
    PCLogView nuova;
    nuova.resize(560, 300);
    for (int i = 0; i < 60; ++i)
        nuova.append("riga " + std::to_string(i), PCLogTone::normal);
    nuova.append("guasto", PCLogTone::bad); // opens before the view ever showed
    nuova.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nuova));
    QScrollBar* barra = nuova.findChild<QTextEdit*>("text")->verticalScrollBar();
    ASSERT_GT(barra->maximum(), 0);
    EXPECT_EQ(barra->value(), 0);
    for (int i = 0; i < 20; ++i)
        nuova.append("ancora " + std::to_string(i), PCLogTone::normal);
    QCoreApplication::processEvents();
    EXPECT_EQ(barra->value(), 0);
}

TEST_F(PCLogViewTest, OutsideTextShowsAsTyped) {
    vista.setExpanded(true);
    vista.append("12:00:00  <b>Mac</b> &amp; <img src=x>", PCLogTone::normal);
    vista.append("riga\ncon\tcontrolli\x1b[31m", PCLogTone::normal);
    const QStringList mostrate = righe();
    ASSERT_EQ(mostrate.size(), 2);
    EXPECT_EQ(mostrate[0].toStdString(), "12:00:00  <b>Mac</b> &amp; <img src=x>");
    EXPECT_TRUE(mostrate[1].endsWith(QStringLiteral("  rigaconcontrolli[31m"))) << mostrate[1].toStdString();
}

// The colour of the text at the start and past the stamp of each shown line.
std::vector<std::pair<QColor, QColor>> colori(QTextEdit* edit) {
    std::vector<std::pair<QColor, QColor>> visti;
    for (QTextBlock blocco = edit->document()->begin(); blocco.isValid(); blocco = blocco.next()) {
        QTextCursor cursore(blocco);
        cursore.movePosition(QTextCursor::NextCharacter);
        const QColor ora = cursore.charFormat().foreground().color();
        cursore.setPosition(blocco.position() + 11);
        visti.emplace_back(ora, cursore.charFormat().foreground().color());
    }
    return visti;
}

TEST_F(PCLogViewTest, APaletteSwitchRecoloursTextAndDot) {
    vista.append("normale", PCLogTone::normal);
    vista.append("avviso", PCLogTone::warning);
    vista.append("guasto", PCLogTone::bad); // opens
    vista.setExpanded(false);
    vista.append("ancora", PCLogTone::bad); // the dot
    vista.setExpanded(true);
    for (bool buio : {false, true, false}) {
        QApplication::setPalette(Colori::palette(buio));
        QCoreApplication::processEvents();
        const QPalette& p = vista.palette();
        const auto visti = colori(testo());
        ASSERT_EQ(visti.size(), 4u);
        const PCLogTone toni[] = {PCLogTone::normal, PCLogTone::warning, PCLogTone::bad, PCLogTone::bad};
        for (std::size_t i = 0; i < visti.size(); ++i) {
            EXPECT_EQ(visti[i].first, Colori::colore(Colori::etichettaTerziaria, p)) << buio << " " << i;
            EXPECT_EQ(visti[i].second, color(toni[i], p)) << buio << " " << i;
        }
        EXPECT_NE(color(PCLogTone::warning, Colori::palette(true)),
                  color(PCLogTone::warning, Colori::palette(false)));

        vista.setExpanded(false);
        vista.append("di nuovo", PCLogTone::bad);
        QWidget* dot = punto();
        ASSERT_TRUE(dot->isVisible());
        const QColor centro = dot->grab().toImage().pixelColor(3, 3);
        const QColor rosso = Colori::colore(Colori::rosso, p);
        EXPECT_NEAR(centro.red(), rosso.red(), 8) << buio;
        EXPECT_NEAR(centro.green(), rosso.green(), 8) << buio;
        vista.setExpanded(true);
        vista.clear();
        vista.append("normale", PCLogTone::normal);
        vista.append("avviso", PCLogTone::warning);
        vista.append("guasto", PCLogTone::bad);
        vista.append("ancora", PCLogTone::bad);
    }
}

} // namespace
} // namespace orvanto
