#include "control/ui/PCStatusRowView.hpp"

#include "control/ui/PCColor.hpp"
#include "control/ui/PCIndicatorView.hpp"
#include "control/ui/PCKeyCapView.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/PCMetrics.hpp"
#include "control/ui/TestoPC.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/Pixels.hpp"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace orvanto {
namespace {

using Row = PCStatusRowView;
using Dot = PCIndicatorView::Dot;
using Symbol = PCIndicatorView::Symbol;

QString format(std::string_view key, const L10n::Arguments& arguments) {
    return QString::fromStdString(L10n::format(key, arguments));
}

struct Case {
    const char* name;
    Row::State state;
    std::optional<std::string> transport;
    bool vistaTranslated;
    PCIndicatorView::Kind indicator;
    std::optional<QString> role; // none: hidden
    QString subject;
    bool subjectFaint;
    std::optional<QString> hint;
    std::optional<QString> counter;
    bool keyCap;
    std::optional<QString> button;
};

std::vector<Case> cases() {
    const QString away = testoPC("pc.status.away.role");
    const std::string guasto = L10n::text("pc.status.failed.lost");
    return {
        {"searching", Row::Searching{"Thunderbolt"}, std::nullopt, true, Symbol{"bolt.fill", PCColor::accent},
         QStringLiteral("Thunderbolt"), testoPC("pc.status.searching"), true, std::nullopt, std::nullopt, false,
         std::nullopt},
        {"pairing", Row::Pairing{"Studio"}, std::nullopt, true, Dot{PCColor::warning, true}, QStringLiteral("Studio"),
         testoPC("pc.status.pairing"), true, testoPC("pc.status.pairing.hint"), std::nullopt, false, std::nullopt},
        {"found 0", Row::Found{0, "Wi-Fi"}, std::nullopt, true, Dot{PCColor::accent, true}, QStringLiteral("Wi-Fi"),
         format("pc.status.found", {0}), false, testoPC("pc.status.found.hint"), std::nullopt, false, std::nullopt},
        {"found 1", Row::Found{1, "Wi-Fi"}, std::nullopt, true, Dot{PCColor::accent, true}, QStringLiteral("Wi-Fi"),
         testoPC("pc.status.found.one"), false, testoPC("pc.status.found.hint"), std::nullopt, false, std::nullopt},
        {"found 2", Row::Found{2, "Wi-Fi"}, std::nullopt, true, Dot{PCColor::accent, true}, QStringLiteral("Wi-Fi"),
         format("pc.status.found", {2}), false, testoPC("pc.status.found.hint"), std::nullopt, false, std::nullopt},
        {"controlling, empty transport", Row::Controlling{"Studio", PCEdge::left, std::nullopt}, std::string(), true,
         Dot{PCColor::good, true}, testoPC("pc.status.controlling.role"), QStringLiteral("Studio"), false,
         format("pc.status.controlling.hint", {testoPC("pc.pass.edge.left").toStdString()}), std::nullopt, false,
         std::nullopt},
        {"controlling, transport set", Row::Controlling{"Studio", PCEdge::right, std::nullopt}, "Thunderbolt", true,
         Dot{PCColor::good, true}, testoPC("pc.status.controlling.role") + QStringLiteral(" · Thunderbolt"),
         QStringLiteral("Studio"), false,
         format("pc.status.controlling.hint", {testoPC("pc.pass.edge.right").toStdString()}), std::nullopt, false,
         std::nullopt},
        {"away", Row::ControlAway{"Studio"}, "Wi-Fi", true, Symbol{"arrow.right", PCColor::good},
         away + QStringLiteral(" · Wi-Fi"), QStringLiteral("Studio"), false, testoPC("pc.status.away.hint"),
         std::nullopt, true, std::nullopt},
        {"obeying, watched", Row::Obeying{"Studio", 12, 11, "DP-1", std::nullopt}, std::nullopt, true,
         Symbol{"arrow.left", PCColor::good}, testoPC("pc.status.obeying.role"), QStringLiteral("Studio"), false,
         format("pc.status.obeying.vista", {"DP-1"}), format("pc.status.obeying.counter", {12, 11}), false,
         std::nullopt},
        {"obeying, watching untranslated", Row::Obeying{"Studio", 3, 3, "DP-1", std::nullopt}, std::nullopt, false,
         Symbol{"arrow.left", PCColor::good}, testoPC("pc.status.obeying.role"), QStringLiteral("Studio"), false,
         std::nullopt, format("pc.status.obeying.counter", {3, 3}), false, std::nullopt},
        {"obeying, not watched", Row::Obeying{"Studio", 0, 0, std::nullopt, std::nullopt}, std::nullopt, true,
         Symbol{"arrow.left", PCColor::good}, testoPC("pc.status.obeying.role"), QStringLiteral("Studio"), false,
         std::nullopt, format("pc.status.obeying.counter", {0, 0}), false, std::nullopt},
        {"off", Row::Off{}, std::nullopt, true, Dot{PCColor::tertiaryText, false}, std::nullopt,
         testoPC("pc.status.off"), false, std::nullopt, std::nullopt, false, std::nullopt},
        {"no cable", Row::NoCable{}, std::nullopt, true, Dot{PCColor::bad, true}, testoPC("pc.status.nocable.role"),
         testoPC("pc.status.nocable.detail"), true, std::nullopt, std::nullopt, false,
         testoPC("pc.status.nocable.action")},
        {"controlling, failed", Row::Controlling{"Studio", PCEdge::right, guasto}, "Thunderbolt", true,
         Dot{PCColor::bad, true}, testoPC("pc.status.controlling.role") + QStringLiteral(" · Thunderbolt"),
         QStringLiteral("Studio"), false, QString::fromStdString(guasto), std::nullopt, false, std::nullopt},
        {"obeying, failed while watched", Row::Obeying{"Studio", 5, 0, "DP-1", guasto}, std::nullopt, true,
         Symbol{"arrow.left", PCColor::bad}, testoPC("pc.status.obeying.role"), QStringLiteral("Studio"), false,
         QString::fromStdString(guasto), format("pc.status.obeying.counter", {5, 0}), false, std::nullopt},
    };
}

class PCStatusRowViewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { offscreenApplication(); }

