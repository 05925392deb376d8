#include "peer/CanaleControllo.hpp"

#include "foundation/L10n.hpp"
#include "peer/ErroreCifratura.hpp"
#include "peer/StradaDelSocket.hpp"
#include "peer/TestControllo.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "support/MemoriaProcesso.hpp"
#include "support/QuietEnvironment.hpp"
#include "support/TemporaryFolder.hpp"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <thread>

namespace orvanto {

// Reaches what a test cannot wait for: the sequence counter near its wrap,
// and a link whose heartbeat stays out of a queue a test fills by hand.
struct CanaleControlloProva {
    static void seq(CanaleControllo& c, std::uint32_t valore) {
        std::lock_guard lock(c.serratura_);
        c.seq_ = valore;
    }
    static std::uint32_t seqDi(CanaleControllo& c) {
        std::lock_guard lock(c.serratura_);
        return c.seq_;
    }
    static void fermaBattito(CanaleControllo& c) {
        std::unique_ptr<DispatchTimer> battito;
        std::lock_guard lock(c.serratura_);
        battito = std::move(c.battito_);
    }
    static std::uint64_t postati(CanaleControllo& c) {
        std::lock_guard lock(c.serraturaConsegna_);
        return c.postati_;
    }
    static bool vivo(CanaleControllo& c) {
        std::lock_guard lock(c.serratura_);
        return c.vivo_;
    }
};

namespace {

using namespace std::chrono_literals;
using namespace TestControllo;
using Orologio = std::chrono::steady_clock;
using Prova = CanaleControlloProva;

// The main queue belongs to the thread that runs the tests.
const bool principale =
    (MainQueue::shared(), ::testing::AddGlobalTestEnvironment(new QuietEnvironment), true);

// What the owner of a channel saw, on the main queue.
struct Visto {
    std::vector<Contenuto> messaggi;
    std::vector<std::string> fini;
};

void osserva(CanaleControllo& canale, Visto& visto) {
    canale.suMessaggio([&visto](const Contenuto& c) { visto.messaggi.push_back(c); });
    canale.suFine([&visto](const std::string& motivo) { visto.fini.push_back(motivo); });
}

std::shared_ptr<CanaleControllo> canaleSu(int fd, std::shared_ptr<Cifratura> cifra,
                                          CanaleControllo::Ambiente ambiente = {}) {
    return CanaleControllo::crea(fd, std::move(cifra), "Studio", "c0ff0102", {1440, 900}, std::nullopt,
                                 std::move(ambiente));
}

// A channel and the raw far end of its link.
struct ConPari {
    std::shared_ptr<CanaleControllo> canale;
    std::unique_ptr<PariGrezzo> pari;
    Visto visto;

    explicit ConPari(CanaleControllo::Ambiente ambiente = {}, const Cifre& cifre = {}) {
        auto [vicino, lontano] = coppiaTCP();
        canale = canaleSu(vicino, cifre.a, std::move(ambiente));
        pari = std::make_unique<PariGrezzo>(lontano, cifre.b);
    }
    ConPari(std::shared_ptr<CanaleControllo> c, std::unique_ptr<PariGrezzo> p)
        : canale(std::move(c)), pari(std::move(p)) {}
    ~ConPari() {
        canale->suMessaggio({});
        canale->suFine({});
        canale->chiudi("fine della prova");
        aspetta([] { return false; }, 50ms);
    }
};

// Two channels joined by one link.
struct DueCanali {
    std::shared_ptr<CanaleControllo> a, b;
    Visto vistoA, vistoB;

    DueCanali() {
        auto [x, y] = coppiaTCP();
        Cifre cifre;
        a = canaleSu(x, cifre.a);
        b = canaleSu(y, cifre.b);
        osserva(*a, vistoA);
        osserva(*b, vistoB);
    }
    ~DueCanali() {
        for (auto* c : {a.get(), b.get()}) {
            c->suMessaggio({});
            c->suFine({});
        }
        a->chiudi("fine della prova");
        b->chiudi("fine della prova");
        aspetta([] { return false; }, 50ms);
    }
};

// A writer held at its next frame until the test lets it go.
struct Rubinetto {
    std::mutex m;
    std::condition_variable cv;
    bool aperto = false;
    int fermi = 0;

