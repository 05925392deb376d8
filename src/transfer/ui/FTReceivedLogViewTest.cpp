#include "transfer/ui/FTReceivedLogView.hpp"

#include "control/ui/PCLabel.hpp"
#include "support/OffscreenApplication.hpp"
#include "transfer/ui/FTColor.hpp"
#include "transfer/ui/FTFont.hpp"
#include "transfer/ui/FTMetrics.hpp"
#include "transfer/ui/TestoVisteFT.hpp"

#include <QAbstractItemModel>
#include <QListView>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using Log = FTReceivedLogView::Vista;
using Entry = FTReceivedLogView::Entry;

const QRectF row(0, 0, 420, FTMetrics::logRowHeight);

class FTReceivedLogViewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { offscreenApplication(); }

    void SetUp() override {
        log.resize(420, 240);
        log.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
    }

    bool shown(QWidget* w) const { return w->isVisibleTo(&log); }

    Log log;
};

TEST_F(FTReceivedLogViewTest, TheEmptyTextShowsExactlyWhileThereAreNoRows) {
    EXPECT_TRUE(shown(log.emptyLabel()));
    EXPECT_FALSE(shown(log.table()));
    EXPECT_EQ(log.emptyLabel()->text(), testoVisteFT("ft.log.empty"));
    log.mostra({Entry::done("a.txt", "1 kB", 3)});
    EXPECT_FALSE(shown(log.emptyLabel()));
    EXPECT_TRUE(shown(log.table()));
    log.mostra({});
    EXPECT_TRUE(shown(log.emptyLabel()));
    EXPECT_FALSE(shown(log.table()));
    EXPECT_EQ(log.table()->model()->rowCount(), 0);
}

TEST_F(FTReceivedLogViewTest, EachKindOfRowHasItsSymbolColoursAndTexts) {
    const struct {
        const char* name;
        Entry entry;
        std::string symbol;
        Colori::Ruolo tint, nameColour;
        QString shownName, detail;
    } cases[] = {
        {"done", Entry::done("foto.jpg", "1,5 MB", 112), "checkmark", FTColor::good, FTColor::primaryText,
         QStringLiteral("foto.jpg"), testoVisteFT("ft.log.meta.done", {"1,5 MB", "112"})},
        {"done at 0 MB/s", Entry::done("foto.jpg", "12 byte", 0), "checkmark", FTColor::good,
         FTColor::primaryText, QStringLiteral("foto.jpg"),
         testoVisteFT("ft.log.meta.done", {"12 byte", "0"})},
        {"failed with a reason", Entry::failed("foto.jpg", "Disco pieno"), "exclamationmark", FTColor::bad,
         FTColor::bad, QStringLiteral("foto.jpg — Disco pieno"), QString()},
        {"failed without one", Entry::failed("foto.jpg", ""), "exclamationmark", FTColor::bad, FTColor::bad,
         QStringLiteral("foto.jpg"), QString()},
        {"names from outside lose their controls", Entry::failed("fo\u202Eto\x07.jpg", "Di\x1bsco"),
         "exclamationmark", FTColor::bad, FTColor::bad, QStringLiteral("foto.jpg — Disco"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Log::Riga r = Log::Riga::di(c.entry, row);
        EXPECT_EQ(r.simbolo, c.symbol);
        EXPECT_EQ(r.tinta, c.tint);
        EXPECT_EQ(r.coloreNome, c.nameColour);
        EXPECT_EQ(r.nome, c.shownName);
        EXPECT_EQ(r.dettaglio, c.detail);
        EXPECT_EQ(r.icona.left(), 11);
        EXPECT_EQ(r.areaNome.left(), 11 + 14 + 10);

        log.mostra({c.entry});
        const QModelIndex first = log.table()->model()->index(0, 0);
        EXPECT_EQ(first.data(Qt::AccessibleTextRole).toString(),
                  c.detail.isEmpty() ? c.shownName : c.shownName + QStringLiteral(", ") + c.detail);
    }
    EXPECT_TRUE(Log::Riga::di(Entry::done("a", "1 kB", 0), row).dettaglio.contains(QLatin1Char('0')));
}

TEST_F(FTReceivedLogViewTest, ALongNameIsCutInItsMiddleAndTheDetailStaysWhole) {
    const std::string name = "Relazione-inizio-" + std::string(270, 'x') + "-fine.pdf";
    ASSERT_EQ(name.size(), 296u);
    const Entry entry = Entry::done(name + "abcd", "2,25 GB", 480);
    const Log::Riga r = Log::Riga::di(entry, row);
    EXPECT_TRUE(r.nome.startsWith(QStringLiteral("Relazione-inizio-"))) << r.nome.toStdString();
    EXPECT_TRUE(r.nome.endsWith(QStringLiteral("-fine.pdfabcd"))) << r.nome.toStdString();
    EXPECT_TRUE(r.nome.contains(QChar(0x2026)));
    EXPECT_EQ(r.dettaglio, testoVisteFT("ft.log.meta.done", {"2,25 GB", "480"}));
    EXPECT_LE(r.areaNome.right() + 10, r.areaDettaglio.left());
    EXPECT_NEAR(r.areaDettaglio.right(), row.right() - 11, 0.01);
    EXPECT_LE(QFontMetricsF(FTFont::logName()).horizontalAdvance(r.nome), r.areaNome.width());
}

TEST_F(FTReceivedLogViewTest, EightyEntriesAreEightyRowsInTheirOrderTheFirstOnTop) {
    std::vector<Entry> entries;
    for (int i = 0; i < 80; ++i)
        entries.push_back(Entry::done("file-" + std::to_string(i), "1 kB", i));
    log.mostra(entries);
    QCoreApplication::processEvents();
    const QAbstractItemModel& model = *log.table()->model();
    ASSERT_EQ(model.rowCount(), 80);
    EXPECT_EQ(log.entries(), entries);
    for (int i = 0; i < 80; ++i)
        EXPECT_EQ(model.index(i, 0).data().toString(), QString::fromStdString(entries[i].name));
    const QRect top = log.table()->visualRect(model.index(0, 0));
    EXPECT_EQ(top.top(), 0);
    EXPECT_EQ(top.height(), FTMetrics::logRowHeight);
    EXPECT_EQ(log.table()->visualRect(model.index(1, 0)).top(), FTMetrics::logRowHeight);
}

} // namespace
} // namespace orvanto
