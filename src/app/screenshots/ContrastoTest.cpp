// Secondary and tertiary text stays readable: in every picture that
// scripts/screenshots draws, light and dark, such text reaches a contrast of
// 4.5:1 against the background it lies on, measured on the picture's pixels.

#include "app/screenshots/Riprese.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/Tinta.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"

#include <QGraphicsEffect>
#include <QLabel>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>

namespace orvanto {
namespace {

double luminanza(QRgb pixel) {
    auto lineare = [](int canale) {
        const double c = canale / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lineare(qRed(pixel)) + 0.7152 * lineare(qGreen(pixel)) + 0.0722 * lineare(qBlue(pixel));
}

double contrasto(QRgb a, QRgb b) {
    const double la = luminanza(a), lb = luminanza(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text inside `zona` of `immagine`: its commonest colour
// is the background, its farthest the text's own, where a stroke is whole.
double contrastoNellaZona(const QImage& immagine, const QRect& zona) {
    std::map<QRgb, int> conta;
    for (int y = zona.top(); y <= zona.bottom(); ++y)
        for (int x = zona.left(); x <= zona.right(); ++x) ++conta[immagine.pixel(x, y) | 0xff000000u];
    QRgb sfondo = 0;
    int massimo = 0;
    for (const auto& [colore, volte] : conta)
        if (volte > massimo) std::tie(sfondo, massimo) = std::tie(colore, volte);
    double migliore = 1.0;
    for (const auto& [colore, volte] : conta) migliore = std::max(migliore, contrasto(colore, sfondo));
    return migliore;
}

// Dimmed as a whole, as a control that does not apply now is: like
// disabled text, it needs no reading.
bool attenuata(const QWidget& widget, const QWidget& soggetto) {
    for (const QWidget* w = &widget; w && w != &soggetto; w = w->parentWidget())
        if (w->graphicsEffect() && w->graphicsEffect()->isEnabled()) return true;
    return false;
}

enum class Ruolo { altro, secondaria, terziaria };

Ruolo ruoloDi(const QLabel& label) {
    const QPalette base = Tinta::ereditata(&label);
    const QColor colore = label.palette().color(QPalette::WindowText);
    if (colore == Colori::colore(Colori::etichettaSecondaria, base)) return Ruolo::secondaria;
    if (colore == Colori::colore(Colori::etichettaTerziaria, base)) return Ruolo::terziaria;
    return Ruolo::altro;
}

TEST(Contrasto, SecondaryAndTertiaryTextReachFourAndAHalfToOneInLightAndDark) {
    // The windows as a fresh user first sees them, as the pictures show them.
    isolateSettings();
    offscreenApplication();
    for (bool scuro : {false, true}) {
        int misurate = 0;
        for (const Ripresa& ripresa : riprese()) {
            auto foto = scatta(ripresa, scuro);
            ASSERT_TRUE(foto) << ripresa.nome;
            QWidget& soggetto = *foto->scena.soggetto;
            const QImage immagine = foto->immagine.convertToFormat(QImage::Format_RGB32);
            for (QLabel* label : soggetto.findChildren<QLabel*>()) {
                const Ruolo ruolo = ruoloDi(*label);
                // Disabled text needs no reading, as contrast rules grant.
                if (ruolo == Ruolo::altro || !label->isVisibleTo(&soggetto) || !label->isEnabled() ||
                    attenuata(*label, soggetto) || label->text().isEmpty())
                    continue;
                const QRect zona(label->mapTo(&soggetto, QPoint(0, 0)) * pixelRatio, label->size() * pixelRatio);
                const QRect dentro = zona.intersected(immagine.rect());
                if (dentro.isEmpty()) continue;
                ++misurate;
                const double misurato = contrastoNellaZona(immagine, dentro);
                EXPECT_GE(misurato, 4.5)
                    << ripresa.nome << (scuro ? " dark: " : " light: ")
                    << (ruolo == Ruolo::secondaria ? "secondary" : "tertiary") << " \""
                    << label->text().left(40).toStdString() << "\": " << misurato << ":1";
            }
            soggetto.close();
        }
        EXPECT_GT(misurate, 20) << (scuro ? "dark" : "light") << ": too few texts measured";
    }
}

} // namespace
} // namespace orvanto
