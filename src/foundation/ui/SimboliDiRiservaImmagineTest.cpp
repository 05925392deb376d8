#include "foundation/ui/SimboliDiRiservaImmagine.hpp"

#include "support/CapturedLog.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {
namespace {

class SimboliDiRiservaImmagineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QGuiApplication::instance()) return;
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "SimboliDiRiservaImmagineTest";
        static char* argv[] = {name, nullptr};
        static QGuiApplication application(argc, argv);
    }

    CapturedLog log;
};

// Pixels of at least half coverage, and of those the ones near black.
struct Pixels {
    int visible = 0;
    int dark = 0;
};

Pixels count(const QImage& image) {
    Pixels pixels;
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            QRgb pixel = argb.pixel(x, y);
            if (qAlpha(pixel) < 128) continue;
            ++pixels.visible;
            if (qGray(pixel) < 64) ++pixels.dark;
        }
    }
    return pixels;
}

TEST_F(SimboliDiRiservaImmagineTest, ACharacterIsDrawnInBlackAsATemplate) {
    auto drawn = SimboliDiRiserva::immagine("checkmark.circle.fill", QStringLiteral("Fatto"));
    ASSERT_TRUE(drawn);
    EXPECT_FALSE(drawn->image.isNull());
    EXPECT_GE(drawn->image.width(), 1);
    EXPECT_GE(drawn->image.height(), 1);
    EXPECT_GT(count(drawn->image).dark, 0);
    EXPECT_TRUE(drawn->isTemplate);
    EXPECT_EQ(drawn->accessibilityDescription, QStringLiteral("Fatto"));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SimboliDiRiservaImmagineTest, ACharacterGrowsWithThePointSize) {
    auto small = SimboliDiRiserva::immagine("arrow.right", {}, 10);
    auto large = SimboliDiRiserva::immagine("arrow.right", {}, 40);
    ASSERT_TRUE(small && large);
    EXPECT_GT(large->image.height(), small->image.height());
    EXPECT_GT(large->image.width(), small->image.width());
    EXPECT_TRUE(small->accessibilityDescription.isNull());
}

TEST_F(SimboliDiRiservaImmagineTest, ThemeIconsAreSquaresOfThePointSize) {
    for (const char* nome : {"lock", "lock.open", "folder"}) {
        for (auto [misura, side] : {std::pair{13.0, 13}, {24.0, 24}, {12.5, 13}}) {
            auto drawn = SimboliDiRiserva::immagine(nome, {}, misura);
            ASSERT_TRUE(drawn) << nome;
            EXPECT_EQ(drawn->image.size(), QSize(side, side)) << nome << " " << misura;
            EXPECT_GT(count(drawn->image).visible, 0) << nome << " " << misura;
        }
    }
}

TEST_F(SimboliDiRiservaImmagineTest, LocksAreTemplatesAndTheFolderIsNot) {
    EXPECT_TRUE(SimboliDiRiserva::immagine("lock.open")->isTemplate);
    EXPECT_TRUE(SimboliDiRiserva::immagine("lock.fill")->isTemplate);
    EXPECT_FALSE(SimboliDiRiserva::immagine("folder")->isTemplate);
}

// Fails when the fonts that carry these characters are missing.
TEST_F(SimboliDiRiservaImmagineTest, EveryEntryDrawsSomething) {
    for (const auto& [nome, voce] : SimboliDiRiserva::tabella()) {
        auto drawn = SimboliDiRiserva::immagine(nome);
        ASSERT_TRUE(drawn) << nome;
        EXPECT_GT(count(drawn->image).visible, 0) << nome;
    }
    EXPECT_TRUE(log.lines().empty());
}

// A theme of two flat-coloured icons: the folder under its usual name, the
// open lock only under its other name.
class SimboliDiRiservaTemaTest : public SimboliDiRiservaImmagineTest {
protected:
    void SetUp() override {
        SimboliDiRiservaImmagineTest::SetUp();
        std::filesystem::create_directories(root / "Prova" / "32x32" / "places");
        std::ofstream(root / "Prova" / "index.theme") << "[Icon Theme]\nName=Prova\nDirectories=32x32/places\n\n"
                                                         "[32x32/places]\nSize=32\nType=Fixed\n";
        icona("folder", Qt::red);
        icona("object-unlocked", Qt::blue);
        QIcon::setThemeSearchPaths({QString::fromStdString(root.string())});
        QIcon::setThemeName(QStringLiteral("Prova"));
    }
    void TearDown() override {
        QIcon::setThemeName({});
        QIcon::setThemeSearchPaths({});
        SimboliDiRiservaImmagineTest::TearDown();
    }
    void icona(const char* name, Qt::GlobalColor color) {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(QString::fromStdString((root / "Prova" / "32x32" / "places" / name).string() + ".png")));
    }

    TemporaryFolder temporary;
    std::filesystem::path root = temporary.path();
};

TEST_F(SimboliDiRiservaTemaTest, ThemeIconsAreTakenUnderEitherNameAndScaled) {
    auto folder = SimboliDiRiserva::immagine("folder", {}, 16);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->image.size(), QSize(16, 16));
    EXPECT_EQ(folder->image.pixelColor(8, 8), QColor(Qt::red));

    auto open = SimboliDiRiserva::immagine("lock.open", {}, 16);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->image.pixelColor(8, 8), QColor(Qt::blue));
    EXPECT_TRUE(open->isTemplate);
}

TEST_F(SimboliDiRiservaTemaTest, AnIconTheThemeLacksIsDrawnAsACharacter) {
    auto lock = SimboliDiRiserva::immagine("lock", {}, 16);
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->image.size(), QSize(16, 16));
    EXPECT_GT(count(lock->image).dark, 0);
}

TEST_F(SimboliDiRiservaImmagineTest, AnUnknownNameGivesNoneAndIsLoggedOnce) {
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(SimboliDiRiserva::immagine("simbolo.immaginario"));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("] [Orvanto] simbolo senza riserva: simbolo.immaginario")) << lines[0];
}

TEST_F(SimboliDiRiservaImmagineTest, AKnownNameAskedAgainLogsNothing) {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(SimboliDiRiserva::immagine("globe"));
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
} // namespace orvanto
