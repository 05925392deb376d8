#include "diagnostics/ui/DiagnosticsWindow.hpp"

#include "diagnostics/DiagnosticsLogger.hpp"
#include "diagnostics/ui/DiagnosticsCoordinator.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/Interruttore.hpp"
#include "guide/ui/GDTesti.hpp"
#include "platform/clipboard/FakeClipboard.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/TemporaryFolder.hpp"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const ArchivioLog::Istante inizio = std::chrono::system_clock::time_point(std::chrono::hours(480000));

TEST(DiagnosticsWindowTest, SizesInBytesKilobytesAndMegabytes) {
    const std::pair<std::int64_t, const char*> casi[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {1572864, "1.5 MB"},
    };
    for (auto [byte, testo] : casi) EXPECT_EQ(DiagnosticsWindow::formatSize(byte), testo) << byte;
}

class DiagnosticsWindowLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        offscreenApplication();
        ::setenv("XDG_STATE_HOME", stato.path().c_str(), 1);
        logs = stato.path() / "Orvanto" / "logs";
    }

    DiagnosticsLogger::Ambiente ambiente() {
        auto a = DiagnosticsLogger::Ambiente::sistema();
        a.adesso = [] { return inizio; };
        a.intestazione = [](ArchivioLog::Istante) { return std::string("intestazione\n"); };
        a.appunti = [this] {
            auto c = std::make_unique<FakeClipboard>();
            appunti = c.get();
            return c;
        };
        return a;
    }

    fs::path logVecchio(const std::string& nome, std::size_t byte, std::chrono::seconds eta) {
        fs::create_directories(logs);
        const auto file = logs / nome;
        std::ofstream(file) << std::string(byte, 'x');
        fs::last_write_time(file, fs::file_time_type::clock::now() - eta);
        return file;
    }

    QColor colore(QLabel* label) { return label->palette().color(label->foregroundRole()); }
    QColor ruolo(QLabel* label, Colori::Ruolo r) { return Colori::colore(r, label->palette()); }

    TemporaryFolder stato;
    fs::path logs;
    FakeClipboard* appunti = nullptr;
    ManualClock orologio;
    MainQueue coda{orologio};
    ArchivioLog::Istante adesso = inizio;
};

