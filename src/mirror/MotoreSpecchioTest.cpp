#include "mirror/MotoreSpecchio.hpp"

#include "audio/AmbienteAudioSessione.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "foundation/Frase.hpp"
#include "foundation/L10n.hpp"
#include "support/CapturedLog.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanto {
namespace {

class MotoreSpecchioTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { isolateSettings(); }
};

// The keys the standard suite holds on disk.
std::vector<std::string> chiaviSalvate() {
    std::ifstream in(Defaults::standard().path());
    std::vector<std::string> chiavi;
    const auto json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_object())
        for (const auto& [chiave, valore] : json.items()) chiavi.push_back(chiave);
    return chiavi;
}

TEST_F(MotoreSpecchioTest, AbsentSettingsReadAsDefaults) {
    MotoreSpecchio motore;
    EXPECT_FALSE(motore.automatico("iPad di Anna"));
    EXPECT_DOUBLE_EQ(motore.grandezza("iPad di Anna"), 0.85);
    EXPECT_FALSE(motore.muto("iPad di Anna"));
}

TEST_F(MotoreSpecchioTest, SettersStoreUnderTheEncodedNameAndNotify) {
    MotoreSpecchio motore;
    int avvisi = 0;
    motore.suCambiamento["prova"] = [&] { ++avvisi; };
    const std::string nome = "a.b/../c%2E\x01";
    motore.impostaAutomatico(true, nome);
    motore.impostaGrandezza(nome, 0.45);
    motore.impostaMuto(true, nome);
    EXPECT_EQ(avvisi, 3);
    EXPECT_TRUE(motore.automatico(nome));
    EXPECT_DOUBLE_EQ(motore.grandezza(nome), 0.45);
    EXPECT_TRUE(motore.muto(nome));
    // A name that differs only by what encoding hides reads nothing of it.
    EXPECT_FALSE(motore.automatico("a.b/../c.\x01"));

    const std::string codificato = Defaults::percentEncoded(nome);
    std::vector<std::string> delNome;
    for (const auto& chiave : chiaviSalvate())
        if (chiave.rfind("specchio.", 0) == 0) delNome.push_back(chiave);
    EXPECT_EQ(delNome, (std::vector<std::string>{"specchio.automatico." + codificato, "specchio.grandezza." + codificato,
                                                 "specchio.muto." + codificato}));
    for (const auto& chiave : delNome) EXPECT_EQ(std::count(chiave.begin(), chiave.end(), '.'), 2) << chiave;
}

using namespace std::chrono_literals;

// A window that notes what the engine tells it, in one list for all windows.
class FinestraDoppia final : public FinestraSpecchio {
public:
    FinestraDoppia(DispositivoUSB d, std::vector<std::string>& note) : dispositivo_(std::move(d)), note_(note) {}
    void mostra(double spostamento) override { nota("mostra " + std::to_string(int(spostamento))); }
    void portaDavanti() override { nota("portaDavanti"); }
    void riprendi(const DispositivoUSB& d) override {
        dispositivo_ = d;
        nota("riprendi");
    }
    void dispositivoSparito() override { nota("sparito"); }
    void applicaImpostazioni() override { nota("applica"); }
    void chiudi() override { nota("chiudi"); }
    std::string nome() const override { return dispositivo_.nome; }

private:
    void nota(const std::string& cosa) { note_.push_back(dispositivo_.id + " " + cosa); }
    DispositivoUSB dispositivo_;
    std::vector<std::string>& note_;
};

// An engine on a queue of its own time, fed a made-up device list; every
// call to it goes through the queue, as on the main thread.
class MotoreSpecchioFinto : public MotoreSpecchioTest {
protected:
    template <class F>
    auto fai(F&& lavoro) {
        return coda_.sync(std::forward<F>(lavoro));
    }

    MotoreSpecchioFinto() {
        fai([this] {
            motore_ = std::make_unique<MotoreSpecchio>(coda_);
            motore_->sorgenteCollegati = [this] { return elenco_; };
            motore_->creaFinestra = [this](const DispositivoUSB& d) {
                return std::make_shared<FinestraDoppia>(d, note_);
            };
            motore_->suCambiamento["prova"] = [this] { ++avvisi_; };
        });
    }
    ~MotoreSpecchioFinto() override {
        fai([this] { motore_.reset(); });
    }

