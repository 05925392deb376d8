#include "transfer/FiloFile.hpp"

#include "foundation/stream/ByteOrder.hpp"
#include "transfer/CondottaInvioFile.hpp"
#include "transfer/ErroreFile.hpp"
#include "transfer/TestFilo.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using TestFilo::Coppia;
using TestFilo::errore;
using TestFilo::MiB;
using T = SalutoFile::Tipo;
using Byte = std::vector<std::uint8_t>;

// Writes as a peer does, beside the reader (the socket's buffers may not hold it all), then
// ends the stream; `fine` waits until it is all out.
class Scrittore {
  public:
    Scrittore(int fd, Byte byte)
        : filo_([fd, byte = std::move(byte)] {
              EXPECT_TRUE(Presa::scriviTutto(fd, byte));
              ::shutdown(fd, SHUT_WR);
          }) {}
    ~Scrittore() { fine(); }
    void fine() {
        if (filo_.joinable()) filo_.join();
    }

  private:
    std::thread filo_;
};

// Three files of a folder, 5 MiB + 3 bytes in all, each announced by a
// message written after the pipeline has drained: the listener reads every
// message and every byte in order.
TEST(FiloFile, ChunksAndMessagesArriveInTheOrderTheyWereSealed) {
    Coppia coppia;
    const std::vector<std::size_t> file{2 * MiB + 1, 1, 3 * MiB + 1};
    const std::vector<std::size_t> pezzi{MiB, 700 * 1024, MiB, 1};
    std::thread mittente([&] {
        CondottaInvioFile condotta(coppia.mittente);
        Byte riusato(MiB);
        std::uint64_t posizione = 0;
        for (std::size_t i = 0; i < file.size(); ++i) {
            ASSERT_TRUE(condotta.attendi());
            ASSERT_TRUE(coppia.mittente.invia(T::voceCartella, Byte{static_cast<std::uint8_t>(i)}));
            for (std::size_t resto = file[i], k = 0; resto > 0; ++k) {
                const std::size_t n = std::min(resto, pezzi[k % pezzi.size()]);
                // The same range each time: the pipeline keeps its own sealed copy.
                for (std::size_t j = 0; j < n; ++j)
                    riusato[j] = TestFilo::byteAl(posizione + j);
                ASSERT_TRUE(condotta.invia(std::span(riusato).first(n)));
                posizione += n;
                resto -= n;
            }
        }
        ASSERT_TRUE(condotta.attendi());
        ASSERT_TRUE(SalutoFile::inviaFine(coppia.mittente, posizione));
    });
    std::uint64_t posizione = 0;
    std::size_t pezziLetti = 0, sbagliati = 0;
    for (std::size_t i = 0; i < file.size(); ++i) {
        EXPECT_EQ(coppia.ascoltatore.riceviAtteso(T::voceCartella), Byte{static_cast<std::uint8_t>(i)});
        coppia.ascoltatore.riceviFlusso(
            static_cast<std::int64_t>(file[i]), [] { return false; },
            [&](std::span<const std::uint8_t> pezzo) {
                EXPECT_LE(pezzo.size(), MiB);
                for (const std::uint8_t b : pezzo)
                    sbagliati += b != TestFilo::byteAl(posizione++);
                ++pezziLetti;
            });
    }
    EXPECT_EQ(SalutoFile::riceviFine(coppia.ascoltatore), 5 * MiB + 3);
    mittente.join();
    EXPECT_EQ(posizione, 5 * MiB + 3);
    EXPECT_EQ(sbagliati, 0u);
    EXPECT_EQ(pezziLetti, 9u);
}

