// The prepare-a-stick flow as a user of assistive technology meets it on a
// real X server: its dialogs read over the accessibility bus from Qt's
// bridge, their controls pressed by a click at the middle they report,
// against a udisks2 of our own and tmpfs "sticks".

#include "edition/ui/PreparaChiavetta.hpp"
#include "edition/ui/PreparaChiavettaBanco.hpp"
#include "foundation/L10n.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "support/AccessibilityBusEnvironment.hpp"
#include "support/AccessibilityReader.hpp"
#include "support/EventLoopWait.hpp"
#include "support/ScreenReader.hpp"
#include "support/XvfbApplication.hpp"

#include <QApplication>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace orvanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Whether `testo` reads as the text of `chiave`, whatever its arguments
// ("%@", "%2$@") are.
bool secondo(const std::string& testo, const std::string& chiave) {
    const std::string letterale =
        std::regex_replace(L10n::text(chiave), std::regex(R"([\^$.|?*+()\[\]{}\\])"), R"(\$&)");
    return std::regex_match(
        testo, std::regex(std::regex_replace(letterale, std::regex(R"(%([0-9]+\\\$)?@)"), ".*")));
}

// Up before the application starts: Qt's bridge reads the buses once.
const AccessibilityBus& busAccessibile() {
    static auto* made = static_cast<AccessibilityBusEnvironment*>(
        ::testing::AddGlobalTestEnvironment(new AccessibilityBusEnvironment));
    return made->bus();
}

// What a hand and a screen reader do, on a thread of their own: the bridge
// answers on the main one.
class Mano {
  public:
    Mano(const std::string& sessionBus, const std::string& display)
        : lettore_(sessionBus), schermo_(display) {}

    // The showing node of `role` (enabled, if a control) inside the window
    // titled `titolo` that `voluto` takes, once there is one within `limite`.
    // Every control met in such a window on the way must have a name.
    std::optional<AccessibleNode> trova(const std::string& titolo, std::uint32_t role,
                                        const std::function<bool(const AccessibleNode&)>& voluto,
                                        std::chrono::seconds limite = 30s) {
        const auto fine = std::chrono::steady_clock::now() + limite;
        for (;;) {
            for (const auto& finestra : lettore_.windows(titolo))
                for (const auto& n : finestra) {
                    if (n.control() && n.showing() && n.name.empty() && senzaNome_.insert(n.path).second)
                        ADD_FAILURE()
                            << "a control of role " << n.role << " without a name in \"" << titolo << "\"";
                    if (n.depth > 2 && n.role == role && n.showing() && (n.enabled() || !n.control()) &&
                        voluto(n))
                        return n;
                }
            if (std::chrono::steady_clock::now() >= fine) {
                ADD_FAILURE() << "nothing of role " << role << " as wanted in \"" << titolo
                              << "\"; the tree:\n"
                              << lettore_.dump();
                return std::nullopt;
            }
            std::this_thread::sleep_for(100ms);
        }
    }
    std::optional<AccessibleNode> trova(const std::string& titolo, std::uint32_t role,
                                        const std::string& nome) {
        return trova(titolo, role, [&](const AccessibleNode& n) { return n.name == nome; });
    }

    bool clicca(const std::optional<AccessibleNode>& nodo) {
        if (!nodo) return false;
        const AccessibleNode fermo = lettore_.still(*nodo);
        schermo_.click(fermo.centreX(), fermo.centreY());
        return true;
    }
    bool premi(const std::string& titolo, const std::string& pulsante) {
        return clicca(trova(titolo, AccessibleNode::pushButton, pulsante));
    }

    // The list items of the window titled `titolo`, in the list's order.
    std::vector<AccessibleNode> voci(const std::string& titolo, std::size_t quante) {
        std::vector<AccessibleNode> trovate;
        // Each look reads the list again: an item is counted once.
        trova(titolo, AccessibleNode::listItem, [&](const AccessibleNode& n) {
            if (std::none_of(trovate.begin(), trovate.end(), [&](const auto& t) { return t.path == n.path; }))
                trovate.push_back(n);
            return trovate.size() == quante;
        });
        if (trovate.size() != quante) trovate.clear();
        return trovate;
    }

    std::optional<AccessibleNode> rileggi(const AccessibleNode& nodo) { return lettore_.reread(nodo); }

    bool pronta() const { return lettore_.connected() && schermo_.connected(); }

  private:
    AccessibilityReader lettore_;
    ScreenReader schermo_;
    std::set<std::string> senzaNome_;
};

class PreparaChiavettaAccessibile : public ::testing::Test {
  protected:
    // The sticks before anything starts a thread, then the buses and the
    // application.
    void prepara(const std::vector<PreparaChiavettaBanco::Voce>& voci) {
        banco = std::make_unique<PreparaChiavettaBanco>(voci);
        if (!banco->saltaPerche.empty()) GTEST_SKIP() << banco->saltaPerche;
        const AccessibilityBus& accessibile = busAccessibile();
        if (!accessibile.running()) GTEST_SKIP() << "no accessibility bus: " << accessibile.failure();
        auto& applicazione = XvfbApplication<QApplication>::shared("1280x800x24");
        if (!applicazione.running()) GTEST_SKIP() << "no test X server: " << applicazione.failure();
        sessionBus = accessibile.sessionBus();
        display = applicazione.server().name();
    }