TEST_F(DiagnosticsWindowLogTest, NoCaptureAndNoLogs) {
    DiagnosticsLogger logger(ambiente());
    DiagnosticsWindow finestra(logger, coda, [&] { return adesso; });
    EXPECT_EQ(finestra.windowTitle(), QStringLiteral("Orvanto — ") + L("diagnostics_panel.title"));
    EXPECT_TRUE(finestra.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(finestra.statusSwitch()->isChecked());
    EXPECT_EQ(finestra.statusLabel()->text(), L("diagnostics_panel.status.inactive_long"));
    EXPECT_EQ(colore(finestra.statusLabel()), ruolo(finestra.statusLabel(), Colori::etichettaSecondaria));
    EXPECT_EQ(finestra.pathLabel()->text(), L("diagnostics_panel.label.no_log"));
    EXPECT_TRUE(finestra.sizeLabel()->text().isEmpty());
    EXPECT_TRUE(finestra.durationLabel()->text().isEmpty());
    // Nothing to copy: nothing changes.
    finestra.copyPath();
    EXPECT_EQ(finestra.pathLabel()->text(), L("diagnostics_panel.label.no_log"));
}

TEST_F(DiagnosticsWindowLogTest, AnOlderLogIsTheLastLog) {
    logVecchio("diagnostic-2024-01-01-100000.log", 10, 3600s);
    const auto nuovo = logVecchio("diagnostic-2024-01-02-100000.log", 2048, 60s);
    DiagnosticsLogger logger(ambiente());
    DiagnosticsWindow finestra(logger, coda, [&] { return adesso; });
    EXPECT_EQ(finestra.pathLabel()->text(), Lf("diagnostics_panel.label.last_log_prefix", {nuovo.string()}));
    EXPECT_EQ(finestra.sizeLabel()->text(), Lf("diagnostics_panel.label.size_prefix", {"2.0 KB"}));
}

TEST_F(DiagnosticsWindowLogTest, ACaptureOfThisLaunchStaysTheLastSessionAndCountsItsTime) {
    DiagnosticsLogger logger(ambiente());
    DiagnosticsWindow finestra(logger, coda, [&] { return adesso; });
    finestra.statusSwitch()->click();
    ASSERT_TRUE(logger.isActive());
    const auto file = *logger.currentLogURL();
    EXPECT_TRUE(finestra.statusSwitch()->isChecked());
    EXPECT_EQ(finestra.statusLabel()->text(), L("diagnostics_panel.status.capture_active"));
    EXPECT_EQ(colore(finestra.statusLabel()), ruolo(finestra.statusLabel(), Colori::verde));
    EXPECT_EQ(finestra.pathLabel()->text(), QString::fromStdString(file.string()));
    adesso = inizio + 125s + 900ms;
    finestra.refresh();
    EXPECT_EQ(finestra.durationLabel()->text(), Lf("diagnostics_panel.label.duration_prefix", {"2", "5"}));

    finestra.statusSwitch()->click();
    ASSERT_FALSE(logger.isActive());
    logVecchio("diagnostic-2999-01-01-100000.log", 10, 0s); // newer than the capture's file
    finestra.refresh();
    EXPECT_FALSE(finestra.statusSwitch()->isChecked());
    EXPECT_EQ(finestra.pathLabel()->text(), Lf("diagnostics_panel.label.last_session_prefix", {file.string()}));
    EXPECT_EQ(finestra.sizeLabel()->text(),
              Lf("diagnostics_panel.label.size_prefix", {DiagnosticsWindow::formatSize(fs::file_size(file))}));
    EXPECT_TRUE(finestra.durationLabel()->text().isEmpty());
}

TEST_F(DiagnosticsWindowLogTest, SwitchingOnWhereNoFolderCanBeMadeLeavesTheSwitchOff) {
    const auto file = stato.path() / "non-una-cartella";
    std::ofstream(file) << "x";
    ::setenv("XDG_STATE_HOME", file.c_str(), 1);
    DiagnosticsLogger logger(ambiente());
    DiagnosticsWindow finestra(logger, coda, [&] { return adesso; });
    finestra.statusSwitch()->click();
    EXPECT_FALSE(logger.isActive());
    EXPECT_FALSE(finestra.statusSwitch()->isChecked());
    EXPECT_EQ(finestra.statusLabel()->text(), L("diagnostics_panel.status.inactive_long"));
}

TEST_F(DiagnosticsWindowLogTest, CopyingThePathShowsItGreenForASecondAndAHalf) {
    const auto vecchio = logVecchio("diagnostic-2024-01-01-100000.log", 10, 60s);
    DiagnosticsLogger logger(ambiente());
    DiagnosticsWindow finestra(logger, coda, [&] { return adesso; });
    const QString prima = finestra.pathLabel()->text();
    finestra.copyPath();
    ASSERT_TRUE(appunti);
    EXPECT_EQ(appunti->written(), vecchio.string());
    EXPECT_EQ(finestra.pathLabel()->text(), L("diagnostics_panel.label.path_copied"));
    EXPECT_EQ(colore(finestra.pathLabel()), ruolo(finestra.pathLabel(), Colori::verde));

    orologio.advance(1499ms);
    coda.drain();
    EXPECT_EQ(finestra.pathLabel()->text(), L("diagnostics_panel.label.path_copied"));
    orologio.advance(1ms);
    coda.drain();
    EXPECT_EQ(finestra.pathLabel()->text(), prima);
    EXPECT_EQ(colore(finestra.pathLabel()), ruolo(finestra.pathLabel(), Colori::etichettaTerziaria));
}

TEST_F(DiagnosticsWindowLogTest, TheRestoreOfAClosedWindowDoesNothing) {
    logVecchio("diagnostic-2024-01-01-100000.log", 10, 60s);
    DiagnosticsLogger logger(ambiente());
    {
        DiagnosticsWindow finestra(logger, coda, [&] { return adesso; });
        finestra.copyPath();
    }
    orologio.advance(2s);
    coda.drain();
}

TEST_F(DiagnosticsWindowLogTest, ReturnClosesIt) {
    DiagnosticsLogger logger(ambiente());
    DiagnosticsWindow finestra(logger, coda, [&] { return adesso; });
    finestra.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&finestra));
    finestra.activateWindow();
    QTest::keyClick(&finestra, Qt::Key_Return);
    EXPECT_FALSE(finestra.isVisible());
}

TEST(DiagnosticsCoordinatorTest, ShowingTwiceMakesOneWindow) {
    offscreenApplication();
    TemporaryFolder stato;
    ::setenv("XDG_STATE_HOME", stato.path().c_str(), 1);
    DiagnosticsCoordinator::mostra();
    auto* prima = DiagnosticsCoordinator::finestra();
    ASSERT_TRUE(prima);
    prima->close();
    EXPECT_FALSE(prima->isVisible());
    DiagnosticsCoordinator::mostra();
    EXPECT_EQ(DiagnosticsCoordinator::finestra(), prima);
    EXPECT_TRUE(prima->isVisible());
    int finestre = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) finestre += qobject_cast<QWidget*>(w) && dynamic_cast<DiagnosticsWindow*>(w);
    EXPECT_EQ(finestre, 1);
}

} // namespace
} // namespace orvanto
