// A real orvanto as the screen (B, on Xvfb) against the peer program playing
// the other side from A's machine: a honest requester, hand-played hostile
// handshakes, tricklers and floods. B's panels are read and answered through
// its accessibility bus as a user with assistive technology would; what B
// refused without asking is read from its log and from the peer's answer.
//
// On a failure B's log, the peers' lines, both screens and both
// accessibility trees are kept in a folder that is named.

#include "PariProcesso.hpp"
#include "foundation/L10n.hpp"
#include "foundation/stream/OrvantoConstants.hpp"
#include "foundation/stream/PacketHeader.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "support/DueOrvantoProva.hpp"
#include "support/NetworkNamespace.hpp"
#include "support/Sanitizers.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::size_t occorrenze(const std::string& testo, const std::string& parte) {
    std::size_t n = 0;
    for (auto at = testo.find(parte); at != std::string::npos; at = testo.find(parte, at + parte.size()))
        ++n;
    return n;
}

// VmRSS of a process, in kB.
std::optional<long> residente(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string riga; std::getline(status, riga);)
        if (riga.starts_with("VmRSS:")) return std::stol(riga.substr(6));
    return std::nullopt;
}

// VmRSS once it has stayed within 1 MB over three readings half a second
// apart (a new window's buffers are made by then); none if it did not
// within `limite`.
std::optional<long> residenteFermo(pid_t pid, Clock::duration limite) {
    std::vector<long> letture;
    for (const auto fine = Clock::now() + limite; Clock::now() < fine; std::this_thread::sleep_for(500ms)) {
        letture.push_back(residente(pid).value_or(-1));
        if (letture.size() < 3) continue;
        const auto [meno, piu] = std::minmax_element(letture.end() - 3, letture.end());
        if (*meno > 0 && *piu - *meno < 1024) return letture.back();
    }
    return std::nullopt;
}

// The six digits a showing window of the side shows, when one shows six.
// Each box is a frame named as the label in it: the labels are read.
std::string cifreMostrate(AccessibilityReader& reader) {
    auto nodi = reader.nodes();
    std::erase_if(nodi,
                  [](const AccessibleNode& n) { return n.depth > 2 && n.role != AccessibleNode::label; });
    for (const auto& n : nodi)
        if (n.depth == 2 && n.showing()) {
            const std::string cifre = AccessibilityReader::digits(nodi, n.extents);
            if (cifre.size() == 6) return cifre;
        }
    return {};
}

class DueOrvantoPariTest : public DueOrvantoProva {
  protected:
    void raccontaAltro() override {
        if (b_) std::cout << "--- B's log\n" << b_->log() << "\n";
        for (std::size_t i = 0; i < pari_.size(); ++i) std::cout << "--- peer " << i << "\n" << pari_[i]->tutto();
    }
    void rilascia() override {
        pari_.clear();
        b_.reset();
    }

    // B, the screen, as a user starts it, and the port its screen listener took.
    int avviaB(const std::vector<std::string>& ambiente = {}) {
        b_ = due_->b().start({ORVANTO_EXECUTABLE}, "orvanto", ambiente);
        const std::regex acceso("Acceso sulla porta ([0-9]+)");
        std::smatch trovato;
        std::string log;
        TwoMachines::waitUntil(
            [&] {
                log = b_->log();
                return std::regex_search(log, trovato, acceso) || !b_->running();
            },
            30s);
        return trovato.empty() ? 0 : std::stoi(trovato[1]);
    }

    // Another address on A's cable end: another host on the same wire.
    bool indirizzoInPiuSuA(const std::string& indirizzo) {
        return runChild({"ip", "-n", due_->machines().sender().netns, "addr", "add", indirizzo + "/16", "dev",
                         TwoMachines::cable}) == 0;
    }
    // An address of A's /16 that neither side holds.
    std::string altroIndirizzo(int ultimo) const {
        const std::string& a = due_->machines().sender().address;
        return a.substr(0, a.rfind('.') + 1) + std::to_string(ultimo);
    }

