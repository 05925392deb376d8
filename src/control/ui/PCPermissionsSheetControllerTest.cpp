#include "control/ui/PCPermissionsSheetController.hpp"

#include "control/ui/PCLabel.hpp"
#include "control/ui/PCPillView.hpp"
#include "foundation/L10n.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

PCDecision decisione(int i, PCDecision::Kind kind = PCDecision::Kind::allowedAlways) {
    return {"chiave" + std::to_string(i), "Computer " + std::to_string(i), "cavo",
            QDateTime(QDate(2026, 3, 1 + i % 28), QTime(10, 0)), kind};
}

std::vector<PCDecision> decisioni(int n) {
    std::vector<PCDecision> tutte;
    for (int i = 0; i < n; ++i)
        tutte.push_back(decisione(i));
    return tutte;
}

class PCPermissionsSheetTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        isolateSettings();
        offscreenApplication();
    }
    void apri(std::vector<PCDecision> lista) {
        foglio = std::make_unique<PCPermissionsSheetController>(std::move(lista), std::nullopt, std::nullopt,
                                                                std::nullopt, &finestra);
        foglio->onRemove = [this](const std::string& id) { eventi.push_back("remove " + id); };
        foglio->onForgetAll = [this] { eventi.push_back("forgetAll"); };
        foglio->onChange = [this](const std::vector<PCDecision>& lista) {
            eventi.push_back("change " + std::to_string(lista.size()));
        };
        finestra.resize(700, 500);
        finestra.show();
        foglio->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(foglio.get()));
    }
    // The rows shown, top to bottom.
    std::vector<QWidget*> righe() {
        // A layout shows new rows from the event loop.
        QCoreApplication::processEvents();
        std::vector<QWidget*> viste;
        for (QWidget* r : foglio->findChildren<QWidget*>("row"))
            if (!r->isHidden()) viste.push_back(r);
        std::sort(viste.begin(), viste.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        return viste;
    }
    std::vector<bool> separatori() {
        std::vector<bool> visti;
        for (QWidget* r : righe())
            visti.push_back(!r->findChild<QWidget*>("separator")->isHidden());
        return visti;
    }

    QWidget finestra;
    std::unique_ptr<PCPermissionsSheetController> foglio;
    std::vector<std::string> eventi;
};

TEST_F(PCPermissionsSheetTest, RemovingRowsReportsEachThenTheListAndMovesTheLastSeparator) {
    apri(decisioni(3));
    EXPECT_TRUE(eventi.empty()) << "nobody listened at the first build";
    EXPECT_EQ(separatori(), (std::vector<bool>{true, true, false}));

    // The middle row's own button.
    righe()[1]->findChild<QToolButton*>("remove")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(eventi, (std::vector<std::string>{"remove chiave1", "change 2"}));
    EXPECT_EQ(separatori(), (std::vector<bool>{true, false}));
    righe()[1]->findChild<QToolButton*>("remove")->click();
    EXPECT_EQ(separatori(), (std::vector<bool>{false}));
    EXPECT_EQ(righe()[0]->findChild<QLabel*>("name")->text(), QStringLiteral("Computer 0"));

    eventi.clear();
    foglio->removeRow(0);
    EXPECT_TRUE(foglio->decisions().empty());
    EXPECT_EQ(eventi, (std::vector<std::string>{"remove chiave0", "change 0"}));
    EXPECT_TRUE(righe().empty());
}

TEST_F(PCPermissionsSheetTest, ATagOutsideTheListDoesNothing) {
    apri(decisioni(2));
    for (int tag : {-1, 2, 99})
        foglio->removeRow(tag);
    EXPECT_TRUE(eventi.empty());
    EXPECT_EQ(foglio->decisions(), decisioni(2));
}

TEST_F(PCPermissionsSheetTest, ForgetAllReportsEvenOnAnEmptyList) {
    for (int n : {3, 0}) {
        eventi.clear();
        apri(decisioni(n));
        foglio->findChild<QPushButton*>("forgetAll")->click();
        EXPECT_EQ(eventi, (std::vector<std::string>{"forgetAll", "change 0"})) << n;
        EXPECT_TRUE(foglio->decisions().empty());
        EXPECT_TRUE(righe().empty());
    }
}

TEST_F(PCPermissionsSheetTest, ReturnClosesTheSheetWhereverTheFocusIs) {
    for (const char* fuoco : {"done", "forgetAll", "remove"}) {
        eventi.clear();
        apri(decisioni(2));
        QWidget* dove = foglio->findChild<QWidget*>(fuoco);
        dove->setFocus();
        QTest::keyClick(dove, Qt::Key_Return);
        EXPECT_TRUE(runEventsUntil([&] { return !foglio->isVisible(); }, 2s)) << fuoco;
        EXPECT_EQ(foglio->result(), QDialog::Accepted) << fuoco;
        EXPECT_EQ(foglio->decisions().size(), 2u) << fuoco;
        EXPECT_TRUE(eventi.empty()) << fuoco;
    }
}

TEST_F(PCPermissionsSheetTest, TwentyRowsScrollInsideTheSheetAndFillItsWidth) {
    apri(decisioni(20));
    QCoreApplication::processEvents();
    EXPECT_EQ(foglio->size(), QSize(560, 340));
    auto* scorri = foglio->findChild<QScrollArea*>("scroll");
    EXPECT_GT(scorri->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(righe().size(), 20u);
    for (QWidget* r : righe()) {
        EXPECT_EQ(r->height(), 44);
        EXPECT_EQ(r->width(), scorri->viewport()->width());
    }
}

TEST_F(PCPermissionsSheetTest, ARowReadsNameKindAndLongDateOrItsTransportAlone) {
    PCDecision negata = decisione(4, PCDecision::Kind::denied);
    negata.macName = "<b>Studio</b>";
    PCDecision senzaData = decisione(5);
    senzaData.date.reset();
    apri({decisione(3), negata, senzaData});
    const auto viste = righe();
    ASSERT_EQ(viste.size(), 3u);
    auto data = [](const PCDecision& d) {
        return QLocale().toString(d.date->date(), QLocale::LongFormat).toStdString();
    };
    const std::vector<std::pair<std::string, std::string>> attese{
        {"Computer 3", L10n::format("pc.decided.rowAllowed", {"cavo", data(decisione(3))})},
        {"<b>Studio</b>", L10n::format("pc.decided.rowDenied", {"cavo", data(negata)})},
        {"Computer 5", "cavo"},
    };
    for (std::size_t i = 0; i < attese.size(); ++i) {
        EXPECT_EQ(viste[i]->findChild<QLabel*>("name")->text().toStdString(), attese[i].first);
        EXPECT_EQ(viste[i]->findChild<QLabel*>("name")->textFormat(), Qt::PlainText);
        EXPECT_EQ(viste[i]->findChild<QLabel*>("detail")->text().toStdString(), attese[i].second);
        EXPECT_EQ(viste[i]->findChild<QToolButton*>("remove")->accessibleName().toStdString(),
                  L10n::text("pc.decided.remove.a11y"));
    }
    auto pillola = [](QWidget* riga) -> PCPillView* {
        for (QWidget* w : riga->findChildren<QWidget*>())
            if (auto* p = dynamic_cast<PCPillView*>(w)) return p;
        return nullptr;
    };
    ASSERT_TRUE(pillola(viste[0]) && pillola(viste[1]));
    EXPECT_EQ(pillola(viste[0])->kind(), PCPillView::Kind::allowed);
    EXPECT_EQ(pillola(viste[1])->kind(), PCPillView::Kind::denied);
}

} // namespace
} // namespace orvanto
