// scripts/traccia --starts on planted trace files: a bench's, a sender's and
// a receiver's, as a first-picture measure leaves them.

#include "foundation/TracciaFotogrammi.hpp"
#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using Tappa = TracciaFotogrammi::Tappa;

constexpr std::uint64_t ms = 1'000'000;

struct Riga {
    int avvii = 0;
    long mediana = 0;
    long minimo = 0;
    long massimo = 0;
    long dallInizio = 0;
};

struct Esito {
    int status = 0;
    std::string output;
    std::map<std::string, Riga> righe;
};

Esito avvii(const std::vector<std::string>& files) {
    std::vector<std::string> argv{"python3", std::string(ORVANTO_SOURCE_DIR) + "/scripts/traccia", "--starts"};
    argv.insert(argv.end(), files.begin(), files.end());
    Esito esito;
    esito.status = runChild(argv, &esito.output);
    std::istringstream righe(esito.output);
    std::string riga;
    while (std::getline(righe, riga)) {
        if (riga.size() <= 28) continue;
        Riga r;
        std::istringstream numeri(riga.substr(28));
        if (numeri >> r.avvii >> r.mediana >> r.minimo >> r.massimo >> r.dallInizio)
            esito.righe[riga.substr(0, riga.find_last_not_of(' ', 27) + 1)] = r;
    }
    return esito;
}

// Three starts 100 s apart, each with every step, its own gaps and its own
// frames held back; the sender's frames of an earlier session and those
// after the first admitted one are no start's held frames.
TEST(Traccia, TimesEachStepOfTheStartsFromTheStepBefore) {
    TemporaryFolder cartella;
    TracciaFotogrammi banco((cartella.path() / "bench").string());
    TracciaFotogrammi mittente((cartella.path() / "sender").string());
    TracciaFotogrammi ricevitore((cartella.path() / "receiver").string());

    struct Passo {
        TracciaFotogrammi* file;
        Tappa tappa;
        std::uint64_t dopo[3]; // ms after the step before, per start
    };
    const std::vector<Passo> passi{
        {&mittente, Tappa::siRicevuto, {5, 7, 6}},
        {&mittente, Tappa::pipelineAvviata, {1000, 1200, 1100}},
        {&mittente, Tappa::primaConferma, {30, 30, 30}},
        {&mittente, Tappa::uscitaAccesa, {200, 250, 300}},
        {&mittente, Tappa::modoImpostato, {20, 20, 20}},
        {&mittente, Tappa::catturato, {70, 60, 80}},
        {&mittente, Tappa::ammesso, {2500, 2600, 2550}},
        {&mittente, Tappa::encodeOut, {40, 45, 50}},
        {&mittente, Tappa::ultimoInviato, {5, 5, 5}},
        {&ricevitore, Tappa::decodeOut, {10, 12, 11}},
        {&ricevitore, Tappa::disegnato, {15, 15, 15}},
        {&banco, Tappa::immagineVista, {3, 3, 3}},
    };
    const std::uint32_t trattenuti[3] = {3, 5, 4};
    std::uint32_t numero = 1;
    // A frame of the session before the first start, and one drawn.
    mittente.timbra(Tappa::catturato, numero++, 1000 * ms);
    ricevitore.timbra(Tappa::disegnato, 7, 1001 * ms);
    for (int avvio = 0; avvio < 3; ++avvio) {
        std::uint64_t t = (avvio + 1) * 100'000 * ms;
        banco.timbra(Tappa::inizio, 0, t);
        for (const Passo& passo : passi) {
            t += passo.dopo[avvio] * ms;
            if (passo.tappa == Tappa::catturato) {
                // Captured after the first, all held back until the first admitted.
                for (std::uint32_t n = 0; n < trattenuti[avvio]; ++n)
                    mittente.timbra(Tappa::catturato, numero++, t + n * 33 * ms);
            } else if (passo.tappa == Tappa::ammesso) {
                // The admitted frame, captured just before.
                mittente.timbra(Tappa::catturato, numero, t - 10 * ms);
                mittente.timbra(Tappa::ammesso, numero++, t);
                // Captured after it: not held.
                mittente.timbra(Tappa::catturato, numero++, t + 33 * ms);
            } else if (passo.tappa < Tappa::numerato) {
                passo.file->timbra(passo.tappa, 9 + avvio, t);
            } else {
                passo.file->timbra(passo.tappa, 0, t);
            }
        }
    }
    ASSERT_TRUE(banco.scrivi() && mittente.scrivi() && ricevitore.scrivi());

    const Esito esito = avvii({banco.percorso(), mittente.percorso(), ricevitore.percorso()});
    ASSERT_EQ(esito.status, 0) << esito.output;
    EXPECT_NE(esito.output.find("starts: 3,"), std::string::npos) << esito.output;
    struct Atteso {
        std::string riga;
        Riga r;
    };
    for (const Atteso& atteso : std::vector<Atteso>{
             {"told yes", {3, 6, 5, 7, 6}},
             {"stream open", {3, 1100, 1000, 1200, 1106}},
             {"first acknowledgement", {3, 30, 30, 30, 1136}},
             {"output on", {3, 250, 200, 300, 1436}},
             {"mode set", {3, 20, 20, 20, 1456}},
             // The first frame captured in the start, not the earlier session's.
             {"first capture", {3, 70, 60, 80, 1536}},
             {"first admitted (held back)", {3, 2550, 2500, 2600, 4086}},
             {"keyframe encoded", {3, 45, 40, 50, 4136}},
             {"keyframe sent", {3, 5, 5, 5, 4141}},
             {"keyframe decoded", {3, 11, 10, 12, 4152}},
             {"keyframe drawn", {3, 15, 15, 15, 4167}},
             {"picture seen", {3, 3, 3, 3, 4170}},
         }) {
        const auto trovata = esito.righe.find(atteso.riga);
        ASSERT_NE(trovata, esito.righe.end()) << atteso.riga << "\n" << esito.output;
        const Riga& r = trovata->second;
        EXPECT_EQ(r.avvii, atteso.r.avvii) << atteso.riga;
        EXPECT_EQ(r.mediana, atteso.r.mediana) << atteso.riga;
        EXPECT_EQ(r.minimo, atteso.r.minimo) << atteso.riga;
        EXPECT_EQ(r.massimo, atteso.r.massimo) << atteso.riga;
        EXPECT_EQ(r.dallInizio, atteso.r.dallInizio) << atteso.riga;
    }
    EXPECT_NE(esito.output.find("frames held back: median 4, least 3, most 5\n"), std::string::npos) << esito.output;
}

