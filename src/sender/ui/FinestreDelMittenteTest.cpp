#include "sender/ui/FinestreDelMittente.hpp"

#include "foundation/L10n.hpp"
#include "support/OffscreenApplication.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

namespace orvanto {
namespace {

class FinestreDelMittenteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { offscreenApplication(); }
};

// The lost display's alert as the engine shows it: its title is the
// message, its text the informative part, one button that closes it.
TEST_F(FinestreDelMittenteTest, AnAlertShowsItsTitleAsTheMessageAndClosesOnItsButton) {
    const auto ambiente = FinestreDelMittente::ambiente({});
    int chiusi = 0;
    ambiente.avviso({L10n::text("senderengine.alert.virtual_display_lost.title"),
                     L10n::text("senderengine.alert.virtual_display_lost.message"), L10n::text("common.button.ok")},
                    [&] { ++chiusi; });
    QMessageBox* avviso = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (avviso = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())); },
                                5000));
    EXPECT_EQ(avviso->text().toStdString(), L10n::text("senderengine.alert.virtual_display_lost.title"));
    EXPECT_EQ(avviso->informativeText().toStdString(), L10n::text("senderengine.alert.virtual_display_lost.message"));
    EXPECT_EQ(avviso->icon(), QMessageBox::Warning);
    ASSERT_EQ(avviso->buttons().size(), 1);
    EXPECT_EQ(avviso->buttons().front()->text().toStdString(), L10n::text("common.button.ok"));
    avviso->buttons().front()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return chiusi == 1; }, 5000));
}

} // namespace
} // namespace orvanto
