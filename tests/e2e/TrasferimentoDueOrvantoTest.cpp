// Files between two real orvanto on the two simulated machines, as their
// users send them: file transfer switched on in each transfer window, opened
// from the start window's file row; files and folders dragged onto A's drop
// box as a file manager drags them; the six digits compared on both screens,
// B's user allowing, denying or blocking; notifications read from each
// desktop's own notification server. Then the faults a user meets: the cable
// lost and back, a send stopped, B killed and A terminated mid-item, a
// connection over Wi-Fi, another key under B's name, and a receiver that
// remembers A when A no longer remembers it.

#include "ComandiMotore.hpp"
#include "foundation/L10n.hpp"
#include "foundation/network/TipoCollegamento.hpp"
#include "support/DueOrvantoProva.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/notifications/TestNotifications.hpp"
#include "support/MemoriaProcesso.hpp"
#include "support/SideHelpers.hpp"
#include "support/TrascinaFile.hpp"
#include "support/WiFiAccanto.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <gtest/gtest.h>
#include <optional>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Whether two files hold the same bytes, read a block at a time (one is hundreds of MiB).
bool stessiByte(const fs::path& a, const fs::path& b) {
    std::error_code errore;
    if (fs::file_size(a, errore) != fs::file_size(b, errore) || errore) return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (fa && fb) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount() ||
            std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(fa.gcount())) != 0)
            return false;
    }
    return fa.eof() && fb.eof();
}

// `mib` MiB that differ from block to block, so that a block lost or repeated shows.
void scriviCasuale(const fs::path& percorso, int mib) {
    std::mt19937_64 caso(42);
    std::vector<std::uint64_t> blocco((1 << 20) / sizeof(std::uint64_t));
    std::ofstream file(percorso, std::ios::binary);
    for (int i = 0; i < mib; ++i) {
        std::generate(blocco.begin(), blocco.end(), std::ref(caso));
        file.write(reinterpret_cast<const char*>(blocco.data()), static_cast<std::streamsize>(blocco.size() * 8));
    }
}

// A path as a file URI holds it: bytes other than letters, digits, "/-._~" percent-encoded.
std::string percentuale(const std::string& percorso) {
    static const char* cifre = "0123456789ABCDEF";
    std::string fuori;
    for (const unsigned char c : percorso) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::strchr("/-._~", c) != nullptr) {
            fuori += static_cast<char>(c);
        } else {
            fuori += '%';
            fuori += cifre[c >> 4];
            fuori += cifre[c & 15];
        }
    }
    return fuori;
}

class TrasferimentoDueOrvanto : public DueOrvantoProva {
  protected:
    // Each desktop's notification server, for notifications to be read as their users see them.
    void SetUp() override {
        DueOrvantoProva::SetUp();
        if (IsSkipped()) return;
        for (auto [side, server] : {std::pair{&a(), &notificheA_}, std::pair{&b(), &notificheB_}}) {
            *server = side->onSessionBus<TestNotifications>();
            ASSERT_TRUE((*server)->attivo()) << "no notification server on " << side->sessionBus();
        }
    }
    void rilascia() override {
        finePari();
        notificheA_.reset();
        notificheB_.reset();
    }
    // The titles of the notifications `server` was given.
    static std::vector<std::string> titoli(TestNotifications& server) {
        std::vector<std::string> visti;
        for (const auto& c : server.chiamate())
            visti.push_back(c.titolo);
        return visti;
    }
    std::unique_ptr<TestNotifications> notificheA_, notificheB_;
    // Outlives the machines.
    std::unique_ptr<WiFiAccanto> wifi_;

    static std::string finestra() { return DueOrvanto::transferWindow(); }
    static std::string thunderbolt() { return TipoCollegamento(TipoCollegamento::thunderbolt).nomeDaMostrare(); }
    fs::path casa(const std::string& utente) { return due_->machines().folder() / utente / "home"; }
    fs::path ricevuti() { return casa("B") / "Orvanto" / "Received"; }

    // A showing node of `side`'s transfer window that `voluto` takes, once there is one within `limite`.
    std::optional<AccessibleNode> nodo(SideDesktop& side, const std::function<bool(const AccessibleNode&)>& voluto,
                                       std::chrono::steady_clock::duration limite) {
        std::optional<AccessibleNode> trovato;
        TwoMachines::waitUntil(
            [&] {
                for (const auto& w : side.reader().windows(finestra()))
                    for (const auto& n : w)
                        if (n.depth > 2 && n.showing() && voluto(n)) {
                            trovato = n;
                            return true;
                        }
                return false;
            },
            limite);
        return trovato;
    }

    // The status row names the other machine and the cable it is reached by.
    std::optional<AccessibleNode> connesso(SideDesktop& side, const std::string& altro,
                                           std::chrono::steady_clock::duration limite) {
        return nodo(
            side,
            [&](const AccessibleNode& n) {
                return n.name.starts_with(thunderbolt()) && n.name.ends_with(", " + altro);
            },
            limite);
    }

    // File transfer switched on in `side`'s transfer window, as its user does.
    ::testing::AssertionResult accendi(SideDesktop& side) {
        if (auto aperta = due_->openTransferWindow(side); !aperta) return aperta;
        const auto interruttore =
            side.control(finestra(), L10n::text("ft.power.a11y"), AccessibleNode::checkBox, 10s);
        if (!interruttore)
            return ::testing::AssertionFailure() << "no power switch in the transfer window\n"
                                                 << side.reader().dump();
        side.click(*interruttore);
        return ::testing::AssertionSuccess();
    }