    // The peer program on A's machine (its network and mounts).
    PariProcesso& pari(std::vector<std::string> argomenti, const TemporaryFolder* casa = nullptr) {
        std::vector<std::string> tutti = TwoMachines::enter(due_->machines().sender());
        tutti.erase(tutti.begin()); // "nsenter", the program PariProcesso starts
        tutti.push_back(PEER_SCHERMO);
        tutti.insert(tutti.end(), argomenti.begin(), argomenti.end());
        pari_.push_back(std::make_unique<PariProcesso>("nsenter", std::move(tutti), casa));
        return *pari_.back();
    }
    // A dial of B's screen listener from `da` (A's own address when empty).
    std::vector<std::string> chiamaB(int porta, const std::string& da = "") const {
        return {"chiama", std::to_string(porta),
                "--ip",   due_->machines().receiver().address,
                "--da",   da.empty() ? due_->machines().sender().address : da};
    }

    // Whether B's window comes to show the code `p` was told.
    ::testing::AssertionResult cifreUgualiSuB(PariProcesso& p) {
        const auto codice = p.riga("codice", 20s);
        if (!codice) return ::testing::AssertionFailure() << "the peer knows no code\n" << p.tutto();
        std::string mostrate;
        if (TwoMachines::waitUntil([&] { return (mostrate = cifreMostrate(due_->b().reader())) == *codice; },
                                   15s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "B shows \"" << mostrate << "\", the peer was told " << *codice << "\n"
               << due_->b().reader().dump();
    }
    // Allowed once on B as a user allows it: the digits compared, then the
    // button; done once the peer holds the session's channel.
    ::testing::AssertionResult consentitoUnaVolta(PariProcesso& p) {
        if (auto uguali = cifreUgualiSuB(p); !uguali) return uguali;
        AccessibilityReader& lettore = due_->b().reader();
        const auto unaVolta = lettore.waitFor(L10n::text("pc.pair.once"), AccessibleNode::pushButton, 5s);
        if (!unaVolta) return ::testing::AssertionFailure() << "no button to allow once\n" << lettore.dump();
        due_->b().click(*unaVolta);
        if (!p.riga("canale", 20s)) return ::testing::AssertionFailure() << "no channel\n" << p.tutto();
        return ::testing::AssertionSuccess();
    }

    // What B's log says, once it says it within `limite`.
    bool logDiB(const std::string& testo, Clock::duration limite = 15s) {
        return TwoMachines::waitUntil([&] { return b_->log().find(testo) != std::string::npos; }, limite);
    }

    // B's log lines that are notices the user would have seen about a
    // request (answered, cancelled, expired, refused).
    std::vector<std::string> avvisiDiB() {
        static const std::vector<std::pair<std::string, std::size_t>> chiavi = {
            {"sc.richiesta.annullata", 1}, {"sc.richiesta.annullata.qui", 1}, {"sc.richiesta.bloccata", 1},
            {"sc.richiesta.rifiutata", 1}, {"sc.richiesta.scaduta", 1},       {"sc.rifiutato.da.solo", 1},
            {"sc.rifiutato.occupato", 1},  {"sc.rifiutato.wifi", 0}};
        std::vector<std::string> trovati;
        const std::string log = b_->log();
        for (const auto& [chiave, argomenti] : chiavi)
            if (std::regex_search(log, modello(chiave, argomenti))) trovati.push_back(chiave);
        return trovati;
    }

    // A home whose identity is B's: a peer started with it signs as B.
    bool conIdentitaDiB(const TemporaryFolder& casa) {
        const auto chiave =
            due_->machines().folder() / "B" / "data" / "Orvanto" / "Controllo" / "chiave-identita.bin";
        if (!TwoMachines::waitUntil([&] { return std::filesystem::exists(chiave); }, 15s)) return false;
        const auto cartella = casa.path() / "dati" / "Orvanto" / "Controllo";
        std::filesystem::create_directories(cartella);
        for (auto c = cartella; c != casa.path(); c = c.parent_path())
            ::chmod(c.c_str(), 0700);
        std::error_code errore;
        std::filesystem::copy_file(chiave, cartella / chiave.filename(), errore);
        return !errore && ::chmod((cartella / chiave.filename()).c_str(), 0600) == 0;
    }

    // B's /sys/class/net where a test gives one: it outlives the machines.
    InterfaceFixture interfacceB_;
    std::unique_ptr<MachineProcess> b_;
    std::vector<std::unique_ptr<PariProcesso>> pari_;
};

TEST_F(DueOrvantoPariTest,
       TricklersFromAnotherHostAreCutAtTheirPhaseWhileAHonestRequestStillReachesThePanel) {
    const int porta = avviaB();
    ASSERT_GT(porta, 0) << "B's screen listener did not start";
    const std::string ressa = altroIndirizzo(200);
    ASSERT_TRUE(indirizzoInPiuSuA(ressa));

    // Each sends its ephemeral key a byte every 2 s: 64 s if nobody cut it.
    const auto partenza = Clock::now();
    std::vector<PariProcesso*> goccia;
    for (int i = 0; i < 8; ++i) {
        auto argomenti = chiamaB(porta, ressa);
        argomenti.insert(argomenti.end(), {"--saluto", "giusto", "--goccia", "2000"});
        goccia.push_back(&pari(argomenti));
    }
    for (auto* p : goccia)
        ASSERT_TRUE(p->riga0("connesso", 15s)) << p->tutto();

    EXPECT_TRUE(cifreUgualiSuB(pari(chiamaB(porta))));

    // The hello's phase is 10 s, the whole handshake's 35 s.
    for (auto* p : goccia)
        EXPECT_TRUE(p->riga("identita", 30s - (Clock::now() - partenza))) << p->tutto();
    EXPECT_LT(Clock::now() - partenza, 30s);

    ASSERT_TRUE(logDiB("Richiesta da " + ressa + " fallita nel saluto"));
    const std::string log = b_->log();
    EXPECT_EQ(occorrenze(log, "troppi saluti da " + ressa), 1u) << log;
    EXPECT_EQ(occorrenze(log, "Richiesta da " + ressa + " fallita nel saluto"), 1u) << log;
    EXPECT_EQ(occorrenze(log, "chiede di usare questo Mac come schermo"), 1u) << log;
}

// The crowd that kept every caller out: four hosts of A's wire, each
// keeping two slow handshakes going (the hello held just under its phase,
// then the identity trickled). A's own dial every 10 s still completes its
// handshake: B asks about it, or answers it busy while its question is up;
// a fifth handshake from a host of the crowd is turned away at the door
// and hears busy. B's memory stays put and its log tells of the crowd once.
TEST_F(DueOrvantoPariTest, FourHostsTricklingTwoHandshakesEachKeepNoDialOfAnotherOut) {
    const int porta = avviaB();
    ASSERT_GT(porta, 0) << "B's screen listener did not start";
    for (int ultimo = 200; ultimo < 204; ++ultimo)
        ASSERT_TRUE(indirizzoInPiuSuA(altroIndirizzo(ultimo)));
    const auto fermo = residenteFermo(b_->pid(), 30s);
    ASSERT_TRUE(fermo) << "B's resident memory did not settle";

    const auto inizio = Clock::now();
    PariProcesso& folla = pari({"folla", std::to_string(porta), "--ip", due_->machines().receiver().address,
                                "--da", altroIndirizzo(200), "--indirizzi", "4", "--saluti", "2"});
    ASSERT_TRUE(folla.riga0("folla pronta", 30s)) << folla.tutto();
    PariProcesso& respinto = pari(chiamaB(porta, altroIndirizzo(200)));
    EXPECT_EQ(respinto.riga("errore", 20s), std::optional<std::string>(L10n::text("sc.err.occupato")))
        << respinto.tutto();
    EXPECT_EQ(respinto.quante("codice"), 0u) << "turned away before any handshake";

    long massimo = *fermo;
    const auto primaChiamata = Clock::now();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("dial " + std::to_string(i + 1));
        std::this_thread::sleep_until(primaChiamata + i * 10s);
        PariProcesso& chiamata = pari(chiamaB(porta));
        // The keys are made, then B's sealed word: the signal of its question, or busy.
        EXPECT_TRUE(chiamata.riga("codice", 20s)) << chiamata.tutto();
        const auto fatto = [&] { return chiamata.quante("segnale") > 0 || chiamata.quante("errore") > 0; };
        ASSERT_TRUE(TwoMachines::waitUntil(fatto, 20s)) << chiamata.tutto();
        if (const auto errore = chiamata.riga("errore", 0s)) {
            EXPECT_EQ(*errore, L10n::text("sc.err.occupato"));
        }
        massimo = std::max(massimo, residente(b_->pid()).value_or(0));
    }
    std::cout << "B resident: " << *fermo << " kB before the crowd, at most " << massimo << " kB under it\n";
#if !defined(ORVANTO_ADDRESS_SANITIZER)
    // AddressSanitizer holds freed blocks back for a while; the peer program's
    // crowd tests judge the listener's memory under it.
    EXPECT_LT(massimo - *fermo, 32 * 1024) << "kB resident beyond those before the crowd";
#endif
    const auto minuti = std::chrono::duration_cast<std::chrono::minutes>(Clock::now() - inizio).count();
    EXPECT_LE(occorrenze(b_->log(), "⚠️ troppi saluti"), static_cast<std::size_t>(1 + minuti))
        << b_->log();
    EXPECT_TRUE(b_->running());
}

TEST_F(DueOrvantoPariTest, AHandshakeEchoingBsOwnKeysOrCommitmentIsRefusedWithoutPanelOrNotice) {
    const int porta = avviaB();
    ASSERT_GT(porta, 0) << "B's screen listener did not start";
    struct Caso {
        std::string eco;
        std::string guasto;
        bool identitaDiB;
    };
    // B's identity key is made with its first handshake: that echo comes last.
    const std::vector<Caso> casi = {
        {"B's ephemeral key", "eco-chiave", false},
        {"B's commitment", "eco-impegno", false},
        {"B's identity key", "giusto", true},
    };
    std::vector<std::unique_ptr<TemporaryFolder>> case_;
    int ultimo = 210;
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.eco);
        // Each from its own address: B logs a failed handshake once per address.
        const std::string da = altroIndirizzo(ultimo++);
        ASSERT_TRUE(indirizzoInPiuSuA(da));
        case_.push_back(std::make_unique<TemporaryFolder>());
        if (caso.identitaDiB) {
            ASSERT_TRUE(conIdentitaDiB(*case_.back()));
        }
        auto argomenti = chiamaB(porta, da);
        argomenti.insert(argomenti.end(), {"--saluto", caso.guasto});
        PariProcesso& eco = pari(argomenti, case_.back().get());
        EXPECT_TRUE(eco.riga("identita", 30s)) << eco.tutto();
        EXPECT_TRUE(logDiB("Richiesta da " + da + " fallita nel saluto")) << b_->log();
    }

    // The honest request after them is the first B asks about.
    EXPECT_TRUE(cifreUgualiSuB(pari(chiamaB(porta))));
    const std::string log = b_->log();
    EXPECT_EQ(occorrenze(log, "chiede di usare questo Mac come schermo"), 1u) << log;
    EXPECT_EQ(avvisiDiB(), std::vector<std::string>{}) << log;
}