    static CanaleControllo::Ambiente ambiente(const std::shared_ptr<Rubinetto>& r) {
        return {[r](int fd, std::span<const std::uint8_t> fotogramma) {
            {
                std::unique_lock lock(r->m);
                ++r->fermi;
                r->cv.notify_all();
                r->cv.wait(lock, [&] { return r->aperto; });
            }
            return Presa::scriviTutto(fd, fotogramma);
        }, std::nullopt};
    }
    bool fermo() {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 5s, [&] { return fermi > 0; });
    }
    void apri() {
        std::lock_guard lock(m);
        aperto = true;
        cv.notify_all();
    }
};

std::optional<double> secondiDelSilenzio(const std::string& motivo) {
    for (int decimi = 0; decimi < 100; ++decimi)
        if (motivo == L10n::format("pcl.altro.mac.risponde.secondi", {decimi / 10.0})) return decimi / 10.0;
    return std::nullopt;
}

// Sends records as an input source does, never faster than the link writes
// them: each hundredth waits until it is on the socket (a burst beyond the
// queue's 256 would be shed by design).
void mandaAlRitmo(CanaleControllo& canale, int quanti) {
    for (int i = 0; i < quanti; ++i) {
        const auto m =
            evento(i % 2 ? TipoMessaggio::movimento : TipoMessaggio::tasto, static_cast<std::uint16_t>(i));
        if (i % 100 == 99)
            ASSERT_TRUE(canale.mandaEAspetta(m, 5.0));
        else
            canale.mandaEvento(m);
    }
}

// A plaintext of a kind no payload has.
const std::vector<std::uint8_t> ignoto{0xEE, 1, 2, 3};

const Messaggio* eventoIn(const Contenuto& c) {
    return std::get_if<Messaggio>(&c.caso);
}

TEST(CanaleControllo, RecordsArriveInOrderEachWithTheNextSequenceNumber) {
    DueCanali link;
    // No heartbeat of A's takes a number between its records.
    Prova::fermaBattito(*link.a);
    const std::uint32_t prima = Prova::seqDi(*link.a);
    constexpr int quanti = 1000;
    mandaAlRitmo(*link.a, quanti);
    ASSERT_TRUE(aspetta([&] { return link.vistoB.messaggi.size() >= quanti; }))
        << link.vistoB.messaggi.size() << " " << link.vistoA.fini.size() << " " << link.vistoB.fini.size()
        << (link.vistoB.fini.empty() ? "" : link.vistoB.fini[0]);
    for (int i = 0; i < quanti; ++i) {
        const Messaggio* m = eventoIn(link.vistoB.messaggi[i]);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->codice, i);
        EXPECT_EQ(m->seq, prima + 1 + i);
    }
}

TEST(CanaleControllo, HeartbeatsKeepAQuietLinkWithoutBeingDelivered) {
    DueCanali link;
    // Nothing but heartbeats for longer than the silence limit.
    aspetta([] { return false; }, 2600ms);
    EXPECT_TRUE(link.vistoA.fini.empty());
    EXPECT_TRUE(link.vistoB.fini.empty());
    EXPECT_TRUE(link.vistoB.messaggi.empty()) << "no heartbeat is delivered";
    EXPECT_TRUE(link.vistoA.messaggi.empty());

    link.a->chiudi("basta così");
    ASSERT_TRUE(aspetta([&] { return !link.vistoA.fini.empty() && !link.vistoB.fini.empty(); }));
    EXPECT_EQ(link.vistoA.fini, std::vector<std::string>{"basta così"});
    EXPECT_EQ(link.vistoB.fini, std::vector<std::string>{L10n::text("pcl.collegamento.chiuso")});
}

TEST(CanaleControllo, SequenceStartsAtOneAndWrapsToZero) {
    ConPari p;
    p.canale->mandaEvento(evento(TipoMessaggio::tasto, 7));
    auto primo = p.pari->ricevi();
    ASSERT_TRUE(primo && *primo);
    EXPECT_EQ(eventoIn(**primo)->seq, 1u) << "the first record on a link, heartbeat or not";

    Prova::fermaBattito(*p.canale);
    Prova::seq(*p.canale, 0xFFFFFFFEu);
    p.canale->mandaEvento(evento(TipoMessaggio::tasto, 1));
    p.canale->mandaEvento(evento(TipoMessaggio::tasto, 2));
    std::vector<std::uint32_t> visti;
    while (visti.size() < 2) {
        auto m = p.pari->riceviEvento();
        ASSERT_TRUE(m);
        if (m->tipo == TipoMessaggio::tasto && m->codice != 7) visti.push_back(m->seq);
    }
    EXPECT_EQ(visti, (std::vector<std::uint32_t>{0xFFFFFFFFu, 0u}));
}

TEST(CanaleControllo, ALinkWithNothingArrivingEndsAfterTwoSeconds) {
    // The silence counts from the channel's start, inside the pair's making.
    const auto inizio = Orologio::now();
    ConPari p;
    osserva(*p.canale, p.visto);
    ASSERT_TRUE(aspetta([&] { return !p.visto.fini.empty(); }, 6s));
    const auto trascorsi = Orologio::now() - inizio;
    EXPECT_GE(trascorsi, 2000ms);
    EXPECT_LT(trascorsi, 3500ms);
    const auto secondi = secondiDelSilenzio(p.visto.fini[0]);
    ASSERT_TRUE(secondi) << p.visto.fini[0];
    EXPECT_GE(*secondi, 2.0); // more than 2.0 s, shown to one decimal
    // Meanwhile it sent heartbeats, and then it ended the stream.
    auto battito = p.pari->ricevi();
    ASSERT_TRUE(battito && *battito);
    EXPECT_EQ(eventoIn(**battito)->tipo, TipoMessaggio::battito);
    EXPECT_TRUE(p.pari->finisce());
}