    // `percorsi` dragged from the file manager's place onto the centre of A's drop box.
    ::testing::AssertionResult trascina(const std::vector<fs::path>& percorsi) {
        const auto box = nodo(a(), [](const AccessibleNode& n) { return n.name == L10n::text("ft.drop.ready.title"); },
                              30s);
        if (!box) return ::testing::AssertionFailure() << "no drop box ready on A\n" << a().reader().dump();
        const AccessibleNode fermo = a().reader().still(*box);
        std::string uri;
        for (const auto& p : percorsi)
            uri += "file://" + percentuale(p.string()) + "\r\n";
        const auto x = static_cast<std::int16_t>(fermo.centreX()), y = static_cast<std::int16_t>(fermo.centreY());
        TrascinaFile mano(due_->machines().sender().display->name(), {20, 20},
                          {static_cast<std::int16_t>((20 + x) / 2), static_cast<std::int16_t>((20 + y) / 2)}, {x, y},
                          {"text/uri-list"}, uri);
        if (!TwoMachines::waitUntil([&] { return mano.finito(); }, 60s))
            return ::testing::AssertionFailure() << "the drag did not end";
        const auto esito = mano.esito();
        if (!esito.bersaglio || !esito.accettato || !esito.finitoAccettato)
            return ::testing::AssertionFailure() << "the drop box did not take the drop: target " << esito.bersaglio
                                                 << ", accepted " << esito.accettato << ", finished "
                                                 << esito.finitoAccettato;
        return ::testing::AssertionSuccess();
    }

    // What B's receiving folder holds, hidden entries too.
    std::vector<std::string> inRicevuti() {
        std::vector<std::string> nomi;
        std::error_code errore;
        for (const auto& voce : fs::directory_iterator(ricevuti(), errore))
            nomi.push_back(voce.path().filename().string());
        std::sort(nomi.begin(), nomi.end());
        return nomi;
    }

    // Files of A's user, in the folder a file manager drags them from; each holds its name.
    fs::path daInviare() { return casa("A") / "Da inviare"; }
    std::vector<fs::path> scrivi(const std::vector<std::string>& nomi) {
        fs::create_directories(daInviare());
        std::vector<fs::path> percorsi;
        for (const auto& nome : nomi) {
            std::ofstream(daInviare() / nome) << nome;
            percorsi.push_back(daInviare() / nome);
        }
        return percorsi;
    }
    bool arrivato(const std::string& nome) { return fs::exists(ricevuti() / nome); }

    // A row of A's log for `nome` that failed with the text of `chiave`.
    std::optional<AccessibleNode> fallito(const std::string& nome, const std::string& chiave,
                                          std::chrono::steady_clock::duration limite) {
        return nodo(a(), [&](const AccessibleNode& n) { return n.name == nome + " — " + L10n::text(chiave); },
                    limite);
    }

    // A's row for `nome` fails with the text of `chiave` while B's window shows six digits at no reading.
    ::testing::AssertionResult fallitoSenzaDomanda(const std::string& nome, const std::string& chiave,
                                                   std::chrono::steady_clock::duration limite) {
        std::string visto;
        const bool fallisce = TwoMachines::waitUntil(
            [&] {
                if (visto.empty()) visto = b().digits(finestra(), 0s);
                return fallito(nome, chiave, 0s).has_value();
            },
            limite);
        if (!visto.empty()) return ::testing::AssertionFailure() << "B asked with the digits " << visto;
        if (!fallisce)
            return ::testing::AssertionFailure() << nome << " did not fail with " << chiave << "\n"
                                                 << a().reader().dump();
        return ::testing::AssertionSuccess();
    }

    // Waits for `nome` on B while neither window shows six digits at any reading.
    ::testing::AssertionResult arrivaSenzaDomanda(const std::string& nome) {
        std::string visto;
        const bool arrivo = TwoMachines::waitUntil(
            [&] {
                for (SideDesktop* side : {&a(), &b()})
                    if (visto.empty()) visto = side->digits(finestra(), 0s);
                return arrivato(nome);
            },
            60s);
        if (!visto.empty()) return ::testing::AssertionFailure() << "a window showed the digits " << visto;
        if (!arrivo) return ::testing::AssertionFailure() << nome << " did not arrive";
        return ::testing::AssertionSuccess();
    }

    // The speed figure A's status row shows, as the window words it.
    std::optional<AccessibleNode> velocitaSuA(std::chrono::steady_clock::duration limite) {
        const std::string velocita = L10n::format("ft.status.speed", {std::string("@")});
        const std::string prima = velocita.substr(0, velocita.find('@'));
        const std::string dopo = velocita.substr(velocita.find('@') + 1);
        return nodo(
            a(),
            [&](const AccessibleNode& n) {
                if (n.name.size() <= prima.size() + dopo.size() || !n.name.starts_with(prima) ||
                    !n.name.ends_with(dopo))
                    return false;
                const std::string numero = n.name.substr(prima.size(), n.name.size() - prima.size() - dopo.size());
                return std::all_of(numero.begin(), numero.end(), [](char c) { return c >= '0' && c <= '9'; });
            },
            limite);
    }

    // A first drop allowed always on B, arrived: later ones go through unasked.
    void consentitoSempre() {
        ASSERT_TRUE(trascina(scrivi({"prima.txt"})));
        ASSERT_FALSE(b().digits(finestra(), 60s).empty()) << b().reader().dump();
        ASSERT_TRUE(b().press(finestra(), L10n::text("pc.pair.always"), 10s)) << b().reader().dump();
        ASSERT_TRUE(TwoMachines::waitUntil([&] { return arrivato("prima.txt"); }, 60s));
    }

