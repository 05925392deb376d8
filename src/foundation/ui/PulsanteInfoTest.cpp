#include "foundation/ui/PulsanteInfo.hpp"

#include "foundation/ui/LockdownAiutante.hpp"
#include "foundation/ui/LockdownLucchetto.hpp"
#include "foundation/ui/TendinaAperta.hpp"
#include "foundation/L10n.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"

#include <QHBoxLayout>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

class PulsanteInfoTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        isolateSettings();
        offscreenApplication();
    }
    void TearDown() override { TendinaAperta::chiudi(); }
    static Lockdown::Tendina* contenuto() { return TendinaAperta::contenuto(); }
};

TEST_F(PulsanteInfoTest, RedButtonWithItsOwnSymbolReplacesAPadlockPopover) {
    QWidget finestra;
    auto* layout = new QHBoxLayout(&finestra);
    Lockdown::Lucchetto* lucchetto = Lockdown::lucchetto();
    auto* info = new PulsanteInfo("lockdown.info.title", "lockdown.info.body", "keyboard", Colori::rosso);
    layout->addWidget(lucchetto);
    layout->addWidget(info);
    finestra.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&finestra));

    EXPECT_EQ(info->toolTip().toStdString(), L10n::text("lockdown.info.title"));
    EXPECT_EQ(info->accessibleName().toStdString(), L10n::text("lockdown.info.title"));
    EXPECT_FALSE(info->icon().isNull());
    EXPECT_EQ(info->width(), 18);

    QTest::mouseClick(lucchetto, Qt::LeftButton);
    QPointer<QWidget> primo = Lockdown::Aiutante::condiviso().tendina();
    ASSERT_TRUE(primo);

    QTest::mouseClick(info, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!primo || !primo->isVisible());
    ASSERT_NE(contenuto(), nullptr);
    EXPECT_EQ(contenuto()->simbolo(), "keyboard");
    EXPECT_EQ(contenuto()->tinta(), Colori::accento);
    EXPECT_EQ(contenuto()->chiaveCorpo(), "lockdown.info.body");
}

// The colour of the most opaque pixel of a button's icon.
QColor inchiostro(const QAbstractButton& pulsante) {
    const QImage image =
        pulsante.icon().pixmap(pulsante.iconSize()).toImage().convertToFormat(QImage::Format_ARGB32);
    QColor migliore(0, 0, 0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > migliore.alpha()) migliore = image.pixelColor(x, y);
    return migliore;
}

TEST_F(PulsanteInfoTest, TintColoursTheButtonOnly) {
    PulsanteInfo predefinito("lockdown.info.title", "lockdown.info.body");
    PulsanteInfo rosso("lockdown.info.title", "lockdown.info.body", "info.circle", Colori::rosso);
    EXPECT_EQ(predefinito.simbolo(), "info.circle");
    const QColor secondaria = Colori::colore(Colori::etichettaSecondaria, predefinito.palette());
    const QColor atteso = Colori::colore(Colori::rosso, rosso.palette());
    EXPECT_EQ(inchiostro(predefinito).rgb(), secondaria.rgb());
    EXPECT_NEAR(inchiostro(predefinito).alphaF(), secondaria.alphaF(), 0.02);
    EXPECT_EQ(inchiostro(rosso).rgb(), atteso.rgb());

    rosso.premuto();
    ASSERT_NE(contenuto(), nullptr);
    EXPECT_EQ(contenuto()->tinta(), Colori::accento);
}

} // namespace
} // namespace orvanto
