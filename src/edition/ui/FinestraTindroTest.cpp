// The receiver-only edition's window: the session's state, its menu, shown
// centred.

#include "edition/ui/FinestraTindro.hpp"

#include "control/ui/PCLabel.hpp"
#include "edition/Tindro.hpp"
#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "screen/TestMotoreSchermo.hpp"
#include "screen/ui/SCRigaStato.hpp"
#include "support/EventLoopWait.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/TemporaryFolder.hpp"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <atomic>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

class FinestraTindroTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { offscreenApplication(); }

    // A runtime copy told the stick it came from, its eject recorded.
    Tindro::Ambiente ambiente(std::vector<std::string> argomenti) {
        Tindro::Ambiente a;
        a.eseguibile = cartella.path() / "altrove" / "bin" / "orvanto";
        a.argomenti = std::move(argomenti);
        a.cartellaDiSessione = cartella.path() / "sessione";
        a.espelli = [this](const std::filesystem::path&) {
            ++espulsioni;
            return std::optional<std::string>();
        };
        return a;
    }

    ManualClock orologio;
    MainQueue principale{orologio};
    TemporaryFolder cartella;
    std::shared_ptr<Defaults> deposito = Defaults::suite("schermo", cartella.path());
    TestMotoreSchermo motore{principale, *deposito};
    std::atomic<int> espulsioni = 0;
};

TEST_F(FinestraTindroTest, ShowsTheSessionsStateAndFollowsIt) {
    Tindro tindro(ambiente({}));
    FinestraTindro finestra(motore, tindro, {});
    motore.impostaStato(StatoSchermo::inAscolto());
    principale.drain();
    const QString inAscolto = finestra.stato()->soggetto()->text();
    motore.impostaSessione("Studio", false, std::nullopt);
    motore.impostaStato(StatoSchermo::inUso("Studio", false));
    principale.drain();
    EXPECT_NE(finestra.stato()->soggetto()->text(), inAscolto);
    EXPECT_TRUE(finestra.stato()->soggetto()->text().contains("Studio"))
        << finestra.stato()->soggetto()->text().toStdString();
}

TEST_F(FinestraTindroTest, ItsMenuEjectsTheStickItCameFromAndQuits) {
    Tindro tindro(ambiente({"--tindro-chiavetta=/media/u/TINDRO"}));
    tindro.avvia({});
    int uscite = 0;
    FinestraTindro finestra(motore, tindro, [&] { ++uscite; });

    const auto azioni = finestra.menuBar()->actions();
    ASSERT_EQ(azioni.size(), 1);
    QMenu* menu = azioni[0]->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->accessibleName().isEmpty());
    EXPECT_EQ(finestra.espelli()->text().toStdString(), L10n::text("tn.menu.espelli"));
    EXPECT_EQ(finestra.esci()->text().toStdString(), L10n::text("common.button.quit"));
    ASSERT_TRUE(finestra.espelli()->isEnabled());

    finestra.espelli()->trigger();
    EXPECT_TRUE(runEventsUntil([&] { return espulsioni == 1; }, 20s));
    finestra.esci()->trigger();
    EXPECT_EQ(uscite, 1);
}

TEST_F(FinestraTindroTest, NotStartedFromAStickThereIsNothingToEject) {
    Tindro tindro(ambiente({}));
    FinestraTindro finestra(motore, tindro, {});
    EXPECT_FALSE(finestra.espelli()->isEnabled());
}

TEST_F(FinestraTindroTest, IsBuiltOnceShownAndShowsAgainCentredWhenHidden) {
    Tindro tindro(ambiente({}));
    FinestraTindro::costruisci(motore, tindro, {});
    FinestraTindro* finestra = FinestraTindro::corrente();
    ASSERT_NE(finestra, nullptr);
    EXPECT_TRUE(finestra->isVisible());
    FinestraTindro::costruisci(motore, tindro, {});
    EXPECT_EQ(FinestraTindro::corrente(), finestra);
    const QPoint centro = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((finestra->frameGeometry().center() - centro).manhattanLength(), 4);

    finestra->close();
    EXPECT_FALSE(finestra->isVisible());
    finestra->move(0, 0);
    FinestraTindro::mostra();
    EXPECT_TRUE(finestra->isVisible());
    EXPECT_LE((finestra->frameGeometry().center() - centro).manhattanLength(), 4);

    // Shown again while visible, it stays where the user put it.
    finestra->move(10, 10);
    FinestraTindro::mostra();
    EXPECT_EQ(finestra->pos(), QPoint(10, 10));
    delete finestra;
}

} // namespace
} // namespace orvanto