    // A file of `mib` MiB of zeros, made at once.
    fs::path grande(const std::string& nome, std::uintmax_t mib) {
        fs::create_directories(daInviare());
        std::ofstream(daInviare() / nome).close();
        fs::resize_file(daInviare() / nome, mib << 20);
        return daInviare() / nome;
    }

    // The cable's end on A's side sends at most `rate` (tc's words), so that a large file takes a while.
    void rallenta(const std::string& rate) {
        ASSERT_EQ(runChild({"tc", "-n", due_->machines().sender().netns, "qdisc", "add", "dev", TwoMachines::cable,
                            "root", "tbf", "rate", rate, "burst", "64kb", "latency", "400ms"}),
                  0);
    }

    // Once B's receiving folder holds a hidden entry, an item under way.
    bool partialeSuB() {
        const auto nomi = inRicevuti();
        return std::any_of(nomi.begin(), nomi.end(), [](const std::string& n) { return n.starts_with('.'); });
    }

    // The status row of `side` reads no cable.
    std::optional<AccessibleNode> senzaCavo(SideDesktop& side, std::chrono::steady_clock::duration limite) {
        const std::string titolo = L10n::text("ft.status.nocable.title");
        return nodo(side, [&](const AccessibleNode& n) { return n.name.starts_with(titolo); }, limite);
    }

    // A row of A's log for `nome` that failed, whatever the reason.
    std::optional<AccessibleNode> fallitoComunque(const std::string& nome, std::chrono::steady_clock::duration limite) {
        return nodo(a(), [&](const AccessibleNode& n) { return n.name.starts_with(nome + " — "); }, limite);
    }

    // Both switched on, each status row showing the other machine connected via Thunderbolt.
    void accendiEntrambi() {
        due_->startOrvanto(a());
        due_->startOrvanto(b());
        ASSERT_TRUE(accendi(a()));
        ASSERT_TRUE(accendi(b()));
        for (auto [side, altro] : {std::pair{&a(), due_->machines().receiver().computerName},
                                   std::pair{&b(), due_->machines().sender().computerName}}) {
            ASSERT_TRUE(connesso(*side, altro, 90s))
                << "the status row does not show " << altro << " connected via " << thunderbolt() << "\n"
                << side->reader().dump();
        }
    }

    // A's user picks `nome` in the window's "Send to" pop-up, its entry reached by the keyboard; A's status
    // row then shows it.
    ::testing::AssertionResult scegliSuA(const std::string& nome) {
        // The pop-up's entries, closed, are read from the whole tree.
        std::string voce;
        TwoMachines::waitUntil(
            [&] {
                for (const auto& n : a().reader().nodes())
                    if (n.role == AccessibleNode::listItem && n.name.starts_with(nome + " — ")) voce = n.name;
                return !voce.empty();
            },
            60s);
        if (voce.empty())
            return ::testing::AssertionFailure() << "A does not list " << nome << "\n" << a().reader().dump();
        const auto tendina = nodo(
            a(),
            [&](const AccessibleNode& n) {
                return n.role == AccessibleNode::comboBox && n.enabled() &&
                       (n.name == L10n::text("ft.target.pick") || n.name.ends_with(" — " + thunderbolt()));
            },
            60s);
        if (!tendina) return ::testing::AssertionFailure() << "no pop-up to choose in\n" << a().reader().dump();
        // A click gives the pop-up the focus in a window then active, and opens its list; Escape closes it.
        a().click(*tendina);
        TwoMachines::waitUntil([&] { return a().reader().reread(*tendina).value_or(*tendina).focused(); }, 5s);
        a().keyboard().chord({a().keyboard().keyOf(0xff1b)});
        if (!a().choose(*tendina, voce, 30s))
            return ::testing::AssertionFailure() << "no \"" << voce << "\" in the pop-up\n" << a().reader().dump();
        if (!connesso(a(), nome, 30s))
            return ::testing::AssertionFailure() << "A does not show " << nome << " connected\n"
                                                 << a().reader().dump();
        return ::testing::AssertionSuccess();
    }

    // The peer program's listener on B's side, as `utente`, with `argomenti` after "ascolta", its folder
    // of its own; announced under `nome` by a second process. Both end with `pari_`.
    MachineProcess& pariSuB(const std::string& utente, const std::string& nome,
                            std::vector<std::string> argomenti) {
        auto& pari = pari_.emplace_back();
        pari.comandi = std::make_unique<ComandiMotore>(due_->machines().folder() / (utente + ".comandi"));
        pari.cartella = due_->machines().folder() / (utente + "-ricevuti");
        fs::create_directories(pari.cartella);
        argomenti.insert(argomenti.begin(), {"ascolta", "--cartella", pari.cartella.string()});
        pari.ascolta = pari.comandi->avvia(due_->machines(), due_->machines().receiver(), utente, argomenti);
        std::vector<std::string> porta;
        TwoMachines::waitUntil([&] { return !(porta = lines(pari.ascolta->log(), "porta ")).empty(); }, 30s);
        EXPECT_FALSE(porta.empty()) << pari.ascolta->log();
        if (porta.empty()) return *pari.ascolta;
        pari.annuncia = due_->machines().start(due_->machines().receiver(), utente + "-annuncio",
                                               {PEER_FILE, "annuncia", "--nome", nome, "--porta", porta.front()});
        EXPECT_TRUE(TwoMachines::waitUntil(
            [&] { return !lines(pari.annuncia->log(), "annunciato ").empty(); }, 30s))
            << pari.annuncia->log();
        return *pari.ascolta;
    }
    // Ends every peer program on B's side, the announcements first.
    void finePari() {
        for (auto& pari : pari_)
            pari.annuncia.reset();
        pari_.clear();
    }
    struct Pari {
        std::unique_ptr<ComandiMotore> comandi;
        fs::path cartella;
        std::unique_ptr<MachineProcess> ascolta, annuncia;
    };
    std::vector<Pari> pari_;
};

