#include "peer/ReteLocale.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace orvanto {
namespace {

TEST(ReteLocale, AnswersNotDeniedOnceOnTheMainQueue) {
    MainQueue& principale = MainQueue::shared();
    int risposte = 0;
    bool sullaPrincipale = false;
    std::thread altro([&] {
        ReteLocale::verifica([&](bool negato) {
            EXPECT_FALSE(negato);
            sullaPrincipale = principale.isCurrent();
            ++risposte;
        });
    });
    altro.join();
    EXPECT_EQ(risposte, 0); // never inline
    ASSERT_TRUE(principale.runUntil([&] { return risposte > 0; }, std::chrono::seconds(5)));
    principale.runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(risposte, 1);
    EXPECT_TRUE(sullaPrincipale);
}

} // namespace
} // namespace orvanto
