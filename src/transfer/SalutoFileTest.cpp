#include "transfer/SalutoFile.hpp"

#include "foundation/stream/ByteOrder.hpp"
#include "transfer/ErroreFile.hpp"
#include "transfer/FiloFile.hpp"
#include "transfer/TestFilo.hpp"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unordered_set>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using TestFilo::Coppia;
using TestFilo::errore;
using T = SalutoFile::Tipo;
using Byte = std::vector<std::uint8_t>;

std::chrono::milliseconds attesaLettura(int fd) {
    timeval tempo{};
    socklen_t lunghezza = sizeof tempo;
    ::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tempo, &lunghezza);
    return std::chrono::milliseconds(tempo.tv_sec * 1000 + tempo.tv_usec / 1000);
}

TEST(SalutoFile, EnumerationsConvertToAndFromTheirWireValues) {
    for (unsigned v = 0; v < 256; ++v) {
        const auto codice = static_cast<std::uint8_t>(v);
        EXPECT_EQ(SalutoFile::tipo(codice).has_value(), v >= 1 && v <= 8) << v;
        EXPECT_EQ(SalutoFile::genere(codice).has_value(), v == 1 || v == 3 || v == 4) << v;
        EXPECT_EQ(SalutoFile::ricevuta(codice).has_value(), v >= 1 && v <= 9 && v != 8) << v;
        EXPECT_EQ(SalutoFile::motivo(codice).has_value(), v <= 5 && v != 3) << v;
        if (const auto t = SalutoFile::tipo(codice)) EXPECT_EQ(SalutoFile::valore(*t), codice);
        if (const auto r = SalutoFile::ricevuta(codice)) EXPECT_EQ(SalutoFile::valore(*r), codice);
    }
    EXPECT_EQ(SalutoFile::valore(T::identita), 1);
    EXPECT_EQ(SalutoFile::valore(T::pronto), 8);
    EXPECT_EQ(SalutoFile::motivo(0x0104), std::nullopt);
    EXPECT_EQ(SalutoFile::valore(SalutoFile::Motivo::nonAncora), 5);
    EXPECT_EQ(SalutoFile::valore(SalutoFile::Genere::misura), 4);
    const std::unordered_set<SalutoFile::Ricevuta> codici{
        SalutoFile::Ricevuta::fatto, SalutoFile::Ricevuta::altro, SalutoFile::Ricevuta::fatto};
    EXPECT_EQ(codici.size(), 2u);
}

TEST(SalutoFile, TheEightMessagesCrossTheWireBothWays) {
    Coppia coppia;
    const std::vector<std::pair<T, Byte>> messaggi{
        {T::identita, Byte(98, 0x5A)},
        {T::attendoCifre, {}},
        {T::risposta, {1, 0, 0}},
        {T::voce, Byte(9 + 4096, 'n')},
        {T::voceCartella, Byte(40, 3)},
        {T::fine, Byte(8, 0xEE)},
        {T::ricevuta, {1}},
        {T::pronto, {7}},
    };
    for (const auto& [tipo, dati] : messaggi) {
        for (auto [da, a] : {std::pair{&coppia.mittente, &coppia.ascoltatore},
                             std::pair{&coppia.ascoltatore, &coppia.mittente}}) {
            ASSERT_TRUE(da->invia(tipo, dati));
            const auto letto = a->ricevi(std::chrono::steady_clock::now() + 10s);
            EXPECT_EQ(letto.tipo, tipo);
            EXPECT_EQ(letto.dati, dati);
        }
    }
    EXPECT_TRUE(coppia.mittente.invia(T::voceCartella, Byte(65534, 1)));
    EXPECT_EQ(coppia.ascoltatore.riceviAtteso(T::voceCartella).size(), 65534u);
    EXPECT_FALSE(coppia.mittente.invia(T::voceCartella, Byte(65535, 1))) << "beyond a small frame";
    EXPECT_TRUE(coppia.mittente.invia(T::fine, Byte(8, 0)));
    EXPECT_EQ(errore([&] { coppia.ascoltatore.riceviAtteso(T::voce); }), ErroreFile::salutoStorto());
}

