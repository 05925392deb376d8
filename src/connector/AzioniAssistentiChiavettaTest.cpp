// prepare_tindro over tmpfs "sticks" that a udisks2 of our own lists and
// ejects on a private system bus.

#include "connector/AzioniAssistenti.hpp"

#include "connector/Anonimato.hpp"
#include "connector/Assistenti.hpp"
#include "edition/TindroExporter.hpp"
#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/session/TestBus.hpp"
#include "support/ChiavettaDiProva.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestUDisks2.hpp"
#include "transfer/TestoByte.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace orvanto;
using A = AzioniAssistenti;
using json = nlohmann::json;
namespace fs = std::filesystem;
namespace esito = orvanto::esito_azione;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

class AzioniAssistentiChiavettaTest : public testing::Test {
protected:
    AzioniAssistentiChiavettaTest() {
        edizione.write("Orvanto Tindro/bin/orvanto", std::string(200 << 10, 'o'));
        edizione.write("Orvanto Tindro/share/orvanto/.receiver_only_edition", "");
        edizione.write("Orvanto Tindro/share/orvanto/l10n/it.json", "{}");
        TindroExporter::trovaPacchetto = [this] { return pacchetto; };
        azioni.chiedi = [this](const std::string& titolo, const std::string& testo, const A::Pulsanti&,
                               std::function<void(A::Risposta)> fine) {
            domande.push_back(titolo + "|" + testo);
            fine(domande.size() == 1 ? A::Risposta::ora : A::Risposta::no);
        };
    }
    ~AzioniAssistentiChiavettaTest() override {
        GlobalQueue::waitIdle(60s);
        TindroExporter::trovaPacchetto = pacchettoPrima;
        TindroExporter::elencaChiavette = chiavettePrima;
    }

    // The stick listed by the udisks2 of the test, on a bus of its own.
    bool conUDisks() {
        if (!chiavetta.pronta()) {
            mancanza = chiavetta.failure();
            return false;
        }
        bus.emplace();
        if (!bus->running()) {
            mancanza = bus->failure();
            return false;
        }
        bus->useAsSystemBus();
        udisks.emplace(std::vector<TestUDisks2::Disco>{
            {.nome = "sdb", .etichetta = "VIAGGIO", .montaggio = chiavetta.punto().string()}});
        return udisks->running();
    }
    void elenca(std::vector<TindroExporter::Chiavetta> elenco) {
        TindroExporter::elencaChiavette = [elenco] { return elenco; };
    }
    A::Preparazione prepara(json argomenti = json::object()) {
        return azioni.prepara(AzioneAI::preparaChiavetta, argomenti, "Claude", anonimato);
    }
    // Asks, then turns the main queue until the one answer comes.
    RispostaAttrezzo chiama(json argomenti) {
        avvia(std::move(argomenti));
        EXPECT_TRUE(MainQueue::shared().runUntil([&] { return !risposte.empty(); }, 60s));
        MainQueue::shared().drain();
        EXPECT_EQ(risposte.size(), 1u);
        return risposte.empty() ? RispostaAttrezzo{} : risposte[0];
    }
    void avvia(json argomenti) {
        azioni.esegui(AzioneAI::preparaChiavetta, argomenti, "claude-ai", anonimato,
                      [this](RispostaAttrezzo r) { risposte.push_back(r); });
    }
    std::vector<std::string> sulla() const {
        std::vector<std::string> voci;
        for (const auto& voce : fs::directory_iterator(chiavetta.punto())) voci.push_back(voce.path().filename());
        return voci;
    }

    // First: the stick's mount namespace wants a process of one thread.
    ChiavettaDiProva chiavetta{4 << 20};
    std::string mancanza;
    std::optional<TestBus> bus;
    std::optional<TestUDisks2> udisks;
    TemporaryFolder edizione;
    std::optional<fs::path> pacchetto = edizione.path() / "Orvanto Tindro";
    decltype(TindroExporter::trovaPacchetto) pacchettoPrima = TindroExporter::trovaPacchetto;
    decltype(TindroExporter::elencaChiavette) chiavettePrima = TindroExporter::elencaChiavette;
    std::vector<std::string> domande;
    std::vector<RispostaAttrezzo> risposte;
    std::function<ssize_t(int, const void*, std::size_t)> scrittura;
    bool anonimo = false;

