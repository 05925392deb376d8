#include "foundation/ui/SimboliDiSistema.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orvanto {
namespace {

class SimboliDiSistemaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QGuiApplication::instance()) return;
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "SimboliDiSistemaTest";
        static char* argv[] = {name, nullptr};
        static QGuiApplication application(argc, argv);
    }
};

int inchiostro(const QImage& image) {
    int visibili = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) visibili += qAlpha(image.pixel(x, y)) > 128;
    return visibili;
}

TEST_F(SimboliDiSistemaTest, TheWindowsSymbolsAreDrawnAtTheSizeAskedFor) {
    for (const char* nome : {"questionmark", "globe", "arrow.clockwise", "arrow.down", "checkmark",
                             "checkmark.circle.fill", "exclamationmark.triangle.fill", "info.circle", "lock.fill",
                             "lock.open", "waveform", "arrow.left", "arrow.right", "bolt.fill", "checkmark.shield",
                             "chevron.down", "chevron.right", "exclamationmark.circle", "gearshape",
                             "hand.raised.fill", "keyboard", "lock", "xmark", "display", "iphone", "ipad.landscape",
                             "laptopcomputer", "desktopcomputer", "macmini", "macstudio", "macpro.gen3"}) {
        for (int lato : {12, 22, 40}) {
            auto disegno = SimboliDiSistema::immagine(nome, lato);
            ASSERT_TRUE(disegno) << nome;
            EXPECT_EQ(disegno->size(), QSize(lato, lato)) << nome;
            EXPECT_GT(inchiostro(*disegno), lato * lato / 20) << nome << " " << lato;
        }
    }
    EXPECT_FALSE(SimboliDiSistema::immagine("display.2", 16)) << "left to the characters of the table";
}

TEST_F(SimboliDiSistemaTest, TheThemesSymbolComesBeforeTheProjectsDrawing) {
    TemporaryFolder folder;
    const auto tema = folder.path() / "Prova";
    std::filesystem::create_directories(tema / "scalable");
    std::ofstream(tema / "index.theme") << "[Icon Theme]\nName=Prova\nDirectories=scalable\n\n"
                                           "[scalable]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n";
    // A full square: nothing like the project's padlock.
    std::ofstream(tema / "scalable" / "changes-prevent-symbolic.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16"/></svg>)";
    const QStringList cartelle = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths(cartelle + QStringList{QString::fromStdString(folder.path().string())});
    QIcon::setThemeName(QStringLiteral("Prova"));
    auto disegno = SimboliDiSistema::immagine("lock.fill", 20);
    QIcon::setThemeName({});
    QIcon::setThemeSearchPaths(cartelle);
    ASSERT_TRUE(disegno);
    EXPECT_EQ(inchiostro(*disegno), 20 * 20);
}

} // namespace
} // namespace orvanto
