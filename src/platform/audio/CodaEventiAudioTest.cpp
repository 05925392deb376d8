#include "platform/audio/CodaEventiAudio.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// What the queue's thread delivered, and a gate that can hold it inside a
// delivery.
struct Ricevuti {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::uint32_t> indici;
    bool trattieni = false;
    bool dentro = false;

    CodaEventiAudio::Consegna consegna() {
        return [this](const CodaEventiAudio::Evento& e) {
            std::unique_lock lock(mutex);
            dentro = true;
            cv.notify_all();
            cv.wait_for(lock, 20s, [&] { return !trattieni; });
            indici.push_back(e.indice);
            cv.notify_all();
        };
    }
    bool aspetta(std::size_t quanti) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 10s, [&] { return indici.size() >= quanti; });
    }
};

TEST(CodaEventiAudio, DeliversInOrderAcrossTheRingsWrap) {
    Ricevuti ricevuti;
    CodaEventiAudio coda(ricevuti.consegna());
    constexpr std::uint32_t giro = CodaEventiAudio::capacita / 2;
    std::uint32_t messi = 0;
    for (int lotto = 0; lotto < 7; ++lotto) {
        for (std::uint32_t i = 0; i < giro; ++i) {
            coda.metti({EventoAudio::flussoNuovo, messi++});
        }
        ASSERT_TRUE(ricevuti.aspetta(messi));
    }
    std::lock_guard lock(ricevuti.mutex);
    ASSERT_EQ(ricevuti.indici.size(), messi);
    for (std::uint32_t i = 0; i < messi; ++i) {
        ASSERT_EQ(ricevuti.indici[i], i);
    }
    EXPECT_EQ(coda.persi(), 0u);
}

TEST(CodaEventiAudio, AHeldListenerNeverHoldsUpThePutterAFullQueueDropsAndCounts) {
    Ricevuti ricevuti;
    ricevuti.trattieni = true;
    CodaEventiAudio coda(ricevuti.consegna());
    coda.metti({EventoAudio::pronto, 0});
    {
        std::unique_lock lock(ricevuti.mutex);
        ASSERT_TRUE(ricevuti.cv.wait_for(lock, 10s, [&] { return ricevuti.dentro; }));
    }
    // The first event is being delivered: the ring is free again, whole.
    const auto inizio = std::chrono::steady_clock::now();
    for (std::uint32_t i = 1; i <= CodaEventiAudio::capacita + 10; ++i) {
        coda.metti({EventoAudio::flussoNuovo, i});
    }
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, 2s);
    EXPECT_EQ(coda.persi(), 10u);
    {
        std::lock_guard lock(ricevuti.mutex);
        ricevuti.trattieni = false;
    }
    ricevuti.cv.notify_all();
    ASSERT_TRUE(ricevuti.aspetta(CodaEventiAudio::capacita + 1));
    std::lock_guard lock(ricevuti.mutex);
    ASSERT_EQ(ricevuti.indici.size(), CodaEventiAudio::capacita + 1);
    for (std::uint32_t i = 0; i <= CodaEventiAudio::capacita; ++i) {
        ASSERT_EQ(ricevuti.indici[i], i);
    }
}

} // namespace
} // namespace orvanto
