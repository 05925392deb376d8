// Text stays readable: in every picture that scripts/screenshots draws, light
// and dark, secondary and tertiary text reaches a contrast of 4.5:1 against
// the background it lies on; in the windows that show states in colour, so
// does every text, disabled or not, and every symbol reaches 3:1. Measured
// on the pictures' pixels.

#include "app/screenshots/Riprese.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/Tinta.hpp"
#include "support/Contrasto.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsEffect>
#include <QRadioButton>
#include <QStyleOption>
#include <QLabel>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <string>
#include <tuple>

namespace orvanto {
namespace {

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
    for (const auto& [colore, volte] : conta) migliore = std::max(migliore, Contrasto::tra(colore, sfondo));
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

// Large text (18 points, or 14 bold) needs 3:1.
bool grande(const QFont& font) {
    return font.pointSizeF() >= 18 || (font.pointSizeF() >= 14 && font.weight() >= QFont::Bold);
}

// Where a check box or radio button draws its text.
QRect zonaTesto(const QAbstractButton& pulsante) {
    QStyleOptionButton opzione;
    opzione.initFrom(&pulsante);
    opzione.text = pulsante.text();
    const auto elemento = qobject_cast<const QRadioButton*>(&pulsante) ? QStyle::SE_RadioButtonContents
                                                                      : QStyle::SE_CheckBoxContents;
    return pulsante.style()->subElementRect(elemento, &opzione, &pulsante);
}

// Where a drop-down list draws the text of its current item.
QRect zonaTesto(const QComboBox& tendina) {
    QStyleOptionComboBox opzione;
    opzione.initFrom(&tendina);
    opzione.currentText = tendina.currentText();
    return tendina.style()->subControlRect(QStyle::CC_ComboBox, &opzione, QStyle::SC_ComboBoxEditField, &tendina);
}

TEST(Contrasto, StatusTextDisabledTextAndSymbolsReadInTheWindowsOfStates) {
    isolateSettings();
    offscreenApplication();
    const std::string finestre[] = {"receiver-diagnostics", "device-window", "permissions-sheet", "decided-band"};
    for (bool scuro : {false, true}) {
        int testi = 0, simboli = 0, spenti = 0, tendine = 0, tendineSpente = 0;
        for (const Ripresa& ripresa : riprese()) {
            const std::string nome = ripresa.nome;
            if (std::none_of(std::begin(finestre), std::end(finestre),
                             [&](const std::string& f) { return nome.rfind(f, 0) == 0; }))
                continue;
            auto foto = scatta(ripresa, scuro);
            ASSERT_TRUE(foto) << nome;
            QWidget& soggetto = *foto->scena.soggetto;
            const QImage immagine = foto->immagine.convertToFormat(QImage::Format_RGB32);
            auto misura = [&](const QWidget& w, QRect locale, double minimo, const QString& cosa) {
                // Only what the picture shows of it: a list may scroll part of it away.
                QRect inVista(w.mapTo(&soggetto, locale.topLeft()), locale.size());
                for (const QWidget* su = w.parentWidget(); su && su != &soggetto; su = su->parentWidget())
                    inVista &= QRect(su->mapTo(&soggetto, QPoint(0, 0)), su->size());
                if (inVista.height() < locale.height()) return false;
                const QRect zona(inVista.topLeft() * pixelRatio, inVista.size() * pixelRatio);
                const QRect dentro = zona.intersected(immagine.rect());
                if (dentro.isEmpty()) return false;
                const double misurato = contrastoNellaZona(immagine, dentro);
                EXPECT_GE(misurato, minimo) << nome << (scuro ? " dark: \"" : " light: \"")
                                            << cosa.left(40).toStdString() << "\": " << misurato << ":1";
                return true;
            };
            for (QLabel* label : soggetto.findChildren<QLabel*>()) {
                if (!label->isVisibleTo(&soggetto)) continue;
                if (!label->text().isEmpty()) {
                    if (misura(*label, label->rect(), grande(label->font()) ? 3.0 : 4.5, label->text())) {
                        ++testi;
                        spenti += !label->isEnabled();
                    }
                } else if (!label->pixmap().isNull()) {
                    simboli += misura(*label, label->rect(), 3.0, QStringLiteral("symbol ") + label->objectName());
                }
            }
            for (QAbstractButton* pulsante : soggetto.findChildren<QAbstractButton*>()) {
                const bool casella = qobject_cast<QCheckBox*>(pulsante) || qobject_cast<QRadioButton*>(pulsante);
                if (!casella || !pulsante->isVisibleTo(&soggetto) || pulsante->text().isEmpty()) continue;
                if (misura(*pulsante, zonaTesto(*pulsante), 4.5, pulsante->text())) {
                    ++testi;
                    spenti += !pulsante->isEnabled();
                }
            }
            for (QComboBox* tendina : soggetto.findChildren<QComboBox*>()) {
                if (!tendina->isVisibleTo(&soggetto) || tendina->currentText().isEmpty()) continue;
                if (misura(*tendina, zonaTesto(*tendina), 4.5, tendina->currentText())) {
                    ++tendine;
                    spenti += !tendina->isEnabled();
                    tendineSpente += !tendina->isEnabled();
                }
            }
            soggetto.close();
        }
        EXPECT_GT(tendine, 0) << (scuro ? "dark" : "light") << ": no drop-down list measured";
        EXPECT_GT(tendineSpente, 0) << (scuro ? "dark" : "light") << ": no disabled drop-down list measured";
        EXPECT_GT(testi, 40) << (scuro ? "dark" : "light") << ": too few texts measured";
        EXPECT_GT(simboli, 4) << (scuro ? "dark" : "light") << ": too few symbols measured";
        EXPECT_GT(spenti, 0) << (scuro ? "dark" : "light") << ": no disabled text measured";
    }
}

} // namespace
} // namespace orvanto
