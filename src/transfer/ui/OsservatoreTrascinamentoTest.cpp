// The drag watch's hop from the input queue to the main queue, on the
// threads the raw layer uses; no X server.

#include "transfer/ui/OsservatoreTrascinamento.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/input/InputQueue.hpp"
#include "platform/input/RecordingEventTap.hpp"

// Qt's `emit` macro would eat the member of that name.
#pragma push_macro("emit")
#undef emit
#include "platform/input/FakeRawInput.hpp"
#pragma pop_macro("emit")

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using G = OsservatoreTrascinamento::Gesto;

struct Visto {
    G gesto;
    QPoint punto;
    bool operator==(const Visto&) const = default;
};

class OsservatoreTrascinamentoTest : public ::testing::Test {
  protected:
    void SetUp() override { puntatore->setPointer(PointerState{1270, 710, 0x100}); }

    std::unique_ptr<OsservatoreTrascinamento> installa() {
        return OsservatoreTrascinamento::installa(input, puntatore, principale,
                                                  [this](G gesto, QPoint punto) { visti.push_back({gesto, punto}); });
    }
    // As the layer delivers them: on the input queue, the main queue idle meanwhile.
    void sulFiloInput(std::function<void()> eventi) { inputQueue().sync(eventi); }
    void svuota() { principale.runUntil([] { return false; }, 50ms); }

    FakeRawInput input;
    std::shared_ptr<RecordingEventTap> puntatore = std::make_shared<RecordingEventTap>();
    MainQueue principale;
    std::vector<Visto> visti;
};

TEST_F(OsservatoreTrascinamentoTest, ButtonOnesChangesAndTheMovesWhileItIsDownReachTheMainQueue) {
    auto osservatore = installa();
    ASSERT_TRUE(osservatore);
    sulFiloInput([&] {
        input.button(1, true);
        for (int i = 0; i < 200; ++i)
            input.motion(2, 1);
        input.button(1, false);
    });
    svuota();
    const QPoint p(1270, 710);
    EXPECT_EQ(visti, (std::vector<Visto>{{G::premuto, p}, {G::trascinato, p}, {G::rilasciato, p}}))
        << "the moves fold into one";
    EXPECT_EQ(puntatore->pointerQueries(), 3);
}

TEST_F(OsservatoreTrascinamentoTest, MovesFoldOnlyUntilTheMainQueueTakesTheOneOnItsWay) {
    auto osservatore = installa();
    sulFiloInput([&] {
        input.button(1, true);
        input.motion(1, 1);
    });
    svuota();
    sulFiloInput([&] { input.motion(1, 1); });
    svuota();
    EXPECT_EQ(visti.size(), 3u);
}

TEST_F(OsservatoreTrascinamentoTest, OtherButtonsScrollingAndMovesWithTheButtonUpAreLeftOut) {
    auto osservatore = installa();
    sulFiloInput([&] {
        input.motion(5, 5);
        input.button(3, true);
        input.motion(5, 5);
        input.button(3, false);
        // A press made up from a scroll, as the server reports it.
        input.button(1, true, 0, RawEvent::pointerEmulated);
        input.motion(5, 5);
        input.key(38, true);
    });
    svuota();
    EXPECT_TRUE(visti.empty());
}

TEST_F(OsservatoreTrascinamentoTest, NothingArrivesOnceItIsGoneEvenWhatWasOnItsWay) {
    auto osservatore = installa();
    sulFiloInput([&] {
        input.button(1, true);
        input.motion(1, 1);
    });
    osservatore.reset();
    EXPECT_EQ(input.subscribers(), 0);
    svuota();
    EXPECT_TRUE(visti.empty());
}

TEST_F(OsservatoreTrascinamentoTest, APointerTheServerNoLongerAnswersForIsNoGesture) {
    auto osservatore = installa();
    puntatore->setPointer(std::nullopt);
    sulFiloInput([&] { input.button(1, true); });
    svuota();
    EXPECT_TRUE(visti.empty());
}

TEST_F(OsservatoreTrascinamentoTest, AServerWithoutRawEventsGivesNoObserver) {
    input.refuse(true);
    EXPECT_FALSE(installa());
}

} // namespace
} // namespace orvanto