    // The flow started, and `copione` played by a hand while the main
    // thread runs the events; its end then the flow's are waited for.
    void gioca(const std::function<void(Mano&)>& copione) {
        QPointer<PreparaChiavetta> flusso = PreparaChiavetta::avvia(banco->ambiente());
        auto mano = std::async(std::launch::async, [&] {
            Mano m(sessionBus, display);
            if (!m.pronta()) return ADD_FAILURE() << "the accessibility bus or the X server cannot be read";
            copione(m);
        });
        ASSERT_TRUE(runEventsUntil([&] { return mano.wait_for(0s) == std::future_status::ready; }, 180s));
        mano.get();
        EXPECT_TRUE(runEventsUntil([&] { return flusso.isNull(); }, 20s)) << "the flow did not end";
        GlobalQueue::waitIdle(20s);
    }

    std::unique_ptr<PreparaChiavettaBanco> banco;
    std::string sessionBus, display;
};

// Two FAT sticks: the one not offered first is chosen; the copy is made
// there, the note on execute bits follows, then the eject.
TEST_F(PreparaChiavettaAccessibile, ChooseCopyAndEject) {
    const std::string fat = "rw,fmask=0022,dmask=0022,showexec,utf8";
    prepara({{"ARCHIVIO", 4 << 20, "vfat", fat}, {"TINDRO", 4 << 20, "vfat", fat}});
    if (IsSkipped()) return;
    std::string scelta;
    gioca([&](Mano& mano) {
        const std::string titolo = L10n::text("tn.scelta.titolo");
        const auto voci = mano.voci(titolo, 2);
        if (voci.size() != 2) return;
        const auto altra =
            std::find_if(voci.begin(), voci.end(), [](const auto& v) { return !v.selected(); });
        if (altra == voci.end()) return ADD_FAILURE() << "every stick offered is chosen already";
        for (const char* etichetta : {"ARCHIVIO", "TINDRO"})
            if (altra->name.starts_with(etichetta)) scelta = etichetta;
        if (scelta.empty()) return ADD_FAILURE() << "a stick offered as \"" << altra->name << "\"";
        mano.clicca(*altra);
        std::optional<AccessibleNode> ora;
        const auto fine = std::chrono::steady_clock::now() + 10s;
        while ((ora = mano.rileggi(*altra)) && !ora->selected() && std::chrono::steady_clock::now() < fine)
            std::this_thread::sleep_for(100ms);
        if (!ora || !ora->selected()) return ADD_FAILURE() << "a click did not choose \"" << scelta << "\"";
        mano.premi(titolo, L10n::text("tn.scelta.copia"));

        const std::string nota = L10n::text("tn.esecuzione.titolo");
        EXPECT_TRUE(mano.trova(nota, AccessibleNode::label, L10n::format("tn.esecuzione.testo", {scelta})));
        mano.premi(nota, "OK");
        mano.premi(L10n::format("tn.espelli.titolo", {scelta}), L10n::text("tn.espelli.pulsante"));
        mano.premi(L10n::format("tn.espelli.fatto.titolo", {scelta}), "OK");
    });
    ASSERT_FALSE(scelta.empty());
    const std::size_t i = scelta == "ARCHIVIO" ? 0 : 1;
    EXPECT_EQ(readFile(banco->punto(i) / "Orvanto Tindro" / "bin" / "orvanto"),
              readFile(banco->edizione.radice() / "bin" / "orvanto"));
    EXPECT_TRUE(fs::is_empty(banco->punto(1 - i)));
    const std::string disco = i == 0 ? "sdb" : "sdc";
    EXPECT_THAT(banco->udisks().chiamate(),
                ElementsAre("Unmount /org/freedesktop/UDisks2/block_devices/" + disco + "1",
                            "PowerOff /org/freedesktop/UDisks2/drives/" + disco));
}

TEST_F(PreparaChiavettaAccessibile, AStickTooSmallIsToldAndNothingIsWritten) {
    prepara({{"PICCOLA", 64 << 10}});
    if (IsSkipped()) return;
    gioca([&](Mano& mano) {
        mano.premi(L10n::text("tn.scelta.titolo"), L10n::text("tn.scelta.copia"));
        const std::string avviso = L10n::text("tn.spazio.titolo");
        EXPECT_TRUE(mano.trova(avviso, AccessibleNode::label, [](const AccessibleNode& n) {
            return secondo(n.name, "tn.spazio.testo") && n.name.find("PICCOLA") != std::string::npos;
        }));
        mano.premi(avviso, "OK");
    });
    EXPECT_TRUE(fs::is_empty(banco->punto(0)));
    EXPECT_TRUE(banco->udisks().chiamate().empty());
}

} // namespace
} // namespace orvanto
