#include "mirror/FotogrammiSpecchio.hpp"

#include "platform/capturedevices/CaptureDevices.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

constexpr auto attesa = 20s;

DispositivoCattura lavfi(const std::string& grafo) {
    DispositivoCattura d;
    d.id = "finto";
    d.nome = "iPhone";
    d.nodo = grafo;
    d.tipo = DispositivoCattura::Tipo::lavfi;
    return d;
}

// A few decoded pictures of a source, kept to be fed by hand.
std::vector<std::shared_ptr<const ImmagineCattura>> fotogrammiDi(const std::string& grafo,
                                                                 std::size_t quanti) {
    DispatchQueue coda("fotogrammi");
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::shared_ptr<const ImmagineCattura>> presi;
    auto sessione = CaptureDevices::apri(lavfi(grafo), {&coda,
                                                        [&](std::shared_ptr<const ImmagineCattura> i) {
                                                            const std::lock_guard blocco(m);
                                                            if (presi.size() < quanti)
                                                                presi.push_back(std::move(i));
                                                            cv.notify_all();
                                                        },
                                                        {}});
    std::unique_lock blocco(m);
    cv.wait_for(blocco, attesa, [&] { return presi.size() >= quanti; });
    blocco.unlock();
    sessione->ferma();
    return presi;
}

TEST(FotogrammiSpecchio, ScalesToTheAreaAsksOneRepaintAndKeepsAStillASecond) {
    const auto fotogrammi = fotogrammiDi("testsrc2=size=1170x2532:rate=30", 4);
    ASSERT_EQ(fotogrammi.size(), 4u);
    FotogrammiSpecchio stato;
    const FotogrammiSpecchio::Istante zero{};

    // No area yet: nothing scaled, but the size is told and the first still kept.
    const auto primo = stato.elabora(*fotogrammi[0], zero);
    EXPECT_EQ(primo.misura, (std::pair{1170, 2532}));
    EXPECT_FALSE(primo.ridisegna);
    EXPECT_TRUE(primo.foto);
    ASSERT_TRUE(stato.foto());
    EXPECT_EQ(stato.foto()->larghezza, 1170);
    EXPECT_EQ(stato.prendiViva(), nullptr);

    stato.impostaMisuraVoluta(380, 820);
    const auto secondo = stato.elabora(*fotogrammi[1], zero + 500ms);
    EXPECT_FALSE(secondo.misura) << "the same size is told once";
    EXPECT_TRUE(secondo.ridisegna);
    EXPECT_FALSE(secondo.foto) << "a still at most once a second";
    // A repaint asked already: the newer picture replaces the waiting one.
    const auto terzo = stato.elabora(*fotogrammi[2], zero + 1001ms);
    EXPECT_FALSE(terzo.ridisegna);
    EXPECT_TRUE(terzo.foto);
    const auto viva = stato.prendiViva();
    ASSERT_TRUE(viva);
    EXPECT_EQ(viva->larghezza, 380);
    EXPECT_EQ(viva->altezza, 820);
    EXPECT_GE(viva->passo, 380 * 4);
    EXPECT_GE(viva->pixel.size(), static_cast<std::size_t>(viva->passo) * 820u);
    EXPECT_EQ(stato.prendiViva(), nullptr) << "taken once";
    EXPECT_TRUE(stato.elabora(*fotogrammi[3], zero + 1100ms).ridisegna) << "asked again once taken";
}

// Odd widths, whose rows libswscale's vector code overruns unless padded
// (AddressSanitizer watches the buffers).
TEST(FotogrammiSpecchio, OddSizesScaleInsideTheirBuffers) {
    const auto fotogrammi = fotogrammiDi("testsrc2=size=1179x2556:rate=30,format=rgb24", 1);
    ASSERT_EQ(fotogrammi.size(), 1u);
    ASSERT_EQ(fotogrammi[0]->larghezza(), 1179);
    for (const auto& [w, h] : {std::pair{379, 821}, std::pair{1, 1}, std::pair{381, 825}}) {
        FotogrammiSpecchio stato;
        stato.impostaMisuraVoluta(w, h);
        const auto novita = stato.elabora(*fotogrammi[0], FotogrammiSpecchio::Istante{});
        EXPECT_TRUE(novita.ridisegna) << w;
        const auto viva = stato.prendiViva();
        ASSERT_TRUE(viva) << w;
        EXPECT_EQ(viva->larghezza, w);
        EXPECT_EQ(viva->altezza, h);
        EXPECT_EQ(stato.foto()->larghezza, 1179);
    }
}

TEST(FotogrammiSpecchio, EqualPicturesCountAsAFrozenSecond) {
    // A still pattern: every frame the same fingerprint.
    const auto fermi = fotogrammiDi("smptehdbars=size=1170x2532:rate=30", 3);
    const auto vivi = fotogrammiDi("testsrc2=size=1170x2532:rate=30", 3);
    ASSERT_EQ(fermi.size(), 3u);
    ASSERT_EQ(vivi.size(), 3u);
    EXPECT_EQ(FotogrammiSpecchio::impronta(*fermi[0]), FotogrammiSpecchio::impronta(*fermi[2]));
    EXPECT_NE(FotogrammiSpecchio::impronta(*vivi[0]), FotogrammiSpecchio::impronta(*vivi[2]));
    EXPECT_NE(FotogrammiSpecchio::impronta(*fermi[0]), 0u);
}

// The frame queue and the main thread at once, as a live mirror has them:
// pictures at 60 a second counted, scaled and taken, the area resized, the
// watch ticking, then the session stopped: nothing of it runs after.
TEST(FotogrammiSpecchio, SessionStoppedWhileFramesPourInRunsNothingAfter) {
    MainQueue principale;
    DispatchQueue coda("specchio.fotogrammi");
    auto stato = std::make_shared<FotogrammiSpecchio>();
    stato->impostaMisuraVoluta(380, 820);
    std::atomic<int> elaborati{0};
    std::atomic<int> presi{0};
    GestoriCattura gestori;
    gestori.coda = &coda;
    gestori.immagine = [stato, &elaborati, &principale, &presi](std::shared_ptr<const ImmagineCattura> i) {
        const auto novita = stato->elabora(*i, std::chrono::steady_clock::now());
        ++elaborati;
        if (novita.ridisegna)
            principale.async([stato, &presi] {
                if (stato->prendiViva()) ++presi;
            });
    };
    auto sessione = CaptureDevices::apri(lavfi("testsrc2=size=1170x2532:rate=60,realtime"), gestori);
    int giri = 0;
    ASSERT_TRUE(principale.runUntil(
        [&] {
            ++giri;
            stato->impostaMisuraVoluta(380 + giri % 2 * 20, 820 + giri % 2 * 40);
            stato->guardia.ogniSecondo(std::chrono::steady_clock::now(), false, true, [] {
                return TelefoniSullaUSB::Conteggio{1, false};
            });
            (void)stato->foto();
            return presi.load() >= 10;
        },
        attesa));
    sessione->ferma();
    const int fermati = elaborati.load();
    std::this_thread::sleep_for(200ms);
    coda.sync([] {});
    EXPECT_EQ(elaborati.load(), fermati) << "a frame was worked on after the stop";
}

} // namespace
} // namespace orvanto
