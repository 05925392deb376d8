// Files between two real orvanto on the two simulated machines, as their
// users send them: file transfer switched on in each transfer window, opened
// from the start window's file row; files dragged onto A's drop box as a file
// manager drags them; the six digits compared on both screens; B allows.

#include "foundation/L10n.hpp"
#include "foundation/network/TipoCollegamento.hpp"
#include "support/DueOrvantoProva.hpp"
#include "support/TrascinaFile.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <random>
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

class TrasferimentoDueOrvanto : public DueOrvantoProva {
  protected:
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
            uri += "file://" + p.string() + "\r\n";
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
    std::string visto;
    EXPECT_TRUE(TwoMachines::waitUntil(
        [&] {
            if (visto.empty()) visto = b().digits(finestra(), 0s);
            return fallito("bloccato.txt", "ft.err.refused", 0s).has_value();
        },
        30s))
        << a().reader().dump();
    EXPECT_EQ(visto, "") << "B asked though it blocked A";
    EXPECT_TRUE(inRicevuti().empty()) << ::testing::PrintToString(inRicevuti());
}

} // namespace
} // namespace orvanto