// Each payload is written as the peer would, then read by the helper that awaits it.
TEST(SalutoFile, PayloadsReadAsTheProtocolSays) {
    using Attesa = std::function<void(FiloFile&)>;
    const Attesa risposta = [](FiloFile& f) { SalutoFile::aspettaRisposta(f, {}); };
    const Attesa pronto = [](FiloFile& f) { SalutoFile::aspettaPronto(f); };
    const Attesa ricevuta = [](FiloFile& f) { SalutoFile::aspettaRicevuta(f); };
    const Attesa voce = [](FiloFile& f) { SalutoFile::riceviVoce(f); };
    const Attesa fine = [](FiloFile& f) { SalutoFile::riceviFine(f); };
    const Byte grande = {1, 0x80, 0, 0, 0, 0, 0, 0, 0};
    const Byte massima = {1, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    struct Caso {
        const char* nome;
        T tipo;
        Byte dati;
        Attesa attesa;
        std::optional<ErroreFile> esito;
    };
    const std::vector<Caso> casi{
        {"a no of 2 is decisione", T::risposta, {2, 0, 0}, risposta, ErroreFile::rifiutato()},
        {"a yes", T::risposta, {1, 0, 4}, risposta, std::nullopt},
        {"Motivo 3 reads as decisione", T::risposta, {0, 0, 3}, risposta, ErroreFile::rifiutato()},
        {"Motivo 0x0100 reads as decisione", T::risposta, {0, 1, 0}, risposta, ErroreFile::rifiutato()},
        {"expired", T::risposta, {0, 0, 1}, risposta, ErroreFile::scaduta()},
        {"withdrawn", T::risposta, {0, 0, 2}, risposta, ErroreFile::annullatoDallAltro()},
        {"busy", T::risposta, {0, 0, 4}, risposta, ErroreFile::occupato()},
        {"not yet", T::risposta, {0, 0, 5}, risposta, ErroreFile::nonAncora()},
        {"an answer of 2 bytes", T::risposta, {1, 0}, risposta, ErroreFile::salutoStorto()},
        {"an answer of another type", T::pronto, {1}, risposta, ErroreFile::salutoStorto()},
        {"pronto: only the first byte counts", T::pronto, {1, 7}, pronto, std::nullopt},
        {"pronto with another code", T::pronto, {2}, pronto, ErroreFile::ricevuta(2)},
        {"an empty pronto", T::pronto, {}, pronto, ErroreFile::salutoStorto()},
        {"a ricevuta for a pronto", T::ricevuta, {1}, pronto, ErroreFile::salutoStorto()},
        {"ricevuta: only the first byte counts", T::ricevuta, {1, 7}, ricevuta, std::nullopt},
        {"ricevuta with code 8", T::ricevuta, {8}, ricevuta, ErroreFile::ricevuta(8)},
        {"an empty ricevuta", T::ricevuta, {}, ricevuta, ErroreFile::salutoStorto()},
        {"voce of 8 bytes", T::voce, {1, 0, 0, 0, 0, 0, 0, 0}, voce, ErroreFile::salutoStorto()},
        {"voce of kind 2", T::voce, {2, 0, 0, 0, 0, 0, 0, 0, 1}, voce, ErroreFile::salutoStorto()},
        {"voce of 2^63 bytes", T::voce, grande, voce, ErroreFile::salutoStorto()},
        {"voce of 2^63 - 1 bytes, no name", T::voce, massima, voce, std::nullopt},
        {"fine of 7 bytes", T::fine, Byte(7, 0), fine, ErroreFile::salutoStorto()},
        {"fine of 9 bytes", T::fine, Byte(9, 0), fine, ErroreFile::salutoStorto()},
        {"fine of 8 bytes", T::fine, Byte(8, 0), fine, std::nullopt},
    };
    Coppia coppia;
    for (const auto& caso : casi) {
        ASSERT_TRUE(coppia.ascoltatore.invia(caso.tipo, caso.dati)) << caso.nome;
        EXPECT_EQ(errore([&] { caso.attesa(coppia.mittente); }), caso.esito) << caso.nome;
    }
}

TEST(SalutoFile, ItemHeadersCarryKindSizeAndAName) {
    Coppia coppia;
    const auto viaggio = [&](std::string_view nome) {
        EXPECT_TRUE(
            SalutoFile::inviaVoce(coppia.mittente, SalutoFile::Genere::cartella, 0x123456789AB, nome));
        const auto [genere, dimensione, letto] = SalutoFile::riceviVoce(coppia.ascoltatore);
        EXPECT_EQ(genere, SalutoFile::Genere::cartella);
        EXPECT_EQ(dimensione, 0x123456789ABu);
        return letto;
    };
    EXPECT_EQ(viaggio("Relazione è pronta.pdf"), "Relazione è pronta.pdf");
    EXPECT_EQ(viaggio(std::string(5000, 'a')), std::string(4096, 'a'));
    // The 4096th byte is the middle one of "€": the whole character goes.
    EXPECT_EQ(viaggio(std::string(4094, 'a') + "€z"), std::string(4094, 'a'));
    EXPECT_EQ(viaggio(std::string(4093, 'a') + "€z"), std::string(4093, 'a') + "€");

    Byte storto{1, 0, 0, 0, 0, 0, 0, 0, 5, 'a', 0xFF, 'b', 0xC3};
    ASSERT_TRUE(coppia.mittente.invia(T::voce, storto));
    EXPECT_EQ(std::get<2>(SalutoFile::riceviVoce(coppia.ascoltatore)), "a\uFFFDb\uFFFD");

    EXPECT_TRUE(SalutoFile::inviaFine(coppia.mittente, 0x0102030405060708));
    EXPECT_EQ(SalutoFile::riceviFine(coppia.ascoltatore), 0x0102030405060708u);
    EXPECT_TRUE(SalutoFile::inviaPronto(coppia.ascoltatore, SalutoFile::Ricevuta::spazio));
    EXPECT_EQ(errore([&] { SalutoFile::aspettaPronto(coppia.mittente); }), ErroreFile::ricevuta(2));
    EXPECT_TRUE(SalutoFile::inviaRicevuta(coppia.ascoltatore, SalutoFile::Ricevuta::fatto));
    EXPECT_EQ(errore([&] { SalutoFile::aspettaRicevuta(coppia.mittente); }), std::nullopt);
    EXPECT_TRUE(SalutoFile::inviaRisposta(coppia.ascoltatore, false, SalutoFile::Motivo::occupato));
    EXPECT_EQ(coppia.mittente.riceviAtteso(T::risposta), (Byte{0, 0, 4}));
}

TEST(SalutoFile, CutsFallOnScalarBoundaries) {
    const std::vector<std::tuple<std::string, std::size_t, std::string>> casi{
        {"abc", 5, "abc"}, {"abc", 2, "ab"}, {"é", 1, ""},   {"aé", 2, "a"},
        {"aé", 3, "aé"},   {"😀x", 3, ""},    {"😀x", 4, "😀"}, {"", 0, ""},
    };
    for (const auto& [testo, n, atteso] : casi)
        EXPECT_EQ(SalutoFile::tagliaUTF8(testo, n), atteso) << testo << n;
    EXPECT_EQ(SalutoFile::ottoByte(0x0102030405060708),
              (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
}

constexpr TempiFile brevi{.primaDellaRisposta = 300ms, .dopoLaRisposta = 700ms, .perLaRicevuta = 400ms};

// The sending side shows its code at each request; a second one is one too
// many. Whatever the outcome, the time-out of after the answer follows.
TEST(SalutoFile, CodeRequestsBeforeTheAnswer) {
    const std::vector<std::pair<int, std::optional<ErroreFile>>> casi{
        {0, std::nullopt}, {1, std::nullopt}, {2, ErroreFile::salutoStorto()}};
    for (const auto& [richieste, esito] : casi) {
        Coppia coppia;
        for (int i = 0; i < richieste; ++i)
            ASSERT_TRUE(coppia.ascoltatore.invia(T::attendoCifre));
        ASSERT_TRUE(SalutoFile::inviaRisposta(coppia.ascoltatore, true, SalutoFile::Motivo::decisione));
        int codiciMostrati = 0;
        const auto mostra = [&] { ++codiciMostrati; };
        EXPECT_EQ(errore([&] { SalutoFile::aspettaRisposta(coppia.mittente, mostra, brevi); }), esito)
            << richieste;
        EXPECT_EQ(codiciMostrati, richieste);
        EXPECT_EQ(attesaLettura(coppia.fd.first), brevi.dopoLaRisposta);
    }
}

// Each wait for the answer, the one after the code request too, lasts the time-out before the answer.
TEST(SalutoFile, ASilentListenerEndsTheWaitForTheAnswer) {
    for (const bool codice : {false, true}) {
        Coppia coppia;
        if (codice) ASSERT_TRUE(coppia.ascoltatore.invia(T::attendoCifre));
        int codiciMostrati = 0;
        const auto inizio = std::chrono::steady_clock::now();
        EXPECT_EQ(errore([&] {
                      SalutoFile::aspettaRisposta(
                          coppia.mittente, [&] { ++codiciMostrati; }, brevi);
                  }),
                  ErroreFile::connessioneChiusa());
        EXPECT_GE(std::chrono::steady_clock::now() - inizio, brevi.primaDellaRisposta - 20ms);
        EXPECT_EQ(codiciMostrati, codice ? 1 : 0);
        EXPECT_EQ(attesaLettura(coppia.fd.first), brevi.dopoLaRisposta);
    }
}

TEST(SalutoFile, TheReceiptIsAwaitedWithItsOwnTimeOut) {
    Coppia coppia;
    SalutoFile::impostaAttesa(coppia.fd.first, 5s);
    const auto inizio = std::chrono::steady_clock::now();
    EXPECT_EQ(errore([&] { SalutoFile::aspettaRicevuta(coppia.mittente, brevi); }),
              ErroreFile::connessioneChiusa());
    const auto durata = std::chrono::steady_clock::now() - inizio;
    EXPECT_GE(durata, brevi.perLaRicevuta - 20ms);
    EXPECT_LT(durata, 4s) << "the receipt's time-out, set before the read, bounded it";
    EXPECT_EQ(attesaLettura(coppia.fd.first), brevi.perLaRicevuta);
}

// A peer that sends a byte at a time cannot hold a read past its deadline,
// though each byte comes well within the socket's time-out.
TEST(SalutoFile, ATrickleEndsAtTheWholeReadDeadline) {
    Coppia coppia;
    SalutoFile::impostaAttesa(coppia.fd.second, 5s);
    const auto frame = coppia.cifre.a->sigilla(Byte{SalutoFile::valore(T::fine), 0, 0, 0, 0, 0, 0, 0, 0});
    std::atomic<bool> basta{false};
    std::thread goccia([&] {
        for (std::size_t i = 0; i < frame.size() && !basta; ++i) {
            Presa::scriviTutto(coppia.fd.first, std::span(frame).subspan(i, 1));
            std::this_thread::sleep_for(50ms);
        }
    });
    const auto inizio = std::chrono::steady_clock::now();
    EXPECT_EQ(errore([&] { coppia.ascoltatore.ricevi(inizio + 400ms); }), ErroreFile::connessioneChiusa());
    const auto durata = std::chrono::steady_clock::now() - inizio;
    basta = true;
    goccia.join();
    EXPECT_GE(durata, 390ms);
    EXPECT_LT(durata, 1500ms) << "the deadline, not the 39 bytes' 2 s";
}

// Under a deadline the socket's time-out still bounds each wait for bytes.
TEST(SalutoFile, UnderADeadlineTheSocketTimeOutStillHolds) {
    Coppia coppia;
    SalutoFile::impostaAttesa(coppia.fd.second, 200ms);
    const auto inizio = std::chrono::steady_clock::now();
    EXPECT_EQ(errore([&] { coppia.ascoltatore.ricevi(inizio + 30s); }), ErroreFile::connessioneChiusa());
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, 5s);
}

void nulla(int) {}

// Signals that interrupt the gathered write leave it partial or undone: it
// goes on from where it stopped, and the ranges arrive whole and in order.
TEST(SalutoFile, GatheredWritesResumeWhereASignalStoppedThem) {
    struct sigaction azione {
    }, prima{};
    azione.sa_handler = nulla; // no SA_RESTART: the write returns early
    ::sigaction(SIGUSR1, &azione, &prima);
    Coppia coppia;
    const int piccolo = 4096;
    ::setsockopt(coppia.fd.first, SOL_SOCKET, SO_SNDBUF, &piccolo, sizeof piccolo);
    const Byte a = TestFilo::byteDa(0, 3 << 20), b = TestFilo::byteDa(3 << 20, 1),
               c = TestFilo::byteDa((3 << 20) + 1, 2 << 20);
    const std::array<SalutoFile::Byte, 5> pezzi{SalutoFile::Byte{}, a, b, SalutoFile::Byte{}, c};
    bool riuscito = false;
    pthread_t scrittore{};
    std::atomic<bool> pronto{false};
    std::thread t([&] {
        scrittore = ::pthread_self();
        pronto = true;
        riuscito = SalutoFile::scriviVettori(coppia.fd.first, pezzi);
    });
    while (!pronto)
        std::this_thread::yield();
    Byte letti(a.size() + b.size() + c.size());
    std::size_t fatti = 0;
    while (fatti < letti.size()) {
        ::pthread_kill(scrittore, SIGUSR1);
        const ssize_t n = ::recv(coppia.fd.second, letti.data() + fatti,
                                 std::min<std::size_t>(8192, letti.size() - fatti), 0);
        if (n < 0 && errno == EINTR) continue;
        ASSERT_GT(n, 0);
        fatti += static_cast<std::size_t>(n);
    }
    t.join();
    ::sigaction(SIGUSR1, &prima, nullptr);
    EXPECT_TRUE(riuscito);
    EXPECT_EQ(letti, TestFilo::byteDa(0, letti.size()));
    EXPECT_TRUE(SalutoFile::scriviVettori(coppia.fd.first, std::span<const SalutoFile::Byte>{}));
}

} // namespace
} // namespace orvanto