TEST(CanaleControllo, WhatEndsALinkFromTheOtherSide) {
    struct Caso {
        const char* nome;
        std::function<void(PariGrezzo&)> fai;
        std::function<std::string()> motivo;
    };
    const std::vector<Caso> casi = {
        {"the peer closes", [](PariGrezzo& p) { ::shutdown(p.fd(), SHUT_RDWR); },
         [] { return L10n::text("pcl.collegamento.chiuso"); }},
        {"a zero length",
         [](PariGrezzo& p) {
             p.mandaGrezzo(std::vector<std::uint8_t>{0, 0, 1, 2, 3});
         },
         [] { return L10n::text("pcl.collegamento.chiuso"); }},
        {"the stream ends inside a frame",
         [](PariGrezzo& p) {
             const auto f = p.sigilla(Contenuto{evento(TipoMessaggio::tasto)});
             p.mandaGrezzo(std::span(f).first(10));
             ::shutdown(p.fd(), SHUT_WR);
         },
         [] { return L10n::text("pcl.collegamento.chiuso.meta.messaggio"); }},
        {"a changed ciphertext byte",
         [](PariGrezzo& p) {
             auto f = p.sigilla(Contenuto{evento(TipoMessaggio::tasto)});
             f[20] ^= 0x01;
             p.mandaGrezzo(f);
         },
         [] { return ErroreCifratura::sigilloRotto().descrizione(); }},
        {"a replayed frame",
         [](PariGrezzo& p) {
             const auto f = p.sigilla(Contenuto{evento(TipoMessaggio::tasto)});
             p.mandaGrezzo(f);
             p.mandaGrezzo(f);
         },
         [] { return ErroreCifratura::ripetuto(2).descrizione(); }},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        ConPari p;
        osserva(*p.canale, p.visto);
        // Something that opens but means nothing first: skipped, not fatal.
        p.pari->mandaGrezzo(p.pari->sigillaTesto(ignoto));
        caso.fai(*p.pari);
        ASSERT_TRUE(aspetta([&] { return !p.visto.fini.empty(); }));
        EXPECT_EQ(p.visto.fini, std::vector<std::string>{caso.motivo()});
        aspetta([] { return false; }, 50ms);
        EXPECT_EQ(p.visto.fini.size(), 1u);
    }
}

TEST(CanaleControllo, AFrameThatOpensButDoesNotDecodeIsSkippedAndStillCountsAsLife) {
    ConPari p;
    osserva(*p.canale, p.visto);
    // Longer than the silence limit, with nothing but frames of an unknown kind.
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(p.pari->mandaGrezzo(p.pari->sigillaTesto(ignoto)));
        aspetta([] { return false; }, 400ms);
    }
    EXPECT_TRUE(p.visto.fini.empty());
    EXPECT_TRUE(p.visto.messaggi.empty());
}

TEST(CanaleControllo, OnlyTheFirstCloseCountsAndAClosedLinkTakesNothing) {
    ConPari p;
    osserva(*p.canale, p.visto);
    p.canale->chiudi("uno");
    p.canale->chiudi("due");
    p.canale->mandaEvento(evento(TipoMessaggio::tasto));
    p.canale->mandaAppunti("dopo la fine");
    const auto inizio = Orologio::now();
    EXPECT_FALSE(p.canale->mandaEAspetta(evento(TipoMessaggio::tasto), 2.0));
    EXPECT_LT(Orologio::now() - inizio, 500ms);
    EXPECT_TRUE(p.pari->finisce()) << "nothing written after the end";
    aspetta([&] { return !p.visto.fini.empty(); });
    aspetta([] { return false; }, 50ms);
    EXPECT_EQ(p.visto.fini, std::vector<std::string>{"uno"});
}

TEST(CanaleControllo, ContentsBeforeTheHandlerWaitForItInOrderAndNoneIsLost) {
    ConPari p;
    // More than the reader takes before it waits for the owner.
    constexpr int quanti = ArretratoConsegna::massimoContenuti + 44;
    for (int i = 1; i <= quanti; ++i)
        ASSERT_TRUE(p.pari->manda(Contenuto{evento(TipoMessaggio::tasto, static_cast<std::uint16_t>(i))}));
    ASSERT_TRUE(aspetta([&] { return p.canale->conti().attesePerConsegna == 1; }));

    Visto visto;
    osserva(*p.canale, visto);
    p.pari->manda(Contenuto{evento(TipoMessaggio::pulsante, 1000)});
    ASSERT_TRUE(aspetta([&] { return visto.messaggi.size() == quanti + 1; }));
    for (int i = 0; i < quanti; ++i)
        EXPECT_EQ(eventoIn(visto.messaggi[i])->codice, i + 1) << "a key-down first, never lost";
    EXPECT_EQ(eventoIn(visto.messaggi.back())->codice, 1000);
    EXPECT_TRUE(visto.fini.empty());
}

