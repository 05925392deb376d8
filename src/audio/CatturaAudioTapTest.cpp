#include "audio/CatturaAudioTap.hpp"

#include "audio/GuardiaAudio.hpp"
#include "audio/SessioneAudio.hpp"
#include "platform/audio/FakeSystemAudioTap.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Esito = CatturaAudioTap::Esito;
using Passo = CatturaAudioTap::Passo;

// A serial queue that counts what is handed to it, so that a test can hold
// it until the work it expects is queued behind.
class CodaContata final : public WorkQueue {
public:
    explicit CodaContata(Clock& clock) : WorkQueue("prova.cattura", clock), coda_("prova.cattura", clock) {}

    void async(Work work) override {
        coda_.async(std::move(work));
        std::lock_guard lock(mutex_);
        ++consegnati_;
        cv_.notify_all();
    }
    bool isCurrent() const override { return coda_.isCurrent(); }

    // Holds the queue until `quanti` more items have been queued behind the hold.
    void trattieniFinoA(int quanti) {
        int voluti = 0;
        {
            std::lock_guard lock(mutex_);
            voluti = consegnati_ + 1 + quanti;
        }
        async([this, voluti] {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return consegnati_ >= voluti; });
        });
    }

private:
    DispatchQueue coda_;
    std::mutex mutex_;
    std::condition_variable cv_;
    int consegnati_ = 0;
};

class CatturaAudioTapTest : public testing::Test {
protected:
    void SetUp() override {
        cattura = CatturaAudioTap::crea(server, orologio);
        cattura->suNota = [this](const std::string& n) {
            std::lock_guard lock(mutex);
            note.push_back(n);
        };
        cattura->suUscita = [this](const CatturaAudioTap::Uscita& u) {
            std::lock_guard lock(mutex);
            uscite.push_back(u);
        };
    }
    // Drained first: a work item that holds the manager would otherwise
    // destroy it, and its queue, after the clock is gone.
    void TearDown() override {
        cattura->aspetta();
        cattura.reset();
    }

    Esito avvia() {
        std::promise<Esito> fatto;
        cattura->avvia([this](const float*, const float*, int quanti) { consegnati += quanti; },
                       [&](const Esito& e) { fatto.set_value(e); });
        cattura->aspetta();
        return fatto.get_future().get();
    }
    Esito zittisci(bool muto) {
        std::promise<Esito> fatto;
        cattura->zittisci(muto, [&](const Esito& e) { fatto.set_value(e); });
        cattura->aspetta();
        return fatto.get_future().get();
    }
    // One watchdog tick, run before this returns.
    void giro() { orologio.advance(500ms); }

    std::vector<std::string> leNote() {
        std::lock_guard lock(mutex);
        return note;
    }
    std::size_t moduli(const std::string& nome) {
        const auto m = server->moduli();
        return static_cast<std::size_t>(
            std::count_if(m.begin(), m.end(), [&](const auto& e) { return e.second.nome == nome; }));
    }
    std::string sinkDiSessione() {
        for (const auto& s : server->sinks()) {
            if (s.nome.starts_with(SessioneAudio::prefisso(::getpid()))) {
                return s.nome;
            }
        }
        return {};
    }

    ManualClock orologio;
    std::shared_ptr<FakeSystemAudioTap> server = std::make_shared<FakeSystemAudioTap>();
    std::shared_ptr<CatturaAudioTap> cattura;
    std::int64_t consegnati = 0; // the test thread delivers: no lock
    std::mutex mutex;
    std::vector<std::string> note;
    std::vector<CatturaAudioTap::Uscita> uscite;
};

