#include "transfer/ui/PiazzamentoWidget.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using A = AngoloWidget;
using M = MisuraWidget;

// A 1280 × 720 screen whose bottom 30 pixels a dock keeps.
const QRect area(0, 0, 1280, 690);

TEST(PiazzamentoWidget, EachCornerOfEachSizeSits18PixelsInsideTheWorkArea) {
    struct Caso {
        A angolo;
        M misura;
        QPoint atteso;
    };
    const Caso casi[] = {
        {A::altoSinistra, M::piccolo, {18, 18}},      {A::altoSinistra, M::medio, {18, 18}},
        {A::altoSinistra, M::grande, {18, 18}},       {A::altoDestra, M::piccolo, {1280 - 96 - 18, 18}},
        {A::altoDestra, M::medio, {1280 - 132 - 18, 18}}, {A::altoDestra, M::grande, {1280 - 176 - 18, 18}},
        {A::bassoSinistra, M::piccolo, {18, 690 - 96 - 18}}, {A::bassoSinistra, M::medio, {18, 690 - 132 - 18}},
        {A::bassoSinistra, M::grande, {18, 690 - 176 - 18}}, {A::bassoDestra, M::piccolo, {1166, 576}},
        {A::bassoDestra, M::medio, {1130, 540}},      {A::bassoDestra, M::grande, {1086, 496}},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(PiazzamentoWidget::origine(c.angolo, c.misura, std::nullopt, {area}, area), c.atteso)
            << int(c.angolo) << " " << int(c.misura);
}

TEST(PiazzamentoWidget, CornersFollowAWorkAreaThatDoesNotStartAtTheOrigin) {
    const QRect spostata(1280, 24, 1024, 744);
    EXPECT_EQ(PiazzamentoWidget::origine(A::altoSinistra, M::medio, std::nullopt, {spostata}, spostata),
              QPoint(1298, 42));
    EXPECT_EQ(PiazzamentoWidget::origine(A::bassoDestra, M::medio, std::nullopt, {spostata}, spostata),
              QPoint(1280 + 1024 - 132 - 18, 24 + 744 - 132 - 18));
}

TEST(PiazzamentoWidget, AFreePositionIsKeptWhileAtLeastHalfLiesOnSomeWorkArea) {
    const QRect seconda(1280, 0, 800, 600);
    const QPoint angolo(1130, 540);
    struct Caso {
        QPoint libera;
        QList<QRect> aree;
        QPoint atteso;
    };
    const Caso casi[] = {
        {{400, 300}, {area}, {400, 300}},
        // 66 of 132 columns on the screen: exactly half.
        {{1280 - 66, 300}, {area}, {1280 - 66, 300}},
        {{1280 - 65, 300}, {area}, angolo},
        {{400, 690 - 66}, {area}, {400, 690 - 66}},
        {{400, 690 - 65}, {area}, angolo},
        // Half on neither screen alone does not count as half.
        {{1280 - 60, 560}, {area, seconda}, angolo},
        // On the second screen only: the screen that was turned off takes it away.
        {{1500, 200}, {area, seconda}, {1500, 200}},
        {{1500, 200}, {area}, angolo},
        {{-500, -500}, {area}, angolo},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(PiazzamentoWidget::origine(A::bassoDestra, M::medio, c.libera, c.aree, area), c.atteso)
            << c.libera.x() << "," << c.libera.y();
}

TEST(PiazzamentoWidget, TheCornerWatchReaches48PixelsFromBothEdgesAndNoFurther) {
    const QRect cornice(0, 0, 1280, 720);
    struct Caso {
        A angolo;
        QPoint punto;
        bool vicino;
    };
    const Caso casi[] = {
        {A::altoSinistra, {48, 48}, true},         {A::altoSinistra, {49, 48}, false},
        {A::altoSinistra, {48, 49}, false},        {A::altoSinistra, {0, 0}, true},
        {A::altoDestra, {1280 - 48, 48}, true},    {A::altoDestra, {1280 - 49, 48}, false},
        {A::altoDestra, {1280 - 48, 49}, false},   {A::bassoSinistra, {48, 720 - 48}, true},
        {A::bassoSinistra, {49, 720 - 48}, false}, {A::bassoSinistra, {48, 720 - 49}, false},
        {A::bassoDestra, {1232, 672}, true},       {A::bassoDestra, {1231, 672}, false},
        {A::bassoDestra, {1232, 671}, false},      {A::bassoDestra, {1279, 719}, true},
        // Near one edge only.
        {A::bassoDestra, {1279, 300}, false},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(PiazzamentoWidget::vicinoAllAngolo(cornice, c.angolo, c.punto), c.vicino)
            << int(c.angolo) << " " << c.punto.x() << "," << c.punto.y();
}

TEST(PiazzamentoWidget, TheCornerWatchMeasuresFromTheScreenItIsGiven) {
    const QRect seconda(1280, 0, 800, 600);
    EXPECT_TRUE(PiazzamentoWidget::vicinoAllAngolo(seconda, A::bassoDestra, {2080 - 48, 600 - 48}));
    EXPECT_FALSE(PiazzamentoWidget::vicinoAllAngolo(seconda, A::bassoDestra, {1280 - 48, 720 - 48}));
    EXPECT_TRUE(PiazzamentoWidget::vicinoAllAngolo(seconda, A::altoSinistra, {1280 + 48, 48}));
}

} // namespace
} // namespace orvanto