// Each fault, written as a peer would, with what the listener read of it.
TEST(FiloFile, FaultsEndTheReadWithTheBytesTheyNeed) {
    const auto pezzo = [](Cifratura& c, std::size_t n) { return TestFilo::pezzo(c, TestFilo::byteDa(0, n)); };
    const auto testa = [](std::uint32_t n) {
        Byte byte(16, 0x11);
        ByteOrder::write32(byte.data(), n);
        return byte;
    };
    const auto flusso = [](std::int64_t totale) {
        return [totale](FiloFile& f) {
            f.riceviFlusso(
                totale, [] { return false; }, [](auto) {});
        };
    };
    const auto messaggio = [](FiloFile& f) { f.ricevi(); };
    struct Caso {
        const char* nome;
        std::function<Byte(Cifratura&)> byte;
        std::function<void(FiloFile&)> lettura;
        ErroreFile esito;
        std::function<std::size_t(std::size_t)> letti; // of what was written
    };
    const auto tutto = [](std::size_t scritti) { return scritti; };
    const auto solo = [](std::size_t n) { return [n](std::size_t) { return n; }; };
    const std::vector<Caso> casi{
        {"a flipped ciphertext byte",
         [&](Cifratura& c) {
             auto b = pezzo(c, 1000);
             b[16 + 500] ^= 1;
             return b;
         },
         flusso(1000), ErroreFile::sigilloRotto(), tutto},
        {"a replayed chunk",
         [&](Cifratura& c) {
             auto b = pezzo(c, 1000);
             const Byte uno = b;
             b.insert(b.end(), uno.begin(), uno.end());
             return b;
         },
         flusso(2000), ErroreFile::sigilloRotto(), tutto},
        {"two chunks out of turn",
         [&](Cifratura& c) {
             auto primo = pezzo(c, 1000);
             auto b = pezzo(c, 1000);
             b.insert(b.end(), primo.begin(), primo.end());
             return b;
         },
         flusso(2000), ErroreFile::sigilloRotto(), tutto},
        {"a header of 1 MiB + 1",
         [&](Cifratura&) {
             auto b = testa(MiB + 1);
             b.resize(16 + 32768, 7);
             return b;
         },
         flusso(2 * MiB), ErroreFile::sigilloRotto(), solo(16)},
        {"a header of 0",
         [&](Cifratura&) {
             auto b = testa(0);
             b.resize(4096, 7);
             return b;
         },
         flusso(1000), ErroreFile::sigilloRotto(), solo(16)},
        {"a header beyond the total",
         [&](Cifratura& c) {
             auto b = pezzo(c, 1001);
             return b;
         },
         flusso(1000), ErroreFile::sigilloRotto(), solo(16)},
        {"a chunk beyond the reader's room", [&](Cifratura& c) { return pezzo(c, 1001); },
         [](FiloFile& f) {
             Byte spazio(1000);
             f.riceviPezzo(spazio);
         },
         ErroreFile::sigilloRotto(), solo(16)},
        {"a frame length of 0", [&](Cifratura&) { return Byte(64, 0); }, messaggio,
         ErroreFile::sigilloRotto(), solo(2)},
        {"a flipped message byte",
         [&](Cifratura& c) {
             auto b = c.sigilla(Byte{SalutoFile::valore(T::fine), 1, 2, 3, 4, 5, 6, 7, 8});
             b[15] ^= 0x80;
             return b;
         },
         messaggio, ErroreFile::sigilloRotto(), tutto},
        {"type byte 0",
         [&](Cifratura& c) {
             return c.sigilla(Byte{0, 1});
         },
         messaggio, ErroreFile::salutoStorto(), tutto},
        {"type byte 9", [&](Cifratura& c) { return c.sigilla(Byte{9}); }, messaggio,
         ErroreFile::salutoStorto(), tutto},
    };
    for (const auto& caso : casi) {
        Coppia coppia;
        const Byte byte = caso.byte(*coppia.cifre.a);
        Scrittore scrittore(coppia.fd.first, byte);
        EXPECT_EQ(errore([&] { caso.lettura(coppia.ascoltatore); }), caso.esito) << caso.nome;
        scrittore.fine();
        EXPECT_EQ(byte.size() - static_cast<std::size_t>(coppia.nonLetti()), caso.letti(byte.size()))
            << caso.nome;
    }
}

struct Sbaglio : std::exception {};

// The consumer's error ends the stream as it was thrown; the chunk after it
// may have been read, never opened, and the one after that stays unread.
TEST(FiloFile, AConsumerThatThrowsEndsTheStream) {
    Coppia coppia;
    constexpr std::size_t n = 16 * 1024;
    Byte scritti;
    for (int k = 0; k < 6; ++k) {
        const auto frame = TestFilo::pezzo(*coppia.cifre.a, TestFilo::byteDa(k * n, n));
        scritti.insert(scritti.end(), frame.begin(), frame.end());
    }
    Scrittore scrittore(coppia.fd.first, scritti);
    int consumati = 0;
    EXPECT_THROW(coppia.ascoltatore.riceviFlusso(
                     6 * n, [] { return false; },
                     [&](std::span<const std::uint8_t>) {
                         if (++consumati == 3) throw Sbaglio();
                     }),
                 Sbaglio);
    EXPECT_EQ(consumati, 3);
    scrittore.fine();
    EXPECT_GE(static_cast<std::size_t>(coppia.nonLetti()), 2 * (n + 32)) << "the fifth header was read";
}

TEST(FiloFile, ACancelOrAnEmptyStreamReadsNothing) {
    Coppia coppia;
    const auto frame = TestFilo::pezzo(*coppia.cifre.a, TestFilo::byteDa(0, 100));
    Scrittore(coppia.fd.first, frame).fine();
    int consumati = 0;
    const auto consuma = [&](std::span<const std::uint8_t>) { ++consumati; };
    EXPECT_EQ(errore([&] {
                  coppia.ascoltatore.riceviFlusso(
                      100, [] { return true; }, consuma);
              }),
              ErroreFile::annullato());
    EXPECT_EQ(errore([&] {
                  coppia.ascoltatore.riceviFlusso(
                      0, [] { return true; }, consuma);
              }),
              std::nullopt);
    EXPECT_EQ(errore([&] {
                  coppia.ascoltatore.riceviFlusso(
                      -5, [] { return false; }, consuma);
              }),
              std::nullopt);
    EXPECT_EQ(static_cast<std::size_t>(coppia.nonLetti()), frame.size());
    EXPECT_EQ(consumati, 0);
    coppia.ascoltatore.riceviFlusso(
        100, [] { return false; }, consuma);
    EXPECT_EQ(consumati, 1);
}