// Whether `testo` holds `cifre` as a number of its own, not inside a longer one.
bool contieneNumero(const std::string& testo, const std::string& cifre) {
    return std::regex_search(testo, std::regex("(^|[^0-9])" + cifre + "([^0-9]|$)"));
}

TEST_F(TrasferimentoDueOrvanto, ThreeFilesDroppedOnAArriveWholeOnBOnceItsUserAllowsOnTheSameDigits) {
    ASSERT_NO_FATAL_FAILURE(accendiEntrambi());

    const fs::path cartella = casa("A") / "Da inviare";
    fs::create_directories(cartella);
    std::ofstream(cartella / "vuoto.txt").close();
    std::ofstream(cartella / "nota.txt") << "una nota\n";
    scriviCasuale(cartella / "grande.bin", 300);
    const std::vector<std::string> nomi{"grande.bin", "nota.txt", "vuoto.txt"};
    std::vector<fs::path> percorsi;
    for (const auto& nome : nomi)
        percorsi.push_back(cartella / nome);
    ASSERT_TRUE(trascina(percorsi));

    // B asks with six digits, A shows the same six; neither writes them down.
    const std::string suB = b().digits(finestra(), 60s);
    ASSERT_EQ(suB.size(), 6u) << b().reader().dump();
    EXPECT_EQ(a().digits(finestra(), 10s), suB) << a().reader().dump();
    EXPECT_FALSE(contieneNumero(orvantoA().log(), suB));
    EXPECT_FALSE(contieneNumero(orvantoB().log(), suB));
    EXPECT_TRUE(inRicevuti().empty()) << "something arrived before B allowed";
    ASSERT_TRUE(b().press(finestra(), L10n::text("pc.pair.once"), 10s)) << b().reader().dump();

    // All three arrive byte for byte, nothing hidden left beside them.
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return inRicevuti() == nomi; }, 180s))
        << "B's receiving folder holds: " << ::testing::PrintToString(inRicevuti());
    for (const auto& nome : nomi)
        EXPECT_TRUE(stessiByte(cartella / nome, ricevuti() / nome)) << nome;
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return inRicevuti() == nomi; }, 5s))
        << ::testing::PrintToString(inRicevuti());

    // B's log lists each.
    for (const auto& nome : nomi)
        EXPECT_TRUE(nodo(b(), [&](const AccessibleNode& n) { return n.name.starts_with(nome); }, 20s))
            << nome << " is not in B's log\n"
            << b().reader().dump();
    // One notification for the batch on each side.
    const std::string ricevutiDa = L10n::format("ft.notify.received.many", {due_->machines().sender().computerName});
    const std::string inviatiA = L10n::format("ft.notify.sent.many", {due_->machines().receiver().computerName});
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return !titoli(*notificheB_).empty() && !titoli(*notificheA_).empty(); },
                                       20s));
    EXPECT_EQ(titoli(*notificheB_), std::vector<std::string>{ricevutiDa});
    EXPECT_EQ(titoli(*notificheA_), std::vector<std::string>{inviatiA});
}

TEST_F(TrasferimentoDueOrvanto, ANewBatchIsAskedAgainAndAllowAlwaysLetsTheNextThroughWithNoCode) {
    ASSERT_NO_FATAL_FAILURE(accendiEntrambi());
    ASSERT_TRUE(trascina(scrivi({"prima.txt"})));
    ASSERT_FALSE(b().digits(finestra(), 60s).empty()) << b().reader().dump();
    ASSERT_TRUE(b().press(finestra(), L10n::text("pc.pair.once"), 10s)) << b().reader().dump();
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return arrivato("prima.txt"); }, 60s));

    // Within the minute, the next drop is a new batch: asked again.
    ASSERT_TRUE(trascina(scrivi({"seconda.txt"})));
    const std::string cifre = b().digits(finestra(), 60s);
    ASSERT_EQ(cifre.size(), 6u) << "B did not ask again\n" << b().reader().dump();
    EXPECT_EQ(a().digits(finestra(), 10s), cifre);
    EXPECT_FALSE(arrivato("seconda.txt"));
    ASSERT_TRUE(b().press(finestra(), L10n::text("pc.pair.always"), 10s)) << b().reader().dump();
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return arrivato("seconda.txt"); }, 60s));
    // Allowed for good, A measures the link and shows its speed.
    EXPECT_TRUE(velocitaSuA(60s)) << "A's status row shows no speed\n" << a().reader().dump();

    ASSERT_TRUE(trascina(scrivi({"terza.txt"})));
    EXPECT_TRUE(arrivaSenzaDomanda("terza.txt"));
}