TEST(CanaleControllo, AHandlerThatThrowsOnAnEarlyContentLosesOnlyThatOne) {
    ConPari p;
    constexpr int prima = ArretratoConsegna::massimoContenuti + 44;
    for (int i = 1; i <= prima; ++i)
        ASSERT_TRUE(p.pari->manda(Contenuto{evento(TipoMessaggio::tasto, static_cast<std::uint16_t>(i))}));
    ASSERT_TRUE(aspetta([&] { return p.canale->conti().attesePerConsegna == 1; }));

    std::vector<std::uint16_t> arrivati;
    p.canale->suMessaggio([&](const Contenuto& c) {
        const auto codice = eventoIn(c)->codice;
        if (codice == 1) throw std::runtime_error("the owner failed");
        arrivati.push_back(codice);
    });
    // More than the reader takes before it waits again: it must not stop for good.
    constexpr int dopo = ArretratoConsegna::massimoContenuti + 10;
    for (int i = prima + 1; i <= prima + dopo; ++i)
        ASSERT_TRUE(p.pari->manda(Contenuto{evento(TipoMessaggio::tasto, static_cast<std::uint16_t>(i))}));
    ASSERT_TRUE(aspetta([&] { return arrivati.size() == prima + dopo - 1; }))
        << arrivati.size() << " delivered, then nothing";
    for (std::size_t i = 0; i < arrivati.size(); ++i)
        ASSERT_EQ(arrivati[i], i + 2);
}

TEST(CanaleControllo, AnEndBeforeTheHandlerIsToldOnceWhenItIsSet) {
    ConPari p;
    p.pari.reset(); // the peer goes right after the handshake
    ASSERT_TRUE(aspetta([&] { return !Prova::vivo(*p.canale); }));
    aspetta([] { return false; }, 100ms);
    osserva(*p.canale, p.visto);
    ASSERT_TRUE(aspetta([&] { return !p.visto.fini.empty(); }));
    p.canale->suFine([&](const std::string& motivo) { p.visto.fini.push_back(motivo); });
    aspetta([] { return false; }, 100ms);
    EXPECT_EQ(p.visto.fini, std::vector<std::string>{L10n::text("pcl.collegamento.chiuso")});
}

TEST(CanaleControllo, AFullQueueShedsStaleRecordsForAnyoneAndMoreForAnUpOrARelease) {
    auto rubinetto = std::make_shared<Rubinetto>();
    ConPari p(Rubinetto::ambiente(rubinetto));
    Prova::fermaBattito(*p.canale);
    using T = TipoMessaggio;
    const auto giu = [](T tipo, std::uint16_t codice) {
        auto m = evento(tipo, codice);
        m.giu = 1;
        return m;
    };
    p.canale->mandaEvento(evento(T::tasto, 0)); // taken by the writer, which stops
    ASSERT_TRUE(rubinetto->fermo());

    p.canale->mandaEvento(evento(T::movimento, 1));
    p.canale->mandaAppunti("vecchio"); // 2 stands for it below
    p.canale->mandaEvento(giu(T::tasto, 3));
    p.canale->mandaEvento(giu(T::pulsante, 4));
    p.canale->mandaEvento(evento(T::rotella, 5));
    p.canale->mandaEvento(evento(T::battito, 6));
    // Ups of keys held on the other computer fill the rest.
    for (std::uint16_t i = 7; i <= CanaleControllo::limiteCoda; ++i)
        p.canale->mandaEvento(evento(T::tasto, i));

    // Full. Each newcomer, and what goes for it (none: the newcomer itself).
    struct Arrivo {
        Messaggio nuovo;
        std::optional<std::uint16_t> va;
    };
    const std::vector<Arrivo> arrivi{
        {giu(T::tasto, 300), 1},            // the oldest stale record, a move...
        {evento(T::tasto, 301), 6},         // ...or a heartbeat, for anyone
        {giu(T::tasto, 302), std::nullopt}, // nothing else goes for a down
        {evento(T::rotella, 303), std::nullopt},
        {evento(T::tasto, 304), 2},        // an up takes the clipboard text's place,
        {evento(T::modificatori, 305), 3}, // then the oldest down's,
        {evento(T::rilasciaTutto, 306), 4},
        {evento(T::pulsante, 307), 300},
        {evento(T::appuntiAccolti, 310), 5},     // then any other record's; the clipboard
        {evento(T::confine, 308), std::nullopt}, // switch counts as a release
        {evento(T::tasto, 309), std::nullopt},   // full of ups and releases: refused
    };
    std::vector<std::uint16_t> attesi{0};
    for (std::uint16_t i = 1; i <= CanaleControllo::limiteCoda; ++i)
        attesi.push_back(i);
    for (const auto& a : arrivi) {
        p.canale->mandaEvento(a.nuovo);
        if (a.va) {
            attesi.erase(std::find(attesi.begin(), attesi.end(), *a.va));
            attesi.push_back(a.nuovo.codice);
        }
    }
    p.canale->mandaAppunti("nuovo"); // refused: ups and releases only are left

    rubinetto->apri();
    std::vector<std::uint16_t> arrivati;
    while (auto f = p.pari->ricevi(500ms)) {
        ASSERT_TRUE(*f);
        const Messaggio* m = eventoIn(**f);
        ASSERT_TRUE(m) << "neither clipboard text is left";
        arrivati.push_back(m->codice);
    }
    EXPECT_EQ(arrivati, attesi);
    EXPECT_EQ(p.canale->conti().scartatiInCoda, arrivi.size() + 1);
}

