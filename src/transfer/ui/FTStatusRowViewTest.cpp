#include "transfer/ui/FTStatusRowView.hpp"

#include "control/ui/ManigliaAllunga.hpp"
#include "control/ui/PCFont.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/RigaAllungabile.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/TrascinaManiglia.hpp"
#include "transfer/ui/FTColor.hpp"
#include "transfer/ui/FTFont.hpp"
#include "transfer/ui/FTMetrics.hpp"
#include "transfer/ui/TestoVisteFT.hpp"

#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace orvanto {
namespace {

using Row = FTStatusRowView::Vista;
using St = FTStatusRowView::State;
using Dot = FTIndicatorView::Dot;
using Symbol = FTIndicatorView::Symbol;

QString t(std::string_view key) {
    return testoVisteFT(key);
}
QString upper(std::string_view key) {
    return t(key).toUpper();
}

struct Case {
    const char* name;
    std::function<void(Row&)> show;
    FTIndicatorView::Kind indicator;
    std::optional<QString> transport; // none: hidden
    QString subject;
    bool detailStyle;               // regular and secondary, else the semibold main line
    std::optional<QString> measure; // none: hidden
    QString caption;
    double alpha;
    std::optional<QString> hint;
};

Case state(const char* name, St s, FTIndicatorView::Kind indicator, std::optional<QString> transport,
           QString subject, bool detailStyle, std::optional<QString> measure = std::nullopt,
           QString caption = upper("ft.status.measured"), double alpha = 1.0) {
    return {name,
            [s](Row& r) { r.mostra(s); },
            std::move(indicator),
            std::move(transport),
            std::move(subject),
            detailStyle,
            std::move(measure),
            std::move(caption),
            alpha,
            std::nullopt};
}

std::vector<Case> cases() {
    const QString speed42 = testoVisteFT("ft.status.speed", {"42"});
    const QString request = QString::fromStdString(L10n::text("sc.finestra.collego.suggerimento"));
    return {
        state("waiting", St::waiting("Thunderbolt"), Symbol{"bolt.fill", FTColor::accent},
              QStringLiteral("Thunderbolt"), t("ft.status.waiting.subject"), true),
        state("connected with a speed", St::connected("Thunderbolt", "Studio", 42), Dot{FTColor::good, true},
              QStringLiteral("Thunderbolt"), QStringLiteral("Studio"), false, speed42),
        state("connected at 0", St::connected("Thunderbolt", "Studio", 0), Dot{FTColor::good, true},
              QStringLiteral("Thunderbolt"), QStringLiteral("Studio"), false,
              testoVisteFT("ft.status.speed", {"0"})),
        state("connected, not measured", St::connected("Thunderbolt", "Studio", std::nullopt),
              Dot{FTColor::good, true}, QStringLiteral("Thunderbolt · ") + t("ft.status.pairOnSend"),
              QStringLiteral("Studio"), false),
        state("reconnecting, last measure", St::reconnecting("Studio", 42),
              Symbol{"arrow.clockwise", FTColor::warning}, QStringLiteral("Studio"),
              t("ft.status.reconnecting"), true, speed42, upper("ft.status.lastMeasure"), 0.35),
        state("reconnecting, never measured", St::reconnecting("Studio", std::nullopt),
              Symbol{"arrow.clockwise", FTColor::warning}, QStringLiteral("Studio"),
              t("ft.status.reconnecting"), true),
        state("refused", St::refused("Studio"), Symbol{"hand.raised.fill", FTColor::warning},
              testoVisteFT("ft.status.refused.title", {"Studio"}), t("ft.status.refused.detail"), true),
        state("off", St::semplice(St::Caso::off), Dot{FTColor::tertiaryText, false}, std::nullopt,
              t("ft.status.off"), false),
        state("no cable", St::semplice(St::Caso::noCable), Dot{FTColor::bad, true},
              t("ft.status.nocable.title"), t("ft.status.nocable.detail"), true),
        state("blocked", St::semplice(St::Caso::blocked), Dot{FTColor::warning, true},
              t("ft.status.blocked.title"), t("ft.status.blocked.detail"), true),
        state("paused", St::semplice(St::Caso::sospeso), Symbol{"pause.fill", FTColor::secondaryText},
              t("ft.status.paused.title"), t("ft.status.paused.detail"), true),
        {"request, incoming",
         [](Row& r) {
             r.mostra(St::connected("Thunderbolt", "Studio", 42));
             r.mostraRichiesta("Portatile di Anna", true);
         },
         Dot{FTColor::warning, true}, QStringLiteral("Portatile di Anna"), t("ft.status.request"), true,
         std::nullopt, upper("ft.status.measured"), 1.0, request},
        {"request, outgoing",
         [](Row& r) {
             r.mostra(St::semplice(St::Caso::off));
             r.mostraRichiesta("Portatile di Anna", false);
         },
         Dot{FTColor::warning, true}, QStringLiteral("Portatile di Anna"),
         QString::fromStdString(L10n::text("sc.finestra.collego")), true, std::nullopt,
         upper("ft.status.measured"), 1.0, request},
    };
}

class FTStatusRowViewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { offscreenApplication(); }