TEST_F(TrasferimentoDueOrvanto, ADenialIsShownOnAACoolDownAnswersBusyAndABlockRefusesTheNextBatchUnasked) {
    ASSERT_NO_FATAL_FAILURE(accendiEntrambi());
    const std::string rifiutato = L10n::format("ft.status.refused.title", {due_->machines().receiver().computerName});
    ASSERT_TRUE(trascina(scrivi({"negato.txt"})));
    ASSERT_FALSE(b().digits(finestra(), 60s).empty()) << b().reader().dump();
    ASSERT_TRUE(b().press(finestra(), L10n::text("pc.pair.deny"), 10s)) << b().reader().dump();
    const auto negato = std::chrono::steady_clock::now();
    EXPECT_TRUE(fallito("negato.txt", "ft.err.refused", 20s)) << a().reader().dump();
    EXPECT_TRUE(nodo(a(), [&](const AccessibleNode& n) { return n.name.find(rifiutato) != std::string::npos; }, 10s))
        << "A's status row does not show the refusal\n"
        << a().reader().dump();
    // The refusal shows for a moment, then A is connected again, with nothing on B.
    ASSERT_TRUE(connesso(a(), due_->machines().receiver().computerName, 20s)) << a().reader().dump();
    EXPECT_TRUE(inRicevuti().empty()) << ::testing::PrintToString(inRicevuti());

    // Within the listener's ten seconds back, a retry is busy, and B's user is not asked.
    ASSERT_TRUE(trascina(scrivi({"subito.txt"})));
    ASSERT_TRUE(fallito("subito.txt", "ft.err.busy", 20s)) << a().reader().dump();
    ASSERT_LT(std::chrono::steady_clock::now() - negato, 10s) << "the retry came after the cool-down";
    EXPECT_TRUE(b().digits(finestra(), 0s).empty());

    // The time back runs out with nothing to wait on but the clock.
    std::this_thread::sleep_until(negato + 12s);
    ASSERT_TRUE(connesso(a(), due_->machines().receiver().computerName, 20s)) << a().reader().dump();
    ASSERT_TRUE(trascina(scrivi({"dopo.txt"})));
    ASSERT_FALSE(b().digits(finestra(), 60s).empty()) << "B did not ask after the cool-down\n"
                                                      << b().reader().dump();
    ASSERT_TRUE(b().press(finestra(), L10n::text("pc.pair.block"), 10s)) << b().reader().dump();
    const auto bloccato = std::chrono::steady_clock::now();
    EXPECT_TRUE(fallito("dopo.txt", "ft.err.refused", 20s)) << a().reader().dump();

    // A second refusal soon after the first doubles the time back: past it, the block answers alone.
    std::this_thread::sleep_until(bloccato + 22s);
    ASSERT_TRUE(connesso(a(), due_->machines().receiver().computerName, 20s)) << a().reader().dump();
    ASSERT_TRUE(trascina(scrivi({"bloccato.txt"})));
    EXPECT_TRUE(fallitoSenzaDomanda("bloccato.txt", "ft.err.refused", 30s)) << "though B blocked A";
    EXPECT_TRUE(inRicevuti().empty()) << ::testing::PrintToString(inRicevuti());
}

TEST_F(TrasferimentoDueOrvanto, AFolderArrivesWholeWithItsModesAndDatesAndNamesAreMadeSafe) {
    ASSERT_NO_FATAL_FAILURE(accendiEntrambi());
    ASSERT_NO_FATAL_FAILURE(consentitoSempre());

    // A name holding a right-to-left override is shown without it, in B's log and in a notification of
    // its own (the first one's series closed).
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return titoli(*notificheB_).size() == 1; }, 20s));
    const std::string override = "\u202E";
    ASSERT_TRUE(trascina(scrivi({"foto" + override + "gpj.exe"})));
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return titoli(*notificheB_).size() == 2; }, 60s))
        << ::testing::PrintToString(titoli(*notificheB_));
    const auto notifica = notificheB_->chiamate().back();
    EXPECT_NE(notifica.corpo.find("gpj.exe"), std::string::npos) << notifica.corpo;
    EXPECT_EQ(notifica.corpo.find(override), std::string::npos) << notifica.corpo;
    const auto rigaRtl = nodo(b(), [&](const AccessibleNode& n) { return n.name.find("gpj.exe") != std::string::npos; },
                              20s);
    ASSERT_TRUE(rigaRtl) << b().reader().dump();
    EXPECT_EQ(rigaRtl->name.find(override), std::string::npos) << rigaRtl->name;

    // An album of old files: empty folders, an empty file, a set-id file, a private one, a link and a FIFO.
    const fs::path album = daInviare() / "Album";
    fs::create_directories(album / "vuota");
    fs::create_directories(album / "dentro" / "profonda");
    std::ofstream(album / "zero.bin").close();
    std::ofstream(album / "foto.jpg") << "foto";
    std::ofstream(album / "dentro" / "testo.txt") << "testo";
    ASSERT_EQ(::chmod((album / "foto.jpg").c_str(), 04755), 0);
    ASSERT_EQ(::chmod((album / "dentro" / "testo.txt").c_str(), 0640), 0);
    fs::create_symlink("foto.jpg", album / "collegamento");
    ASSERT_EQ(::mkfifo((album / "tubo").c_str(), 0644), 0);
    const std::vector<fs::path> file{"zero.bin", "foto.jpg", "dentro/testo.txt"};
    constexpr ::time_t vecchio = 1'000'000'000; // September 2001
    for (const auto& f : file) {
        const ::timespec tempi[2] = {{vecchio, 0}, {vecchio, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (album / f).c_str(), tempi, 0), 0);
    }
    ASSERT_TRUE(trascina({album}));
    ASSERT_TRUE(arrivaSenzaDomanda("Album"));

    const fs::path arrivo = ricevuti() / "Album";
    const ::mode_t maschera = ::umask(0);
    ::umask(maschera);
    for (const auto& f : file) {
        struct ::stat prima{}, dopo{};
        ASSERT_EQ(::stat((album / f).c_str(), &prima), 0);
        ASSERT_EQ(::lstat((arrivo / f).c_str(), &dopo), 0) << f << " is not in B's Album";
        EXPECT_TRUE(S_ISREG(dopo.st_mode)) << f;
        EXPECT_TRUE(stessiByte(album / f, arrivo / f)) << f;
        const ::mode_t atteso = ((prima.st_mode & 07777 & ~maschera) & ~static_cast<::mode_t>(06000)) | 0600;
        EXPECT_EQ(dopo.st_mode & 07777, atteso) << f;
        EXPECT_EQ(dopo.st_mtim.tv_sec, vecchio) << f;
    }
    EXPECT_TRUE(fs::is_directory(arrivo / "vuota"));
    EXPECT_TRUE(fs::is_directory(arrivo / "dentro" / "profonda"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(arrivo / "collegamento")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(arrivo / "tubo")));
    const std::string riga = "Album (" + std::to_string(file.size()) + " file)";
    EXPECT_TRUE(nodo(b(), [&](const AccessibleNode& n) { return n.name.starts_with(riga); }, 20s))
        << "B's log has no row \"" << riga << "\"\n"
        << b().reader().dump();

    // A name taken already gets a number; a name that climbs loses its dots.
    ASSERT_TRUE(trascina({album}));
    ASSERT_TRUE(arrivaSenzaDomanda("Album-2"));
    EXPECT_TRUE(stessiByte(album / "foto.jpg", ricevuti() / "Album-2" / "foto.jpg"));
    ASSERT_TRUE(trascina(scrivi({"..x"})));
    ASSERT_TRUE(arrivaSenzaDomanda("x"));
    EXPECT_FALSE(fs::exists(ricevuti() / "..x"));
}

