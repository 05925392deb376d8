#include "foundation/ui/LockdownAiutante.hpp"

#include "app/ui/LockdownFascia.hpp"
#include "foundation/ui/LockdownLucchetto.hpp"
#include "foundation/ui/PulsanteInfo.hpp"
#include "foundation/ui/Nuvoletta.hpp"
#include "foundation/ui/TendinaAperta.hpp"
#include "foundation/L10n.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace orvanto {
namespace {

class LockdownAiutanteTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        isolateSettings();
        offscreenApplication();
    }
    void SetUp() override {
        finestra.setGeometry(100, 100, 500, 200);
        layout = new QHBoxLayout(&finestra);
    }
    void mostra() {
        finestra.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&finestra));
    }
    void TearDown() override { TendinaAperta::chiudi(); }

    static Lockdown::Tendina* contenuto() { return TendinaAperta::contenuto(); }

    QWidget finestra;
    QHBoxLayout* layout = nullptr;
};

TEST_F(LockdownAiutanteTest, PadlocksOpenTheirOwnTextsUnderThemselvesOneAtATime) {
    Lockdown::Lucchetto* predefinito = Lockdown::lucchetto();
    Lockdown::Lucchetto* proprio =
        Lockdown::lucchetto("lockdown.info.title", "lockdown.info.body", Colori::verde);
    layout->addWidget(predefinito);
    layout->addWidget(proprio);
    mostra();
    EXPECT_EQ(predefinito->toolTip().toStdString(), L10n::text("lockdown.popover.title"));

    QTest::mouseClick(predefinito, Qt::LeftButton);
    QPointer<QWidget> primo = Lockdown::Aiutante::condiviso().tendina();
    ASSERT_TRUE(primo && primo->isVisible());
    ASSERT_NE(contenuto(), nullptr);
    EXPECT_EQ(contenuto()->chiaveTitolo(), "lockdown.popover.title");
    EXPECT_EQ(contenuto()->chiaveCorpo(), "lockdown.popover.body");
    EXPECT_EQ(contenuto()->simbolo(), "lock.fill");
    EXPECT_EQ(contenuto()->tinta(), Colori::rosso);
    EXPECT_EQ(contenuto()->findChild<QLabel*>("titolo")->text().toStdString(),
              L10n::text("lockdown.popover.title"));
    // The panel, inside its shadow, starts under the padlock.
    auto pannello = [](QWidget* tendina) {
        const int ombra = static_cast<Nuvoletta*>(tendina)->ombra();
        return tendina->geometry().adjusted(ombra, ombra / 2, -ombra, -ombra - ombra / 2);
    };
    EXPECT_GE(pannello(primo).top(), predefinito->mapToGlobal(QPoint(0, predefinito->height())).y());

    QTest::mouseClick(proprio, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!primo || !primo->isVisible());
    QWidget* secondo = Lockdown::Aiutante::condiviso().tendina();
    ASSERT_TRUE(secondo && secondo->isVisible());
    EXPECT_EQ(contenuto()->chiaveTitolo(), "lockdown.info.title");
    EXPECT_EQ(contenuto()->tinta(), Colori::verde);
    const QPoint sotto = proprio->mapToGlobal(QPoint(proprio->width() / 2, proprio->height()));
    EXPECT_GE(pannello(secondo).top(), sotto.y());
    EXPECT_NEAR(pannello(secondo).center().x(), sotto.x(), 2);
}

