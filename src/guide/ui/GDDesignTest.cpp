// The guide's design helpers against the appearance and the desktop's font.
#include "foundation/ui/Colori.hpp"
#include "guide/ui/GDActionProxy.hpp"
#include "guide/ui/GDColor.hpp"
#include "guide/ui/GDFont.hpp"
#include "guide/ui/GDViste.hpp"

#include "support/OffscreenApplication.hpp"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace orvanto {
namespace {

TEST(GDColor, ErrorAndWarningTextHaveTheirLightAndDarkValues) {
    offscreenApplication();
    struct Caso {
        GDColor::Nome nome;
        bool scuro;
        float r, g, b;
    };
    for (const Caso& c : {Caso{GDColor::errorText, false, 0.79f, 0.15f, 0.11f},
                          Caso{GDColor::errorText, true, 1.0f, 0.55f, 0.52f},
                          Caso{GDColor::warningText, false, 0.7f, 0.41f, 0.0f},
                          Caso{GDColor::warningText, true, 1.0f, 0.7f, 0.25f}}) {
        SCOPED_TRACE(testing::Message() << "colour " << c.nome << (c.scuro ? " dark" : " light"));
        const QColor colore = GDColor::colore(c.nome, Colori::palette(c.scuro));
        EXPECT_NEAR(colore.redF(), c.r, 1e-3);
        EXPECT_NEAR(colore.greenF(), c.g, 1e-3);
        EXPECT_NEAR(colore.blueF(), c.b, 1e-3);
        EXPECT_EQ(colore.alpha(), 255);
    }
}

TEST(GDColor, AnErrorLabelFollowsItsWindowIntoDark) {
    offscreenApplication();
    QWidget finestra;
    finestra.setPalette(Colori::palette(false));
    QLabel* etichetta = gdLabel(QStringLiteral("x"), GDFont::regular12(), GDColor::errorText, false);
    etichetta->setParent(&finestra);
    EXPECT_EQ(etichetta->palette().color(QPalette::WindowText),
              GDColor::colore(GDColor::errorText, Colori::palette(false)));
    finestra.setPalette(Colori::palette(true));
    EXPECT_EQ(etichetta->palette().color(QPalette::WindowText),
              GDColor::colore(GDColor::errorText, Colori::palette(true)));
}

TEST(GDFont, ALargerDesktopFontGivesALarger12PointFont) {
    offscreenApplication();
    const QFont prima = QApplication::font();
    const double punti = GDFont::regular12().pointSizeF();
    EXPECT_LT(GDFont::regular11().pointSizeF(), punti);
    EXPECT_LT(punti, GDFont::regular13().pointSizeF());
    QFont grande = prima;
    grande.setPointSizeF(prima.pointSizeF() * 1.5);
    QApplication::setFont(grande);
    EXPECT_NEAR(GDFont::regular12().pointSizeF(), punti * 1.5, 0.01);
    QApplication::setFont(prima);
    EXPECT_NEAR(GDFont::regular12().pointSizeF(), punti, 0.01);
}

TEST(GDLabel, AWrappedLabelPrefersAtMost560) {
    offscreenApplication();
    std::unique_ptr<QLabel> lunga(
        gdLabel(QString(400, QLatin1Char('a')).replace(QLatin1String("aaaa"), QLatin1String("aaa ")),
                GDFont::regular12(), GDColor::label, true));
    EXPECT_LE(lunga->sizeHint().width(), 560);
    EXPECT_GT(lunga->sizeHint().height(), QFontMetrics(GDFont::regular12()).height()) << "it wraps";
}

TEST(GDActionProxy, ItsClosureRunsOnEachClickAndGoesWithItsButton) {
    offscreenApplication();
    auto vivo = std::make_shared<int>(0);
    std::weak_ptr<int> osservato = vivo;
    auto pulsante = std::make_unique<QPushButton>(QStringLiteral("Vai"));
    GDActionProxy::collega(*pulsante, [vivo = std::move(vivo)] { ++*vivo; });
    pulsante->click();
    pulsante->click();
    ASSERT_FALSE(osservato.expired()) << "the button keeps the closure";
    EXPECT_EQ(*osservato.lock(), 2);
    pulsante.reset();
    EXPECT_TRUE(osservato.expired());
}

} // namespace
} // namespace orvanto
