#include "sender/pipeline/LatestFrameEncodePump.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/WorkQueue.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAreArray;

// A queue whose blocks wait until the test runs them, one at a time.
class CodaAMano final : public WorkQueue {
public:
    CodaAMano() : WorkQueue("prova.encode", Clock::steady()) {}
    void async(Work work) override {
        std::lock_guard guard(mutex_);
        blocchi_.push_back(std::move(work));
        ++pianificati_;
    }
    bool isCurrent() const override { return true; }
    // Runs the oldest block; false when none waits.
    bool esegui() {
        Work work;
        {
            std::lock_guard guard(mutex_);
            if (blocchi_.empty()) return false;
            work = std::move(blocchi_.front());
            blocchi_.pop_front();
        }
        work();
        return true;
    }
    void svuota() {
        while (esegui()) {
        }
    }
    int pianificati() const { return pianificati_; }

private:
    std::mutex mutex_;
    std::deque<Work> blocchi_;
    int pianificati_ = 0;
};

SampleBuffer fotogramma(std::int64_t n) { return SampleBuffer{nullptr, std::chrono::nanoseconds(n), std::nullopt}; }
std::int64_t numero(const SampleBuffer& s) { return s.presentationTime->count(); }

// The script of one case: offers, drain steps and cancellations in order,
// then what the consumer got, the replaced count and the steps scheduled.
struct Caso {
    const char* nome;
    std::string copione; // 'o' offer (next number), 's' one drain step, 'a' annulla, 'p' take the count
    std::vector<std::int64_t> consumati;
    std::vector<std::int64_t> contiPresi;
    int pianificati;
};

class LatestFrameEncodePumpCasi : public ::testing::TestWithParam<Caso> {};

TEST_P(LatestFrameEncodePumpCasi, RunsTheScript) {
    const Caso& caso = GetParam();
    CodaAMano coda;
    std::vector<std::int64_t> consumati;
    auto pompa = LatestFrameEncodePump::create(coda, [&](const SampleBuffer& s) { consumati.push_back(numero(s)); });
    std::vector<std::int64_t> conti;
    std::int64_t prossimo = 1;
    for (char passo : caso.copione) {
        switch (passo) {
        case 'o': pompa->offer(fotogramma(prossimo++)); break;
        case 's': coda.esegui(); break;
        case 'a': pompa->annulla(); break;
        case 'p': conti.push_back(pompa->prendiSostituiti()); break;
        }
    }
    coda.svuota();
    EXPECT_THAT(consumati, ElementsAreArray(caso.consumati));
    EXPECT_THAT(conti, ElementsAreArray(caso.contiPresi));
    EXPECT_EQ(coda.pianificati(), caso.pianificati);
}

