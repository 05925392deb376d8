#include "control/ui/PCPermessoTendinaController.hpp"

#include "foundation/L10n.hpp"
#include "foundation/ui/LockdownAiutante.hpp"
#include "foundation/ui/TendinaAperta.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

class PCPermessoTendinaTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        isolateSettings();
        offscreenApplication();
    }
    void SetUp() override {
        finestra.setGeometry(100, 100, 500, 200);
        auto* layout = new QHBoxLayout(&finestra);
        for (QPushButton*& luce : luci) {
            luce = new QPushButton(QStringLiteral("!"));
            layout->addWidget(luce);
        }
        altrove = new QPushButton(QStringLiteral("altrove"));
        layout->addWidget(altrove);
        finestra.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&finestra));
    }
    void TearDown() override { TendinaAperta::chiudi(); }

    // What a row does when its warning light is pressed.
    QPointer<QWidget> presenta(QPushButton* luce, std::function<void()> apri) {
        return Lockdown::Aiutante::condiviso().mostra(luce,
                                                      std::make_unique<PCPermessoTendinaController>(apri));
    }

    QWidget finestra;
    QPushButton* luci[2] = {};
    QPushButton* altrove = nullptr;
};

TEST_F(PCPermessoTendinaTest, ItExplainsWithTheControlKeysOrItsOwn) {
    presenta(luci[0], [] {});
    auto* contenuto = dynamic_cast<PCPermessoTendinaController*>(TendinaAperta::contenuto());
    ASSERT_NE(contenuto, nullptr);
    EXPECT_EQ(contenuto->simbolo(), "exclamationmark.triangle.fill");
    EXPECT_EQ(contenuto->tinta(), Colori::rosso);
    EXPECT_EQ(contenuto->findChild<QLabel*>("titolo")->text().toStdString(),
              L10n::text("rolepicker.control.perm.title"));
    EXPECT_EQ(contenuto->findChild<QLabel*>("corpo")->text().toStdString(),
              L10n::text("rolepicker.control.perm.body"));
    auto* pulsante = contenuto->findChild<QPushButton*>("pulsante");
    EXPECT_EQ(pulsante->text().toStdString(), L10n::text("rolepicker.control.perm.open"));
    // Under the body.
    EXPECT_GT(pulsante->y(), contenuto->findChild<QLabel*>("corpo")->geometry().bottom());

    Lockdown::Aiutante::condiviso().mostra(
        luci[0], std::make_unique<PCPermessoTendinaController>("lockdown.info.title", "lockdown.info.body",
                                                               "common.button.cancel", [] {}));
    contenuto = dynamic_cast<PCPermessoTendinaController*>(TendinaAperta::contenuto());
    ASSERT_NE(contenuto, nullptr);
    EXPECT_EQ(contenuto->chiaveTitolo(), "lockdown.info.title");
    EXPECT_EQ(contenuto->findChild<QPushButton*>("pulsante")->text().toStdString(),
              L10n::text("common.button.cancel"));
}

TEST_F(PCPermessoTendinaTest, ItsButtonRunsApriOncePerPressAndClosesNothing) {
    int aperture = 0;
    QPointer<QWidget> tendina = presenta(luci[0], [&] { ++aperture; });
    auto* pulsante = TendinaAperta::contenuto()->findChild<QPushButton*>("pulsante");
    QTest::mouseClick(pulsante, Qt::LeftButton);
    EXPECT_EQ(aperture, 1);
    QTest::mouseClick(pulsante, Qt::LeftButton);
    EXPECT_EQ(aperture, 2);
    EXPECT_TRUE(tendina && tendina->isVisible());

    // The host's own closing, through what it kept.
    QPointer<QWidget> chiusa = presenta(luci[0], [&] {
        if (tendina) tendina->close();
    });
    tendina = chiusa;
    TendinaAperta::contenuto()->findChild<QPushButton*>("pulsante")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!chiusa);
}

TEST_F(PCPermessoTendinaTest, PresentationsFromOneOrTwoLightsLeaveOnePopover) {
    QPointer<QWidget> prima = presenta(luci[0], [] {});
    QPointer<QWidget> seconda = presenta(luci[0], [] {});
    QPointer<QWidget> terza = presenta(luci[1], [] {});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!prima && !seconda);
    ASSERT_TRUE(terza && terza->isVisible());
    EXPECT_EQ(Lockdown::Aiutante::condiviso().tendina(), terza.data());
    int aperte = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != &finestra && w->isVisible() && w->findChild<PCPermessoTendinaController*>()) ++aperte;
    EXPECT_EQ(aperte, 1);

    // A click elsewhere closes it.
    const QPoint punto = altrove->mapTo(&finestra, altrove->rect().center());
    QTest::mouseClick(finestra.windowHandle(), Qt::LeftButton, {}, punto);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!terza);
    EXPECT_EQ(Lockdown::Aiutante::condiviso().tendina(), nullptr);
}

} // namespace
} // namespace orvanto