    void SetUp() override {
        (new QVBoxLayout(&window))->addWidget(row = new Row);
        window.resize(620, 80);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void expectShows(const Case& c) {
        const auto shown = [this](QWidget* w) { return w->isVisibleTo(row); };
        EXPECT_EQ(row->indicator()->current(), c.indicator);
        EXPECT_EQ(shown(row->transport()), c.transport.has_value());
        if (c.transport) EXPECT_EQ(row->transport()->text(), *c.transport);
        EXPECT_EQ(row->transport()->font(), FTFont::transport());
        EXPECT_EQ(row->subject()->text(), c.subject);
        EXPECT_EQ(row->subject()->font(), c.detailStyle ? Caratteri::sistema(13) : FTFont::subject());
        EXPECT_EQ(
            row->subject()->palette().color(QPalette::WindowText),
            Colori::colore(c.detailStyle ? FTColor::secondaryText : FTColor::primaryText, row->palette()));
        EXPECT_EQ(shown(row->measureStack()), c.measure.has_value());
        if (c.measure) {
            EXPECT_EQ(row->measure()->text(), *c.measure);
            EXPECT_EQ(row->measure()->font(), FTFont::measure());
            EXPECT_EQ(row->measureCap()->text(), c.caption);
            EXPECT_DOUBLE_EQ(row->measureAlpha(), c.alpha);
        }
        EXPECT_EQ(shown(row->hint()), c.hint.has_value());
        EXPECT_EQ(row->hint()->text(), c.hint.value_or(QString()));
        EXPECT_EQ(row->hint()->font(), PCFont::hint());
        EXPECT_FALSE(shown(row->actionButton())) << "no state shows the action button";
        EXPECT_EQ(row->accessibleName(),
                  c.transport ? *c.transport + QStringLiteral(", ") + c.subject : c.subject);
    }

    QWidget window;
    Row* row = nullptr;
};

TEST_F(FTStatusRowViewTest, EachStateAndRequestShowsItsIndicatorLinesAndMeasure) {
    {
        SCOPED_TRACE("as built");
        expectShows(cases()[7]);
        EXPECT_EQ(row->state(), St::semplice(St::Caso::off));
    }
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        c.show(*row);
        expectShows(c);
    }
}

TEST_F(FTStatusRowViewTest, NoStateOrRequestLeavesATraceInTheNext) {
    const auto all = cases();
    for (const Case& before : all)
        for (const Case& after : all) {
            SCOPED_TRACE(std::string(before.name) + " then " + after.name);
            before.show(*row);
            after.show(*row);
            expectShows(after);
        }
}

TEST_F(FTStatusRowViewTest, ARequestLeavesTheStateAndTheNextStateTakesItsHintAway) {
    const St connected = St::connected("Thunderbolt", "Studio", 42);
    row->mostra(connected);
    row->mostraRichiesta("Portatile di Anna", true);
    EXPECT_EQ(row->state(), connected);
    row->mostra(St::semplice(St::Caso::blocked));
    EXPECT_TRUE(row->hint()->isHidden());
    EXPECT_TRUE(row->hint()->text().isEmpty());
}

TEST_F(FTStatusRowViewTest, NamesFromOutsideShowAsPlainTextWithoutControls) {
    row->mostra(St::connected("Thunder\x1b[31mbolt", "<b>Stu\u202Edio</b>", std::nullopt));
    EXPECT_EQ(row->subject()->text(), QStringLiteral("<b>Studio</b>"));
    EXPECT_EQ(row->subject()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(row->transport()->text().contains(QChar(0x1b)));
}

TEST_F(FTStatusRowViewTest, ItIsFortyOnePointsHighAtRest) {
    EXPECT_EQ(row->height(), FTMetrics::statusRowHeight);
    EXPECT_EQ(row->sizeHint().height(), FTMetrics::statusRowHeight);
}

TEST_F(FTStatusRowViewTest, DraggingTheGripReportsEachChangeOverAQuarterPoint) {
    // A peer's name long enough to need many lines once wrapped in a narrow row.
    window.resize(300, 80);
    std::string name;
    for (int i = 0; i < 20; ++i)
        name += "Portatile di Anna ";
    row->mostra(St::reconnecting(name, 42));
    QCoreApplication::processEvents();
    std::vector<double> cambi;
    row->suCambio() = [&cambi](double cambio) { cambi.push_back(cambio); };
    ManigliaAllunga& grip = *row->allungabile().maniglia();

    trascinaManiglia(grip, {10, 20, 30});
    ASSERT_FALSE(cambi.empty());
    double totale = 0;
    for (double c : cambi)
        totale += c;
    EXPECT_DOUBLE_EQ(totale, 30);
    EXPECT_EQ(row->height(), FTMetrics::statusRowHeight + 30);

    row->allungabile().riduci();
    cambi.clear();
    trascinaManiglia(grip, {0.2});
    EXPECT_TRUE(cambi.empty()) << "0.2 points is no change";
    trascinaManiglia(grip, {0.2, 0.4});
    ASSERT_EQ(cambi.size(), 1u);
    EXPECT_NEAR(cambi[0], 0.4, 1e-9);
}

TEST_F(FTStatusRowViewTest, TheActionButtonReportsTheStateOnlyWhenAnOwnerListens) {
    row->mostra(St::semplice(St::Caso::noCable));
    row->actionButton()->click();
    std::optional<St> reported;
    row->onAction = [&reported](const St& s) { reported = s; };
    row->actionButton()->click();
    EXPECT_EQ(reported, St::semplice(St::Caso::noCable));
}

} // namespace
} // namespace orvanto