    void collega(std::vector<DispositivoUSB> elenco) {
        elenco_ = std::move(elenco);
        fai([this] { motore_->aggiorna(); });
    }
    void apri(const DispositivoUSB& d) {
        fai([&] { motore_->apri(d.id, d.nome); });
    }
    void passa(std::chrono::milliseconds quanto) {
        orologio_.advance(quanto);
        fai([] {});
    }
    std::vector<std::string> ultimeRighe(std::size_t da) {
        return fai([&] {
            const auto& righe = motore_->registroRecente();
            std::vector<std::string> testi;
            for (std::size_t i = da; i < righe.size(); ++i) testi.push_back(righe[i].substr(righe[i].find("  ") + 2));
            return testi;
        });
    }
    std::size_t righe() {
        return fai([&] { return motore_->registroRecente().size(); });
    }

    ManualClock orologio_;
    DispatchQueue coda_{"principale", orologio_};
    std::unique_ptr<MotoreSpecchio> motore_;
    std::vector<DispositivoUSB> elenco_;
    std::vector<std::string> note_;
    int avvisi_ = 0;
};

const DispositivoUSB anna{"A1", "iPhone di Anna"};
const DispositivoUSB luca{"L1", "iPad di Luca"};

TEST_F(MotoreSpecchioFinto, SameListChangesNothingReorderedOneCallsObserversOnly) {
    collega({anna, luca});
    const auto dopoPrimo = righe();
    EXPECT_EQ(ultimeRighe(0), (std::vector<std::string>{"collegato col cavo: " + citazione("iPhone di Anna"),
                                                        "collegato col cavo: " + citazione("iPad di Luca")}));
    EXPECT_EQ(avvisi_, 1);
    collega({anna, luca});
    EXPECT_EQ(avvisi_, 1);
    EXPECT_EQ(righe(), dopoPrimo);
    collega({luca, anna});
    EXPECT_EQ(avvisi_, 2);
    EXPECT_EQ(righe(), dopoPrimo);
    collega({anna});
    EXPECT_EQ(ultimeRighe(dopoPrimo), (std::vector<std::string>{"staccato: " + citazione("iPad di Luca")}));
}

TEST_F(MotoreSpecchioFinto, ReplugUnderTheSameIdResumesAndNeverOpensTwice) {
    fai([] { MotoreSpecchio().impostaAutomatico(true, anna.nome); });
    collega({anna});
    passa(500ms);
    EXPECT_EQ(note_, (std::vector<std::string>{"A1 mostra 0"}));
    collega({});
    collega({anna});
    passa(1s);
    EXPECT_EQ(note_, (std::vector<std::string>{"A1 mostra 0", "A1 sparito", "A1 riprendi"}));
    EXPECT_EQ(fai([&] { return motore_->inCorso; }), (std::vector{anna}));
}

TEST_F(MotoreSpecchioFinto, NewIdWithTheSameNameTakesTheWindowOver) {
    collega({anna});
    apri(anna);
    collega({});
    const DispositivoUSB nuova{"A2", anna.nome};
    collega({nuova});
    EXPECT_EQ(fai([&] { return motore_->inCorso; }), (std::vector{nuova}));
    EXPECT_TRUE(fai([&] { return motore_->finestre.contains("A2") && !motore_->finestre.contains("A1"); }));
    EXPECT_EQ(note_.back(), "A2 riprendi");
    fai([&] { motore_->ferma("A2"); });
    EXPECT_EQ(note_.back(), "A2 chiudi");
    EXPECT_TRUE(fai([&] { return motore_->inCorso.empty() && motore_->finestre.empty(); }));
}

TEST_F(MotoreSpecchioFinto, AutomaticOpeningWaitsHalfASecondForADeviceThatStays) {
    fai([] { MotoreSpecchio().impostaAutomatico(true, luca.nome); });
    collega({luca});
    passa(499ms);
    EXPECT_TRUE(note_.empty());
    collega({});
    passa(1ms);
    EXPECT_TRUE(note_.empty()) << "the device left before its half second";
    collega({luca});
    passa(500ms);
    EXPECT_EQ(note_, (std::vector<std::string>{"L1 mostra 0"}));
    EXPECT_EQ(ultimeRighe(righe() - 2),
              (std::vector<std::string>{"specchio automatico di " + citazione("iPad di Luca"), "specchio di " + citazione("iPad di Luca")}));
}