TEST_F(TrasferimentoDueOrvanto, TheCableTakenDownMidTransferEndsTheItemOnBothSidesAndItsReturnReconnects) {
    ASSERT_NO_FATAL_FAILURE(accendiEntrambi());
    ASSERT_NO_FATAL_FAILURE(consentitoSempre());
    ASSERT_NO_FATAL_FAILURE(rallenta("40mbit"));
    ASSERT_TRUE(trascina({grande("lungo.bin", 400)}));
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return partialeSuB(); }, 60s)) << "nothing under way on B";

    const auto& latoB = due_->machines().receiver();
    ASSERT_EQ(runChild({"ip", "-n", latoB.netns, "link", "set", TwoMachines::cable, "down"}), 0);
    EXPECT_TRUE(senzaCavo(a(), 30s)) << a().reader().dump();
    EXPECT_TRUE(senzaCavo(b(), 30s)) << b().reader().dump();
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return inRicevuti() == std::vector<std::string>{"prima.txt"}; }, 60s))
        << ::testing::PrintToString(inRicevuti());

    // The cable back: A's item, still waiting out its socket's time-outs, ends failed, and both switch on
    // again by themselves.
    ASSERT_EQ(runChild({"ip", "-n", latoB.netns, "link", "set", TwoMachines::cable, "up"}), 0);
    EXPECT_TRUE(fallitoComunque("lungo.bin", 60s)) << a().reader().dump();
    EXPECT_TRUE(connesso(a(), latoB.computerName, 90s)) << a().reader().dump();
    EXPECT_TRUE(connesso(b(), due_->machines().sender().computerName, 90s)) << b().reader().dump();
}

TEST_F(TrasferimentoDueOrvanto, AGibibyteStoppedFromAHalfwayLeavesNothingOnBAndTheNextFileArrives) {
    ASSERT_NO_FATAL_FAILURE(accendiEntrambi());
    ASSERT_NO_FATAL_FAILURE(consentitoSempre());
    ASSERT_NO_FATAL_FAILURE(rallenta("400mbit"));
    const Memoria prima = memoria(std::to_string(orvantoA().pid()));
    ASSERT_TRUE(trascina({grande("giga.bin", 1024)}));
    std::error_code errore;
    const auto aMeta = [&] {
        for (const auto& voce : fs::directory_iterator(ricevuti(), errore))
            if (voce.path().filename().string().starts_with('.') && voce.is_regular_file(errore) &&
                voce.file_size(errore) >= (std::uintmax_t{512} << 20))
                return true;
        return false;
    };
    ASSERT_TRUE(TwoMachines::waitUntil(aMeta, 120s)) << "the file never got halfway on B";
    const Memoria durante = memoria(std::to_string(orvantoA().pid()));
    std::cout << "A's resident memory: " << prima.residente << " KiB before the drop, " << durante.residente
              << " KiB halfway through 1 GiB\n";

    ASSERT_TRUE(a().press(finestra(), L10n::text("ft.progress.stop"), 10s)) << a().reader().dump();
    EXPECT_TRUE(fallitoComunque("giga.bin", 30s)) << a().reader().dump();
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return inRicevuti() == std::vector<std::string>{"prima.txt"}; }, 60s))
        << ::testing::PrintToString(inRicevuti());
    // B tells its user of the interruption; A, whose user stopped it, says nothing of it.
    const std::string interrotto = L10n::format("ft.notify.interrupted", {due_->machines().sender().computerName});
    EXPECT_TRUE(TwoMachines::waitUntil(
        [&] {
            const auto visti = titoli(*notificheB_);
            return std::find(visti.begin(), visti.end(), interrotto) != visti.end();
        },
        20s))
        << ::testing::PrintToString(titoli(*notificheB_));
    ASSERT_TRUE(trascina(scrivi({"dopo.txt"})));
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return arrivato("dopo.txt"); }, 60s));
    const std::string inviato = L10n::format("ft.notify.sent.one", {due_->machines().receiver().computerName});
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return titoli(*notificheA_).size() == 2; }, 20s));
    EXPECT_EQ(titoli(*notificheA_), (std::vector<std::string>{inviato, inviato}))
        << "A notified more than its two files";
}

