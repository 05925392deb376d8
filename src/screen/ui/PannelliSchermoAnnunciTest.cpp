#include "foundation/L10n.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/Displays.hpp"
#include "screen/PannelliSchermo.hpp"
#include "screen/ui/VistaAvvisoQt.hpp"
#include "screen/ui/VistaBarraQt.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/AccessibilityEvents.hpp"
#include "support/EventLoopWait.hpp"
#include "support/XvfbApplication.hpp"

#include <QAccessible>
#include <QApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// The buses, and a screen reader's listening, are up before the application
// starts: Qt's bridge asks once which changes anyone listens to.
class BusAccessibile final : public ::testing::Environment {
  public:
    static BusAccessibile& shared() {
        static BusAccessibile* made =
            static_cast<BusAccessibile*>(::testing::AddGlobalTestEnvironment(new BusAccessibile));
        return *made;
    }
    void TearDown() override {
        ascolto.reset();
        bus.reset();
    }

    std::unique_ptr<AccessibilityBus> bus = std::make_unique<AccessibilityBus>();
    std::unique_ptr<AccessibilityEvents> ascolto;
    std::string motivo;

  private:
    BusAccessibile() {
        if (!bus->running()) {
            motivo = bus->failure();
            return;
        }
        ascolto = std::make_unique<AccessibilityEvents>(
            bus->sessionBus(), std::vector<std::string>{"Object:PropertyChange:AccessibleDescription"});
        if (!ascolto->ready()) {
            motivo = ascolto->failure();
            return;
        }
        bus->joinAtStart();
    }
};

class AnnunciSulBus : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& accessibile = BusAccessibile::shared();
        if (!accessibile.motivo.empty()) GTEST_SKIP() << "no accessibility bus: " << accessibile.motivo;
        auto& application = XvfbApplication<QApplication>::shared("1280x800x24");
        if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();
        ascolto = accessibile.ascolto.get();
        PannelliSchermo::ripristina();
        PannelliSchermo::coda = &coda;
        PannelliSchermo::creaVistaBarra = [this] {
            auto vista = std::make_unique<VistaBarraQt>([] { return std::vector<DisplayInfo>{}; });
            finestraBarra = vista->finestra();
            return vista;
        };
        PannelliSchermo::creaVistaAvviso = [] { return std::make_unique<VistaAvvisoQt>(); };
        // The bridge joins the bus and learns who listens after the
        // application starts: a marker's change arriving says it passes them on.
        QWidget sonda;
        int prova = 0;
        const bool passa = until(
            [&] {
                sonda.setAccessibleDescription(QStringLiteral("sonda %1").arg(++prova));
                for (const auto& c : ascolto->changes())
                    if (c.text.starts_with("sonda ")) return true;
                return false;
            },
            20s);
        ASSERT_TRUE(passa) << "Qt's bridge passes no change to the accessibility bus";
    }
    void TearDown() override {
        PannelliSchermo::chiudiTutto();
        PannelliSchermo::barra.reset();
        PannelliSchermo::avviso.reset();
        PannelliSchermo::creaVistaBarra = nullptr;
        PannelliSchermo::creaVistaAvviso = nullptr;
        PannelliSchermo::coda = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        return runEventsUntil(
            [&] {
                coda.drain();
                return done();
            },
            limit);
    }
    bool ricevuto(const std::string& proprieta, const std::string& testo) const {
        for (const auto& c : ascolto->changes())
            if (c.property == proprieta && c.text == testo) return true;
        return false;
    }

    MainQueue coda;
    AccessibilityEvents* ascolto = nullptr;
    QPointer<QWidget> finestraBarra;
};

// A screen reader speaks the bar's description when it changes: every
// announcement reaches the accessibility bus with its text.
TEST_F(AnnunciSulBus, EachAnnouncementOfTheBarReachesTheAccessibilityBus) {
    auto barra = PannelliSchermo::barraPer("Studio");
    barra->mostraCollegamento("Collegamento");
    struct Passo {
        const char* cosa;
        std::function<void()> fai;
        std::string annuncio;
    };
    const std::vector<Passo> passi{
        {"said while hidden, on showing again", [&] { barra->riporta(); }, "Studio. Collegamento"},
        {"a new connecting text", [&] { barra->mostraCollegamento("Cattura", 0.4); }, "Cattura"},
        {"success", [&] { barra->mostraRiuscito("Collegato", 5); }, "Collegato"},
        {"an error with its detail and note",
         [&] { barra->mostraErrore("Non riuscito", "Nessuna risposta", "KZ-2001", std::nullopt, {}); },
         "Non riuscito. Nessuna risposta. KZ-2001"},
        {"cancelled", [&] { barra->mostraAnnullato("Annullato", "Chiudi"); }, "Annullato"},
        {"the countdown", [&] { barra->avviaConto(5, [] {}, [] {}); },
         L10n::format("sc.arrivo.titolo", {"Studio"}) + ". " + L10n::format("sc.arrivo.tra", {"5"})},
    };
    for (const auto& passo : passi) {
        passo.fai();
        EXPECT_TRUE(until([&] { return ricevuto("accessible-description", passo.annuncio); }))
            << passo.cosa << ": \"" << passo.annuncio << "\" never reached the bus";
    }
    ASSERT_TRUE(finestraBarra && finestraBarra->isVisible());
}

} // namespace
} // namespace orvanto
