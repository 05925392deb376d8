#include "audio/ResaAudio.hpp"
#include "platform/audio/BufferSink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orvanto {
namespace {

PacchettoAudioAperto pacchetto(std::uint64_t contatore) {
    PacchettoAudioAperto p;
    p.contatore = contatore;
    p.volume = 65'535;
    p.campioni.fill(8'000);
    return p;
}

struct Canali {
    std::vector<float> sinistro;
    std::vector<float> destro;

    explicit Canali(std::size_t fotogrammi, float valore = 7.0f)
        : sinistro(fotogrammi, valore), destro(fotogrammi, valore) {}
    std::vector<PianoAudio> piani() {
        return {{sinistro.data(), sinistro.size() * sizeof(float)}, {destro.data(), destro.size() * sizeof(float)}};
    }
    bool suona() const {
        return std::any_of(sinistro.begin(), sinistro.end(), [](float v) { return v > 0.1f; });
    }
    bool zitti() const {
        return std::all_of(sinistro.begin(), sinistro.end(), [](float v) { return v == 0.0f; }) &&
               std::all_of(destro.begin(), destro.end(), [](float v) { return v == 0.0f; });
    }
};

struct Palco {
    CassettaAudio cassetta;
    std::unique_ptr<ResaAudio> resa = std::make_unique<ResaAudio>(cassetta);

    void mettiDa(std::uint64_t primo, std::uint64_t ultimo) {
        for (std::uint64_t k = primo; k <= ultimo; ++k) cassetta.metti(pacchetto(k));
    }
    Canali rendi(std::uint32_t n = 256) {
        Canali c(n);
        const auto piani = c.piani();
        EXPECT_EQ(resa->rendi(n, piani), 0);
        return c;
    }
};

TEST(ResaAudio, AFullMailboxDropsTheOldestAndHandsOverTheRestInOrder) {
    Palco palco;
    palco.mettiDa(1, 65);
    EXPECT_EQ(palco.cassetta.leggi().traboccati, 1);
    palco.rendi();
    const auto lettura = palco.cassetta.leggi();
    EXPECT_EQ(lettura.traboccati, 1);
    // Oldest first: 2 ... 65 all taken, none refused as behind a newer one.
    EXPECT_EQ(lettura.conti.inseriti, 64);
    EXPECT_EQ(lettura.conti.inRitardo, 0);
    EXPECT_EQ(lettura.conti.doppi, 0);
    // The mailbox was emptied: the next cycle hands over nothing.
    palco.rendi();
    EXPECT_EQ(palco.cassetta.leggi().conti.inseriti, 64);
}

TEST(ResaAudio, PublishesTheBufferAfterInsertingAndBeforePulling) {
    Palco palco;
    palco.mettiDa(0, 11);
    EXPECT_TRUE(palco.rendi().suona());
    auto lettura = palco.cassetta.leggi();
    EXPECT_FALSE(lettura.suona);
    EXPECT_EQ(lettura.conti.campioniUsciti, 0);
    EXPECT_EQ(lettura.bersaglioMs, CuscinettoAudio::bersaglioMinimo * 5);
    palco.rendi();
    lettura = palco.cassetta.leggi();
    EXPECT_TRUE(lettura.suona);
    EXPECT_EQ(lettura.conti.campioniUsciti, 256);
    EXPECT_GT(lettura.mediaMs, 0.0);
}

TEST(ResaAudio, AResetRequestEmptiesTheRingAndResetsTheBufferBeforeNewerPackets) {
    Palco palco;
    palco.mettiDa(0, 11);
    palco.rendi();
    palco.rendi();
    ASSERT_TRUE(palco.cassetta.leggi().suona);
    palco.cassetta.metti(pacchetto(40));
    palco.cassetta.chiediAzzeramento();
    // The same counters again: refused by the old buffer, taken by a reset one.
    palco.mettiDa(0, 11);
    palco.rendi();
    const auto lettura = palco.cassetta.leggi();
    EXPECT_EQ(lettura.conti.inseriti, 24) << "40, pushed before the request, never arrives";
    EXPECT_EQ(lettura.conti.inRitardo, 0);
    EXPECT_EQ(lettura.conti.doppi, 0);
    EXPECT_FALSE(lettura.suona);
    palco.rendi();
    EXPECT_EQ(palco.cassetta.leggi().conti.partenze, 2);
}

TEST(ResaAudio, AResetRequestWaitsForTheNextCycle) {
    Palco palco;
    palco.mettiDa(0, 11);
    palco.rendi();
    palco.rendi();
    palco.cassetta.chiediAzzeramento();
    palco.cassetta.chiediAzzeramento();
    EXPECT_TRUE(palco.cassetta.leggi().suona);
    EXPECT_TRUE(palco.rendi().zitti());
    EXPECT_FALSE(palco.cassetta.leggi().suona);
}

struct Lista {
    std::string nome;
    std::uint32_t fotogrammi;
    std::size_t piani;
    std::size_t nullo; // index of a plane with no data, or piani for none
    std::size_t corto; // index of a plane one float short, or piani for none
};

class ListaStrana : public testing::TestWithParam<Lista> {};

TEST_P(ListaStrana, GivesSilenceOverEveryPlaneAndCountsIt) {
    const Lista l = GetParam();
    Palco palco;
    palco.mettiDa(0, 30);
    ASSERT_TRUE(palco.rendi().suona());

    std::vector<std::vector<float>> dati(l.piani, std::vector<float>(256, 7.0f));
    std::vector<PianoAudio> piani;
    for (std::size_t i = 0; i < l.piani; ++i) {
        const std::size_t byte = (i == l.corto ? l.fotogrammi - 1 : 256) * sizeof(float);
        piani.push_back({i == l.nullo ? nullptr : dati[i].data(), byte});
    }
    EXPECT_EQ(palco.resa->rendi(l.fotogrammi, piani), 0);
    EXPECT_EQ(palco.resa->strani(), 1);
    for (std::size_t i = 0; i < l.piani; ++i) {
        if (i == l.nullo) continue;
        const std::size_t puliti = piani[i].byte / sizeof(float);
        EXPECT_TRUE(std::all_of(dati[i].begin(), dati[i].begin() + static_cast<std::ptrdiff_t>(puliti),
                                [](float v) { return v == 0.0f; }))
            << "plane " << i;
        EXPECT_TRUE(std::all_of(dati[i].begin() + static_cast<std::ptrdiff_t>(puliti), dati[i].end(),
                                [](float v) { return v == 7.0f; }))
            << "plane " << i << " written past its size";
    }
    // The next cycle plays again and publishes the count.
    EXPECT_TRUE(palco.rendi().suona());
    EXPECT_EQ(palco.cassetta.leggi().strani, 1);
}

INSTANTIATE_TEST_SUITE_P(Liste, ListaStrana,
                         testing::Values(Lista{"onePlane", 256, 1, 1, 1}, Lista{"noLeftData", 256, 2, 0, 2},
                                         Lista{"noRightData", 256, 2, 1, 2}, Lista{"shortRight", 256, 2, 2, 1},
                                         Lista{"shortLeftOfThree", 200, 3, 3, 0}, Lista{"noFrames", 0, 2, 2, 2}),
                         [](const testing::TestParamInfo<Lista>& info) { return info.param.nome; });

TEST(ResaAudio, CyclesWhileTheMailboxIsHeldStillPlayAndAreCounted) {
    Palco palco;
    palco.mettiDa(0, 30);
    ASSERT_TRUE(palco.rendi().suona());
    // A start keeps only the newest target's worth: more, for the cycles ahead.
    palco.mettiDa(31, 60);
    ASSERT_TRUE(palco.rendi().suona());

    constexpr int cicli = 5;
    std::promise<bool> fatto;
    auto risultato = fatto.get_future();
    std::thread resa;
    {
        const std::lock_guard occupata(palco.cassetta.serratura());
        resa = std::thread([&] {
            bool suono = true;
            for (int i = 0; i < cicli; ++i) suono = palco.rendi().suona() && suono;
            fatto.set_value(suono);
        });
        // The render thread must not wait for the lock we hold.
        ASSERT_EQ(risultato.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    resa.join();
    EXPECT_TRUE(risultato.get());
    EXPECT_EQ(palco.resa->senzaPosta(), cicli);
    palco.rendi();
    EXPECT_EQ(palco.cassetta.leggi().senzaPosta, cicli);
}

// 3 kHz: 16 frames a period, which divide both a packet (240) and a pull
// (256), so wherever playback starts or resumes, output frame o carries the
// sine's phase o mod 16.
float seno(std::size_t fotogramma) {
    return static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * static_cast<double>(fotogramma % 16) / 16));
}

PacchettoAudioAperto pacchettoSeno(std::uint64_t contatore) {
    PacchettoAudioAperto p;
    p.contatore = contatore;
    p.volume = 65'535;
    for (std::size_t i = 0; i < PacchettoAudio::fotogrammiPerPacchetto; ++i) {
        p.campioni[2 * i] = static_cast<std::int16_t>(std::lround(seno(i) * 32767));
        p.campioni[2 * i + 1] = static_cast<std::int16_t>(-p.campioni[2 * i]);
    }
    return p;
}

TEST(ResaAudio, PacketsFromAnotherThreadPlayAsTheSineAtTheRealPace) {
    CassettaAudio cassetta;
    ResaAudio resa(cassetta);
    AudioOutput uscita([&](std::uint32_t n, std::span<const PianoAudio> piani) { resa.rendi(n, piani); });
    BufferSink sink(uscita, 256);
    constexpr std::uint64_t pacchetti = 400;
    constexpr auto limite = std::chrono::seconds(20);
    sink.avvia();
    std::thread mittente([&] {
        for (std::uint64_t k = 0; k < pacchetti; k += 2) {
            // Sixteen packets ahead of the one playing, in swapped pairs: the
            // start skips to the newest target's worth of the first ones.
            const auto avanti = 16 + static_cast<std::uint64_t>(cassetta.leggi().conti.saltatiAllaPartenza);
            if (!sink.aspettaFotogrammi(k > avanti ? (k - avanti) * 240 : 0, limite)) return;
            cassetta.metti(pacchettoSeno(k + 1));
            cassetta.metti(pacchettoSeno(k));
        }
    });
    mittente.join();
    ASSERT_TRUE(sink.aspettaFotogrammi((pacchetti + 20) * 240, limite));
    sink.ferma();

    const auto registrato = sink.registrato();
    const auto campione = [](std::int16_t v) { return static_cast<float>(v) / 32767.0f; };
    const PacchettoAudioAperto modello = pacchettoSeno(0);
    std::size_t interi = 0;
    for (std::size_t o = 0; o < registrato.size() / 2; ++o) {
        const float atteso = campione(modello.campioni[2 * (o % 16)]);
        const float l = registrato[2 * o];
        ASSERT_NEAR(registrato[2 * o + 1], -l, 1e-6f) << o;
        if (std::abs(l - atteso) < 1e-5f) {
            ++interi;
        } else if (std::abs(atteso) > 0.1f) {
            // Silence or a fade of the same sine, never another shape.
            const float scala = l / atteso;
            ASSERT_GE(scala, -1e-5f) << o;
            ASSERT_LE(scala, 1.0f + 1e-5f) << o;
        }
    }
    EXPECT_GE(interi, static_cast<std::size_t>(0.9 * pacchetti * 240));
    const auto lettura = cassetta.leggi();
    EXPECT_GE(lettura.conti.partenze, 1);
    EXPECT_EQ(lettura.traboccati, 0);
}

} // namespace
} // namespace orvanto