    void SetUp() override {
        (new QVBoxLayout(&window))->addWidget(row = new PCStatusRowView);
        window.resize(620, 80);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void apply(const Case& c) {
        row->trasportoInUso = c.transport;
        row->testoSeTradotto = [translated = c.vistaTranslated](std::string_view key, const L10n::Arguments& args)
            -> std::optional<std::string> {
            if (!translated) return std::nullopt;
            return L10n::format(key, args);
        };
        row->apply(c.state);
        QCoreApplication::processEvents();
    }

    void expectShows(const Case& c) {
        const auto shown = [this](QWidget* w) { return w->isVisibleTo(row); };
        EXPECT_EQ(row->indicator()->current(), c.indicator);
        EXPECT_EQ(shown(row->role()), c.role.has_value());
        if (c.role) {
            EXPECT_EQ(row->role()->text(), *c.role);
        }
        EXPECT_EQ(row->subject()->text(), c.subject);
        EXPECT_EQ(row->subject()->palette().color(QPalette::WindowText),
                  Colori::colore(c.subjectFaint ? PCColor::secondaryText : PCColor::primaryText, row->palette()));
        EXPECT_EQ(shown(row->hint()), c.hint.has_value());
        if (c.hint) {
            EXPECT_EQ(row->hint()->text(), *c.hint);
        }
        EXPECT_EQ(shown(row->counterStack()), c.counter.has_value());
        if (c.counter) {
            EXPECT_EQ(row->counter()->text(), *c.counter);
        }
        const auto widgets = row->findChildren<QWidget*>();
        EXPECT_EQ(std::count_if(widgets.begin(), widgets.end(), [](QWidget* w) { return dynamic_cast<PCKeyCapView*>(w); }),
                  c.keyCap ? 1 : 0);
        EXPECT_EQ(row->keyCap() != nullptr, c.keyCap);
        if (c.keyCap && row->keyCap()) {
            EXPECT_EQ(row->keyCap()->label()->text(), testoPC("pc.keys.return"));
            EXPECT_LT(row->keyCap()->x(), row->hint()->x()) << "first on the right";
        }
        EXPECT_EQ(shown(row->action()), c.button.has_value());
        if (c.button) {
            EXPECT_EQ(row->action()->text(), *c.button);
        }
    }

    QWidget window;
    PCStatusRowView* row = nullptr;
};

TEST_F(PCStatusRowViewTest, EachStateShowsItsIndicatorTextsAndControls) {
    SCOPED_TRACE("as built");
    expectShows(cases()[11]);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        apply(c);
        expectShows(c);
    }
}