TEST_F(DueOrvantoPariTest, ASecondDialFromTheSameHostIsBusyAndAfterTwoCancelledPanelsItCoolsDownAlone) {
    const int porta = avviaB();
    ASSERT_GT(porta, 0) << "B's screen listener did not start";
    const std::string occupato = L10n::text("sc.err.occupato");

    // Two dials at once from A: one is asked (B tells it to wait for the
    // digits), the other hears busy. Both handshakes end, so both know a code.
    std::vector<PariProcesso*> coppia = {&pari(chiamaB(porta)), &pari(chiamaB(porta))};
    const auto ha = [](PariProcesso* p, const std::string& inizio) { return p->quante(inizio) > 0; };
    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] {
            return (ha(coppia[0], "segnale") && ha(coppia[1], "errore")) ||
                   (ha(coppia[1], "segnale") && ha(coppia[0], "errore"));
        },
        20s))
        << coppia[0]->tutto() << coppia[1]->tutto();
    if (ha(coppia[1], "segnale")) std::swap(coppia[0], coppia[1]);
    PariProcesso& chiesto = *coppia[0];
    EXPECT_EQ(coppia[1]->riga("errore", 0s), std::optional<std::string>(occupato));
    EXPECT_FALSE(ha(coppia[1], "segnale")) << coppia[1]->tutto();
    EXPECT_TRUE(cifreUgualiSuB(chiesto));

    // A cancels: B's panel goes. Once is forgiven: A is asked again; a
    // second cancel within ten minutes cools A's address down.
    const auto annulla = [&](PariProcesso& p) {
        p.scrivi("annulla");
        EXPECT_TRUE(TwoMachines::waitUntil([&] { return cifreMostrate(due_->b().reader()).empty(); }, 10s))
            << due_->b().reader().dump();
    };
    annulla(chiesto);
    EXPECT_TRUE(logDiB(L10n::format("sc.richiesta.annullata", {"Orvanto sender"}))) << b_->log();
    PariProcesso& diNuovo = pari(chiamaB(porta));
    EXPECT_TRUE(cifreUgualiSuB(diNuovo));
    annulla(diNuovo);
    PariProcesso& ancora = pari(chiamaB(porta));
    EXPECT_EQ(ancora.riga("errore", 20s), std::optional<std::string>(occupato)) << ancora.tutto();
    EXPECT_FALSE(ha(&ancora, "segnale")) << ancora.tutto();

    // Another host is not held back by A's cool-down.
    const std::string altro = altroIndirizzo(220);
    ASSERT_TRUE(indirizzoInPiuSuA(altro));
    EXPECT_TRUE(cifreUgualiSuB(pari(chiamaB(porta, altro))));
    EXPECT_EQ(occorrenze(b_->log(), "chiede di usare questo Mac come schermo"), 3u) << b_->log();
}