// A start ends at its picture seen, else at the next start: a step after
// either is not its own. A step missing from a start leaves the next one
// timed from the step before that, or from the start.
TEST(Traccia, AStartEndsAtItsPictureSeenOrAtTheNextStart) {
    TemporaryFolder cartella;
    TracciaFotogrammi banco((cartella.path() / "bench").string());
    TracciaFotogrammi mittente((cartella.path() / "sender").string());
    // Seen at 100 ms; its output turned on only after that.
    banco.timbra(Tappa::inizio, 0, 10'000 * ms);
    mittente.timbra(Tappa::siRicevuto, 0, 10'010 * ms);
    banco.timbra(Tappa::immagineVista, 0, 10'100 * ms);
    mittente.timbra(Tappa::uscitaAccesa, 0, 10'150 * ms);
    // Never seen: it ends where the next one begins.
    banco.timbra(Tappa::inizio, 0, 11'000 * ms);
    mittente.timbra(Tappa::pipelineAvviata, 0, 11'050 * ms);
    banco.timbra(Tappa::inizio, 0, 12'000 * ms);
    mittente.timbra(Tappa::uscitaAccesa, 0, 12'300 * ms);
    ASSERT_TRUE(banco.scrivi() && mittente.scrivi());

    const Esito esito = avvii({banco.percorso(), mittente.percorso()});
    ASSERT_EQ(esito.status, 0) << esito.output;
    EXPECT_NE(esito.output.find("starts: 3,"), std::string::npos) << esito.output;
    struct Atteso {
        std::string riga;
        Riga r;
    };
    for (const Atteso& atteso : std::vector<Atteso>{
             {"told yes", {1, 10, 10, 10, 10}},
             {"stream open", {1, 50, 50, 50, 50}},
             {"output on", {1, 300, 300, 300, 300}},
             {"picture seen", {1, 90, 90, 90, 100}},
         }) {
        const auto trovata = esito.righe.find(atteso.riga);
        ASSERT_NE(trovata, esito.righe.end()) << atteso.riga << "\n" << esito.output;
        const Riga& r = trovata->second;
        EXPECT_EQ(r.avvii, atteso.r.avvii) << atteso.riga;
        EXPECT_EQ(r.mediana, atteso.r.mediana) << atteso.riga;
        EXPECT_EQ(r.minimo, atteso.r.minimo) << atteso.riga;
        EXPECT_EQ(r.massimo, atteso.r.massimo) << atteso.riga;
        EXPECT_EQ(r.dallInizio, atteso.r.dallInizio) << atteso.riga;
    }
    EXPECT_EQ(esito.righe.count("mode set"), 0u) << esito.output;
    EXPECT_EQ(esito.output.find("frames held back"), std::string::npos) << esito.output;
}

TEST(Traccia, FilesWithoutAStartAreRefused) {
    TemporaryFolder cartella;
    TracciaFotogrammi mittente((cartella.path() / "sender").string());
    mittente.timbra(Tappa::catturato, 1, 5 * ms);
    ASSERT_TRUE(mittente.scrivi());
    const Esito esito = avvii({mittente.percorso()});
    EXPECT_NE(esito.status, 0);
    EXPECT_NE(esito.output.find("no start stamps"), std::string::npos) << esito.output;
}

} // namespace
} // namespace orvanto
