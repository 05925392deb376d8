#include "audio/RiproduzioneAudio.hpp"

#include "foundation/stream/ErroreAudio.hpp"
#include "foundation/stream/PacchettoAudio.hpp"
#include "foundation/stream/ResocontoAudio.hpp"
#include "platform/audio/FakeSystemAudioTap.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "support/MittenteAudio.hpp"
#include "support/OwnNetwork.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using namespace audioDiProva;

// Counts the player's callbacks as they run on their queue.
struct Richiami {
    std::mutex mutex;
    std::condition_variable cambiato;
    int inizi = 0;
    int fini = 0;

    void collega(RiproduzioneAudio& p, WorkQueue& coda) {
        p.codaRichiami(coda);
        p.suInizio([this] { conta(inizi); });
        p.suFine([this] { conta(fini); });
    }
    void conta(int& quale) {
        std::lock_guard lock(mutex);
        ++quale;
        cambiato.notify_all();
    }
    bool aspetta(const int& quale, int quanti, std::chrono::milliseconds limite) {
        std::unique_lock lock(mutex);
        return cambiato.wait_for(lock, limite, [&] { return quale >= quanti; });
    }
};

class RiproduzioneAudioTest : public testing::Test {
protected:
    // Larger than the output's planes: every pull is rendered in chunks.
    void SetUp() override { suono->suonaRiproduzioni(1'500); }

    std::shared_ptr<RiproduzioneAudio> nuovo(Clock& clock = Clock::steady()) {
        return std::make_shared<RiproduzioneAudio>(chiave, true, RiproduzioneAudio::Orologio{},
                                                   RiproduzioneAudio::Ambiente{suono, {}, {}}, clock);
    }

    template <class Condizione>
    bool attendi(Condizione condizione, std::chrono::milliseconds limite = 5s) {
        const auto fine = std::chrono::steady_clock::now() + limite;
        while (!condizione()) {
            if (std::chrono::steady_clock::now() > fine) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    const Crypto::SymmetricKey chiave = chiaveNuova();
    std::shared_ptr<FakeSystemAudioTap> suono = std::make_shared<FakeSystemAudioTap>();
    DispatchQueue codaRichiami{"test.richiami"};
    Richiami richiami;
    Mittente mittente{chiave};
};

// Where the tone sits in the output: per window of one packet, the offset
// from output frame to sent frame that reproduces it sample for sample.
struct LetturaTono {
    int finestre = 0;
    // Windows that are not the tone as sent...
    int diverse = 0;
    // ...and of those, the ones that are not it faded or silent either.
    int estranee = 0;
    int spostamenti = 0;
    // Two differing windows in a row with no silence: the tone faded out and
    // back in for a packet that came within the look-ahead.
    int cali = 0;
};

LetturaTono leggiTono(const std::vector<float>& registrato) {
    std::vector<float> sinistro;
    for (std::size_t i = 0; i < registrato.size(); i += 2) sinistro.push_back(registrato[i]);
    const auto sonoro = [](float v) { return std::abs(v) > 0.01f; };
    const auto primo = std::find_if(sinistro.begin(), sinistro.end(), sonoro) - sinistro.begin();
    const auto ultimo = sinistro.rend() - std::find_if(sinistro.rbegin(), sinistro.rend(), sonoro);
    const auto errore = [&](std::int64_t da, int quanti, int scarto) {
        float peggiore = 0;
        for (std::int64_t i = da; i < da + quanti; ++i)
            peggiore = std::max(peggiore, std::abs(sinistro[static_cast<std::size_t>(i)] -
                                                   static_cast<float>(campioneTono(i + scarto)) / 32'767.0f));
        return peggiore;
    };
    // The fade at the start is over after 96 frames; fit one whole cycle past it.
    const std::int64_t inizioFit = primo + 2 * perPacchetto;
    int scarto = 0;
    float migliore = 1e9f;
    for (int s = 0; s < ciclo; ++s)
        if (const float e = errore(inizioFit, ciclo, s); e < migliore) migliore = e, scarto = s;
    LetturaTono lettura;
    if (migliore > 2e-3f) return lettura;
    // Windows on packet boundaries, up to where the tone fades out at the end.
    std::int64_t da = inizioFit + ((perPacchetto - (inizioFit + scarto) % perPacchetto) % perPacchetto);
    int corsa = 0;
    bool corsaMuta = false;
    const auto chiudiCorsa = [&] {
        if (corsa == 2 && !corsaMuta) ++lettura.cali;
        corsa = 0;
        corsaMuta = false;
    };
    for (; da + perPacchetto <= ultimo - 2 * perPacchetto; da += perPacchetto) {
        ++lettura.finestre;
        bool trovata = false;
        for (const int passo : {0, -perPacchetto, perPacchetto, -2 * perPacchetto, 2 * perPacchetto}) {
            const int prova = ((scarto + passo) % ciclo + ciclo) % ciclo;
            if (errore(da, perPacchetto, prova) < 2e-3f) {
                if (passo != 0) ++lettura.spostamenti;
                scarto = prova;
                trovata = true;
                break;
            }
        }
        if (trovata) {
            chiudiCorsa();
            continue;
        }
        ++lettura.diverse;
        ++corsa;
        bool muta = true;
        for (std::int64_t i = da; i < da + perPacchetto; ++i)
            muta = muta && std::abs(sinistro[static_cast<std::size_t>(i)]) < 2e-3f;
        corsaMuta = corsaMuta || muta;
        for (std::int64_t i = da; i < da + perPacchetto; ++i) {
            const float x = sinistro[static_cast<std::size_t>(i)];
            const float t = static_cast<float>(campioneTono(i + scarto)) / 32'767.0f;
            if (std::abs(x) > std::abs(t) + 2e-3f || x * t < -1e-5f) {
                ++lettura.estranee;
                break;
            }
        }
    }
    chiudiCorsa();
    return lettura;
}

TEST_F(RiproduzioneAudioTest, PlaysTheToneThroughReorderingAndLossAndReportsIt) {
    const auto player = nuovo();
    richiami.collega(*player, codaRichiami);
    const std::uint16_t porta = player->avvia(0);
    ASSERT_NE(porta, 0);

    // 4 s at the real pace; pairs swapped every 40 packets, one in 50 lost
    // (never the first or last second, so the tone's ends stay clean).
    constexpr int pacchetti = 800;
    int persi = 0;
    for (int i = 0; i < pacchetti; ++i) persi += i >= 200 && i < 600 && i % 50 == 17;
    const auto inizio = std::chrono::steady_clock::now();
    const auto ritardo = mittente.suonaATempo(porta, pacchetti, [](int i) -> std::optional<std::uint64_t> {
        if (i >= 200 && i < 600 && i % 50 == 17) return std::nullopt;
        if (i % 40 == 7) return i + 1;
        if (i % 40 == 8) return i - 1;
        return i;
    });
    // Continuity and the reports' pace mean nothing on a machine that held
    // this thread back for a jitter buffer's depth.
    if (ritardo > 60ms)
        GTEST_SKIP() << "the machine held the sender back "
                     << std::chrono::duration_cast<std::chrono::milliseconds>(ritardo).count() << " ms";
    EXPECT_TRUE(richiami.aspetta(richiami.inizi, 1, 2s));

    // Playing is told within a second of the first packet, then about once a second.
    ASSERT_TRUE(mittente.aspetta([](const ResocontoAudio& r) { return r.suona; }, 2s));
    const auto resoconti = mittente.resoconti();
    const auto primoSuona = std::find_if(resoconti.begin(), resoconti.end(),
                                         [](const Mittente::Ricevuto& r) { return r.resoconto.suona; });
    EXPECT_LT(primoSuona->quando - inizio, 1s);
    for (auto r = primoSuona + 1; r != resoconti.end(); ++r) {
        EXPECT_TRUE(r->resoconto.suona);
        EXPECT_GE(r->quando - (r - 1)->quando, 700ms);
        EXPECT_LE(r->quando - (r - 1)->quando, 1'600ms);
    }
    EXPECT_GE(resoconti.end() - primoSuona, 3);

    ASSERT_TRUE(attendi([&] { return player->conti().validi == pacchetti - persi; }));
    const RiproduzioneAudio::Conti conti = player->conti();
    EXPECT_EQ(conti.persiInRete, static_cast<std::uint64_t>(persi));
    EXPECT_EQ(conti.ultimoContatore, pacchetti - 1u);
    EXPECT_EQ(conti.porta, porta);
    EXPECT_TRUE(conti.motoreAcceso);
    EXPECT_EQ(conti.motoriFatti, 1);

    // The end is told at once, and the engine closes with the stop, on its
    // queue once the stop has returned.
    player->ferma();
    player->aspetta();
    ASSERT_TRUE(mittente.aspetta([](const ResocontoAudio& r) { return r.fine; }, 2s));
    const ResocontoAudio ultimo = mittente.resoconti().back().resoconto;
    EXPECT_TRUE(ultimo.fine);
    EXPECT_FALSE(ultimo.suona);
    EXPECT_EQ(ultimo.persi, static_cast<std::uint64_t>(persi));
    EXPECT_EQ(ultimo.ultimoContatore, pacchetti - 1u);
    EXPECT_EQ(suono->riproduzioniAperte(), 0);
    EXPECT_EQ(player->conti().porta, 0);

    // A render held back past the buffer's depth runs it dry, and the tone
    // then goes on at any offset: its continuity means nothing on such a
    // machine (the buffer's own tests hold what a dry spell gives).
    const CuscinettoAudio::Conti cuscinetto = player->conti().cuscinetto;
    if (cuscinetto.vuoti > 0)
        GTEST_SKIP() << "the machine held the output back: it ran dry " << cuscinetto.vuoti << " times";
    const LetturaTono tono = leggiTono(suono->riprodotto());
    // The tone spans the packets sent, less the start-up and the tail.
    EXPECT_GE(tono.finestre, pacchetti - 100);
    // A concealed packet is 240 frames of silence between two fades: three
    // windows at most. A loaded machine may conceal late packets too, or
    // fade out and in for a packet that came only just in time.
    const int nascosti = cuscinetto.nascosti;
    EXPECT_GE(nascosti, persi);
    EXPECT_GT(tono.diverse, 0);
    EXPECT_LE(tono.cali, 3);
    EXPECT_LE(tono.diverse, 3 * nascosti + 2 * tono.spostamenti + 2 * tono.cali)
        << "dips " << tono.cali << ", late " << cuscinetto.inRitardo << ", removed " << cuscinetto.tolti
        << ", repeated " << cuscinetto.ripetuti << ", jumps " << cuscinetto.salti << ", emptied "
        << cuscinetto.svuotamenti << ", starts " << cuscinetto.partenze;
    EXPECT_LE(tono.estranee, 2 * tono.spostamenti);
    EXPECT_LE(tono.spostamenti, 2);
}

TEST_F(RiproduzioneAudioTest, CountsCountersLostInTheNetwork) {
    const auto player = nuovo();
    const std::uint16_t porta = player->avvia(0);
    struct Passo {
        std::vector<std::uint64_t> contatori;
        std::int64_t validi;
        std::uint64_t ultimo;
        std::uint64_t persi;
    };
    const Passo passi[] = {
        {{10, 11, 14}, 3, 14, 2},
        {{12}, 4, 14, 1},
        {{9}, 5, 14, 1},
        {{20}, 6, 20, 6},
    };
    for (const Passo& passo : passi) {
        for (const std::uint64_t c : passo.contatori) mittente.manda(porta, c);
        ASSERT_TRUE(attendi([&] { return player->conti().validi == passo.validi; })) << passo.validi;
        const auto conti = player->conti();
        EXPECT_EQ(conti.ultimoContatore, passo.ultimo) << passo.validi;
        EXPECT_EQ(conti.persiInRete, passo.persi) << passo.validi;
    }
}

TEST_F(RiproduzioneAudioTest, RefusesReplayedForgedAndOddDatagramsBeforeTheBuffer) {
    const auto player = nuovo();
    const std::uint16_t porta = player->avvia(0);
    mittente.manda(porta, 5);
    ASSERT_TRUE(attendi([&] { return player->conti().validi == 1; }));
    ASSERT_TRUE(mittente.aspetta([](const ResocontoAudio&) { return true; }, 2s));
    const auto resocontiPrima = mittente.resoconti().size();

    // From another address, so that a datagram taken as good would move the reports there.
    Mittente intruso{chiaveNuova()};
    auto falsato = Mittente::sigilla(6, chiave);
    falsato[100] ^= 1;
    auto intestazioneFalsata = Mittente::sigilla(7, chiave);
    intestazioneFalsata[3] = 1; // muted: the header is authenticated too
    const std::vector<std::uint8_t> corto(PacchettoAudio::dimensione - 1, 0);
    const std::vector<std::uint8_t> lungo(3'000, 0);
    struct Caso {
        const char* nome;
        std::vector<std::uint8_t> dati;
        std::int64_t rifiutati;
        std::int64_t ripetuti;
    };
    const auto ripetuto = Mittente::sigilla(5, chiave);
    const auto altraChiave = Mittente::sigilla(8, intruso.chiave());
    const Caso casi[] = {
        {"replayed", {ripetuto.begin(), ripetuto.end()}, 0, 1},
        {"forged body", {falsato.begin(), falsato.end()}, 1, 1},
        {"forged header", {intestazioneFalsata.begin(), intestazioneFalsata.end()}, 2, 1},
        {"another key", {altraChiave.begin(), altraChiave.end()}, 3, 1},
        {"short", corto, 4, 1},
        {"longer than the buffer", lungo, 5, 1},
    };
    for (const Caso& caso : casi) {
        intruso.manda(porta, caso.dati);
        ASSERT_TRUE(attendi([&] {
            const auto c = player->conti();
            return c.rifiutati == caso.rifiutati && c.ripetuti == caso.ripetuti;
        })) << caso.nome;
    }
    // The forged counters still open when they come for real.
    mittente.manda(porta, 6);
    mittente.manda(porta, 7);
    ASSERT_TRUE(attendi([&] { return player->conti().cuscinetto.inseriti == 3; }));
    const auto conti = player->conti();
    EXPECT_EQ(conti.validi, 3);
    EXPECT_EQ(conti.cuscinetto.doppi, 0);
    ASSERT_TRUE(mittente.aspetta([&](const ResocontoAudio& r) { return r.numero >= resocontiPrima; }, 3s));
    EXPECT_TRUE(intruso.resoconti().empty());
}

TEST_F(RiproduzioneAudioTest, AKeyPlaysInOnePlayerOnly) {
    const auto primo = nuovo();
    const auto secondo = nuovo();
    EXPECT_NE(primo->avvia(0), 0);
    try {
        secondo->avvia(0);
        ADD_FAILURE() << "a second player started with the same key";
    } catch (const ErroreAudio& errore) {
        EXPECT_EQ(errore, ErroreAudio::chiaveGiaUsata());
    }
    EXPECT_EQ(secondo->conti().porta, 0);
}

TEST_F(RiproduzioneAudioTest, TakesAnotherPortWhenTheAudioPortIsTaken) {
    if (!insideOwnNetwork()) return runInsideOwnNetwork();
    bringLoopbackUp();
    const int occupante = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(5001);
    ASSERT_EQ(::bind(occupante, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

    const auto player = nuovo();
    const std::uint16_t porta = player->avvia(5001);
    EXPECT_NE(porta, 5001);
    EXPECT_NE(porta, 0);
    EXPECT_EQ(player->conti().porta, porta);
    mittente.manda(porta, 1);
    EXPECT_TRUE(attendi([&] { return player->conti().validi == 1; }));

    ::close(occupante);
    player->ferma();
    EXPECT_EQ(player->avvia(5001), 5001);
    // The stops' ends have run: the player ends here, not on its queue as
    // the process exits.
    player->aspetta();
}

TEST_F(RiproduzioneAudioTest, QuietSpellsEndTheStreamAndThenTheEngine) {
    const auto player = nuovo();
    richiami.collega(*player, codaRichiami);
    const std::uint16_t porta = player->avvia(0);
    std::uint64_t contatore = 0;
    const auto suona = [&] {
        mittente.suonaATempo(porta, 100, [&](int) { return contatore++; });
    };
    suona();
    ASSERT_TRUE(mittente.aspetta([](const ResocontoAudio& r) { return r.suona; }, 2s));
    ASSERT_TRUE(richiami.aspetta(richiami.fini, 1, 4s));
    ASSERT_TRUE(attendi([&] { return player->conti().motoriSpenti == 1; }, 8s));
    EXPECT_FALSE(player->conti().motoreAcceso);
    EXPECT_EQ(suono->riproduzioniAperte(), 0);
    {
        // One report tells the end of playing, not the end of the stream.
        const auto resoconti = mittente.resoconti();
        const auto suonava = std::find_if(resoconti.begin(), resoconti.end(),
                                          [](const Mittente::Ricevuto& r) { return r.resoconto.suona; });
        const auto zitti = std::count_if(suonava, resoconti.end(), [](const Mittente::Ricevuto& r) {
            return !r.resoconto.suona && !r.resoconto.fine;
        });
        EXPECT_EQ(zitti, 1);
        EXPECT_FALSE(resoconti.back().resoconto.suona);
    }

    suona();
    EXPECT_TRUE(richiami.aspetta(richiami.inizi, 2, 2s));
    ASSERT_TRUE(attendi([&] { return player->conti().motoriFatti == 2; }));
    const auto conti = player->conti();
    EXPECT_EQ(conti.motoriNati, 2);
    EXPECT_TRUE(conti.motoreAcceso);
    EXPECT_EQ(suono->riproduzioniAperte(), 1);
    EXPECT_EQ(richiami.fini, 1);
}

TEST_F(RiproduzioneAudioTest, CallbacksQueuedBeforeAStopAreDropped) {
    const auto player = nuovo();
    richiami.collega(*player, codaRichiami);
    const std::uint16_t porta = player->avvia(0);
    std::mutex tenuta;
    std::unique_lock tieni(tenuta);
    codaRichiami.async([&] { const std::lock_guard attesa(tenuta); });
    mittente.manda(porta, 1);
    // Counted on the network queue after the callback was handed on.
    ASSERT_TRUE(attendi([&] { return player->conti().validi == 1; }));
    player->ferma();
    tieni.unlock();
    codaRichiami.sync([] {});
    EXPECT_EQ(richiami.inizi, 0);

    // A new start calls again.
    const std::uint16_t nuova = player->avvia(0);
    mittente.manda(nuova, 2);
    EXPECT_TRUE(richiami.aspetta(richiami.inizi, 1, 2s));
}

// The engine's delays on a clock of the test's own; packets still count on the steady one.
TEST_F(RiproduzioneAudioTest, RetriesAnEngineThatCannotStartEveryTwoSeconds) {
    struct Caso {
        const char* nome;
        std::function<void(FakeSystemAudioTap&)> guasta;
        std::function<void(FakeSystemAudioTap&)> ripara;
        int senzaFormato;
    };
    const Caso casi[] = {
        {"no sound server", [](FakeSystemAudioTap& s) { s.perdiConnessione(); },
         [](FakeSystemAudioTap& s) { s.ritrovaConnessione(); }, 2},
        {"stream refused", [](FakeSystemAudioTap& s) { s.fallisci(FakeSystemAudioTap::Chiamata::apriRiproduzione, 3, 2); },
         [](FakeSystemAudioTap&) {}, 0},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        ManualClock orologio;
        suono = std::make_shared<FakeSystemAudioTap>();
        const auto chiaveCaso = chiaveNuova();
        const auto player = std::make_shared<RiproduzioneAudio>(chiaveCaso, true, RiproduzioneAudio::Orologio{},
                                                                RiproduzioneAudio::Ambiente{suono, {}, {}}, orologio);
        Mittente daQui{chiaveCaso};
        const std::uint16_t porta = player->avvia(0);
        caso.guasta(*suono);
        // The build is tried in the same turn that counts the engine wanted.
        daQui.manda(porta, 1);
        ASSERT_TRUE(attendi([&] { return player->conti().motoriNati == 1; }));
        // The retry is armed before the clock moves.
        player->aspetta();
        orologio.advance(2s);
        auto conti = player->conti();
        EXPECT_EQ(conti.motoriFatti, 0);
        EXPECT_EQ(conti.usciteSenzaFormato, caso.senzaFormato);
        caso.ripara(*suono);
        orologio.advance(2s);
        conti = player->conti();
        EXPECT_EQ(conti.motoriFatti, 1);
        EXPECT_TRUE(conti.motoreAcceso);
        EXPECT_EQ(suono->riproduzioniAperte(), 1);
    }
}

TEST_F(RiproduzioneAudioTest, RebuildsOnceWhenTheServerMovesTheStreamOrDrops) {
    ManualClock orologio;
    const auto player = nuovo(orologio);
    const std::uint16_t porta = player->avvia(0);
    mittente.manda(porta, 1);
    ASSERT_TRUE(attendi([&] { return player->conti().motoriFatti == 1; }));

    // The stream moved and the default changed: two notices, one rebuild.
    suono->aggiungiSink("cuffie", 48'000, 2);
    suono->impostaPredefinita("cuffie");
    // The notices reach the engine's queue before the clock moves.
    player->aspetta();
    EXPECT_EQ(player->conti().motoriFatti, 1);
    orologio.advance(300ms);
    EXPECT_EQ(player->conti().motoriFatti, 2);
    orologio.advance(1s);
    EXPECT_EQ(player->conti().motoriFatti, 2);
    EXPECT_EQ(suono->riproduzioniAperte(), 1);

    // The server went away: no output until it is back.
    suono->perdiConnessione();
    // The notice reaches the engine's queue before the clock moves.
    player->aspetta();
    EXPECT_TRUE(player->conti().motoreAcceso);
    orologio.advance(300ms);
    auto conti = player->conti();
    EXPECT_FALSE(conti.motoreAcceso);
    EXPECT_EQ(conti.usciteSenzaFormato, 1);
    suono->ritrovaConnessione();
    orologio.advance(2s);
    conti = player->conti();
    EXPECT_TRUE(conti.motoreAcceso);
    EXPECT_EQ(conti.motoriFatti, 3);
    EXPECT_EQ(suono->riproduzioniAperte(), 1);

    // Without the engine wanted, a change rebuilds nothing.
    player->ferma();
    player->aspetta();
    suono->impostaPredefinita("casse");
    orologio.advance(1s);
    EXPECT_EQ(player->conti().motoriFatti, 3);
    EXPECT_EQ(suono->riproduzioniAperte(), 0);
}

// A timer armed by one start acts for that start only: the next start of
// the same player, which wants its engine too, is not rebuilt or retried on
// the stopped start's time.
TEST_F(RiproduzioneAudioTest, TheTimersOfAStoppedStartDoNothingForTheNext) {
    struct Caso {
        const char* nome;
        // The server before the first packet, and once the engine was
        // wanted: together they arm the first start's timer, which falls due
        // `scadenza` later.
        std::function<void(FakeSystemAudioTap&)> prima;
        std::function<void(FakeSystemAudioTap&)> dopo;
        Clock::Duration scadenza;
        // What that timer would change.
        std::function<int(const ContiRiproduzione&)> segno;
    };
    const auto niente = [](FakeSystemAudioTap&) {};
    const Caso casi[] = {
        {"the retry of an engine that cannot start", [](FakeSystemAudioTap& s) { s.perdiConnessione(); }, niente, 2s,
         [](const ContiRiproduzione& c) { return c.usciteSenzaFormato; }},
        {"the rebuild after the default output changed", niente,
         [](FakeSystemAudioTap& s) {
             s.aggiungiSink("cuffie", 48'000, 2);
             s.impostaPredefinita("cuffie");
         },
         300ms, [](const ContiRiproduzione& c) { return c.motoriFatti; }},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        ManualClock orologio;
        suono = std::make_shared<FakeSystemAudioTap>();
        const auto chiaveCaso = chiaveNuova();
        const auto player = std::make_shared<RiproduzioneAudio>(chiaveCaso, true, RiproduzioneAudio::Orologio{},
                                                                RiproduzioneAudio::Ambiente{suono, {}, {}, {}}, orologio);
        Mittente daQui{chiaveCaso};
        const std::uint16_t porta = player->avvia(0);
        caso.prima(*suono);
        daQui.manda(porta, 1);
        ASSERT_TRUE(attendi([&] { return player->conti().motoriNati == 1; }));
        player->aspetta();
        caso.dopo(*suono);
        player->aspetta();

        // Stopped and started again before the timer's time: the new start
        // wants its engine, and has it, or tries once.
        orologio.advance(caso.scadenza / 2);
        player->ferma();
        daQui.manda(player->avvia(0), 2);
        ASSERT_TRUE(attendi([&] { return player->conti().motoriNati == 2; }));
        player->aspetta();
        const int dopoIlRiavvio = caso.segno(player->conti());

        orologio.advance(caso.scadenza / 2);
        EXPECT_EQ(caso.segno(player->conti()), dopoIlRiavvio) << "the stopped start's timer acted";
        // The stop holds the player until it has run: the player then ends
        // here, before the clock its queues use.
        player->ferma();
        player->aspetta();
    }
}

TEST_F(RiproduzioneAudioTest, DatagramsThePortPolicyRefusesAreDroppedUnopened) {
    std::mutex mutex;
    std::vector<int> interfacce;
    std::atomic<bool> chiuso{true};
    const auto player = std::make_shared<RiproduzioneAudio>(
        chiave, true, RiproduzioneAudio::Orologio{},
        RiproduzioneAudio::Ambiente{suono, {}, [&](const msghdr& m) {
                                        int indice = 0;
                                        for (const cmsghdr* c = CMSG_FIRSTHDR(&m); c;
                                             c = CMSG_NXTHDR(const_cast<msghdr*>(&m), const_cast<cmsghdr*>(c)))
                                            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                                                in_pktinfo info{};
                                                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                                                indice = info.ipi_ifindex;
                                            }
                                        std::lock_guard lock(mutex);
                                        interfacce.push_back(indice);
                                        return chiuso.load();
                                    }});
    const std::uint16_t porta = player->avvia(0);
    mittente.manda(porta, 1);
    mittente.manda(porta, std::vector<std::uint8_t>(10, 0));
    mittente.manda(porta, 1);
    // The policy opens: the same packet now opens, so the first never did.
    ASSERT_TRUE(attendi([&] {
        std::lock_guard lock(mutex);
        return interfacce.size() == 3;
    }));
    chiuso = false;
    mittente.manda(porta, 1);
    ASSERT_TRUE(attendi([&] { return player->conti().validi == 1; }));
    const auto conti = player->conti();
    EXPECT_EQ(conti.rifiutati, 0);
    EXPECT_EQ(conti.ripetuti, 0);
    std::lock_guard lock(mutex);
    // Each datagram told where it arrived.
    EXPECT_EQ(interfacce, std::vector<int>(4, static_cast<int>(::if_nametoindex("lo"))));
}

} // namespace
} // namespace orvanto
