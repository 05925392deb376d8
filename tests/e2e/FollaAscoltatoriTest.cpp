// Both listeners, each in a peer program's process as the application makes
// it, under a crowd that the peer program plays from another process and
// many addresses of 127.0.0.0/8: a few or many addresses trickling two
// handshakes each, or silent connections. Meanwhile a real caller from
// another address dials every 10 s: each dial completes its handshake and
// holds a channel, the listener's memory stays bounded and its log tells of
// the crowd once a minute. A caller turned away for crowding hears that
// the other computer is busy.

#include "PariProcesso.hpp"
#include "peer/ErroreControllo.hpp"
#include "screen/ErroreSchermo.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/Sanitizers.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

using Orologio = std::chrono::steady_clock;

const bool preparato = [] {
    isolateSettings();
#if defined(ORVANTO_ADDRESS_SANITIZER)
    // AddressSanitizer holds freed blocks back for a while: the listener's
    // resident memory would count every handshake it already let go of.
    const char* opzioni = std::getenv("ASAN_OPTIONS");
    const std::string prima = opzioni ? opzioni : "";
    ::setenv("ASAN_OPTIONS", (prima + (prima.empty() ? "" : ":") + "quarantine_size_mb=0").c_str(), 1);
#endif
    return true;
}();

// A listener's peer program, how it answers every request yes at once, and
// the texts its dial shows.
struct Programma {
    const char* nome;
    const char* eseguibile;
    std::vector<std::string> ascolta;
    std::string occupato;
};

struct Folla {
    const char* nome;
    std::vector<std::string> opzioni;
    // Once ready, every address of the crowd holds its share of the handshakes.
    bool quotePiene;
};

void PrintTo(const Programma& programma, std::ostream* os) {
    *os << programma.nome;
}
void PrintTo(const Folla& folla, std::ostream* os) {
    *os << folla.nome;
}

const Programma schermo{
    "Screen", PEER_SCHERMO, {"ascolta", "--risposta", "una"}, ErroreSchermo::occupato().descrizione()};
const Programma controllo{
    "Control", PEER_CONTROLLO, {"ascolta", "--risposta", "si"}, ErroreControllo::occupato().descrizione()};

const Folla quattro{"FourAddressesTricklingTwoHandshakesEach", {"--indirizzi", "4", "--saluti", "2"}, true};
const Folla sessanta{
    "SixtyAddressesTricklingTwoHandshakesEach", {"--indirizzi", "60", "--saluti", "2"}, false};
const Folla muti{"SixtySilentConnectionsASecond", {"--indirizzi", "60", "--muti", "60"}, false};

// The most resident memory the crowd may cost the listener, and add while
// it lasts. A sanitizer's own memory grows with every thread and block the
// listener touches.
#if defined(ORVANTO_ADDRESS_SANITIZER) || defined(ORVANTO_THREAD_SANITIZER)
constexpr long limiteKb = 64 * 1024;
#else
constexpr long limiteKb = 8 * 1024;
#endif

// The real caller's own address, the crowd's first.
const std::string vero = "127.20.0.1";
const std::string primoDellaFolla = "127.10.0.1";
constexpr int chiamate = 4;
constexpr auto ogni = 10s;

std::size_t righeCon(const std::string& testo, const std::string& parte) {
    std::size_t n = 0;
    for (auto at = testo.find(parte); at != std::string::npos; at = testo.find(parte, at + parte.size()))
        ++n;
    return n;
}

class FollaAscoltatori : public ::testing::TestWithParam<std::tuple<Programma, Folla>> {
  protected:
    std::unique_ptr<PariProcesso> chiama(const std::string& porta, const std::string& da) {
        const auto& programma = std::get<0>(GetParam());
        return std::make_unique<PariProcesso>(programma.eseguibile,
                                              std::vector<std::string>{"chiama", porta, "--da", da});
    }
    std::optional<long> memoria(PariProcesso& ascolta) {
        ascolta.scrivi("memoria");
        const auto kb = ascolta.riga("memoria");
        return kb ? std::optional(std::stol(*kb)) : std::nullopt;
    }
};