TEST(CanaleControllo, UpsAndReleasesQueuedBehindAStalledReaderAllArriveInOrder) {
    // Small socket buffers: the far end reads nothing, and the writer soon blocks.
    auto [vicino, lontano] = coppiaTCP();
    const int poco = 4096;
    ::setsockopt(vicino, SOL_SOCKET, SO_SNDBUF, &poco, sizeof poco);
    ::setsockopt(lontano, SOL_SOCKET, SO_RCVBUF, &poco, sizeof poco);
    Cifre cifre;
    ConPari p(canaleSu(vicino, cifre.a), std::make_unique<PariGrezzo>(lontano, cifre.b));
    Prova::fermaBattito(*p.canale);
    constexpr std::uint16_t giu = 5000, su = 100;
    for (std::uint16_t i = 0; i < giu; ++i) {
        auto m = evento(TipoMessaggio::tasto, i);
        m.giu = 1;
        p.canale->mandaEvento(m);
    }
    ASSERT_GT(p.canale->conti().scartatiInCoda, 0u) << "the queue filled up";
    for (std::uint16_t i = 0; i < su; ++i)
        p.canale->mandaEvento(evento(i % 2 ? TipoMessaggio::tasto : TipoMessaggio::pulsante, giu + i));
    p.canale->mandaEvento(evento(TipoMessaggio::rilasciaTutto));

    // The reader resumes.
    std::vector<Messaggio> arrivati;
    while (arrivati.empty() || arrivati.back().tipo != TipoMessaggio::rilasciaTutto) {
        auto m = p.pari->riceviEvento();
        ASSERT_TRUE(m) << arrivati.size() << " arrived, then nothing";
        arrivati.push_back(*m);
    }
    std::vector<std::uint16_t> rilasci;
    for (std::size_t i = 0; i < arrivati.size(); ++i) {
        if (i > 0) {
            ASSERT_GT(arrivati[i].seq, arrivati[i - 1].seq) << "in the order sent";
        }
        if (arrivati[i].giu != 1) rilasci.push_back(arrivati[i].codice);
    }
    std::vector<std::uint16_t> mandati;
    for (std::uint16_t i = 0; i < su; ++i)
        mandati.push_back(giu + i);
    mandati.push_back(0);
    EXPECT_EQ(rilasci, mandati) << "every up and the release";
    EXPECT_EQ(p.canale->conti().scartatiInCoda, arrivati.back().seq - arrivati.size())
        << "every drop counted";
}

TEST(CanaleControllo, MovesReadWhileTheMainQueueIsBusyReachItAsTheLatestOneEachInItsPlace) {
    ConPari p;
    osserva(*p.canale, p.visto);
    const auto movimento = [](float x) {
        auto m = evento(TipoMessaggio::movimento);
        m.x = x;
        return Contenuto{m};
    };
    auto giu = evento(TipoMessaggio::tasto, 4);
    giu.giu = 1;
    const auto tasto = Contenuto{giu};
    const auto fine = Contenuto{Contenuto::Appunti{"fine"}};
    constexpr int mossePerVolta = 1000;
    for (int n = 0; n < mossePerVolta; ++n)
        ASSERT_TRUE(p.pari->manda(movimento(float(n))));
    ASSERT_TRUE(p.pari->manda(tasto));
    for (int n = 0; n < mossePerVolta; ++n)
        ASSERT_TRUE(p.pari->manda(movimento(float(mossePerVolta + n))));
    ASSERT_TRUE(p.pari->manda(fine));

    // Everything read, nothing delivered yet: this thread holds the main queue.
    const auto letti = [&] { return Prova::postati(*p.canale) + p.canale->conti().movimentiFusi; };
    const auto limite = Orologio::now() + 10s;
    while (letti() < 2 * mossePerVolta + 2 && Orologio::now() < limite)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(letti(), 2u * mossePerVolta + 2);

    ASSERT_TRUE(aspetta([&] { return !p.visto.messaggi.empty() && p.visto.messaggi.back() == fine; }));
    const auto consegnati = p.visto.messaggi;
    ASSERT_EQ(consegnati.size(), 4u);
    EXPECT_EQ(std::get<Messaggio>(consegnati[0].caso).x, float(mossePerVolta - 1));
    EXPECT_EQ(consegnati[1], tasto);
    EXPECT_EQ(std::get<Messaggio>(consegnati[2].caso).x, float(2 * mossePerVolta - 1));
    EXPECT_EQ(p.canale->conti().movimentiFusi, 2u * (mossePerVolta - 1));
}

