#include "sender/ui/StatusBarController.hpp"

#include "foundation/L10n.hpp"
#include "support/OffscreenApplication.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

namespace orvanto {
namespace {

class StatusBarControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { offscreenApplication(); }

    // The shared entries as the shell adds them, reduced to their titles.
    static MenuCondivisi condivisi() {
        MenuCondivisi c;
        c.vociComuni = [](QMenu& menu) {
            menu.addAction("guida");
            menu.addAction("impostazioni");
            menu.addSeparator();
            menu.addAction("esci");
        };
        return c;
    }
    static std::vector<std::string> voci(QMenu& menu) {
        std::vector<std::string> titoli;
        for (QAction* a : menu.actions()) titoli.push_back(a->isSeparator() ? "—" : a->text().toStdString());
        return titoli;
    }
};

TEST_F(StatusBarControllerTest, TheMenuStartsWithTheStatusLineThenDisconnectThenTheSharedEntries) {
    StatusBarController barra(condivisi());
    EXPECT_THAT(voci(barra.statusMenu()),
                ::testing::ElementsAre(L10n::text("statusbar.status.starting"),
                                       L10n::text("senderstatusbar.menu.disconnect"), "—", "guida", "impostazioni", "—",
                                       "esci"));
    EXPECT_FALSE(barra.statusItemEntry()->isEnabled());
    EXPECT_TRUE(barra.reconnectItemEntry()->isEnabled());
    EXPECT_EQ(barra.statusItem().contextMenu(), &barra.statusMenu());
    EXPECT_EQ(barra.statusItem().toolTip().toStdString(), L10n::text("statusbar.icon.tooltip_sender"));
    EXPECT_FALSE(barra.statusItem().icon().isNull());
}

TEST_F(StatusBarControllerTest, StatusTextsReplaceTheFirstLineAsGivenAndItStaysDisabled) {
    StatusBarController barra(condivisi());
    barra.updateStatus("✓ 10.0.0.2 · loss 0.0%");
    EXPECT_EQ(barra.statusItemEntry()->text().toStdString(), "✓ 10.0.0.2 · loss 0.0%");
    barra.updateStatus("");
    EXPECT_TRUE(barra.statusItemEntry()->text().isEmpty());
    EXPECT_FALSE(barra.statusItemEntry()->isEnabled());
    EXPECT_EQ(barra.statusMenu().actions().size(), 7);
}

TEST_F(StatusBarControllerTest, DisconnectCallsItsHandlerOncePerClickAndNothingWithout) {
    StatusBarController barra;
    barra.reconnectItemEntry()->trigger();
    int volte = 0;
    barra.disconnectHandler = [&] { ++volte; };
    barra.reconnectItemEntry()->trigger();
    barra.reconnectItemEntry()->trigger();
    EXPECT_EQ(volte, 2);
}

TEST_F(StatusBarControllerTest, RemoveTakesTheItemOutOfTheTray) {
    StatusBarController barra;
    EXPECT_TRUE(barra.statusItem().isVisible());
    barra.remove();
    EXPECT_FALSE(barra.statusItem().isVisible());
}

} // namespace
} // namespace orvanto
