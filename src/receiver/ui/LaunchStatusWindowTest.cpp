#include "receiver/ui/LaunchStatusWindow.hpp"

#include "foundation/L10n.hpp"
#include "support/EventLoopWait.hpp"
#include "support/OffscreenApplication.hpp"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using S = DiagnosticResult::Status;

std::vector<DiagnosticResult> quattro() {
    std::vector<DiagnosticResult> r;
    for (const char* id : {"interfaces", "tb_bridge", "port", "firewall"})
        r.push_back({id, std::string("title ") + id, S::pending, std::string("detail ") + id, std::nullopt, std::nullopt});
    return r;
}

class LaunchStatusWindowTest : public ::testing::Test {
protected:
    void SetUp() override { offscreenApplication(); }
    void settle() { runEventsUntil([] { return false; }, 50ms); }
};

TEST_F(LaunchStatusWindowTest, PreparedRowsArePendingWithAnEmptySummaryAndRetryOff) {
    LaunchStatusWindow window(false);
    window.prepareDiagnostics(quattro());
    ASSERT_EQ(window.diagnosticsRows().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& riga = window.diagnosticsRows()[i];
        EXPECT_EQ(riga.title->text().toStdString(), quattro()[i].title);
        EXPECT_EQ(riga.detail->text().toStdString(), quattro()[i].detail);
        EXPECT_FALSE(riga.icon->pixmap().isNull()) << "a grey circle";
        EXPECT_TRUE(riga.spinner->isHidden());
    }
    EXPECT_TRUE(window.summaryLabel()->text().isEmpty());
    EXPECT_FALSE(window.retryButton()->isEnabled());
    EXPECT_EQ(window.retryButton()->text().toStdString(), L10n::text("lsw.button.retry_connection"));
    window.prepareDiagnostics(quattro());
    EXPECT_EQ(window.diagnosticsRows().size(), 4u) << "prepared again, not added to";
}

TEST_F(LaunchStatusWindowTest, UpdatesRestyleOneRowAndOutOfRangeIndicesChangeNothing) {
    LaunchStatusWindow window(false);
    window.prepareDiagnostics(quattro());
    window.show();
    auto running = quattro()[0];
    running.status = S::running;
    window.updateDiagnostic(0, running);
    EXPECT_FALSE(window.diagnosticsRows()[0].spinner->isHidden());
    EXPECT_TRUE(window.diagnosticsRows()[0].icon->isHidden());

    auto pass = quattro()[0];
    pass.status = S::pass;
    pass.remediation = "nothing to do";
    window.updateDiagnostic(0, pass);
    EXPECT_TRUE(window.diagnosticsRows()[0].spinner->isHidden());
    EXPECT_FALSE(window.diagnosticsRows()[0].icon->isHidden());
    EXPECT_TRUE(window.diagnosticsRows()[0].remediation->isHidden()) << "a pass shows no remediation";

    auto fail = quattro()[2];
    fail.status = S::fail;
    fail.remediation = "close the other program";
    window.updateDiagnostic(2, fail);
    EXPECT_FALSE(window.diagnosticsRows()[2].remediation->isHidden());
    EXPECT_TRUE(window.diagnosticsRows()[2].remediation->font().italic());

    auto help = quattro()[1];
    help.status = S::warning;
    help.extendedHelp = "a longer explanation";
    window.updateDiagnostic(1, help);
    EXPECT_FALSE(window.diagnosticsRows()[1].infoButton->isHidden());
    window.diagnosticsRows()[1].infoButton->click();
    EXPECT_TRUE(window.activePopover());
    help.extendedHelp = "";
    window.updateDiagnostic(1, help);
    EXPECT_TRUE(window.diagnosticsRows()[1].infoButton->isHidden());
    EXPECT_TRUE(window.diagnosticsRows()[1].infoButton->toolTip().isEmpty());

    const auto prima = window.diagnosticsRows()[3].detail->text();
    auto altro = quattro()[3];
    altro.detail = "changed";
    window.updateDiagnostic(-1, altro);
    window.updateDiagnostic(4, altro);
    EXPECT_EQ(window.diagnosticsRows()[3].detail->text(), prima);
}

TEST_F(LaunchStatusWindowTest, FinishingEnablesRetryWhichCallsItsHandler) {
    LaunchStatusWindow window(false);
    window.prepareDiagnostics(quattro());
    window.finishDiagnostics("Tutto a posto", "Pronto.", true);
    EXPECT_TRUE(window.retryButton()->isEnabled());
    EXPECT_EQ(window.summaryLabel()->text(), "Tutto a posto\n\nPronto.");
    EXPECT_TRUE(window.summaryHealthy());
    int riprova = 0;
    int indietro = 0;
    window.onDiagnosticsRetry = [&] { ++riprova; };
    window.onDiagnosticsBack = [&] { ++indietro; };
    window.retryButton()->click();
    window.backButton()->click();
    EXPECT_EQ(riprova, 1);
    EXPECT_EQ(indietro, 1);
}

TEST_F(LaunchStatusWindowTest, AtLeastItsMinimumSizeAndClosingWithAHandlerKeepsIt) {
    LaunchStatusWindow window(false);
    window.show();
    window.showDiagnostics();
    settle();
    EXPECT_GE(window.width(), 420);
    EXPECT_GE(window.height(), 280);
    int uscite = 0;
    window.onExitMode = [&] { ++uscite; };
    window.close();
    EXPECT_EQ(uscite, 1);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(LaunchStatusWindowTest, TheReceiverOnlyEditionOffersOnlyRetry) {
    LaunchStatusWindow window(true);
    window.show();
    settle();
    EXPECT_FALSE(window.backButton()->isVisible());
    EXPECT_TRUE(window.retryButton()->isVisible());
}

} // namespace
} // namespace orvanto