TEST(CanaleControllo, ClipboardTextBeyondOneFrameIsRefusedAndCountedWhileTheLinkGoesOn) {
    ConPari p;
    osserva(*p.canale, p.visto);
    const std::string massimo(Contenuto::massimoAppunti, 'a');
    p.canale->mandaAppunti(std::string(Contenuto::massimoAppunti + 1, 'b'));
    p.canale->mandaAppunti(std::string(0x10000 + 300, 'c')); // its length cut to 16 bits would be 300
    p.canale->mandaAppunti(massimo);
    p.canale->mandaEvento(evento(TipoMessaggio::tasto, 7));

    std::vector<Contenuto> arrivati;
    while (arrivati.size() < 2) {
        auto f = p.pari->ricevi();
        ASSERT_TRUE(f && *f) << "the link went on";
        const Messaggio* m = eventoIn(**f);
        if (!m || m->tipo != TipoMessaggio::battito) arrivati.push_back(std::move(**f));
    }
    EXPECT_EQ(arrivati[0], Contenuto{Contenuto::Appunti{massimo}});
    EXPECT_EQ(arrivati[1], Contenuto{evento(TipoMessaggio::tasto, 7, eventoIn(arrivati[1])->seq)});
    EXPECT_EQ(p.canale->conti().appuntiRifiutati, 2u);
    EXPECT_TRUE(Prova::vivo(*p.canale));
    aspetta([] { return false; }, 50ms);
    EXPECT_TRUE(p.visto.fini.empty());
}

// Waits without running the main queue.
bool finche(const std::function<bool()>& fatto, std::chrono::steady_clock::duration attesa) {
    for (const auto limite = Orologio::now() + attesa; Orologio::now() < limite;
         std::this_thread::sleep_for(10ms))
        if (fatto()) return true;
    return fatto();
}

TEST(CanaleControllo, APeerFloodingClipboardWhileTheMainQueueIsHeldFillsTCPNotThisProcess) {
    // 64 MiB of full clipboard frames, sealed before the link starts (its
    // silence limit runs from then) so that the peer allocates nothing
    // while it floods.
    constexpr int quanti = 1024;
    Cifre cifre;
    std::vector<std::vector<std::uint8_t>> fotogrammi;
    std::string testo(Contenuto::massimoAppunti, 'x');
    for (int i = 0; i < quanti; ++i) {
        const std::string numero = std::to_string(i) + ' ';
        std::copy(numero.begin(), numero.end(), testo.begin());
        fotogrammi.push_back(cifre.b->sigilla(Contenuto{Contenuto::Appunti{testo}}.codifica()));
    }
    ConPari p({}, cifre);
    std::vector<int> arrivati;
    p.canale->suMessaggio([&](const Contenuto& c) {
        const auto& testo = std::get<Contenuto::Appunti>(c.caso).testo;
        arrivati.push_back(std::stoi(testo.substr(0, testo.find(' '))));
    });
    p.canale->suFine([&](const std::string& motivo) { p.visto.fini.push_back(motivo); });

    ASSERT_TRUE(azzeraPicco());
    const Memoria prima = memoria();

    std::atomic<int> mandati{0};
    std::atomic<int> battiti{0};
    std::jthread inonda([&] {
        for (const auto& f : fotogrammi) {
            if (!p.pari->mandaGrezzo(f)) return;
            ++mandati;
        }
    });
    std::jthread ascolta([&](std::stop_token basta) {
        while (!basta.stop_requested()) {
            auto f = p.pari->ricevi(1s);
            if (!f) return;
            if (*f && eventoIn(**f) && eventoIn(**f)->tipo == TipoMessaggio::battito) ++battiti;
        }
    });
    // However the test ends, the peer's blocked write and read end first.
    const struct Sblocca {
        int fd;
        ~Sblocca() { ::shutdown(fd, SHUT_RDWR); }
    } sblocca{p.pari->fd()};

    // The main queue is held: the reader stops, or everything was read.
    ASSERT_TRUE(finche([&] { return p.canale->conti().attesePerConsegna > 0 || mandati == quanti; }, 30s));
    // Held for longer than the silence limit, the link still sends heartbeats.
    const int battitiPrima = battiti;
    EXPECT_TRUE(finche([&] { return battiti >= battitiPrima + 6; }, 10s));
    const Memoria durante = memoria();
    EXPECT_LT(durante.picco - prima.residente, 24 * 1024)
        << "KiB more at the peak, with " << mandati << " of " << quanti << " frames sent";
    EXPECT_LT(mandati, quanti) << "the rest waits in the peer";

    ASSERT_TRUE(aspetta([&] { return arrivati.size() == quanti || !p.visto.fini.empty(); }, 60s));
    ASSERT_EQ(arrivati.size(), quanti) << (p.visto.fini.empty() ? "" : p.visto.fini[0]);
    for (int i = 0; i < quanti; ++i)
        ASSERT_EQ(arrivati[i], i);
    EXPECT_TRUE(p.visto.fini.empty());
    EXPECT_GT(p.canale->conti().attesePerConsegna, 0u);
}

