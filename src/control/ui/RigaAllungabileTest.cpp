#include "control/ui/RigaAllungabile.hpp"

#include "control/ui/ManigliaAllunga.hpp"
#include "control/ui/PCLabel.hpp"
#include "support/OffscreenApplication.hpp"

#include <QAccessible>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <optional>

namespace orvanto {
namespace {

constexpr double base = 41;

const QString lungo = QStringLiteral("A subject long enough to need three or four lines when it wraps inside the row");

// A host row as the windows build one: texts on the left, a trailing label,
// and the calls the controller asks of its host.
class Riga : public QWidget {
  public:
    explicit Riga(const QStringList& testi) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 2, 14, 2);
        layout->setSpacing(14);
        pila = new QWidget;
        auto* colonna = new QVBoxLayout(pila);
        colonna->setContentsMargins(0, 0, 0, 0);
        colonna->setSpacing(1);
        for (const QString& testo : testi) {
            labels.push_back(makeLabel(testo, QFont(), Colori::etichetta));
            colonna->addWidget(labels.back());
        }
        layout->addWidget(pila, 1);
        coda = new QLabel(QStringLiteral("trailing"));
        layout->addWidget(coda);
        allungabile = std::make_unique<RigaAllungabile>(
            this, pila, labels,
            [this] { return larghezza ? *larghezza : RigaAllungabile::misuraVisibili(*this, *pila, {coda}); }, base);
        allungabile->suCambio = [this](double cambio) { cambi.push_back(cambio); };
    }

    QWidget* pila;
    QLabel* coda;
    std::vector<QLabel*> labels;
    std::optional<double> larghezza;
    std::vector<double> cambi;
    std::unique_ptr<RigaAllungabile> allungabile;

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        allungabile->aggiornaLarghezza();
    }
    bool event(QEvent* event) override {
        const bool fatto = QWidget::event(event);
        if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
            allungabile->osservaFinestra(window());
        return fatto;
    }
};

class RigaAllungabileTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { offscreenApplication(); }

    void SetUp() override {
        layout = new QVBoxLayout(&finestra);
        finestra.resize(360, 120);
    }

    Riga* riga(const QStringList& testi) {
        auto* fatta = new Riga(testi);
        layout->addWidget(fatta);
        finestra.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&finestra));
        return fatta;
    }

    // A press on the grip, moves `distanze` points down from it, a release:
    // the events a pointer sends, with fractional screen positions.
    static void trascina(Riga& r, std::initializer_list<double> distanze) {
        ManigliaAllunga* maniglia = r.allungabile->maniglia();
        const QPointF dentro(5, 5);
        const QPointF schermo(500, 300);
        QMouseEvent premi(QEvent::MouseButtonPress, dentro, dentro, schermo, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(maniglia, &premi);
        QPointF ultimo = schermo;
        for (double d : distanze) {
            ultimo = schermo + QPointF(0, d);
            QMouseEvent muovi(QEvent::MouseMove, dentro + QPointF(0, d), dentro + QPointF(0, d), ultimo,
                              Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(maniglia, &muovi);
        }
        QMouseEvent lascia(QEvent::MouseButtonRelease, dentro, dentro, ultimo, Qt::LeftButton, Qt::NoButton,
                           Qt::NoModifier);
        QApplication::sendEvent(maniglia, &lascia);
        QCoreApplication::processEvents();
    }

    // The height at which each label, wrapped at the row's width, shows whole.
    static double piena(const Riga& r) {
        const int larghezza = static_cast<int>(std::ceil(r.allungabile->larghezzaACapo()));
        double crescita = 0;
        for (QLabel* label : r.labels) {
            PCLabel una(label->text());
            una.setFont(label->font());
            const int singola = una.sizeHint().height();
            una.setWordWrap(true);
            crescita += una.heightForWidth(larghezza) - singola;
        }
        return base + std::ceil(crescita);
    }

    QWidget finestra;
    QVBoxLayout* layout = nullptr;
};

TEST_F(RigaAllungabileTest, DraggingFarDownGrowsToTheWrappedHeightAndNoFurther) {
    Riga& r = *riga({QStringLiteral("Role"), lungo});
    trascina(r, {30, 400});
    const double altezza = piena(r);
    ASSERT_GT(altezza, base + 10);
    EXPECT_EQ(r.allungabile->altezza(), altezza);
    EXPECT_EQ(r.height(), altezza);
    for (QLabel* label : r.labels) {
        EXPECT_TRUE(label->wordWrap());
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "shown whole";
    }
    const auto cambiPrima = r.cambi.size();
    trascina(r, {900});
    EXPECT_EQ(r.height(), altezza);
    EXPECT_EQ(r.cambi.size(), cambiPrima) << "no change, no report";
}

TEST_F(RigaAllungabileTest, UpFromRestOrByAQuarterPointChangesNothing) {
    Riga& r = *riga({QStringLiteral("Role"), lungo});
    trascina(r, {-5, -80});
    EXPECT_EQ(r.height(), base);
    EXPECT_TRUE(r.cambi.empty());
    EXPECT_FALSE(r.labels[1]->wordWrap());

    // Widgets get whole pixels from the pointer; a fractional step comes
    // through the grip's own callbacks.
    ManigliaAllunga* maniglia = r.allungabile->maniglia();
    maniglia->suInizio();
    for (double d : {0.1, 0.25, -0.2, 0.25}) maniglia->suTrascina(d);
    EXPECT_TRUE(r.cambi.empty());
    maniglia->suTrascina(0.3);
    ASSERT_EQ(r.cambi.size(), 1u);
    EXPECT_NEAR(r.cambi[0], 0.3, 1e-9);
    EXPECT_FALSE(r.allungabile->allungata()) << "half a point is still at rest";
}

TEST_F(RigaAllungabileTest, ARowWhoseTextsFitCannotGrow) {
    Riga& r = *riga({QStringLiteral("Role"), QStringLiteral("Short")});
    EXPECT_EQ(r.allungabile->massima(), base);
    trascina(r, {200});
    EXPECT_EQ(r.height(), base);
    EXPECT_TRUE(r.cambi.empty());
    EXPECT_FALSE(r.labels[1]->wordWrap());
}

TEST_F(RigaAllungabileTest, WideningRewrapsWithoutChangingTheHeight) {
    Riga& r = *riga({QStringLiteral("Role"), lungo});
    trascina(r, {600});
    const double altezza = r.height();
    const double prima = r.allungabile->larghezzaACapo();
    const auto cambi = r.cambi.size();

    finestra.resize(560, finestra.height());
    QCoreApplication::processEvents();
    EXPECT_EQ(r.allungabile->larghezzaACapo(), prima + 200);
    EXPECT_EQ(r.labels[1]->maximumWidth(), static_cast<int>(std::ceil(prima + 200)));
    EXPECT_TRUE(r.labels[1]->wordWrap());
    EXPECT_EQ(r.height(), altezza);
    EXPECT_EQ(r.cambi.size(), cambi);
}

TEST_F(RigaAllungabileTest, ClosingTheWindowCollapsesTheRowAndGivesTheLabelsBack) {
    Riga& r = *riga({QStringLiteral("Role"), lungo});
    r.labels[0]->setWordWrap(true); // made wrapping: it keeps that
    r.labels[1]->setMaximumWidth(900);
    r.allungabile.reset();
    r.allungabile = std::make_unique<RigaAllungabile>(
        &r, r.pila, r.labels, [&r] { return RigaAllungabile::misuraVisibili(r, *r.pila, {r.coda}); }, base);
    r.allungabile->suCambio = [&r](double cambio) { r.cambi.push_back(cambio); };
    r.allungabile->osservaFinestra(&finestra);
    r.allungabile->maniglia()->show();

    trascina(r, {20, 500});
    ASSERT_TRUE(r.allungabile->allungata());
    const double crescita = r.height() - base;

    finestra.close();
    EXPECT_EQ(r.allungabile->altezza(), base);
    EXPECT_EQ(r.height(), base);
    ASSERT_FALSE(r.cambi.empty());
    EXPECT_DOUBLE_EQ(r.cambi.back(), -crescita);
    EXPECT_DOUBLE_EQ(std::accumulate(r.cambi.begin(), r.cambi.end(), 0.0), 0.0);
    EXPECT_TRUE(r.labels[0]->wordWrap());
    EXPECT_EQ(r.labels[0]->maximumWidth(), QWIDGETSIZE_MAX);
    EXPECT_FALSE(r.labels[1]->wordWrap());
    EXPECT_EQ(r.labels[1]->maximumWidth(), 900);
}

TEST_F(RigaAllungabileTest, AWidthAnswerUnderFortyWrapsAtForty) {
    Riga& r = *riga({lungo});
    r.larghezza = 12;
    trascina(r, {2000});
    EXPECT_EQ(r.allungabile->larghezzaACapo(), 40);
    EXPECT_EQ(r.labels[0]->maximumWidth(), 40);
    EXPECT_EQ(r.height(), piena(r));
}

TEST_F(RigaAllungabileTest, TheGripIsANamedGripInTheBottomRightCorner) {
    Riga& r = *riga({lungo});
    ManigliaAllunga* maniglia = r.allungabile->maniglia();
    EXPECT_EQ(maniglia->geometry(), QRect(r.width() - 13, r.height() - 13, 10, 10));
    QAccessibleInterface* accessibile = QAccessible::queryAccessibleInterface(maniglia);
    ASSERT_NE(accessibile, nullptr);
    EXPECT_EQ(accessibile->role(), QAccessible::Grip);
    EXPECT_FALSE(accessibile->text(QAccessible::Name).isEmpty());
}

TEST(RigaAllungabileMisura, HiddenTrailingViewsTakeNoWidth) {
    offscreenApplication();
    QWidget contenitore;
    contenitore.resize(300, 41);
    QWidget pila(&contenitore);
    pila.move(44, 0);
    QLabel largo(QStringLiteral("a trailing text"), &contenitore);
    QLabel stretto(QStringLiteral("ab"), &contenitore);
    EXPECT_EQ(RigaAllungabile::misuraVisibili(contenitore, pila, {&stretto, &largo}),
              300 - 28 - largo.sizeHint().width() - 44);
    largo.hide();
    EXPECT_EQ(RigaAllungabile::misuraVisibili(contenitore, pila, {&stretto, &largo}),
              300 - 28 - stretto.sizeHint().width() - 44);
    stretto.hide();
    EXPECT_EQ(RigaAllungabile::misuraVisibili(contenitore, pila, {&stretto, &largo}), 300 - 28 - 44);
    EXPECT_EQ(RigaAllungabile::misuraVisibili(contenitore, pila, {}), 300 - 28 - 44);
}

} // namespace
} // namespace orvanto
