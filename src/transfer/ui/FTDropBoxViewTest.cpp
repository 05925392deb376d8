#include "transfer/ui/FTDropBoxView.hpp"

#include "control/ui/PCLabel.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/TemporaryFolder.hpp"
#include "transfer/ui/ElencoFileTrascinati.hpp"
#include "transfer/ui/FTColor.hpp"
#include "transfer/ui/TestoVisteFT.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace orvanto {
namespace {

namespace fs = std::filesystem;
using Box = FTDropBoxView;

// Sizes read as in Italian, with its decimal comma.
const bool inItaliano = [] {
    isolateSettings();
    ::setenv("LANGUAGE", "it", 1);
    return true;
}();

// A file of 1 500 000 bytes, a folder with files inside, a link to the file
// and a FIFO, which must never be opened: opening it would wait for a writer.
struct Fixture {
    TemporaryFolder folder;
    fs::path file = folder.path() / "grande.bin";
    fs::path dir = folder.path() / "cartella";
    fs::path link = folder.path() / "collegamento";
    fs::path fifo = folder.path() / "coda";
    fs::path missing = folder.path() / "assente";

    Fixture() {
        std::ofstream(file, std::ios::binary) << std::string(1'500'000, 'x');
        folder.write("cartella/a.txt", std::string(4000, 'a'));
        folder.write("cartella/b/c.txt", std::string(7000, 'c'));
        fs::create_symlink(file, link);
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    }
};

QUrl url(const fs::path& p) {
    return QUrl::fromLocalFile(QString::fromStdString(p.string()));
}

std::unique_ptr<QMimeData> urls(const QList<QUrl>& list) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(list);
    return data;
}

std::unique_ptr<QMimeData> text() {
    auto data = std::make_unique<QMimeData>();
    data->setText(QStringLiteral("/etc/passwd"));
    return data;
}

class FTDropBoxViewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { offscreenApplication(); }

    void SetUp() override {
        box.resize(320, 200);
        box.onDrop = [this](const std::vector<fs::path>& p) { drops.push_back(p); };
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    }

    bool enter(const QMimeData& data) {
        QDragEnterEvent event(QPoint(100, 100), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&box, &event);
        return event.isAccepted() && event.dropAction() == Qt::CopyAction;
    }
    void leave() {
        QDragLeaveEvent event;
        QApplication::sendEvent(&box, &event);
    }
    bool drop(const QMimeData& data) {
        QDropEvent event(QPointF(100, 100), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&box, &event);
        return event.isAccepted();
    }

    Fixture f;
    Box box;
    std::vector<std::vector<fs::path>> drops;
};