INSTANTIATE_TEST_SUITE_P(
    Pompa, LatestFrameEncodePumpCasi,
    ::testing::Values(
        // The first frame is being consumed (its step ran and queued the next);
        // the second waits and the third replaces it.
        Caso{"replacedWhileConsuming", "osoop", {1, 3}, {1}, 3},
        Caso{"countTakenOnce", "ooop", {3}, {2}, 2},
        Caso{"countTwiceInARow", "ooopp", {3}, {2, 0}, 2},
        // Cancelled while a frame waits: never consumed, later offers ignored.
        Caso{"cancelWhileWaiting", "oaop", {}, {0}, 1},
        Caso{"cancelBeforeAnyOffer", "aoooop", {}, {0}, 0},
        // One step per offer on an idle pump; none for an offer while draining.
        Caso{"idleOfferSchedulesOne", "o", {1}, {}, 2},
        Caso{"offerWhileDrainingSchedulesNone", "oso", {1, 2}, {}, 3},
        Caso{"backToIdleThenAgain", "osso", {1, 2}, {}, 4}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(LatestFrameEncodePump, EndsIdleAfterTheLastStepOfACancelledPump) {
    CodaAMano coda;
    int consumati = 0;
    auto pompa = LatestFrameEncodePump::create(coda, [&](const SampleBuffer&) { ++consumati; });
    pompa->offer(fotogramma(1));
    pompa->annulla();
    coda.svuota();
    EXPECT_EQ(consumati, 0);
    // Idle and cancelled: no step is ever queued again.
    const int prima = coda.pianificati();
    pompa->offer(fotogramma(2));
    EXPECT_EQ(coda.pianificati(), prima);
}

TEST(LatestFrameEncodePump, AStepQueuedForAReleasedPumpDoesNothing) {
    CodaAMano coda;
    int consumati = 0;
    std::weak_ptr<const PixelBuffer> immagine;
    {
        auto pompa = LatestFrameEncodePump::create(coda, [&](const SampleBuffer&) { ++consumati; });
        auto pixel = std::make_shared<const PixelBuffer>(16, 16);
        immagine = pixel;
        pompa->offer(SampleBuffer{std::move(pixel), 1ns, std::nullopt});
    }
    // The waiting frame went with the pump.
    EXPECT_TRUE(immagine.expired());
    coda.svuota();
    EXPECT_EQ(consumati, 0);
}

// The queue catches what a block throws; the pump must not stall behind it.
TEST(LatestFrameEncodePump, GoesOnWithTheNextFrameAfterTheConsumerThrew) {
    DispatchQueue coda("prova.encode");
    std::mutex mutex;
    std::vector<std::int64_t> consumati;
    std::promise<void> primo;
    std::promise<void> secondo;
    auto pompa = LatestFrameEncodePump::create(coda, [&](const SampleBuffer& s) {
        {
            std::lock_guard guard(mutex);
            consumati.push_back(numero(s));
        }
        if (numero(s) == 1) {
            primo.set_value();
            throw std::runtime_error("encoder refused the frame");
        }
        secondo.set_value();
    });
    pompa->offer(fotogramma(1));
    ASSERT_EQ(primo.get_future().wait_for(10s), std::future_status::ready);
    pompa->offer(fotogramma(2));
    ASSERT_EQ(secondo.get_future().wait_for(10s), std::future_status::ready) << "the pump stalled after the throw";
    std::lock_guard guard(mutex);
    EXPECT_THAT(consumati, ElementsAreArray({1, 2}));
}

// A producer thread against a consumer with random delays on a real serial
// queue: the order holds, nothing twice, and every frame is either consumed,
// counted as replaced, or (at most one) dropped by the final cancel.
TEST(LatestFrameEncodePump, StressKeepsOrderAndAccountsForEveryFrame) {
    constexpr std::int64_t offerti = 10'000;
    DispatchQueue coda("prova.encode");
    std::mutex mutex;
    std::vector<std::int64_t> consumati;
    std::mt19937 casoConsumatore(7);
    auto pompa = LatestFrameEncodePump::create(coda, [&](const SampleBuffer& s) {
        const int attesa = std::uniform_int_distribution<int>(0, 40)(casoConsumatore);
        if (attesa > 30) std::this_thread::sleep_for(std::chrono::microseconds(attesa * 3));
        std::lock_guard guard(mutex);
        consumati.push_back(numero(s));
    });

    std::atomic<std::int64_t> sostituiti{0};
    std::thread lettore([&] {
        // Takes the count from a third thread while frames flow.
        for (int i = 0; i < 200; ++i) {
            sostituiti += pompa->prendiSostituiti();
            std::this_thread::sleep_for(50us);
        }
    });
    std::mt19937 casoProduttore(11);
    for (std::int64_t n = 1; n <= offerti; ++n) {
        pompa->offer(fotogramma(n));
        if (std::uniform_int_distribution<int>(0, 9)(casoProduttore) == 0) std::this_thread::sleep_for(20us);
    }
    lettore.join();
    pompa->annulla();
    // Everything queued before this block has run once it runs.
    std::promise<void> fatto;
    coda.async([&] { fatto.set_value(); });
    ASSERT_EQ(fatto.get_future().wait_for(30s), std::future_status::ready);
    sostituiti += pompa->prendiSostituiti();

    std::lock_guard guard(mutex);
    ASSERT_FALSE(consumati.empty());
    for (std::size_t i = 1; i < consumati.size(); ++i) ASSERT_LT(consumati[i - 1], consumati[i]) << "at " << i;
    const std::int64_t conto = static_cast<std::int64_t>(consumati.size()) + sostituiti.load();
    EXPECT_GE(conto, offerti - 1);
    EXPECT_LE(conto, offerti);
}

} // namespace
} // namespace orvanto