TEST_F(CatturaAudioTapTest, StartsOnTheSessionSinkAndMovesTheUsersStreamsOnce) {
    const auto suo = server->aggiungiFlusso("casse", 20);
    const auto nostro = server->aggiungiFlusso("casse", 7);
    ASSERT_EQ(avvia(), Esito::riuscito());
    const std::string sessione = sinkDiSessione();
    ASSERT_FALSE(sessione.empty());
    EXPECT_EQ(server->nomeSink(server->sinkDelFlusso(suo).value()), sessione);
    EXPECT_EQ(server->nomeSink(server->sinkDelFlusso(nostro).value()), "casse");
    EXPECT_EQ(moduli("module-loopback"), 1u);
    EXPECT_EQ(server->registrazione(), std::pair(sessione + ".monitor", true));
    EXPECT_EQ(cattura->conti().frequenzaIngresso, 44'100);

    // The user takes it back: it stays, even when another stream comes.
    const auto casse = server->uscitaPredefinita()->indice;
    ASSERT_EQ(server->spostaFlusso(suo, casse), 0);
    const auto nuovo = server->aggiungiFlusso("casse", 21);
    cattura->aspetta();
    EXPECT_EQ(server->nomeSink(server->sinkDelFlusso(nuovo).value()), sessione);
    EXPECT_EQ(server->nomeSink(server->sinkDelFlusso(suo).value()), "casse");

    ASSERT_TRUE(server->suonaTono(48'000));
    EXPECT_GT(consegnati, 0);
    const auto conti = cattura->conti();
    EXPECT_EQ(conti.campioniIngresso, 48'000);
    EXPECT_TRUE(conti.suonoVisto);

    cattura->ferma();
    // Everything back and nothing of ours left; the counters stay.
    EXPECT_EQ(server->nomeSink(server->sinkDelFlusso(nuovo).value()), "casse");
    EXPECT_TRUE(server->moduli().empty());
    EXPECT_TRUE(sinkDiSessione().empty());
    EXPECT_EQ(server->registrazioniAperte(), 0);
    EXPECT_EQ(cattura->conti(), conti);
}

// The server stores every move as the stream's choice: the one the user
// made before (here "casse", before it was the default) comes back at once
// and at the end.
TEST_F(CatturaAudioTapTest, WhatTheServerStoredForAMovedStreamIsWrittenBack) {
    const auto suo = server->aggiungiFlusso("casse", 20);
    RicordoFlusso scelto;
    scelto.nome = "sink-input-by-client:20";
    scelto.dispositivo = "casse";
    ASSERT_EQ(server->scriviRicordo(scelto), 0);
    const auto prima = server->ricordi();
    ASSERT_EQ(avvia(), Esito::riuscito());
    ASSERT_EQ(server->nomeSink(server->sinkDelFlusso(suo).value()), sinkDiSessione());
    EXPECT_EQ(server->ricordi(), prima);
    cattura->ferma();
    EXPECT_EQ(server->nomeSink(server->sinkDelFlusso(suo).value()), "casse");
    EXPECT_EQ(server->ricordi(), prima);
}

TEST_F(CatturaAudioTapTest, ASecondStartIsRefusedWithoutANote) {
    ASSERT_EQ(avvia(), Esito::riuscito());
    EXPECT_EQ(avvia(), Esito::errore(Passo::giaAvviata, Esito::gia));
    EXPECT_TRUE(leNote().empty());
}

TEST_F(CatturaAudioTapTest, AFailedStartIsNotedAndLeavesNothing) {
    server->aggiungiSink("strana", 1'000, 2);
    server->impostaPredefinita("strana");
    EXPECT_EQ(avvia(), Esito::errore(Passo::formato, Esito::formatoInusabile));
    EXPECT_EQ(leNote(), std::vector<std::string>{"audio: avvio — formato, codice 560226676"});
    EXPECT_TRUE(server->moduli().empty());
    EXPECT_EQ(cattura->conti().ultimoErrore, Esito::errore(Passo::formato, Esito::formatoInusabile));
}

TEST_F(CatturaAudioTapTest, NoGuardNoSink) {
    cattura->aspetta();
    cattura = CatturaAudioTap::crea(server, orologio, GuardiaAudio::processo({}, "/nonexistent/orvanto"));
    cattura->suNota = [this](const std::string& n) {
        std::lock_guard lock(mutex);
        note.push_back(n);
    };
    EXPECT_EQ(avvia(), Esito::errore(Passo::tap, SessioneAudio::senzaGuardia));
    // The system's errno beside, never as, the server's code.
    EXPECT_EQ(leNote(), std::vector<std::string>{"audio: avvio — tap, codice 1734439524 (la guardia non parte: "
                                                 "errno " + std::to_string(ENOENT) + ", No such file or directory)"});
    EXPECT_TRUE(server->moduli().empty());
}

TEST_F(CatturaAudioTapTest, AStopWhileAStartIsQueuedRefusesThatStartAndALaterOneWorks) {
    cattura->aspetta();
    auto coda = std::make_shared<CodaContata>(orologio);
    cattura = CatturaAudioTap::crea(server, orologio, nullptr, coda);
    // Held until the start and the stop are both queued: the stop has asked
    // to stop before the start runs.
    coda->trattieniFinoA(2);
    std::promise<Esito> fatto;
    cattura->avvia([](const float*, const float*, int) {}, [&](const Esito& e) { fatto.set_value(e); });
    cattura->ferma();
    EXPECT_EQ(fatto.get_future().get(), Esito::errore(Passo::nonAvviata, Esito::fermata));
    EXPECT_TRUE(server->moduli().empty());
    EXPECT_EQ(server->registrazioniAperte(), 0);
    EXPECT_EQ(avvia(), Esito::riuscito());
    EXPECT_FALSE(sinkDiSessione().empty());
}

TEST_F(CatturaAudioTapTest, StopFromInsideACallbackStopsAtOnceAndALaterStartWorks) {
    std::promise<Esito> fatto;
    cattura->avvia([](const float*, const float*, int) {},
                   [&](const Esito& e) {
                       cattura->ferma();
                       fatto.set_value(e);
                   });
    EXPECT_EQ(fatto.get_future().get(), Esito::riuscito());
    cattura->aspetta();
    EXPECT_TRUE(server->moduli().empty());
    EXPECT_EQ(avvia(), Esito::riuscito());
}

TEST_F(CatturaAudioTapTest, MutingUnloadsTheListeningPathAndUnmutingBringsAFreshOne) {
    EXPECT_EQ(zittisci(true), Esito::errore(Passo::nonAvviata, Esito::fermata));
    ASSERT_EQ(avvia(), Esito::riuscito());
    ASSERT_EQ(zittisci(true), Esito::riuscito());
    EXPECT_TRUE(cattura->zittito());
    EXPECT_EQ(moduli("module-loopback"), 0u);
    EXPECT_EQ(zittisci(true), Esito::riuscito());
    EXPECT_EQ(cattura->conti().mutiAccesi, 1);
    // The capture goes on while muted.
    EXPECT_TRUE(server->suonaTono(4'800));

    ASSERT_EQ(zittisci(false), Esito::riuscito());
    EXPECT_FALSE(cattura->zittito());
    EXPECT_EQ(moduli("module-loopback"), 1u);
}

TEST_F(CatturaAudioTapTest, AnUnmuteWhosePathCannotLoadFailsAndComesBackWhenAskedAgain) {
    ASSERT_EQ(avvia(), Esito::riuscito());
    ASSERT_EQ(zittisci(true), Esito::riuscito());
    server->fallisci(FakeSystemAudioTap::Chiamata::caricaModulo, 77);
    EXPECT_EQ(zittisci(false), Esito::errore(Passo::aggregato, 77));
    // Nothing reaches the output: still muted, as the owner is told.
    EXPECT_TRUE(cattura->zittito());
    EXPECT_EQ(moduli("module-loopback"), 0u);
    EXPECT_EQ(leNote(), std::vector<std::string>{"audio: zittisci: la voce non torna, il percorso d'ascolto non si "
                                                 "carica — aggregato, codice 77"});
    EXPECT_EQ(zittisci(false), Esito::riuscito());
    EXPECT_FALSE(cattura->zittito());
    EXPECT_EQ(moduli("module-loopback"), 1u);
}

TEST_F(CatturaAudioTapTest, AMuteAfterAFailedUnmuteUnloadsThePathTheWatchdogBroughtBack) {
    ASSERT_EQ(avvia(), Esito::riuscito());
    ASSERT_EQ(zittisci(true), Esito::riuscito());
    server->fallisci(FakeSystemAudioTap::Chiamata::caricaModulo, 77);
    ASSERT_FALSE(zittisci(false).ok());
    giro();
    ASSERT_EQ(moduli("module-loopback"), 1u);
    EXPECT_EQ(zittisci(true), Esito::riuscito());
    EXPECT_TRUE(cattura->zittito());
    EXPECT_EQ(moduli("module-loopback"), 0u);
}

TEST_F(CatturaAudioTapTest, AnOutputChangeWhileMutedNeverOpensAPath) {
    ASSERT_EQ(avvia(), Esito::riuscito());
    ASSERT_EQ(zittisci(true), Esito::riuscito());
    const auto cuffie = server->aggiungiSink("cuffie", 48'000, 2);
    server->impostaPredefinita("cuffie");
    cattura->aspetta();
    EXPECT_EQ(moduli("module-loopback"), 0u);
    EXPECT_TRUE(cattura->zittito());
    EXPECT_EQ(cattura->uscita().dispositivo, cuffie + 1);
    EXPECT_EQ(leNote(), std::vector<std::string>{"audio: rifatta la cattura (uscita di serie cambiata)"});
    // Unmuted, the path goes to the new output.
    ASSERT_EQ(zittisci(false), Esito::riuscito());
    const auto flussi = server->flussi();
    const auto loopback = std::find_if(flussi.begin(), flussi.end(), [](const auto& f) { return f.modulo; });
    ASSERT_NE(loopback, flussi.end());
    EXPECT_EQ(loopback->sink, cuffie);
}

TEST_F(CatturaAudioTapTest, FollowsTheDefaultOutputButNeverOurOwnSink) {
    const auto suo = server->aggiungiFlusso("casse", 20);
    ASSERT_EQ(avvia(), Esito::riuscito());
    const auto casse = server->uscitaPredefinita()->indice;
    const auto cuffie = server->aggiungiSink("cuffie", 48'000, 2);
    const auto suCuffie = server->aggiungiFlusso("cuffie", 22);
    server->impostaPredefinita("cuffie");
    cattura->aspetta();
    const std::string sessione = sinkDiSessione();
    EXPECT_EQ(server->nomeSink(server->sinkDelFlusso(suCuffie).value()), sessione);
    EXPECT_EQ(cattura->uscita().dispositivo, cuffie + 1);
    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(uscite.empty());
        EXPECT_EQ(uscite.back().dispositivo, cuffie + 1);
    }
    server->togliSink("cuffie");
    cattura->aspetta();
    EXPECT_EQ(cattura->uscita().dispositivo, casse + 1);

    const auto note = leNote().size();
    server->impostaPredefinita(sessione);
    cattura->aspetta();
    EXPECT_EQ(cattura->uscita().dispositivo, casse + 1);
    EXPECT_EQ(leNote().size(), note);
    cattura->ferma();
    EXPECT_EQ(server->nomeSink(server->sinkDelFlusso(suo).value()), "casse");
}

TEST_F(CatturaAudioTapTest, ReportsTheOutputsVolumeAndMute) {
    ASSERT_EQ(avvia(), Esito::riuscito());
    server->impostaUscita("casse", 0.3f, true);
    cattura->aspetta();
    const auto u = cattura->uscita();
    EXPECT_EQ(u.volume, 0.3f);
    EXPECT_TRUE(u.muto);
    std::lock_guard lock(mutex);
    ASSERT_EQ(uscite.size(), 2u); // forced at the start, then the change
    EXPECT_EQ(uscite.back(), u);
}

TEST_F(CatturaAudioTapTest, RebuildsAtTheSecondTickWithoutANewBlock) {
    ASSERT_EQ(avvia(), Esito::riuscito());
    ASSERT_TRUE(server->suonaTono(480));
    giro(); // a new block since the start
    giro(); // the first tick without one
    EXPECT_EQ(cattura->conti().rifacimenti, 0);
    giro(); // the second
    EXPECT_EQ(cattura->conti().rifacimenti, 1);
    EXPECT_EQ(leNote(), std::vector<std::string>{"audio: rifatta la cattura (i blocchi non arrivano più)"});
    EXPECT_EQ(server->registrazioniAperte(), 1);
}

TEST_F(CatturaAudioTapTest, AFirstBlockMayComeLateBeforeTheCaptureCountsAsStalled) {
    ASSERT_EQ(avvia(), Esito::riuscito());
    // The first tick sees the count for the first time; six still ticks follow.
    for (int i = 0; i < 6; ++i) {
        giro();
    }
    EXPECT_EQ(cattura->conti().rifacimenti, 0);
    giro();
    EXPECT_EQ(cattura->conti().rifacimenti, 1);
    EXPECT_EQ(leNote(), std::vector<std::string>{"audio: rifatta la cattura (i blocchi non arrivano più)"});
}

TEST_F(CatturaAudioTapTest, ARateChangeOfTheSessionSinkRebuildsAtTheNewRate) {
    ASSERT_EQ(avvia(), Esito::riuscito());
    ASSERT_TRUE(server->suonaTono(480));
    giro();
    ASSERT_EQ(cattura->conti().rifacimenti, 0);
    server->impostaFrequenza(sinkDiSessione(), 48'000);
    // Blocks still come: only the rate tells.
    ASSERT_TRUE(server->suonaTono(480));
    giro();
    EXPECT_EQ(cattura->conti().rifacimenti, 1);
    EXPECT_EQ(cattura->conti().frequenzaIngresso, 48'000);
    EXPECT_EQ(leNote(), std::vector<std::string>{"audio: rifatta la cattura (il formato dell'aggregato è cambiato)"});
    // At the new rate, nothing more to do.
    ASSERT_TRUE(server->suonaTono(480));
    giro();
    ASSERT_TRUE(server->suonaTono(480));
    giro();
    EXPECT_EQ(cattura->conti().rifacimenti, 1);
}

TEST_F(CatturaAudioTapTest, ElevenOddBlocksInOneTickAreAFormatChangeTenAreNot) {
    ASSERT_EQ(avvia(), Esito::riuscito());
    BloccoIO strano; // no buffer at all
    const auto strani = [&](int quanti) {
        ASSERT_TRUE(server->suonaTono(480));
        for (int i = 0; i < quanti; ++i) {
            ASSERT_TRUE(server->consegna(strano));
        }
    };
    strani(10);
    giro();
    EXPECT_EQ(cattura->conti().rifacimenti, 0);
    strani(11);
    giro();
    EXPECT_EQ(cattura->conti().rifacimenti, 1);
    EXPECT_EQ(leNote(), std::vector<std::string>{"audio: rifatta la cattura (il formato dell'aggregato è cambiato)"});
}

TEST_F(CatturaAudioTapTest, AFailedRebuildKeepsTheOldCaptureAndSkipsFourTicks) {
    ASSERT_EQ(avvia(), Esito::riuscito());
    ASSERT_TRUE(server->suonaTono(480));
    giro();
    giro();
    server->fallisci(FakeSystemAudioTap::Chiamata::accendi, 77);
    giro();
    const auto conti = cattura->conti();
    EXPECT_EQ(conti.rifacimentiFalliti, 1);
    EXPECT_EQ(conti.rifacimenti, 0);
    EXPECT_EQ(leNote(), std::vector<std::string>{
                            "audio: i blocchi non arrivano più: la cattura nuova non si accende — avvio, codice 77"});
    // The old one records again.
    const auto blocchi = conti.blocchi;
    ASSERT_TRUE(server->suonaTono(480));
    EXPECT_EQ(cattura->conti().blocchi, blocchi + 1);
    for (int i = 0; i < 4; ++i) {
        giro();
    }
    EXPECT_EQ(cattura->conti().rifacimenti, 0);
    EXPECT_EQ(leNote().size(), 1u);
    // Then it watches again: the block above, a still tick, the second one.
    giro();
    giro();
    EXPECT_EQ(cattura->conti().rifacimenti, 0);
    giro();
    EXPECT_EQ(cattura->conti().rifacimenti, 1);
}

TEST_F(CatturaAudioTapTest, AServerRestartRemakesTheSessionWithANote) {
    ASSERT_EQ(avvia(), Esito::riuscito());
    ASSERT_EQ(zittisci(true), Esito::riuscito());
    server->perdiConnessione();
    server->ritrovaConnessione();
    cattura->aspetta();
    EXPECT_EQ(leNote(), std::vector<std::string>{"audio: rifatta la cattura (il server audio è ripartito)"});
    EXPECT_FALSE(sinkDiSessione().empty());
    // Still muted: no path.
    EXPECT_EQ(moduli("module-loopback"), 0u);
    EXPECT_TRUE(cattura->zittito());
    EXPECT_TRUE(server->suonaTono(480));
}

TEST_F(CatturaAudioTapTest, ASessionSinkUnloadedFromOutsideIsMadeAgain) {
    ASSERT_EQ(avvia(), Esito::riuscito());
    const std::string prima = sinkDiSessione();
    for (const auto& [indice, m] : server->moduli()) {
        if (m.nome == "module-null-sink") {
            ASSERT_EQ(server->scaricaModulo(indice), 0);
        }
    }
    cattura->aspetta();
    const std::string dopo = sinkDiSessione();
    EXPECT_FALSE(dopo.empty());
    EXPECT_NE(dopo, prima);
    EXPECT_EQ(moduli("module-loopback"), 1u);
    EXPECT_TRUE(server->suonaTono(480));
}

TEST_F(CatturaAudioTapTest, LeftoversOfADepartedOwnerAreRestoredBeforeTheFirstSink) {
    std::uint32_t avanzo = 0, vivo = 0;
    ASSERT_EQ(server->caricaModulo("module-null-sink",
                                   "sink_name=orvanto_999999_1 rate=44100 channels=2 "
                                   "sink_properties='orvanto.proprietario.client=55'",
                                   avanzo),
              0);
    ASSERT_EQ(server->caricaModulo("module-null-sink",
                                   "sink_name=orvanto_999998_1 rate=44100 channels=2 "
                                   "sink_properties='orvanto.proprietario.client=21'",
                                   vivo),
              0);
    const auto rimasto = server->aggiungiFlusso("orvanto_999999_1", 20);
    server->aggiungiFlusso("casse", 21); // client 21 is still there
    ASSERT_EQ(avvia(), Esito::riuscito());
    const auto m = server->moduli();
    EXPECT_FALSE(m.contains(avanzo));
    EXPECT_TRUE(m.contains(vivo));
    EXPECT_NE(server->nomeSink(server->sinkDelFlusso(rimasto).value()), "orvanto_999999_1");
}

} // namespace
} // namespace orvanto