TEST_F(PCStatusRowViewTest, NoStateLeavesATraceInTheNext) {
    const auto all = cases();
    for (const Case& before : all)
        for (const Case& after : all) {
            SCOPED_TRACE(std::string(before.name) + " then " + after.name);
            apply(before);
            apply(after);
            expectShows(after);
        }
}

TEST_F(PCStatusRowViewTest, TheButtonRunsTheOwnersActionAndNothingWithoutOne) {
    apply(cases()[12]);
    row->action()->click(); // unset: nothing happens
    int runs = 0;
    row->onAction = [&runs] { ++runs; };
    row->action()->click();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(row->action()->accessibleName().isEmpty() ? row->action()->text() : row->action()->accessibleName(),
              testoPC("pc.status.nocable.action"));
}

TEST_F(PCStatusRowViewTest, ItIsFortyOnePointsHighAtRestAndLongTextsStayOnOneLine) {
    Case longest = cases()[6];
    longest.state = Row::Controlling{std::string(200, 'x'), PCEdge::right, std::nullopt};
    // As wide as the state's own texts need, which read whole.
    Case corto = longest;
    corto.state = Row::Controlling{"x", PCEdge::right, std::nullopt};
    window.resize(380, window.height());
    apply(corto);
    const int larghezza = window.width();
    apply(longest);
    EXPECT_EQ(row->height(), PCMetrics::statusRowHeight);
    EXPECT_EQ(row->sizeHint().height(), PCMetrics::statusRowHeight);
    const auto inRow = [this](QWidget* w) { return QRect(w->mapTo(row, QPoint(0, 0)), w->size()); };
    EXPECT_LT(inRow(row->subject()).right(), inRow(row->hint()).left()) << "the subject gives way";
    EXPECT_EQ(row->hint()->width(), row->hint()->sizeHint().width()) << "the hint keeps its width";
    EXPECT_EQ(window.width(), larghezza) << "a long subject does not widen the window";
}

TEST_F(PCStatusRowViewTest, TheIndicatorRecoloursForLightAndDark) {
    for (bool dark : {false, true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        window.setPalette(Colori::palette(dark));
        const QPalette palette = Colori::palette(dark);
        row->indicator()->setCurrent(Dot{PCColor::bad, true});
        const QImage dot = drawnAlone(*row->indicator());
        const int centre = dot.width() / 2;
        EXPECT_TRUE(paintedAs(premultipliedAt(dot, centre, centre), Colori::colore(PCColor::bad, palette)));
        // Two points out from the dot's edge lies the halo.
        EXPECT_TRUE(paintedAs(premultipliedAt(dot, centre, centre + 2 * 6), Colori::colore(PCColor::bad, palette, 0.18)));
        EXPECT_EQ(qAlpha(premultipliedAt(dot, 0, 0)), 0);

        row->indicator()->setCurrent(Symbol{"bolt.fill", PCColor::good});
        const QImage symbol = drawnAlone(*row->indicator());
        EXPECT_TRUE(paintedAs(premultipliedAt(symbol, centre, centre), Colori::colore(PCColor::good, palette)));
    }
}

} // namespace
} // namespace orvanto
