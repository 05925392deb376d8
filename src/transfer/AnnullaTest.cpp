#include "transfer/Annulla.hpp"

#include "transfer/CondottaInvioFile.hpp"
#include "transfer/ErroreFile.hpp"
#include "transfer/TestFilo.hpp"

#include <future>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using TestFilo::Coppia;

TEST(Annulla, ACutReturnsAReceiveBlockedOnTheSocket) {
    Coppia coppia;
    Annulla annulla;
    ASSERT_TRUE(annulla.taglio().imposta(coppia.fd.second));
    auto lettura = TestFilo::avvia([&] { return TestFilo::errore([&] { coppia.ascoltatore.ricevi(); }); });
    ASSERT_TRUE(TestFilo::bloccatoIn(lettura.tid, SYS_recvfrom));
    EXPECT_FALSE(annulla.chiesto());
    annulla.annulla();
    EXPECT_TRUE(annulla.chiesto());
    ASSERT_EQ(lettura.esito.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(lettura.esito.get(), ErroreFile::connessioneChiusa());
    annulla.annulla(); // again: no harm
    EXPECT_FALSE(annulla.taglio().imposta(coppia.fd.second)) << "a cut token starts nothing";
}

// The listener reads nothing, so the pipeline's write blocks on full buffers
// until the cut.
TEST(Annulla, ACutReturnsAChunkWriteBlockedOnAFullSocket) {
    Coppia coppia;
    Annulla annulla;
    ASSERT_TRUE(annulla.taglio().imposta(coppia.fd.first));
    auto scrittura = TestFilo::avvia([&] {
        const std::vector<std::uint8_t> pezzo(1 << 20, 5);
        while (coppia.mittente.inviaPezzo(pezzo)) {
        }
        CondottaInvioFile condotta(coppia.mittente);
        return condotta.invia(pezzo) && condotta.attendi();
    });
    ASSERT_TRUE(TestFilo::bloccatoIn(scrittura.tid, SYS_sendmsg));
    annulla.annulla();
    ASSERT_EQ(scrittura.esito.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(scrittura.esito.get());
}

TEST(Annulla, ATokenCutBeforeItsSocketStartsNothing) {
    Annulla annulla;
    annulla.annulla();
    EXPECT_TRUE(annulla.chiesto());
    Coppia coppia;
    EXPECT_FALSE(annulla.taglio().imposta(coppia.fd.first));
    ASSERT_TRUE(SalutoFile::inviaFine(coppia.mittente, 1)) << "the socket was left alone";
    EXPECT_EQ(SalutoFile::riceviFine(coppia.ascoltatore), 1u);
}

// Released, the cutter no longer knows the number, which the system hands
// out again: a late cut leaves the new connection alone.
TEST(Annulla, ACutAfterTheReleaseLeavesANewSocketOnTheSameNumberAlone) {
    TaglioFile taglio;
    auto prima = std::make_unique<Coppia>();
    const int numero = prima->fd.first;
    ASSERT_TRUE(taglio.imposta(numero));
    taglio.libera();
    prima.reset();
    Coppia dopo;
    if (dopo.fd.first != numero) {
        ASSERT_EQ(::dup2(dopo.fd.first, numero), numero);
        ::close(std::exchange(dopo.fd.first, numero));
    }
    taglio.taglia();
    EXPECT_FALSE(taglio.imposta(numero));
    FiloFile mittente(numero, *dopo.cifre.a);
    ASSERT_TRUE(SalutoFile::inviaFine(mittente, 7));
    EXPECT_EQ(SalutoFile::riceviFine(dopo.ascoltatore), 7u);
}

} // namespace
} // namespace orvanto
