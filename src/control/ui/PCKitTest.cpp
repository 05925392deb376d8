#include "control/ui/PCCardView.hpp"
#include "control/ui/PCColor.hpp"
#include "control/ui/PCFont.hpp"
#include "control/ui/PCKeyCapView.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/PCLogTone.hpp"
#include "control/ui/PCPillView.hpp"
#include "foundation/ui/Colori.hpp"
#include "support/Contrasto.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/Pixels.hpp"

#include <QAccessible>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace orvanto {
namespace {

class PCKitTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { offscreenApplication(); }
};

TEST_F(PCKitTest, KeyCapInsetsGrowAboveTwelvePoints) {
    const struct {
        double size;
        int vertical;
        int horizontal;
    } cases[] = {{11.5, 5, 8}, {12, 5, 8}, {12.5, 7, 11}, {14, 7, 11}};
    for (const auto& c : cases) {
        PCKeyCapView cap(QStringLiteral("Ctrl+Alt"), c.size);
        cap.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&cap));
        EXPECT_EQ(cap.label()->geometry(), cap.rect().adjusted(c.horizontal, c.vertical, -c.horizontal, -c.vertical))
            << c.size;
        EXPECT_EQ(cap.label()->geometry().size(), cap.label()->sizeHint()) << "the cap follows its text";
    }
}

QColor sRGB(float r, float g, float b) { return QColor::fromRgbF(r, g, b); }

// The colour most of the fully opaque pixels have: a glyph's core, where the
// text colour is opaque.
QColor commonestOpaque(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QRgb p = premultipliedAt(image, x, y); qAlpha(p) == 255) ++counts[p];
    QRgb best = 0;
    int most = 0;
    for (const auto& [pixel, count] : counts)
        if (count > most) best = pixel, most = count;
    return QColor::fromRgba(best);
}

TEST_F(PCKitTest, CardsCapsAndPillsRecolourInPlaceBetweenLightAndDark) {
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    PCCardView* card = PCCardView::make();
    card->setFixedSize(60, 30);
    auto* cap = new PCKeyCapView(QStringLiteral("Ctrl"), 14);
    auto* allowed = new PCPillView(QStringLiteral("Allowed"), PCPillView::Kind::allowed);
    auto* denied = new PCPillView(QStringLiteral("Denied"), PCPillView::Kind::denied);
    auto* neutral = new PCPillView(QStringLiteral("Other"), PCPillView::Kind::neutral);
    for (QWidget* w : std::initializer_list<QWidget*>{card, cap, allowed, denied, neutral}) layout->addWidget(w);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    for (bool dark : {false, true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        host.setPalette(Colori::palette(dark));
        const QPalette palette = Colori::palette(dark);
        const QColor separator = Colori::colore(Colori::separatore, palette);

        // At two pixels a point the half-point edge is the top device row.
        const QImage cardImage = drawnAlone(*card);
        EXPECT_TRUE(paintedAs(premultipliedAt(cardImage, 60, 0), separator));
        EXPECT_TRUE(paintedAs(premultipliedAt(cardImage, 60, 30), palette.color(QPalette::Base)));

        const QImage capImage = drawnAlone(*cap);
        EXPECT_TRUE(paintedAs(premultipliedAt(capImage, capImage.width() / 2, 0), separator));
        EXPECT_TRUE(paintedAs(premultipliedAt(capImage, 8, capImage.height() / 2),
                              dark ? QColor::fromRgbF(1, 1, 1, 0.11f) : QColor::fromRgbF(0, 0, 0, 0.05f)));

        const struct {
            PCPillView* pill;
            QColor fill;
            QColor text;
        } pills[] = {
            {allowed, Colori::colore(Colori::verde, palette, 0.16),
             dark ? sRGB(0.37f, 0.88f, 0.5f) : QColor(16, 100, 40)},
            {denied, Colori::colore(Colori::rosso, palette, 0.14),
             dark ? sRGB(1.0f, 0.55f, 0.52f) : QColor(170, 20, 16)},
            {neutral, Colori::colore(Colori::etichettaQuaternaria, palette, 0.14),
             Colori::colore(Colori::etichettaSecondaria, palette)},
        };
        for (const auto& p : pills) {
            // Pills lie on cards: their text reads there at 4.5:1.
            EXPECT_GE(Contrasto::di(p.text, p.fill, palette.color(QPalette::Base).rgb()), 4.5)
                << (dark ? "dark: " : "light: ") << p.pill->label()->text().toStdString();
            const QImage pillImage = drawnAlone(*p.pill, 4.0);
            EXPECT_TRUE(paintedAs(premultipliedAt(pillImage, pillImage.width() / 2, 2), p.fill))
                << p.pill->label()->text().toStdString();
            if (p.text.alpha() == 255) {
                // Opaque text over the fill: glyph cores read as the text colour.
                EXPECT_TRUE(paintedAs(commonestOpaque(pillImage).rgba(), p.text, 3))
                    << p.pill->label()->text().toStdString();
            } else {
                EXPECT_EQ(p.pill->label()->palette().color(QPalette::WindowText), p.text);
            }
        }
    }
}

TEST_F(PCKitTest, CountersAndCodesHaveDigitsOfOneWidthAndTheLogAFixedPitch) {
    for (const QFont* font : {&PCFont::digit(), &PCFont::counter()}) {
        const QFontMetricsF metrics(*font);
        for (char digit = '1'; digit <= '9'; ++digit)
            EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QLatin1Char(digit)), metrics.horizontalAdvance(QLatin1Char('0')))
                << font->family().toStdString() << " " << digit;
    }
    EXPECT_TRUE(QFontInfo(PCFont::log()).fixedPitch()) << QFontInfo(PCFont::log()).family().toStdString();
    EXPECT_EQ(&PCFont::log(), &PCFont::log()) << "made once, shared";
}