TEST_F(DueOrvantoPariTest, AClipboardFloodFromAnAllowedPeerKeepsBsMemoryBoundedAndItsWindowsAnswering) {
#if defined(ORVANTO_ADDRESS_SANITIZER)
    // AddressSanitizer holds freed blocks back for a while: B's resident
    // memory would count every text it already let go of.
    const char* opzioni = std::getenv("ASAN_OPTIONS");
    const std::string prima = opzioni ? opzioni : "";
    ::setenv("ASAN_OPTIONS", (prima + (prima.empty() ? "" : ":") + "quarantine_size_mb=0").c_str(), 1);
    const std::unique_ptr<const std::string, void (*)(const std::string*)> ripristina(
        &prima, [](const std::string* testo) { ::setenv("ASAN_OPTIONS", testo->c_str(), 1); });
#endif
    const int porta = avviaB();
    ASSERT_GT(porta, 0) << "B's screen listener did not start";
    PariProcesso& pari = this->pari(chiamaB(porta));
    ASSERT_TRUE(consentitoUnaVolta(pari));
    // B is the screen now: its receiver's windows and buffers are made before the flood.
    ASSERT_TRUE(logDiB("In attesa pacchetti dal Sender")) << b_->log();
    const auto fermo = residenteFermo(b_->pid(), 30s);
    ASSERT_TRUE(fermo) << "B's resident memory did not settle";

    constexpr int quanti = 1000; // about 64 MB
    pari.scrivi("appunti " + std::to_string(quanti));
    long massimo = *fermo;
    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] {
            massimo = std::max(massimo, residente(b_->pid()).value_or(0));
            return pari.quante("mandati") > 0;
        },
        120s))
        << pari.tutto().substr(0, 2000);
    EXPECT_EQ(pari.riga("mandati", 0s), std::optional<std::string>(std::to_string(quanti)));
    std::cout << "B resident: " << *fermo << " kB before, at most " << massimo << " kB during the flood\n";
    EXPECT_LT(massimo - *fermo, 32 * 1024)
        << "kB resident beyond those before, with " << quanti << " texts of 64 KB sent";

    // Its windows still answer the reader, and the session still runs.
    EXPECT_TRUE(due_->b().reader().waitFor(
        [](const AccessibleNode& n) { return n.depth == 2 && n.showing() && !n.name.empty(); }, 5s))
        << due_->b().reader().dump();
    EXPECT_TRUE(b_->running());
    EXPECT_EQ(pari.quante("fine"), 0u) << pari.tutto().substr(0, 2000);
}