// Contrast of two colours after the WCAG formula.
double contrasto(const QColor& a, const QColor& b) {
    auto luce = [](const QColor& c) {
        auto lineare = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lineare(c.redF()) + 0.7152 * lineare(c.greenF()) + 0.0722 * lineare(c.blueF());
    };
    const double x = luce(a), y = luce(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST_F(LockdownAiutanteTest, ThePopoverStaysOnTheScreenAndItsTextReadsInLightAndDark) {
    Lockdown::Lucchetto* lucchetto = Lockdown::lucchetto();
    layout->addWidget(lucchetto);
    mostra();
    const QRect schermo = lucchetto->screen()->availableGeometry();
    for (bool buio : {false, true}) {
        QApplication::setPalette(Colori::palette(buio));
        // Against the right edge of the screen.
        finestra.move(schermo.right() - finestra.width(), schermo.top() + 40);
        QCoreApplication::processEvents();
        QTest::mouseClick(lucchetto, Qt::LeftButton);
        auto* tendina = static_cast<Nuvoletta*>(Lockdown::Aiutante::condiviso().tendina());
        ASSERT_NE(tendina, nullptr);
        const int ombra = tendina->ombra();
        EXPECT_LE(tendina->geometry().right() - ombra, schermo.right()) << buio;
        auto* corpo = contenuto()->findChild<QLabel*>("corpo");
        const QColor sfondo = tendina->palette().color(QPalette::Window);
        QColor testo = corpo->palette().color(QPalette::WindowText);
        // The text's own alpha over the panel.
        const double a = testo.alphaF();
        testo = QColor::fromRgbF(static_cast<float>(testo.redF() * a + sfondo.redF() * (1 - a)),
                                 static_cast<float>(testo.greenF() * a + sfondo.greenF() * (1 - a)),
                                 static_cast<float>(testo.blueF() * a + sfondo.blueF() * (1 - a)));
        EXPECT_GE(contrasto(testo, sfondo), 4.5) << (buio ? "dark" : "light");
        TendinaAperta::chiudi();
    }
    QApplication::setPalette(Colori::palette(false));
}

TEST_F(LockdownAiutanteTest, AClickElsewhereClosesThePopover) {
    Lockdown::Lucchetto* lucchetto = Lockdown::lucchetto();
    auto* altrove = new QPushButton("altrove");
    layout->addWidget(lucchetto);
    layout->addWidget(altrove);
    mostra();

    QTest::mouseClick(lucchetto, Qt::LeftButton);
    QPointer<QWidget> tendina = Lockdown::Aiutante::condiviso().tendina();
    ASSERT_TRUE(tendina && tendina->isVisible());

    const QPoint punto = altrove->mapTo(&finestra, altrove->rect().center());
    QTest::mouseClick(finestra.windowHandle(), Qt::LeftButton, {}, punto);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!tendina || !tendina->isVisible());
    EXPECT_EQ(Lockdown::Aiutante::condiviso().tendina(), nullptr);
}

TEST_F(LockdownAiutanteTest, AnyOtherSenderGetsTheLockdownExplanation) {
    auto* pulsante = new QPushButton("x");
    layout->addWidget(pulsante);
    mostra();
    Lockdown::Aiutante::condiviso().premuto(pulsante);
    ASSERT_NE(contenuto(), nullptr);
    EXPECT_EQ(contenuto()->chiaveTitolo(), "lockdown.popover.title");
    EXPECT_EQ(contenuto()->tinta(), Colori::rosso);
}

TEST_F(LockdownAiutanteTest, BannerInfoButtonExplainsLockdownInTheAccentColour) {
    auto* fascia = new Lockdown::Fascia;
    layout->addWidget(fascia);
    mostra();
    auto* info = fascia->findChild<PulsanteSimbolo*>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->toolTip().toStdString(), L10n::text("lockdown.info.title"));
    QTest::mouseClick(info, Qt::LeftButton);
    ASSERT_NE(contenuto(), nullptr);
    EXPECT_EQ(contenuto()->chiaveTitolo(), "lockdown.info.title");
    EXPECT_EQ(contenuto()->chiaveCorpo(), "lockdown.info.body");
    EXPECT_EQ(contenuto()->simbolo(), "info.circle");
    EXPECT_EQ(contenuto()->tinta(), Colori::accento);
}

TEST_F(LockdownAiutanteTest, NeutralPadlockStartsHiddenAndExplainsItsOwnKeys) {
    Lockdown::Lucchetto* lucchetto = Lockdown::lucchettoNascosto("lockdown.info.title", "lockdown.info.body");
    layout->addWidget(lucchetto);
    mostra();
    EXPECT_TRUE(lucchetto->isHidden());
    EXPECT_EQ(lucchetto->tinta(), Colori::etichetta);
    EXPECT_EQ(lucchetto->accessibleName().toStdString(), L10n::text("lockdown.info.title"));
    EXPECT_EQ(lucchetto->width(), 18);
    lucchetto->show();
    QTest::mouseClick(lucchetto, Qt::LeftButton);
    ASSERT_NE(contenuto(), nullptr);
    EXPECT_EQ(contenuto()->chiaveCorpo(), "lockdown.info.body");
    EXPECT_EQ(contenuto()->tinta(), Colori::etichetta);
}

} // namespace
} // namespace orvanto
