#include "control/ui/PCEdgeDiagramView.hpp"

#include "control/ui/PCColor.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/PCScreenTile.hpp"
#include "control/ui/TestoPC.hpp"
#include "foundation/ui/Tinta.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/Pixels.hpp"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>

namespace orvanto {
namespace {

using Mode = PCEdgeDiagramView::Mode;

class PCEdgeDiagramViewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { offscreenApplication(); }

    void SetUp() override {
        (new QVBoxLayout(&finestra))->addWidget(diagram = new PCEdgeDiagramView);
        finestra.setPalette(Colori::palette(false));
        finestra.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&finestra));
    }

    bool shows(const char* symbol) const {
        const QImage expected = Tinta::immagine(Simbolo{symbol, 9, QFont::DemiBold, PCColor::accent, {}},
                                                diagram->palette(), diagram->devicePixelRatioF())
                                    .toImage();
        return diagram->arrow()->pixmap().toImage() == expected;
    }

    QWidget finestra;
    PCEdgeDiagramView* diagram = nullptr;
};

TEST_F(PCEdgeDiagramViewTest, EdgeAndModeSetTheOrderArrowLitSidesAndHighlight) {
    const struct {
        std::optional<std::pair<PCEdge, Mode>> shown; // none: as built
        bool thisFirst;
        const char* arrow;                            // null: hidden
        std::optional<PCEdge> thisLit, otherLit;
        bool highlighted;
        const char* otherCaption;
    } cases[] = {
        {std::nullopt, true, nullptr, std::nullopt, std::nullopt, false, "pc.diagram.other"},
        {{{PCEdge::left, Mode::connected}}, false, "arrow.left", PCEdge::left, PCEdge::right, false, "pc.diagram.other"},
        {{{PCEdge::right, Mode::away}}, true, "arrow.right", PCEdge::right, PCEdge::left, true, "pc.diagram.cursorHere"},
        {{{PCEdge::right, Mode::connected}}, true, "arrow.right", PCEdge::right, PCEdge::left, false, "pc.diagram.other"},
        {{{PCEdge::left, Mode::away}}, false, "arrow.left", PCEdge::left, PCEdge::right, true, "pc.diagram.cursorHere"},
        {{{PCEdge::left, Mode::idle}}, false, nullptr, std::nullopt, std::nullopt, false, "pc.diagram.other"},
    };
    for (const auto& c : cases) {
        if (c.shown) diagram->show(c.shown->first, c.shown->second);
        QCoreApplication::processEvents();
        const PCEdge edge = diagram->edge();
        SCOPED_TRACE(testing::Message() << (edge == PCEdge::left ? "left " : "right ") << static_cast<int>(diagram->mode()));
        PCScreenTile* self = diagram->thisTile();
        PCScreenTile* other = diagram->otherTile();
        EXPECT_EQ(self->x() < other->x(), c.thisFirst);
        EXPECT_EQ(self->joinedEdge(), edge);
        EXPECT_NE(other->joinedEdge(), edge) << "the facing sides are squared";
        EXPECT_EQ(diagram->arrow()->isVisible(), c.arrow != nullptr);
        if (c.arrow) {
            EXPECT_TRUE(shows(c.arrow));
            EXPECT_GT(diagram->arrow()->x(), std::min(self->x(), other->x()));
            EXPECT_LT(diagram->arrow()->x(), std::max(self->x(), other->x()));
        }
        EXPECT_EQ(self->litEdge(), c.thisLit);
        EXPECT_EQ(other->litEdge(), c.otherLit);
        EXPECT_EQ(other->highlighted(), c.highlighted);
        EXPECT_EQ(other->caption(), testoPC(c.otherCaption));
        EXPECT_EQ(self->caption(), testoPC("pc.diagram.this"));
    }
}

TEST_F(PCEdgeDiagramViewTest, SidesArePhysicalUnderARightToLeftLanguage) {
    finestra.setLayoutDirection(Qt::RightToLeft);
    for (PCEdge edge : {PCEdge::right, PCEdge::left}) {
        diagram->show(edge, Mode::connected);
        QCoreApplication::processEvents();
        EXPECT_EQ(diagram->thisTile()->x() < diagram->otherTile()->x(), edge == PCEdge::right);
        EXPECT_EQ(diagram->thisTile()->litEdge(), edge);
    }
}

TEST_F(PCEdgeDiagramViewTest, TilesPaintTheirSidesAndHighlightInLightAndDark) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        finestra.setPalette(Colori::palette(dark));
        const QPalette palette = Colori::palette(dark);
        const QColor accent = Colori::colore(PCColor::accent, palette);

        diagram->show(PCEdge::left, Mode::connected);
        QCoreApplication::processEvents();
        // At two pixels a point: the lit bar spans device columns 1 to 4 of
        // its side, the plain fill lies inside, clear of the caption.
        const QImage self = drawnAlone(*diagram->thisTile());
        const int middle = self.height() / 2;
        const QColor fill = Colori::colore(Colori::etichettaQuaternaria, palette, 0.07);
        EXPECT_TRUE(paintedAs(premultipliedAt(self, 2, middle), accent));
        EXPECT_TRUE(paintedAs(premultipliedAt(self, self.width() - 4, middle), fill)) << "no bar on the right";
        const QImage other = drawnAlone(*diagram->otherTile());
        EXPECT_TRUE(paintedAs(premultipliedAt(other, other.width() - 3, middle), accent));
        EXPECT_TRUE(paintedAs(premultipliedAt(other, 3, middle), fill)) << "no bar on the left";

        diagram->show(PCEdge::right, Mode::away);
        QCoreApplication::processEvents();
        const QImage highlighted = drawnAlone(*diagram->otherTile());
        EXPECT_TRUE(paintedAs(premultipliedAt(highlighted, 40, 8), Colori::colore(PCColor::accent, palette, 0.16)));
        EXPECT_EQ(diagram->otherTile()->label()->palette().color(QPalette::WindowText), accent);

        diagram->show(PCEdge::right, Mode::connected);
        QCoreApplication::processEvents();
        const QImage plain = drawnAlone(*diagram->otherTile());
        EXPECT_TRUE(paintedAs(premultipliedAt(plain, 40, 8), fill));
        EXPECT_EQ(diagram->otherTile()->label()->palette().color(QPalette::WindowText),
                  Colori::colore(PCColor::tertiaryText, palette));
    }
}

} // namespace
} // namespace orvanto