TEST_F(DueOrvantoPariTest, UnderLockdownBAnnouncesNoWiFiAndRefusesEveryRequestThatCameInOverIt) {
    TwoMachines& m = due_->machines();
    // A second cable, "wlan0" at both ends, read as Wi-Fi on B's side.
    const std::string rete = "10.78." + std::to_string(1 + ::getpid() % 250) + ".";
    const std::string wifiB = rete + "1", wifiA = rete + "2", wifiA2 = rete + "3";
    const std::string estremo = "orvw" + std::to_string(::getpid() % 100000);
    ASSERT_EQ(runChild({"ip", "link", "add", estremo + "a", "type", "veth", "peer", "name", estremo + "b"}),
              0);
    for (auto [capo, lato, indirizzi] : {std::tuple{estremo + "a", &m.receiver(), std::vector{wifiB}},
                                         {estremo + "b", &m.sender(), std::vector{wifiA, wifiA2}}}) {
        ASSERT_EQ(runChild({"ip", "link", "set", capo, "netns", lato->netns, "name", "wlan0"}), 0);
        for (const auto& indirizzo : indirizzi)
            ASSERT_EQ(runChild({"ip", "-n", lato->netns, "addr", "add", indirizzo + "/24", "dev", "wlan0"}),
                      0);
        ASSERT_EQ(runChild({"ip", "-n", lato->netns, "link", "set", "wlan0", "up"}), 0);
    }
    interfacceB_.link(InterfaceFixture::software("lo", 772));
    interfacceB_.link(InterfaceFixture::hardware(TwoMachines::cable, "thunderbolt-net"));
    interfacceB_.link(InterfaceFixture::wireless("wlan0"));
    auto monta = TwoMachines::enter(m.receiver());
    std::erase(monta, "-n");
    monta.insert(monta.end(),
                 {"mount", "--bind", (interfacceB_.root() / "class-net").string(), "/sys/class/net"});
    ASSERT_EQ(runChild(monta), 0);

    const int porta = avviaB({"ORVANTO_LOCKDOWN=1"});
    ASSERT_GT(porta, 0) << "B's screen listener did not start";

    // A reads B's record over the cable: no Wi-Fi address in it.
    PariProcesso& cerca = pari({"cerca"});
    const auto record = cerca.riga("trovato", 20s);
    ASSERT_TRUE(record) << cerca.tutto();
    EXPECT_NE(record->find("tb_ip=" + m.receiver().address), std::string::npos) << *record;
    EXPECT_EQ(record->find("wifi_ip"), std::string::npos) << *record;
    EXPECT_EQ(record->find(wifiB), std::string::npos) << *record;

    // B's Wi-Fi address, then its cable address reached over Wi-Fi, each
    // from its own address (B tells of Wi-Fi once per address).
    ASSERT_EQ(runChild({"ip", "-n", m.sender().netns, "route", "add", m.receiver().address + "/32", "dev",
                        "wlan0"}),
              0);
    const std::string rifiutato = L10n::text("sc.rifiutato.wifi");
    for (auto [verso, da] : {std::pair{wifiB, wifiA}, {m.receiver().address, wifiA2}}) {
        SCOPED_TRACE("to " + verso + " from " + da);
        const std::size_t prima = occorrenze(b_->log(), rifiutato);
        PariProcesso& p = pari({"chiama", std::to_string(porta), "--ip", verso, "--da", da});
        EXPECT_TRUE(p.riga("errore", 20s)) << p.tutto();
        EXPECT_EQ(p.quante("segnale"), 0u) << p.tutto();
        EXPECT_TRUE(
            TwoMachines::waitUntil([&] { return occorrenze(b_->log(), rifiutato) == prima + 1; }, 10s))
            << b_->log();
    }

    // Over the cable, a request is still asked: the first B asks about.
    ASSERT_EQ(runChild({"ip", "-n", m.sender().netns, "route", "del", m.receiver().address + "/32"}), 0);
    EXPECT_TRUE(cifreUgualiSuB(pari(chiamaB(porta))));
    EXPECT_EQ(occorrenze(b_->log(), "chiede di usare questo Mac come schermo"), 1u) << b_->log();
}