TEST(CanaleControllo, SendAndWaitGivesUpWhenItsRecordDoesNotLeave) {
    auto rubinetto = std::make_shared<Rubinetto>();
    ConPari p(Rubinetto::ambiente(rubinetto));
    osserva(*p.canale, p.visto);
    Prova::fermaBattito(*p.canale);
    p.canale->mandaEvento(evento(TipoMessaggio::tasto, 1));
    ASSERT_TRUE(rubinetto->fermo());

    const auto inizio = Orologio::now();
    EXPECT_FALSE(p.canale->mandaEAspetta(evento(TipoMessaggio::schermo, 2), 2.0));
    const auto trascorsi = Orologio::now() - inizio;
    EXPECT_GE(trascorsi, 2000ms);
    EXPECT_LT(trascorsi, 3000ms);
    ASSERT_TRUE(aspetta([&] { return !p.visto.fini.empty(); }));
    EXPECT_EQ(p.visto.fini[0], "non partito in 2.0 s");
    rubinetto->apri();
    EXPECT_FALSE(Prova::vivo(*p.canale));
}

TEST(CanaleControllo, SendAndWaitReturnsOnceItsRecordIsWritten) {
    ConPari p;
    EXPECT_TRUE(p.canale->mandaEAspetta(evento(TipoMessaggio::schermo, 5), 2.0));
    auto m = p.pari->riceviEvento();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->tipo, TipoMessaggio::schermo);
    EXPECT_EQ(m->codice, 5);
}

TEST(CanaleControllo, CloseAfterSendingWritesWhatIsQueuedFirst) {
    auto rubinetto = std::make_shared<Rubinetto>();
    ConPari p(Rubinetto::ambiente(rubinetto));
    osserva(*p.canale, p.visto);
    Prova::fermaBattito(*p.canale);
    for (std::uint16_t i = 1; i <= 3; ++i)
        p.canale->mandaEvento(evento(TipoMessaggio::tasto, i));
    ASSERT_TRUE(rubinetto->fermo());
    std::thread chiude([&] { p.canale->chiudiDopoInvio("stacco"); });
    rubinetto->apri();
    chiude.join();
    for (std::uint16_t i = 1; i <= 3; ++i) {
        auto m = p.pari->riceviEvento();
        ASSERT_TRUE(m) << i;
        EXPECT_EQ(m->codice, i);
    }
    EXPECT_TRUE(p.pari->finisce());
    ASSERT_TRUE(aspetta([&] { return !p.visto.fini.empty(); }));
    EXPECT_EQ(p.visto.fini[0], "stacco");
}

// Every thread of the channels, by name.
std::vector<pid_t> filiDeiCanali() {
    std::vector<pid_t> fili;
    DIR* cartella = ::opendir("/proc/self/task");
    if (!cartella) return fili;
    while (dirent* voce = ::readdir(cartella)) {
        if (voce->d_name[0] == '.') continue;
        std::ifstream nome(std::string("/proc/self/task/") + voce->d_name + "/comm");
        std::string testo;
        std::getline(nome, testo);
        if (testo.starts_with("pontecontrollo")) fili.push_back(static_cast<pid_t>(std::stoi(voce->d_name)));
    }
    ::closedir(cartella);
    return fili;
}

TEST(CanaleControllo, SignalsAtItsThreadsNeverEndAHealthyLink) {
    struct sigaction azione {};
    azione.sa_handler = [](int) {};
    ::sigemptyset(&azione.sa_mask);
    azione.sa_flags = 0; // no SA_RESTART: every blocking call sees EINTR
    ASSERT_EQ(::sigaction(SIGUSR1, &azione, nullptr), 0);

    DueCanali link;
    std::atomic<bool> basta{false};
    std::atomic<int> segnali{0};
    std::thread disturbo([&] {
        while (!basta) {
            for (pid_t filo : filiDeiCanali())
                if (::syscall(SYS_tgkill, ::getpid(), filo, SIGUSR1) == 0) ++segnali;
            std::this_thread::yield();
        }
    });
    constexpr int quanti = 3000;
    std::thread manda([&] { mandaAlRitmo(*link.a, quanti); });
    manda.join();
    const bool arrivati = aspetta([&] { return link.vistoB.messaggi.size() >= quanti; }, 20s);
    aspetta([] { return false; }, 1s);
    basta = true;
    disturbo.join();
    // A signal still on its way to a thread must not end the process.
    ::signal(SIGUSR1, SIG_IGN);

    EXPECT_GT(segnali.load(), 100);
    ASSERT_TRUE(arrivati) << link.vistoB.messaggi.size();
    for (int i = 0; i < quanti; ++i)
        ASSERT_EQ(eventoIn(link.vistoB.messaggi[i])->codice, i);
    EXPECT_TRUE(link.vistoA.fini.empty());
    EXPECT_TRUE(link.vistoB.fini.empty());
}

