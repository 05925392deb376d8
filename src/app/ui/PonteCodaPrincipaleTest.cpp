#include "app/ui/PonteCodaPrincipale.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "support/OffscreenApplication.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <thread>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;

TEST(PonteCodaPrincipale, WorkPostedFromAnyThreadRunsInQtsLoopOnTheGuiThread) {
    auto& application = offscreenApplication();
    MainQueue coda;
    coda.async([] {}); // queued before the bridge: still run
    int ran = 0;
    coda.async([&] { ++ran; });
    PonteCodaPrincipale ponte(coda);

    std::vector<bool> onMain;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) coda.async([&] { onMain.push_back(coda.isCurrent()); });
        coda.async([&] { QCoreApplication::quit(); });
    });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(application.exec(), 0);
    poster.join();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(onMain, std::vector<bool>(100, true));
}

TEST(PonteCodaPrincipale, DelayedWorkRunsWhenDueWithoutOtherEvents) {
    auto& application = offscreenApplication();
    MainQueue coda;
    PonteCodaPrincipale ponte(coda);
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 late = -1, early = -1;
    coda.asyncAfter(300ms, [&] {
        late = elapsed.elapsed();
        QCoreApplication::quit();
    });
    // An earlier deadline set afterwards moves the timer forward.
    coda.asyncAfter(100ms, [&] { early = elapsed.elapsed(); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(application.exec(), 0);
    EXPECT_GE(early, 100);
    EXPECT_LT(early, 300);
    EXPECT_GE(late, 300);
}