TEST_F(DueOrvantoPariTest, AStrayDatagramWhileTheScreenWaitsForItsSenderMakesNoSessionAndTheWaitEndsIt) {
    // The receiver's own wait for a first datagram ends the session it
    // waited for; shortened from its minute.
    const int porta = avviaB({"ORVANTO_SENDER_TIMEOUT=15"});
    ASSERT_GT(porta, 0) << "B's screen listener did not start";
    PariProcesso& pari = this->pari(chiamaB(porta));
    ASSERT_TRUE(consentitoUnaVolta(pari));
    ASSERT_TRUE(logDiB("In attesa pacchetti dal Sender")) << b_->log();

    // The peer holds the session's link and never streams: the session
    // stays B's until its receiver has waited for a first datagram in vain.
    // Meanwhile a keepalive, as a sender's, from another host of A's wire
    // to B's stream port.
    const std::string estraneo = altroIndirizzo(230);
    ASSERT_TRUE(indirizzoInPiuSuA(estraneo));
    inNetworkNamespace(due_->machines().sender().netns, [&] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in da{}, a{};
        da.sin_family = a.sin_family = AF_INET;
        a.sin_port = htons(OrvantoConstants::videoPort);
        ASSERT_EQ(::inet_pton(AF_INET, estraneo.c_str(), &da.sin_addr), 1);
        ASSERT_EQ(::inet_pton(AF_INET, due_->machines().receiver().address.c_str(), &a.sin_addr), 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&da), sizeof da), 0);
        const auto datagramma = PacketHeader::keepalive();
        EXPECT_EQ(
            ::sendto(fd, datagramma.data(), datagramma.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a),
            static_cast<ssize_t>(datagramma.size()));
        ::close(fd);
    });
    ASSERT_TRUE(logDiB("Datagrammi da " + estraneo)) << b_->log();
    // Taken, it would have been the first: the wait would have ended quietly.
    EXPECT_TRUE(logDiB("⏰ TIMEOUT: nessun Sender ha contattato dopo 15s", 40s)) << b_->log();
    EXPECT_EQ(b_->log().find("Primo packet ricevuto"), std::string::npos) << b_->log();

    // Then the session ends by itself, telling the peer; with nobody
    // touching B, the next request is asked.
    EXPECT_TRUE(pari.riga("fine", 20s)) << pari.tutto();
    PariProcesso& dopo = this->pari(chiamaB(porta));
    EXPECT_TRUE(consentitoUnaVolta(dopo)) << b_->log();
    EXPECT_EQ(b_->log().find("Annulla dopo l'attesa"), std::string::npos) << b_->log();
    EXPECT_TRUE(b_->running());
    EXPECT_EQ(b_->log().find("Orvanto esce"), std::string::npos) << b_->log();
}

} // namespace
} // namespace orvanto