    TemporaryFolder temp;
    std::shared_ptr<Defaults> preferenze = Defaults::suite("chiavetta", temp.path() / "impostazioni");
    Anonimato anonimato{{.attivo = [this] { return anonimo; },
                         .nomeDelMac = [] { return std::string("Banco"); },
                         .testo = [](std::string_view chiave) { return L10n::text(chiave); }}};
    A azioni{{.preferenze = *preferenze,
              .lockdown = [] { return false; },
              .registra = [](const Frase&, bool) {},
              .connettoreAcceso = [] { return true; },
              .scritturaChiavetta = [this](int fd, const void* dati, std::size_t quanti) {
                  return scrittura ? scrittura(fd, dati, quanti) : ::write(fd, dati, quanti);
              }}};
};

TEST_F(AzioniAssistentiChiavettaTest, ThePreparationChoosesAStickOrSaysWhyNot) {
    const std::int64_t misura = TindroExporter::dimensione(*pacchetto);
    const TindroExporter::Chiavetta viaggio{"/media/viaggio", "VIAGGIO", 0}, lavoro{"/media/lavoro", "Lavoro", 0};
    struct Caso {
        std::string nome;
        bool conPacchetto = true;
        std::vector<TindroExporter::Chiavetta> chiavette;
        json argomenti = json::object();
        // The plan's mount point, else the answer.
        std::string bersaglio;
        std::optional<EsitoAzione> esito;
    };
    const std::vector<Caso> casi{
        {.nome = "no edition", .conPacchetto = false, .chiavette = {viaggio},
         .esito = esito::NonOra{Frase("connettore.azione.tn.manca")}},
        {.nome = "no stick", .esito = esito::NonOra{Frase("connettore.azione.tn.nessuna")}},
        {.nome = "one, free space unknown", .chiavette = {viaggio}, .bersaglio = "/media/viaggio"},
        {.nome = "free space equal to the size", .chiavette = {{"/media/viaggio", "VIAGGIO", misura}},
         .esito = esito::NonOra{Frase("connettore.azione.tn.spazio", {"VIAGGIO", testoByte(misura)})}},
        {.nome = "one byte more", .chiavette = {{"/media/viaggio", "VIAGGIO", misura + 1}},
         .bersaglio = "/media/viaggio"},
        {.nome = "two, no drive", .chiavette = {viaggio, lavoro}, .argomenti = {{"drive", 3}},
         .esito = esito::Elenco{L10n::format("connettore.azione.tn.elenco",
                                             {citazione("VIAGGIO") + ", " + citazione("Lavoro")}),
                                {{"drives", {{{"name", "VIAGGIO"}}, {{"name", "Lavoro"}}}}}}},
        {.nome = "two, by name", .chiavette = {viaggio, lavoro}, .argomenti = {{"drive", "«lavoro» "}},
         .bersaglio = "/media/lavoro"},
        {.nome = "unknown drive", .chiavette = {viaggio, lavoro}, .argomenti = {{"drive", "Nera"}},
         .esito = esito::NonOra{Frase("connettore.azione.tn.sconosciuta",
                                      {citazione("VIAGGIO") + ", " + citazione("Lavoro")})}},
    };
    for (const auto& caso : casi) {
        pacchetto = caso.conPacchetto ? std::optional(edizione.path() / "Orvanto Tindro") : std::nullopt;
        elenca(caso.chiavette);
        const auto p = prepara(caso.argomenti);
        if (caso.esito) {
            ASSERT_TRUE(std::holds_alternative<EsitoAzione>(p)) << caso.nome;
            EXPECT_EQ(std::get<EsitoAzione>(p), *caso.esito) << caso.nome;
        } else {
            ASSERT_TRUE(std::holds_alternative<A::Piano>(p)) << caso.nome;
            EXPECT_EQ(std::get<A::Piano>(p).bersaglio, caso.bersaglio) << caso.nome;
        }
    }
}