TEST_F(MotoreSpecchioFinto, OpeningFrontsAnOpenWindowAndShiftsFurtherOnes) {
    collega({anna, luca});
    apri(anna);
    apri(luca);
    apri(anna);
    EXPECT_EQ(note_, (std::vector<std::string>{"A1 mostra 0", "L1 mostra 36", "A1 portaDavanti"}));
}

TEST_F(MotoreSpecchioFinto, OpeningWhilePausedOrForADeviceGoneIsRefused) {
    collega({anna});
    fai([&] { motore_->pausaPerSchermo(); });
    apri(anna);
    fai([&] { motore_->riprendiDopoMonitor(); });
    apri(luca);
    EXPECT_TRUE(note_.empty());
    EXPECT_EQ(ultimeRighe(1), (std::vector<std::string>{
                                  "questo Mac fa da monitor: nessuna duplicazione nuova finché dura",
                                  "Specchia ignorato: questo Mac fa da monitor",
                                  "Specchia ignorato: " + citazione("iPad di Luca") + " non è più collegato",
                              }));
    EXPECT_TRUE(fai([&] { return motore_->inCorso.empty(); }));
}

TEST_F(MotoreSpecchioFinto, ClosingTheWindowEndsItsMirrorAndItsGhostsAreLogged) {
    collega({anna});
    apri(anna);
    fai([&] {
        const auto finestra = motore_->finestre.at("A1");
        finestra->suFantasma(true, 4);
        finestra->suFantasma(false, 0);
        finestra->suChiusura();
    });
    EXPECT_TRUE(fai([&] { return motore_->inCorso.empty() && motore_->finestre.empty(); }));
    const auto nome = citazione(anna.nome);
    EXPECT_EQ(ultimeRighe(righe() - 3),
              (std::vector<std::string>{
                  "fantasma: " + nome +
                      " è ancora nell'elenco di macOS ma non sulla USB, nessun fotogramma da 4 s: frase e tondo",
                  "fantasma: " + nome + " manda di nuovo fotogrammi, di nuovo in diretta",
                  "fine dello specchio di " + nome,
              }));
    EXPECT_EQ(note_.back(), "A1 chiudi");
}

TEST_F(MotoreSpecchioFinto, SettingsOfANameReachItsWindowsAndShareBetweenDevices) {
    const DispositivoUSB gemella{"A9", anna.nome};
    collega({anna, gemella});
    apri(anna);
    apri(gemella);
    fai([&] { motore_->impostaGrandezza(anna.nome, 0.65); });
    EXPECT_EQ(note_, (std::vector<std::string>{"A1 mostra 0", "A9 mostra 36", "A1 applica", "A9 applica"}));
    EXPECT_DOUBLE_EQ(fai([&] { return motore_->grandezza(gemella.nome); }), 0.65);
    EXPECT_EQ(ultimeRighe(righe() - 1), (std::vector<std::string>{"misura dello specchio di " + citazione("iPhone di Anna") + ": 0.65"}));
    fai([&] { motore_->impostaMuto(true, anna.nome); });
    EXPECT_EQ(ultimeRighe(righe() - 1), (std::vector<std::string>{"audio dello specchio di " + citazione("iPhone di Anna") + ": muto"}));
}

TEST_F(MotoreSpecchioFinto, TheLogKeepsTwoHundredLinesInBothForms) {
    CapturedLog log;
    for (int n = 0; n <= 200; ++n) fai([&] { motore_->registra("riga " + std::to_string(n)); });
    const auto recenti = fai([&] { return motore_->registroRecente(); });
    ASSERT_EQ(recenti.size(), 200u);
    EXPECT_TRUE(recenti.front().ends_with("  riga 1"));
    EXPECT_TRUE(recenti.back().ends_with("  riga 200"));
    EXPECT_EQ(recenti.back(), RegistroSpecchio::data(std::chrono::system_clock::now(), L10n::logDateFormat()) +
                                  "  riga 200")
        << "unless the second turned meanwhile";
    ASSERT_EQ(log.lines().size(), 201u);
    EXPECT_TRUE(log.lines().back().ends_with("] [Specchio] riga 200")) << log.lines().back();
}

