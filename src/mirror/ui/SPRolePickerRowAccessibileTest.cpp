#include "foundation/L10n.hpp"
#include "mirror/FinestraSenzaSchermo.hpp"
#include "mirror/ui/SPRigaDispositivo.hpp"
#include "mirror/ui/SPRolePickerRow.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "screen/TestMotoreSchermo.hpp"
#include "screen/ui/CorniceElenco.hpp"
#include "support/AccessibilityBusEnvironment.hpp"
#include "support/AccessibilityReader.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestWindowManager.hpp"
#include "support/XvfbApplication.hpp"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <future>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// The private accessibility bus is up before the application starts: Qt's
// bridge joins the bus it finds then.
const AccessibilityBus& busDellaFascia() {
    static auto* made = static_cast<AccessibilityBusEnvironment*>(
        ::testing::AddGlobalTestEnvironment(new AccessibilityBusEnvironment));
    return made->bus();
}
using Permesso = MotoreSpecchio::PermessoMancante;

const std::string titoloFinestra = "Fascia della duplicazione";

// What shows under the band's window, read from another thread (the
// bridge answers on this one's event loop) once `pronta` holds for it.
std::vector<AccessibleNode> leggi(const std::string& sessione, MainQueue& coda,
                                  const std::function<bool(const std::vector<AccessibleNode>&)>& pronta) {
    auto lettura = std::async(std::launch::async, [sessione, pronta] {
        AccessibilityReader reader(sessione);
        std::vector<AccessibleNode> trovati;
        if (!reader.connected()) return trovati;
        const auto fine = std::chrono::steady_clock::now() + 40s;
        while (std::chrono::steady_clock::now() < fine) {
            const auto finestre = reader.windows(titoloFinestra);
            if (!finestre.empty() && pronta(finestre.front())) return finestre.front();
            std::this_thread::sleep_for(100ms);
        }
        return trovati;
    });
    EXPECT_TRUE(
        runEventsUntil([&] { return lettura.wait_for(0s) == std::future_status::ready; }, 70s, &coda));
    return lettura.get();
}

std::vector<AccessibleNode> pulsanti(const std::vector<AccessibleNode>& nodi, const std::string& nome) {
    std::vector<AccessibleNode> scelti;
    std::copy_if(nodi.begin(), nodi.end(), std::back_inserter(scelti), [&](const AccessibleNode& n) {
        return n.role == AccessibleNode::pushButton && n.name == nome && n.showing();
    });
    return scelti;
}

// A screen reader's view of the band on a managed desktop: every control
// by name, the rows where the list puts them, the light while it is on.
TEST(SPRolePickerRowAccessibile, EveryControlIsReadByNameWithItsState) {
    isolateSettings();
    const AccessibilityBus& accessibile = busDellaFascia();
    if (!accessibile.running()) GTEST_SKIP() << "no accessibility bus: " << accessibile.failure();
    auto& application = XvfbApplication<QApplication>::shared("1280x800x24");
    if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();
    TestWindowManager manager(application.server().name());
    if (!manager.running()) GTEST_SKIP() << "no window manager: " << manager.failure();

    MainQueue& coda = MainQueue::shared();
    TemporaryFolder cartella;
    auto deposito = Defaults::suite("schermo", cartella.path());
    TestMotoreSchermo schermo(coda, *deposito);
    MotoreSpecchio specchio(coda);
    std::vector<DispositivoUSB> collegati{
        {"usb-1", "iPhone di Anna"}, {"usb-2", "iPad di Luca"}, {"usb-3", "iPhone di Marta"}};
    specchio.sorgenteCollegati = [&] { return collegati; };
    specchio.aggiorna();
    specchio.apri("usb-2", "iPad di Luca");
    Permesso permesso = Permesso::fotocamera;

    QWidget finestra;
    finestra.setWindowTitle(QString::fromStdString(titoloFinestra));
    auto* layout = new QVBoxLayout(&finestra);
    SPRolePickerRow::Ambiente a{&specchio, &schermo, &coda, [&] { return permesso; }};
    auto* fascia = new SPRolePickerRow(std::move(a));
    layout->addWidget(fascia);
    layout->addStretch(1);
    finestra.resize(604, 420);
    finestra.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&finestra));
    EXPECT_EQ(fascia->cornice()->height(), 3 * SPRigaDispositivo::altezza + 4);

    const std::string specchia = L10n::text("sc.riga.specchia");
    const std::string ferma = L10n::text("sc.riga.ferma.specchio");
    const std::string ingranaggio = L10n::text("sc.dispositivo.impostazioni");
    const std::string spia = L10n::text("sc.specchio.permesso.titolo");
    const std::string info = L10n::text("sp.fascia.info.titolo");
    const std::string sessione = accessibile.sessionBus();
    auto nodi = leggi(sessione, coda, [&](const std::vector<AccessibleNode>& n) {
        return pulsanti(n, specchia).size() == 2 && pulsanti(n, ingranaggio).size() == 3;
    });
    ASSERT_FALSE(nodi.empty()) << "the band's window is not on the bus";
    for (const AccessibleNode& n : nodi) {
        if (n.control() && n.showing())
            EXPECT_FALSE(n.name.empty()) << "a control without a name, role " << n.role;
    }
    const auto righe = pulsanti(nodi, specchia);
    const auto inCorso = pulsanti(nodi, ferma);
    ASSERT_EQ(righe.size(), 2u);
    ASSERT_EQ(inCorso.size(), 1u);
    EXPECT_TRUE(righe[0].enabled());
    // The mirrored device is the middle row, one row's height below the first.
    EXPECT_EQ(inCorso[0].centreY() - righe[0].centreY(), SPRigaDispositivo::altezza);
    EXPECT_EQ(righe[1].centreY() - righe[0].centreY(), 2 * SPRigaDispositivo::altezza);
    EXPECT_EQ(pulsanti(nodi, spia).size(), 1u) << "the light is on";
    EXPECT_EQ(pulsanti(nodi, info).size(), 1u);

    // Unplugged and granted: the empty text, no row, no light.
    collegati.clear();
    specchio.aggiorna();
    permesso = Permesso::nessuno;
    const std::string vuoto = L10n::text("sp.vuoto");
    nodi = leggi(sessione, coda, [&](const std::vector<AccessibleNode>& n) {
        const bool testo = std::any_of(n.begin(), n.end(), [&](const AccessibleNode& x) {
            return x.role == AccessibleNode::label && x.name == vuoto && x.showing();
        });
        return testo && pulsanti(n, specchia).empty() && pulsanti(n, spia).empty();
    });
    EXPECT_FALSE(nodi.empty()) << "the empty band is not read as such";
    EXPECT_FALSE(fascia->cornice()->isVisible());
    EXPECT_TRUE(fascia->vuoto()->isVisible());
}

} // namespace
} // namespace orvanto