TEST_F(AzioniAssistentiChiavettaTest, WithAnonymityTheStickIsNamedAndChosenByItsAlias) {
    anonimo = true;
    elenca({{"/media/viaggio", "VIAGGIO", 0}, {"/media/lavoro", "Lavoro", 0}});
    const auto elenco = std::get<esito::Elenco>(std::get<EsitoAzione>(prepara()));
    EXPECT_EQ(elenco.dati, (json{{"drives", {{{"name", "USB 1"}}, {{"name", "USB 2"}}}}}));
    EXPECT_EQ(std::get<A::Piano>(prepara({{"drive", "usb 2"}})).bersaglio, "/media/lavoro");
}

TEST_F(AzioniAssistentiChiavettaTest, EjectIsAskedOnlyByABoolean) {
    elenca({{"/media/viaggio", "VIAGGIO", 0}});
    EXPECT_EQ(std::get<A::Piano>(prepara({{"eject", true}})).testo,
              L10n::format("connettore.azione.spiega.prepare_tindro.espelli", {"VIAGGIO"}));
    for (const json& argomenti : {json{{"eject", "true"}}, json{{"eject", 1}}, json{{"eject", false}}})
        EXPECT_EQ(std::get<A::Piano>(prepara(argomenti)).testo,
                  L10n::format("connettore.azione.spiega.prepare_tindro", {"VIAGGIO"}))
            << argomenti;
}

TEST_F(AzioniAssistentiChiavettaTest, TheCopyLandsThenTheStickIsUnmountedAndPoweredOff) {
    if (!conUDisks()) GTEST_SKIP() << mancanza;
    anonimo = true;
    const auto r = chiama({{"eject", true}});
    EXPECT_EQ(r.dati, (json{{"action", "prepare_tindro"},
                            {"result", "done"},
                            {"drive", "USB 1"},
                            {"ejected", true},
                            {"app", "Orvanto Tindro"}}));
    EXPECT_EQ(r.frase, anonimato.pulisci(L10n::format("connettore.azione.fatto.prepare_tindro.espulsa", {"VIAGGIO"})));
    EXPECT_THAT(udisks->chiamate(), ElementsAre("Unmount /org/freedesktop/UDisks2/block_devices/sdb1",
                                                "PowerOff /org/freedesktop/UDisks2/drives/sdb"));
    EXPECT_EQ(sulla(), std::vector<std::string>{"Orvanto Tindro"});
    EXPECT_EQ(fs::file_size(chiavetta.punto() / "Orvanto Tindro/bin/orvanto"), 200u << 10);
}

TEST_F(AzioniAssistentiChiavettaTest, ARefusedUnmountLeavesTheCopyAndSaysNotEjected) {
    if (!conUDisks()) GTEST_SKIP() << mancanza;
    udisks->rifiutaSmontaggio("Error unmounting /dev/sdb1: target is busy");
    const auto r = chiama({{"eject", true}});
    EXPECT_EQ(r.dati["result"], "done");
    EXPECT_EQ(r.dati["ejected"], false);
    EXPECT_EQ(r.frase, L10n::format("connettore.azione.fatto.prepare_tindro", {"VIAGGIO"}));
    EXPECT_THAT(udisks->chiamate(), ElementsAre("Unmount /org/freedesktop/UDisks2/block_devices/sdb1"));
    EXPECT_EQ(sulla(), std::vector<std::string>{"Orvanto Tindro"});
}