TEST_F(MotoreSpecchioFinto, AudioTieHoldsWhileAMirroredDeviceIsConnected) {
    fai([&] { motore_->installaLegameAudio(); });
    const auto attivo = [&] { return fai([] { return gancioDuplicazione(); }); };
    collega({anna});
    EXPECT_FALSE(attivo());
    apri(anna);
    EXPECT_TRUE(attivo());
    collega({});
    EXPECT_FALSE(attivo()) << "its window waits, nothing is live";
    collega({anna});
    EXPECT_TRUE(attivo());
    fai([&] { motore_.reset(); });
    EXPECT_FALSE(attivo());
}

TEST(MotoreSpecchioSchermo, ClosesTheScreenOnlyForTheOneDeviceInUse) {
    EXPECT_FALSE(MotoreSpecchio::chiudeLoSchermo(std::nullopt, 1));
    EXPECT_TRUE(MotoreSpecchio::chiudeLoSchermo("iPad di Luca", 1));
    EXPECT_FALSE(MotoreSpecchio::chiudeLoSchermo("iPad di Luca", 2));
    EXPECT_FALSE(MotoreSpecchio::chiudeLoSchermo("iPad di Luca", 0));
}

// As uid 65534, for a capture node only root may open: the exit code of a
// child that tried to open it.
TEST_F(MotoreSpecchioTest, ANodeTheUserCannotOpenAlertsAndOpensNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to become another user";
    TemporaryFolder cartella;
    const auto nodo = cartella.path() / "video0";
    std::ofstream(nodo).put('x');
    ::chmod(nodo.c_str(), 0600);
    ::chmod(cartella.path().c_str(), 0755);
    const pid_t figlio = ::fork();
    if (figlio == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        MotoreSpecchio motore(MainQueue::shared());
        std::vector<std::string> note;
        motore.sorgenteCollegati = [] { return std::vector{anna}; };
        DispositivoCattura cattura;
        cattura.id = anna.id;
        cattura.nome = anna.nome;
        cattura.nodo = nodo.string();
        motore.catture[anna.id] = cattura;
        int avvisi = 0, finestre = 0;
        motore.avvisoPermesso = [&] { ++avvisi; };
        motore.creaFinestra = [&](const DispositivoUSB& d) {
            ++finestre;
            return std::make_shared<FinestraDoppia>(d, note);
        };
        motore.aggiorna();
        motore.apri(anna.id, anna.nome);
        const bool giusto = avvisi == 1 && finestre == 0 && motore.inCorso.empty() &&
                            motore.permessoMancante() == MotoreSpecchio::PermessoMancante::fotocamera &&
                            motore.registroRecente().back().ends_with("permesso della Fotocamera negato");
        ::_exit(giusto ? 0 : 1);
    }
    int stato = 0;
    ASSERT_EQ(::waitpid(figlio, &stato, 0), figlio);
    ASSERT_TRUE(WIFEXITED(stato));
    EXPECT_EQ(WEXITSTATUS(stato), 0);
    // Root opens it: nothing missing.
    MotoreSpecchio motore(MainQueue::shared());
    DispositivoCattura cattura;
    cattura.id = anna.id;
    cattura.nodo = nodo.string();
    motore.catture[anna.id] = cattura;
    motore.collegati = {anna};
    EXPECT_EQ(motore.permessoMancante(), MotoreSpecchio::PermessoMancante::nessuno);
}

TEST(DispositivoUSB, FamigliaByTheNamesStart) {
    const std::pair<std::string, std::string> casi[] = {
        {"iPad di Anna", "ipad"}, {"IPAD", "ipad"}, {"iPhone", "iphone"}, {"Anna's iPad", "iphone"}, {"", "iphone"}};
    for (const auto& [nome, famiglia] : casi) EXPECT_EQ((DispositivoUSB{"1", nome}.famiglia()), famiglia) << nome;
}

} // namespace
} // namespace orvanto
