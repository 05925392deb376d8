#include "control/ui/PCDecidedBandView.hpp"

#include "control/ui/PCLabel.hpp"
#include "control/ui/PCPillView.hpp"
#include "foundation/L10n.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvanto {
namespace {

std::vector<PCDecision> decisioni(int consentite, int negate) {
    std::vector<PCDecision> tutte;
    for (int i = 0; i < consentite + negate; ++i)
        tutte.push_back({"chiave" + std::to_string(i), "Computer " + std::to_string(i), "cavo",
                         QDateTime(QDate(2026, 3, 1 + i), QTime(10, 0)),
                         i < consentite ? PCDecision::Kind::allowedAlways : PCDecision::Kind::denied});
    return tutte;
}

class PCDecidedBandViewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        isolateSettings();
        offscreenApplication();
    }
    void SetUp() override {
        fascia.resize(600, 49);
        fascia.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&fascia));
    }
    std::string sommario() { return fascia.findChild<QLabel*>("summary")->text().toStdString(); }
    // Each pill's text and kind, left to right.
    std::vector<std::pair<std::string, PCPillView::Kind>> pillole() {
        std::vector<std::pair<QWidget*, std::pair<std::string, PCPillView::Kind>>> viste;
        for (QWidget* w : fascia.findChild<QWidget*>("pills")->findChildren<QWidget*>())
            if (auto* p = dynamic_cast<PCPillView*>(w); p && !p->isHidden())
                viste.push_back({p, {p->label()->text().toStdString(), p->kind()}});
        std::sort(viste.begin(), viste.end(), [](auto& a, auto& b) { return a.first->x() < b.first->x(); });
        std::vector<std::pair<std::string, PCPillView::Kind>> lette;
        for (auto& v : viste)
            lette.push_back(v.second);
        return lette;
    }

    PCDecidedBandView fascia;
};

TEST_F(PCDecidedBandViewTest, TheSummaryAndPillsFollowTheCounts) {
    using K = PCPillView::Kind;
    auto somma = [](const std::string& a, const std::string& b) {
        return L10n::format("pc.decided.summary", {a, b});
    };
    struct Caso {
        int consentite, negate;
        std::string atteso;
        std::vector<std::pair<std::string, K>> pillole;
    };
    const std::vector<Caso> casi{
        {0, 0, L10n::text("pc.decided.empty"), {}},
        {1,
         0,
         somma(L10n::text("pc.decided.allowed.one"), L10n::format("pc.decided.denied.other", {0})),
         {{"1", K::allowed}}},
        {0,
         3,
         somma(L10n::format("pc.decided.allowed.other", {0}), L10n::format("pc.decided.denied.other", {3})),
         {{"3", K::denied}}},
        {2,
         1,
         somma(L10n::format("pc.decided.allowed.other", {2}), L10n::text("pc.decided.denied.one")),
         {{"2", K::allowed}, {"1", K::denied}}},
        {0, 0, L10n::text("pc.decided.empty"), {}},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(std::to_string(caso.consentite) + " allowed, " + std::to_string(caso.negate) +
                     " denied");
        fascia.update(decisioni(caso.consentite, caso.negate));
        QCoreApplication::processEvents();
        EXPECT_EQ(sommario(), caso.atteso);
        EXPECT_EQ(pillole(), caso.pillole);
    }
}

TEST_F(PCDecidedBandViewTest, AHostsSummaryTitleAndEmptyTextReplaceTheStandardOnes) {
    std::vector<std::pair<int, int>> chiesti;
    fascia.riassunto = [&](int a, int d) {
        chiesti.emplace_back(a, d);
        return "<b>" + std::to_string(a) + "/" + std::to_string(d) + "</b>";
    };
    fascia.update(decisioni(2, 1));
    EXPECT_EQ(sommario(), "<b>2/1</b>");
    EXPECT_EQ(fascia.findChild<QLabel*>("summary")->textFormat(), Qt::PlainText);
    fascia.update(std::vector<PCDecision>{});
    EXPECT_EQ(sommario(), L10n::text("pc.decided.empty"));
    EXPECT_EQ(chiesti, (std::vector<std::pair<int, int>>{{2, 1}}));
    fascia.testoVuoto = "Nessuno schermo ricordato";
    fascia.update(std::vector<PCDecision>{});
    EXPECT_EQ(sommario(), "Nessuno schermo ricordato");

    QLabel* titolo = fascia.findChild<QLabel*>("titleLabel");
    EXPECT_EQ(titolo->text().toStdString(), L10n::text("pc.decided.title"));
    fascia.setTitolo("Schermi ricordati");
    EXPECT_EQ(titolo->text().toStdString(), "Schermi ricordati");
    fascia.setTitolo(std::nullopt);
    EXPECT_EQ(titolo->text().toStdString(), L10n::text("pc.decided.title"));
}

TEST_F(PCDecidedBandViewTest, ManageCallsItsHostOnceAndUnsetNothing) {
    auto* gestisci = fascia.findChild<QPushButton*>("manage");
    gestisci->click();
    int chiamate = 0;
    fascia.onManage = [&] { ++chiamate; };
    gestisci->click();
    EXPECT_EQ(chiamate, 1);
    EXPECT_EQ(fascia.height(), 49);
    EXPECT_FALSE(gestisci->accessibleName().isEmpty() && gestisci->text().isEmpty());
}

} // namespace
} // namespace orvanto