TEST_P(FollaAscoltatori, EveryRealDialCompletesItsHandshakeAndMemoryStaysBounded) {
    const auto& [programma, folla] = GetParam();
    PariProcesso ascolta(programma.eseguibile, programma.ascolta);
    const auto porta = ascolta.riga("porta");
    ASSERT_TRUE(porta) << ascolta.tutto();

    // A first dial before the crowd: what the listener makes once is made by then.
    {
        auto prima = chiama(*porta, vero);
        ASSERT_TRUE(prima->riga("canale")) << prima->tutto() << ascolta.tutto();
    }
    ASSERT_TRUE(ascolta.riga("fine")) << ascolta.tutto();
    const auto prima = memoria(ascolta);
    ASSERT_TRUE(prima) << ascolta.tutto();

    const auto inizio = Orologio::now();
    std::vector<std::string> argomenti{"folla", *porta, "--da", primoDellaFolla};
    argomenti.insert(argomenti.end(), folla.opzioni.begin(), folla.opzioni.end());
    PariProcesso ressa(programma.eseguibile, argomenti);
    ASSERT_TRUE(ressa.riga0("folla pronta", 30s)) << ressa.tutto();

    if (folla.quotePiene) {
        // An address of the crowd already holds its two handshakes: one more
        // from it is turned away at the door.
        auto respinto = chiama(*porta, primoDellaFolla);
        EXPECT_EQ(respinto->riga("errore", 20s), programma.occupato) << respinto->tutto();
    }

    // Once the crowd is there, its cost is made: from then on nothing grows with it.
    const auto piena = memoria(ascolta);
    ASSERT_TRUE(piena) << "the listener is gone";
    long massimo = *piena;
    const auto primaChiamata = Orologio::now();
    for (int i = 0; i < chiamate; ++i) {
        SCOPED_TRACE("dial " + std::to_string(i + 1) + " of " + std::to_string(chiamate));
        // The dial's turn in a steady rhythm, whatever the last one took.
        std::this_thread::sleep_until(primaChiamata + i * ogni);
        auto chiamata = chiama(*porta, vero);
        const bool canale = chiamata->riga("canale", 20s).has_value();
        EXPECT_TRUE(canale) << chiamata->tutto();
        // Hung up: the listener sees its session end before the next dial.
        chiamata.reset();
        if (canale) {
            EXPECT_TRUE(ascolta.riga("fine", 10s)) << ascolta.tutto().substr(0, 4000);
        }
        const auto adesso = memoria(ascolta);
        ASSERT_TRUE(adesso) << "the listener is gone";
        massimo = std::max(massimo, *adesso);
    }
    ressa.scrivi("conta");
    const auto conta = ressa.riga("folla");
    std::cout << programma.nome << " listener, " << folla.nome << ": crowd (opened closed) "
              << conta.value_or("?") << "; resident " << *prima << " kB before, " << *piena
              << " kB with the crowd, at most " << massimo << " kB\n";
    EXPECT_LT(*piena - *prima, limiteKb) << "kB resident for the crowd's handshakes and waits";
    EXPECT_LT(massimo - *piena, limiteKb) << "kB resident grown under the crowd";

    // The crowd's lines: the first, then one a minute at most for each stage.
    const auto minuti = std::chrono::duration_cast<std::chrono::minutes>(Orologio::now() - inizio).count();
    const std::string log = ascolta.tutto();
    EXPECT_LE(righeCon(log, "⚠️ troppi saluti"), static_cast<std::size_t>(1 + minuti))
        << log.substr(0, 8000);
    EXPECT_LE(righeCon(log, "⚠️ troppi collegamenti in attesa"), static_cast<std::size_t>(1 + minuti))
        << log.substr(0, 8000);
}

INSTANTIATE_TEST_SUITE_P(, FollaAscoltatori,
                         ::testing::Combine(::testing::Values(schermo, controllo),
                                            ::testing::Values(quattro, sessanta, muti)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).nome) + "Listener" +
                                    std::get<1>(info.param).nome;
                         });

} // namespace