TEST_F(TrasferimentoDueOrvanto, BKilledWhileReceivingLeavesNoPartialAfterItsNextStartAndASigtermedAExitsClean) {
    ASSERT_NO_FATAL_FAILURE(accendiEntrambi());
    ASSERT_NO_FATAL_FAILURE(consentitoSempre());
    std::ofstream(ricevuti() / ".mio") << "B's own";
    ASSERT_NO_FATAL_FAILURE(rallenta("40mbit"));
    ASSERT_TRUE(trascina({grande("ucciso.bin", 400)}));
    const auto parziali = [&] {
        auto nomi = inRicevuti();
        std::erase_if(nomi, [](const std::string& n) { return !n.starts_with('.') || n == ".mio"; });
        return nomi;
    };
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return !parziali().empty(); }, 60s)) << "nothing under way on B";
    orvantoB().signal(SIGKILL);
    ASSERT_TRUE(orvantoB().exitWithin(30s));
    EXPECT_TRUE(fallitoComunque("ucciso.bin", 60s)) << a().reader().dump();

    // B's next start, file transfer on again: the partial is gone, B's own hidden file stays.
    due_->startOrvanto(b());
    ASSERT_TRUE(accendi(b()));
    ASSERT_TRUE(connesso(b(), due_->machines().sender().computerName, 90s)) << b().reader().dump();
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return parziali().empty(); }, 30s))
        << ::testing::PrintToString(inRicevuti());
    EXPECT_TRUE(fs::exists(ricevuti() / ".mio"));
    // A's engine goes on.
    ASSERT_TRUE(trascina(scrivi({"dopo.txt"})));
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return arrivato("dopo.txt"); }, 60s)) << a().reader().dump();

    // A terminated while it sends: it ends cleanly, and B keeps nothing of the item.
    ASSERT_TRUE(trascina({grande("interrotto.bin", 400)}));
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return !parziali().empty(); }, 60s)) << "nothing under way on B";
    orvantoA().signal(SIGTERM);
    EXPECT_EQ(orvantoA().exitWithin(30s), std::optional<int>(0));
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return parziali().empty(); }, 60s))
        << ::testing::PrintToString(inRicevuti());
    EXPECT_FALSE(arrivato("interrotto.bin"));
}

TEST_F(TrasferimentoDueOrvanto, NeitherAnnouncesItsWiFiAddressAndAConnectionOverWiFiToBsListenerIsRefusedAndLogged) {
    wifi_ = std::make_unique<WiFiAccanto>(due_->machines());
    ASSERT_EQ(wifi_->failure(), "");
    ASSERT_NO_FATAL_FAILURE(accendiEntrambi());

    // Each record as published, read on A's side: the cable address, never a Wi-Fi one.
    const auto lettore = due_->machines().start(due_->machines().sender(), "lettore", {PEER_FILE, "cerca", "--txt"});
    for (const auto* lato : {&due_->machines().sender(), &due_->machines().receiver()}) {
        std::string record;
        EXPECT_TRUE(TwoMachines::waitUntil(
            [&] {
                for (const auto& riga : lines(lettore->log(), "txt " + lato->computerName + "\t"))
                    if (riga.find("ips=") != std::string::npos) record = riga;
                return !record.empty();
            },
            30s))
            << lettore->log();
        EXPECT_NE(record.find(lato->address), std::string::npos) << record;
        for (const std::string& wifi : {wifi_->receiver(), wifi_->sender(), std::string("wifi")})
            EXPECT_EQ(record.find(wifi), std::string::npos) << lato->computerName << " announces " << record;
    }
    const std::string ascolto = "in ascolto sulla porta ";
    const std::string& log = orvantoB().log();
    const auto dove = log.rfind(ascolto);
    ASSERT_NE(dove, std::string::npos) << log;
    const std::string porta = log.substr(dove + ascolto.size(), log.find('\n', dove) - dove - ascolto.size());

    // From A's side, to B's Wi-Fi address, with a first byte (a silent connection is never looked at).
    ASSERT_EQ(runChild({"nsenter", "-t", std::to_string(due_->machines().sender().inside), "-n", "--", "timeout", "10",
                        "bash", "-c", "exec 3<>/dev/tcp/" + wifi_->receiver() + "/" + porta + " && printf O >&3"}),
              0);
    const std::string rifiuto = L10n::format("ft.refused.notCable", {wifi_->receiver()});
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return orvantoB().log().find(rifiuto) != std::string::npos; }, 20s))
        << "B's log does not say: " << rifiuto;
    EXPECT_TRUE(inRicevuti().empty());
}