TEST_F(AzioniAssistentiChiavettaTest, ACopyFailingHalfwayNamesTheErrorAndLeavesNothing) {
    if (!conUDisks()) GTEST_SKIP() << mancanza;
    std::atomic<std::size_t> scritti = 0;
    scrittura = [&](int fd, const void* dati, std::size_t quanti) -> ssize_t {
        if (scritti += quanti; scritti > (100u << 10)) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, dati, quanti);
    };
    const auto r = chiama({{"eject", true}});
    EXPECT_EQ(r.dati["result"], "not_now");
    EXPECT_NE(r.frase.find(std::strerror(ENOSPC)), std::string::npos) << r.frase;
    EXPECT_TRUE(sulla().empty());
    // Nothing to eject after a failed copy.
    EXPECT_TRUE(udisks->chiamate().empty());
}

TEST_F(AzioniAssistentiChiavettaTest, WhileTheCopyRunsTheMainQueueAndOtherRequestsGoOn) {
    if (!conUDisks()) GTEST_SKIP() << mancanza;
    std::atomic<bool> via = false;
    std::atomic<int> inAttesa = 0;
    scrittura = [&](int fd, const void* dati, std::size_t quanti) {
        // Wakes the main queue's wait to look.
        if (++inAttesa == 1) MainQueue::shared().async([] {});
        while (!via) ::usleep(1000);
        return ::write(fd, dati, quanti);
    };
    avvia(json::object());
    bool scattato = false;
    MainQueue::shared().asyncAfter(10ms, [&] { scattato = true; });
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return scattato && inAttesa > 0; }, 60s));
    EXPECT_TRUE(risposte.empty());

    // A second request gets its own question (declined here) meanwhile.
    avvia(json::object());
    EXPECT_EQ(domande.size(), 2u);
    ASSERT_EQ(risposte.size(), 1u);
    EXPECT_EQ(risposte[0].dati["result"], "declined");

    via = true;
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return risposte.size() > 1; }, 60s));
    ASSERT_TRUE(GlobalQueue::waitIdle(60s));
    MainQueue::shared().drain();
    ASSERT_EQ(risposte.size(), 2u);
    EXPECT_EQ(risposte[1].dati["result"], "done");
    EXPECT_EQ(sulla(), std::vector<std::string>{"Orvanto Tindro"});
}

TEST_F(AzioniAssistentiChiavettaTest, QuittingStopsTheCopyAtTheNextFileAndLeavesNothing) {
    if (!conUDisks()) GTEST_SKIP() << mancanza;
    std::atomic<bool> via = false;
    std::atomic<int> inAttesa = 0;
    scrittura = [&](int fd, const void* dati, std::size_t quanti) {
        // Wakes the main queue's wait to look.
        if (++inAttesa == 1) MainQueue::shared().async([] {});
        while (!via) ::usleep(1000);
        return ::write(fd, dati, quanti);
    };
    avvia({{"eject", true}});
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return inAttesa > 0; }, 60s));
    // The way out of the process: the queue stops, then waits for its work.
    GlobalQueue::stop();
    via = true;
    ASSERT_TRUE(GlobalQueue::waitIdle(60s));
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return !risposte.empty(); }, 60s));
    MainQueue::shared().drain();
    ASSERT_EQ(risposte.size(), 1u);
    EXPECT_EQ(risposte[0].dati["result"], "not_now");
    EXPECT_TRUE(sulla().empty());
    EXPECT_TRUE(udisks->chiamate().empty());
}

TEST_F(AzioniAssistentiChiavettaTest, AnotherStickAfterTheYesGetsNothing) {
    elenca({{chiavetta.punto(), "VIAGGIO", 0}});
    azioni.chiedi = [this](const std::string&, const std::string&, const A::Pulsanti&,
                           std::function<void(A::Risposta)> fine) {
        // While the user reads, the stick is swapped for another of that name.
        elenca({{"/media/altra", "VIAGGIO", 0}});
        fine(A::Risposta::ora);
    };
    const auto r = chiama({{"drive", "VIAGGIO"}});
    EXPECT_EQ(r.frase, Frase("connettore.azione.cambiato").testo());
    if (chiavetta.pronta()) EXPECT_TRUE(sulla().empty());
}

} // namespace
