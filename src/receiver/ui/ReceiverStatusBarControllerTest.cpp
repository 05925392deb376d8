#include "receiver/ui/ReceiverStatusBarController.hpp"

#include "foundation/L10n.hpp"
#include "foundation/ui/MenuCondivisi.hpp"
#include "support/OffscreenApplication.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

QStringList voci(QMenu& menu) {
    QStringList testi;
    for (auto* a : menu.actions()) testi << (a->isSeparator() ? QString("—") : a->text());
    return testi;
}

TEST(ReceiverStatusBarController, TheFullMenuEndsWithTheSharedEntriesAndDisconnectsWithCtrlDot) {
    offscreenApplication();
    MenuCondivisi condivisi;
    condivisi.vociComuni = [](QMenu& menu) { menu.addAction("Shared"); };
    ReceiverStatusBarController controller(false, condivisi);
    const auto stato = QString::fromStdString(L10n::text("statusbar.status.starting"));
    const auto disconnetti = QString::fromStdString(L10n::text("senderstatusbar.menu.disconnect"));
    EXPECT_EQ(voci(controller.menu()), (QStringList{stato, disconnetti, "—", "Shared"}));
    EXPECT_FALSE(controller.statusItemEntry()->isEnabled());
    EXPECT_EQ(controller.disconnectItemEntry()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Period));

    controller.disconnectItemEntry()->trigger();  // no handler: nothing
    int disconnessioni = 0;
    controller.disconnectHandler = [&] { ++disconnessioni; };
    controller.disconnectItemEntry()->trigger();
    EXPECT_EQ(disconnessioni, 1);

    controller.setStatus("");
    EXPECT_TRUE(controller.statusItemEntry()->text().isEmpty());
    EXPECT_FALSE(controller.statusItemEntry()->isEnabled());
    controller.remove();
    EXPECT_FALSE(controller.statusItem().isVisible());
    controller.setStatus("after");
    EXPECT_EQ(controller.statusItemEntry()->text(), "after");
}

TEST(ReceiverStatusBarController, TheReceiverOnlyEditionHasNoDisconnectAndEndsWithQuit) {
    offscreenApplication();
    MenuCondivisi condivisi;
    condivisi.vociComuni = [](QMenu& menu) { menu.addAction("Shared"); };
    condivisi.vociTindro = [](QMenu& menu) {
        menu.addAction("Feedback");
        menu.addAction("Log");
        menu.addAction("Folder");
    };
    ReceiverStatusBarController controller(true, condivisi);
    const auto stato = QString::fromStdString(L10n::text("statusbar.status.starting"));
    const auto esci = QString::fromStdString(L10n::text("common.button.quit"));
    EXPECT_EQ(voci(controller.menu()), (QStringList{stato, "—", "Feedback", "Log", "Folder", "—", esci}));
    EXPECT_EQ(controller.menu().actions().back()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

} // namespace
} // namespace orvanto