TEST_F(TrasferimentoDueOrvanto, AnotherKeyUnderBsNameIsRefusedALookAlikeIsAFirstContactAndBRenamedIsStillKnown) {
    ASSERT_NO_FATAL_FAILURE(accendiEntrambi());
    ASSERT_NO_FATAL_FAILURE(consentitoSempre());
    const std::string nomeB = due_->machines().receiver().computerName;
    orvantoB().signal(SIGTERM);
    ASSERT_EQ(orvantoB().exitWithin(30s), std::optional<int>(0));
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return !connesso(a(), nomeB, 0s); }, 60s)) << "A never lost B";

    // B's service name, another key, yes to everything unasked: A sends it nothing of its user's.
    MachineProcess& impostore = pariSuB("impostore", nomeB, {"--chiave-nuova", nomeB});
    ASSERT_TRUE(connesso(a(), nomeB, 90s)) << a().reader().dump();
    ASSERT_TRUE(trascina(scrivi({"segreto.txt"})));
    EXPECT_TRUE(fallito("segreto.txt", "ft.err.key.changed", 60s)) << a().reader().dump();
    EXPECT_TRUE(a().digits(finestra(), 0s).empty());
    // Only the link's measurement (kind 4, filler) may have been announced to it.
    for (const auto& annuncio : lines(impostore.log(), "annuncio "))
        EXPECT_TRUE(annuncio.starts_with("4 ")) << impostore.log();
    EXPECT_TRUE(lines(impostore.log(), "arrivo ").empty()) << impostore.log();
    EXPECT_TRUE(fs::is_empty(pari_.back().cartella));

    // A look-alike under a name of its own is a first contact: its code on A, nothing sent before its yes.
    finePari();
    const std::string sosia = nomeB + " 2";
    MachineProcess& simile = pariSuB("sosia", sosia, {"--chiave-nuova", sosia, "--chiedi", "tace"});
    ASSERT_TRUE(scegliSuA(sosia));
    ASSERT_TRUE(trascina(scrivi({"primo contatto.txt"})));
    const std::string cifre = a().digits(finestra(), 60s);
    ASSERT_EQ(cifre.size(), 6u) << a().reader().dump();
    EXPECT_TRUE(TwoMachines::waitUntil(
        [&] { return lines(simile.log(), "domanda ") == std::vector<std::string>{cifre}; }, 20s))
        << simile.log();
    EXPECT_TRUE(lines(simile.log(), "annuncio 1 ").empty()) << simile.log();
    pari_.back().comandi->di("consenti");
    EXPECT_TRUE(TwoMachines::waitUntil(
        [&] { return lines(simile.log(), "arrivo primo contatto.txt\t").size() == 1; }, 60s))
        << simile.log();
    EXPECT_TRUE(fs::exists(pari_.back().cartella / "primo contatto.txt"));

    // B back under another computer name: the same key under a new service name is known, and sent to.
    finePari();
    const std::string rinominato = "Orvanto studio";
    ASSERT_EQ(runChild({"nsenter", "-t", std::to_string(due_->machines().receiver().inside), "-m", "--", "sh", "-c",
                        "printf 'PRETTY_HOSTNAME=\"%s\"\\n' \"$0\" > /etc/machine-info", rinominato}),
              0);
    due_->startOrvanto(b());
    ASSERT_TRUE(accendi(b()));
    ASSERT_TRUE(scegliSuA(rinominato));
    ASSERT_TRUE(trascina(scrivi({"rinominato.txt"})));
    EXPECT_TRUE(arrivaSenzaDomanda("rinominato.txt"));
    EXPECT_FALSE(fallitoComunque("rinominato.txt", 0s)) << a().reader().dump();
}

TEST_F(TrasferimentoDueOrvanto, AYesUnaskedFromAReceiverAForgotFailsNotPairedUntilBForgetsAAndAllowsOnTheDigits) {
    // B's user has seen the guide before: no guide window of the first start to stand over the transfer
    // window once the sheet of decisions closes.
    const fs::path impostazioniB = b().configHome() / "orvanto";
    fs::create_directories(impostazioniB);
    std::ofstream(impostazioniB / Defaults::fileNameForSuite(Defaults::standardSuiteName))
        << R"({"guida.4_0.mostrata": true})";
    ASSERT_NO_FATAL_FAILURE(accendiEntrambi());
    ASSERT_NO_FATAL_FAILURE(consentitoSempre());
    const std::string nomeB = due_->machines().receiver().computerName;

    // A stopped, its record of receivers' keys taken from its settings, its own key kept.
    orvantoA().signal(SIGTERM);
    ASSERT_EQ(orvantoA().exitWithin(30s), std::optional<int>(0));
    const fs::path file = a().configHome() / "orvanto" / Defaults::fileNameForSuite(Defaults::standardSuiteName);
    nlohmann::json impostazioni = nlohmann::json::parse(std::ifstream(file), nullptr, false);
    ASSERT_TRUE(impostazioni.is_object()) << file;
    ASSERT_EQ(impostazioni.erase("trasferimento.destinatari"), 1u) << impostazioni.dump();
    std::ofstream(file) << impostazioni.dump();

    due_->startOrvanto(a());
    ASSERT_TRUE(accendi(a()));
    ASSERT_TRUE(connesso(a(), nomeB, 90s)) << a().reader().dump();
    ASSERT_TRUE(trascina(scrivi({"senza chiave.txt"})));
    EXPECT_TRUE(fallitoSenzaDomanda("senza chiave.txt", "ft.err.not.paired", 60s)) << "though B allows A always";
    EXPECT_EQ(inRicevuti(), std::vector<std::string>{"prima.txt"});

    // B's user forgets A; the next drop is asked on the same digits on both sides, and goes through.
    ASSERT_TRUE(due_->openTransferWindow(b()));
    ASSERT_TRUE(b().press(finestra(), L10n::text("pc.decided.manage"))) << b().reader().dump();
    ASSERT_TRUE(b().press("", L10n::text("pc.decided.remove.a11y"))) << b().reader().dump();
    ASSERT_TRUE(b().press("", L10n::text("pc.decided.done"))) << b().reader().dump();
    ASSERT_TRUE(nodo(b(), [](const AccessibleNode& n) { return n.name == L10n::text("ft.decided.empty"); }, 10s))
        << b().reader().dump();
    ASSERT_TRUE(due_->openTransferWindow(b()));
    ASSERT_TRUE(trascina(scrivi({"di nuovo.txt"})));
    const std::string cifre = b().digits(finestra(), 60s);
    ASSERT_EQ(cifre.size(), 6u) << "B did not ask\n" << b().reader().dump();
    EXPECT_EQ(a().digits(finestra(), 10s), cifre) << a().reader().dump();
    ASSERT_TRUE(b().press(finestra(), L10n::text("pc.pair.once"))) << b().reader().dump();
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return arrivato("di nuovo.txt"); }, 60s)) << a().reader().dump();
}

} // namespace
} // namespace orvanto