TEST(CanaleControllo, ChannelsEndingOnManyThreadsNeverTouchADescriptorReusedMeanwhile) {
    TemporaryFolder cartella;
    const auto canarino = cartella.path() / "canarino";
    const std::string riga = "CANARINO-CANARINO-CANARINO-CANARINO\n";
    std::atomic<bool> basta{false};
    std::thread scrive([&] {
        // Takes every descriptor number a link lets go of as soon as it can.
        while (!basta) {
            const int fd = ::open(canarino.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd < 0) continue;
            (void)!::write(fd, riga.data(), riga.size());
            ::close(fd);
        }
    });

    std::atomic<int> consegnati{0};
    std::atomic<int> fatti{0};
    std::mutex m;
    std::vector<std::string> fini;
    constexpr int fili = 4, giri = 25, perGiro = 20;
    std::vector<std::thread> lavori;
    for (int f = 0; f < fili; ++f)
        lavori.emplace_back([&] {
            for (int g = 0; g < giri; ++g) {
                auto [x, y] = coppiaTCP();
                Cifre cifre;
                auto a = canaleSu(x, cifre.a);
                auto b = canaleSu(y, cifre.b);
                auto ricevuti = std::make_shared<std::atomic<int>>(0);
                b->suMessaggio([&, ricevuti](const Contenuto&) {
                    ++consegnati;
                    ++*ricevuti;
                });
                b->suFine([&](const std::string& motivo) {
                    std::lock_guard lock(m);
                    fini.push_back(motivo);
                });
                for (int i = 0; i < perGiro; ++i)
                    a->mandaEvento(evento(TipoMessaggio::tasto, static_cast<std::uint16_t>(i)));
                for (const auto limite = Orologio::now() + 10s;
                     *ricevuti < perGiro && Orologio::now() < limite;)
                    std::this_thread::yield();
                // Either end may go first; its descriptor number is free for the file at once.
                (g % 2 ? b : a)->chiudi("chiuso da questa parte");
            }
            ++fatti;
        });
    // Deliveries and ends need the main queue: run it while the threads work.
    const bool finiti = aspetta([&] { return fatti == fili; }, 60s);
    // Ends of channels already dropped are not told; the others arrive now.
    aspetta([] { return false; }, 300ms);
    basta = true;
    scrive.join();
    for (auto& l : lavori)
        l.join();
    ASSERT_TRUE(finiti);

    std::ifstream file(canarino);
    std::string testo((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(testo.empty());
    for (std::size_t i = 0; i < testo.size(); i += riga.size())
        ASSERT_EQ(testo.compare(i, riga.size(), riga), 0) << "foreign bytes in the file at " << i;
    EXPECT_EQ(consegnati.load(), fili * giri * perGiro) << "every record arrived, and nothing else";
    std::lock_guard lock(m);
    for (const auto& motivo : fini)
        EXPECT_TRUE(motivo == L10n::text("pcl.collegamento.chiuso") || motivo == "chiuso da questa parte")
            << motivo;
}

TEST(StradaDelSocket, KindAndAddressesOfAConnectedSocket) {
    auto [x, y] = coppiaTCP();
    InterfaceFixture macchina;
    macchina.link(InterfaceFixture::wireless("wlan0"));
    macchina.address("wlan0", "127.0.0.1");
    EXPECT_EQ(stradaDelSocket(x, macchina.info()), TipoCollegamento::wifi);
    InterfaceFixture altrove;
    altrove.link(InterfaceFixture::hardware("eth0", "e1000e"));
    altrove.address("eth0", "10.0.0.9");
    EXPECT_EQ(stradaDelSocket(x, altrove.info()), TipoCollegamento::sconosciuto);
    EXPECT_EQ(ipLocaleDelSocket(x), "127.0.0.1");
    const auto altrui = ipAltruiDelSocket(y);
    ASSERT_TRUE(altrui);
    EXPECT_EQ(altrui->first, "127.0.0.1");
    sockaddr_in locale{};
    socklen_t l = sizeof locale;
    ::getsockname(x, reinterpret_cast<sockaddr*>(&locale), &l);
    EXPECT_EQ(altrui->second, ntohs(locale.sin_port));
    ::close(x);
    ::close(y);

    int unix[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, unix), 0);
    EXPECT_EQ(stradaDelSocket(unix[0], macchina.info()), TipoCollegamento::sconosciuto);
    EXPECT_FALSE(ipLocaleDelSocket(unix[0]));
    EXPECT_FALSE(ipAltruiDelSocket(unix[0]));
    ::close(unix[0]);
    ::close(unix[1]);
}

} // namespace
} // namespace orvanto