TEST_F(FTDropBoxViewTest, EachStateHasItsTextsAndTakesDropsOnlyWhenNotDisabled) {
    EXPECT_EQ(box.state(), Box::State(Box::Disabled{}));
    const struct {
        Box::State state;
        QString title, subtitle;
        Colori::Ruolo titleColour;
        bool accepts;
    } cases[] = {
        {Box::Disabled{}, testoVisteFT("ft.drop.disabled.title"), testoVisteFT("ft.drop.disabled.subtitle"),
         FTColor::tertiaryText, false},
        {Box::Ready{"Studio\u202E"}, testoVisteFT("ft.drop.ready.title"),
         testoVisteFT("ft.drop.ready.subtitle", {"Studio"}), FTColor::primaryText, true},
        {Box::Hovering{1, "1,5 MB"}, testoVisteFT("ft.drop.hover.title"),
         testoVisteFT("ft.drop.hover.subtitle.one", {"1,5 MB"}), FTColor::accent, true},
        {Box::Hovering{2, "3 MB"}, testoVisteFT("ft.drop.hover.title"),
         testoVisteFT("ft.drop.hover.subtitle", {2, "3 MB"}), FTColor::accent, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        box.setState(c.state);
        EXPECT_EQ(box.title()->text(), c.title);
        EXPECT_EQ(box.subtitle()->text(), c.subtitle);
        EXPECT_EQ(box.title()->palette().color(QPalette::WindowText),
                  Colori::colore(c.titleColour, box.palette()));
        EXPECT_EQ(box.acceptsDrops(), c.accepts);
        EXPECT_EQ(box.accessibleName(), c.title);
        EXPECT_EQ(box.accessibleDescription(), c.subtitle);
    }
}

TEST_F(FTDropBoxViewTest, TheHoverCountsTheItemsAndTheBytesOfRegularFilesOnly) {
    const struct {
        const char* name;
        QList<QUrl> urls;
        std::size_t count;
        const char* size;
    } cases[] = {
        {"the file", {url(f.file)}, 1, "1,5 MB"},
        {"the folder", {url(f.dir)}, 1, "0 byte"},
        {"the FIFO", {url(f.fifo)}, 1, "0 byte"},
        {"the link, its target", {url(f.link)}, 1, "1,5 MB"},
        {"a path that is gone", {url(f.missing)}, 1, "0 byte"},
        {"file, folder and FIFO", {url(f.file), url(f.dir), url(f.fifo)}, 3, "1,5 MB"},
        {"file and link", {url(f.file), url(f.link)}, 2, "3 MB"},
        {"file and a web link", {url(f.file), QUrl(QStringLiteral("http://example.com/a.zip"))}, 1, "1,5 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        box.setState(Box::Ready{"Studio"});
        const auto data = urls(c.urls);
        ASSERT_TRUE(enter(*data));
        EXPECT_EQ(box.state(), Box::State(Box::Hovering{c.count, c.size}));
        EXPECT_EQ(box.subtitle()->text(), c.count == 1
                                              ? testoVisteFT("ft.drop.hover.subtitle.one", {c.size})
                                              : testoVisteFT("ft.drop.hover.subtitle", {c.count, c.size}));
        EXPECT_EQ(box.restoreState(), Box::State(Box::Ready{"Studio"}));
        leave();
        EXPECT_EQ(box.state(), Box::State(Box::Ready{"Studio"}));
        EXPECT_FALSE(box.restoreState());
    }
    EXPECT_TRUE(drops.empty());
}

TEST_F(FTDropBoxViewTest, ADropHandsTheLocalFilesOnceInOrderAndRestoresTheState) {
    box.setState(Box::Ready{"Studio"});
    const auto data =
        urls({url(f.link), QUrl(QStringLiteral("http://example.com/a.zip")), url(f.dir), url(f.file)});
    ASSERT_TRUE(enter(*data));
    EXPECT_TRUE(drop(*data));
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0], (std::vector<fs::path>{f.link, f.dir, f.file}));
    EXPECT_EQ(box.state(), Box::State(Box::Ready{"Studio"}));
    EXPECT_FALSE(box.restoreState());
}

TEST_F(FTDropBoxViewTest, TextOrWebLinksAloneDrawNoHoverAndCallNothing) {
    box.setState(Box::Ready{"Studio"});
    const auto webOnly =
        urls({QUrl(QStringLiteral("http://example.com/a.zip")), QUrl(QStringLiteral("https://x.org"))});
    const auto textOnly = text();
    for (const QMimeData* data : {webOnly.get(), textOnly.get()}) {
        EXPECT_FALSE(enter(*data));
        EXPECT_EQ(box.state(), Box::State(Box::Ready{"Studio"}));
        EXPECT_FALSE(box.restoreState());
        EXPECT_FALSE(drop(*data));
    }
    EXPECT_TRUE(drops.empty());
}

TEST_F(FTDropBoxViewTest, ADisabledBoxRefusesTheDragAndTheDrop) {
    const auto data = urls({url(f.file)});
    EXPECT_FALSE(enter(*data));
    EXPECT_EQ(box.state(), Box::State(Box::Disabled{}));
    EXPECT_FALSE(drop(*data));
    EXPECT_TRUE(drops.empty());
}

TEST_F(FTDropBoxViewTest, AStateSetDuringTheHoverGivesWayToTheSavedOneWhenTheDragEnds) {
    box.setState(Box::Ready{"Studio"});
    const auto data = urls({url(f.file)});
    ASSERT_TRUE(enter(*data));
    box.setState(Box::Disabled{});
    leave();
    EXPECT_EQ(box.state(), Box::State(Box::Ready{"Studio"}));
    EXPECT_FALSE(box.restoreState());
}

TEST(ElencoFileTrascinati, KeepsLocalFilesInOrderAndNothingElse) {
    const struct {
        const char* name;
        QList<QUrl> urls;
        std::vector<fs::path> paths;
    } cases[] = {
        {"none", {}, {}},
        {"web and mail links",
         {QUrl(QStringLiteral("https://example.com")), QUrl(QStringLiteral("mailto:a@b.c"))},
         {}},
        {"local files, a name with a space and an accent",
         {QUrl::fromLocalFile(QStringLiteral("/tmp/b")), QUrl(QStringLiteral("ftp://h/x")),
          QUrl::fromLocalFile(QStringLiteral("/tmp/a è.txt"))},
         {"/tmp/b", "/tmp/a è.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ElencoFileTrascinati::di(*urls(c.urls)), c.paths);
    }
    EXPECT_TRUE(ElencoFileTrascinati::di(*text()).empty());
}

} // namespace
} // namespace orvanto