TEST_F(PCKitTest, LogToneFollowsThePaletteAskedWith) {
    const struct {
        PCLogTone tone;
        bool dark;
        QColor expected;
    } cases[] = {
        {PCLogTone::normal, false, Colori::colore(Colori::etichetta, Colori::palette(false))},
        {PCLogTone::normal, true, Colori::colore(Colori::etichetta, Colori::palette(true))},
        {PCLogTone::warning, false, sRGB(0.7f, 0.37f, 0.0f)},
        {PCLogTone::warning, true, sRGB(1.0f, 0.83f, 0.15f)},
        {PCLogTone::bad, false, sRGB(0.84f, 0.0f, 0.08f)},
        {PCLogTone::bad, true, sRGB(1.0f, 0.41f, 0.38f)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(color(c.tone, Colori::palette(c.dark)), c.expected)
            << static_cast<int>(c.tone) << (c.dark ? " dark" : " light");
        // The log's text lies on its card.
        EXPECT_GE(Contrasto::di(c.expected, Colori::palette(c.dark).color(QPalette::Base)), 4.5)
            << static_cast<int>(c.tone) << (c.dark ? " dark" : " light");
    }
}

TEST_F(PCKitTest, ALongLabelIsElidedAtTheTailAndKeepsItsWholeText) {
    const QString whole = QStringLiteral("A computer with a rather long name <b>not bold</b> and more");
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    PCLabel* label = makeLabel(whole, QFont(), Colori::etichetta);
    layout->addWidget(label);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    host.resize(140, host.height());
    QCoreApplication::processEvents();

    ASSERT_EQ(host.width(), 140) << "the label lets its window narrow";
    ASSERT_LT(label->width(), label->fontMetrics().horizontalAdvance(whole));
    EXPECT_EQ(label->text(), whole);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), whole);

    // What shows is the text cut at the tail with an ellipsis.
    PCLabel cut(label->fontMetrics().elidedText(whole, Qt::ElideRight, label->width()));
    cut.setFont(label->font());
    cut.setPalette(label->palette());
    cut.resize(label->size());
    EXPECT_TRUE(cut.text().endsWith(QStringLiteral("…")));
    EXPECT_EQ(drawnAlone(*label), drawnAlone(cut));
}

} // namespace
} // namespace orvanto