// The stream ends (the socket fails, a cancel, a bad header) while the first
// chunk is still with its consumer: the call returns only after that
// consumer, which reads its chunk to the end, is done with the buffer.
TEST(FiloFile, TheBuffersOutliveEveryQueuedOpening) {
    enum class Fine { socket, annullato, testa };
    for (const Fine fine : {Fine::socket, Fine::annullato, Fine::testa}) {
        Coppia coppia;
        constexpr std::size_t n = 64 * 1024;
        const Byte atteso = TestFilo::byteDa(0, n);
        Byte scritti = TestFilo::pezzo(*coppia.cifre.a, atteso);
        if (fine != Fine::annullato) scritti.resize(scritti.size() + (fine == Fine::socket ? 8 : 16), 0);
        Scrittore scrittore(coppia.fd.first, scritti);
        std::latch dentro(1), via(1);
        std::atomic<int> chieste{0};
        std::atomic<bool> finito{false};
        bool uguale = false;
        auto esito = std::async(std::launch::async, [&] {
            return errore([&] {
                coppia.ascoltatore.riceviFlusso(
                    2 * n, [&] { return fine == Fine::annullato && ++chieste == 2; },
                    [&](std::span<const std::uint8_t> pezzo) {
                        dentro.count_down();
                        via.wait();
                        uguale = std::equal(pezzo.begin(), pezzo.end(), atteso.begin(), atteso.end());
                        finito = true;
                    });
            });
        });
        dentro.wait();
        // The reader has met the end of what was written (or asked the second time) before the consumer goes
        // on.
        const auto limite = std::chrono::steady_clock::now() + 10s;
        while ((fine == Fine::annullato ? chieste < 2 : coppia.nonLetti() > 0) &&
               std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(esito.wait_for(50ms), std::future_status::timeout)
            << "returned before the opening queue was idle";
        via.count_down();
        const auto e = esito.get();
        EXPECT_TRUE(finito);
        EXPECT_TRUE(uguale);
        const ErroreFile attesi[] = {ErroreFile::connessioneChiusa(), ErroreFile::annullato(),
                                     ErroreFile::sigilloRotto()};
        EXPECT_EQ(e, attesi[static_cast<int>(fine)]);
    }
}

TEST(FiloFile, AfterAFailedWriteThePipelineSaysNoMore) {
    Coppia coppia;
    CondottaInvioFile condotta(coppia.mittente);
    const Byte pezzo(64 * 1024, 1);
    // Unread bytes turn the listener's close into a reset.
    ASSERT_TRUE(condotta.invia(pezzo));
    ASSERT_TRUE(condotta.attendi());
    coppia.chiudiAscoltatore();
    bool inviato = true;
    for (int i = 0; i < 1000 && inviato; ++i)
        inviato = condotta.invia(pezzo);
    EXPECT_FALSE(inviato);
    EXPECT_FALSE(condotta.attendi());
    EXPECT_FALSE(condotta.invia(pezzo));
    EXPECT_FALSE(condotta.invia({})) << "an empty range is not sealed";
}

TEST(FiloFile, ChunksOutsideTheFrameAreNotSealed) {
    Coppia coppia;
    CondottaInvioFile condotta(coppia.mittente);
    EXPECT_FALSE(condotta.invia({}));
    EXPECT_FALSE(condotta.invia(Byte(Cifratura::massimoPezzo + 1)));
    EXPECT_FALSE(coppia.mittente.inviaPezzo({}));
    EXPECT_TRUE(condotta.attendi()) << "nothing was written";
    auto scritto = std::async(std::launch::async,
                              [&] { return coppia.mittente.inviaPezzo(Byte(Cifratura::massimoPezzo, 9)); });
    Byte spazio(Cifratura::massimoPezzo);
    EXPECT_EQ(coppia.ascoltatore.riceviPezzo(spazio).size(), Cifratura::massimoPezzo);
    EXPECT_TRUE(scritto.get());
    EXPECT_EQ(spazio.back(), 9);
}

// The listener goes away while a 1 MiB chunk is being written into full
// buffers: with SIGPIPE at its default, the process lives and sees false.
TEST(FiloFile, APeerClosingUnderAChunkWriteLeavesTheProcessAlive) {
    ::signal(SIGPIPE, SIG_DFL);
    Coppia coppia;
    const Byte pezzo(MiB, 3);
    auto scrittore = TestFilo::avvia([&] {
        for (int i = 0; i < 1000; ++i)
            // The reset fails the blocked write; the write after it meets the closed pipe.
            if (!coppia.mittente.inviaPezzo(pezzo)) return !coppia.mittente.inviaPezzo(pezzo);
        return false;
    });
    ASSERT_TRUE(TestFilo::bloccatoIn(scrittore.tid, SYS_sendmsg));
    coppia.chiudiAscoltatore();
    ASSERT_EQ(scrittore.esito.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(scrittore.esito.get());
}

} // namespace
} // namespace orvanto
