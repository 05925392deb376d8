#include "peer/Presa.hpp"

#include "foundation/DomandaInCorso.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/ProcessExit.hpp"
#include "support/ChildProcess.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

// The caller of a handshake whose bytes arrive just as the process's static
// objects go. Built before the registry of requests, it is destroyed after
// it: if the handshake still runs then, it lets it go on, as a late caller
// would, and ends the process with 3 once the handshake has used the
// registry that is gone.
struct ChiamanteTardivo {
    int capo = -1;
    std::array<int, 2> usato{-1, -1};
    std::atomic<bool> finito{false};

    ~ChiamanteTardivo() {
        if (finito) return;
        const std::uint8_t byte = 1;
        [[maybe_unused]] auto scritti = ::write(capo, &byte, 1);
        pollfd voce{usato[0], POLLIN, 0};
        ::poll(&voce, 1, 10'000);
        ::_exit(3);
    }
};

} // namespace

// A listener's handshake at the process's end: blocked on its socket, it
// ends when the process begins to, and asks the registry while it still
// exists.
TEST(Presa, DISABLED_FiglioCheEsceDuranteUnSaluto) {
    if (!std::getenv("ORVANTO_TEST_USCITA")) GTEST_SKIP() << "only as the child of the test below";
    static ChiamanteTardivo tardivo;
    // A claim held, so that the registry has memory to free as it goes.
    ASSERT_TRUE(DomandaInCorso::apri(DomandaInCorso::Funzione::controllo));
    int coppia[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, coppia), 0);
    ASSERT_EQ(::pipe2(tardivo.usato.data(), O_CLOEXEC), 0);
    tardivo.capo = coppia[1];
    const auto presa = std::make_shared<Presa>(coppia[0]);
    std::promise<void> inAttesa;
    auto pronto = inAttesa.get_future();
    ASSERT_TRUE(GlobalQueue::async("prova.saluto", [presa, &inAttesa] {
        {
            const auto allUscita = presa->spegniAllUscita();
            inAttesa.set_value();
            std::uint8_t byte = 0;
            Presa::leggiTutto(presa->fd(), {&byte, 1});
        }
        // What a listener does once its handshake has ended.
        DomandaInCorso::chiudi(DomandaInCorso::apri(DomandaInCorso::Funzione::schermo));
        const std::uint8_t fatto = 1;
        [[maybe_unused]] auto scritti = ::write(tardivo.usato[1], &fatto, 1);
        tardivo.finito = true;
    }));
    pronto.wait();
    const int stato = ProcessExit::finish(0, 30s);
    std::printf("finished with %d\n", stato);
}

TEST(Presa, AHandshakeBlockedAtTheProcessEndEndsBeforeTheStaticsGo) {
    ChildProcess figlio = spawnChild({ownExecutable(), "--gtest_also_run_disabled_tests",
                                      "--gtest_filter=Presa.DISABLED_FiglioCheEsceDuranteUnSaluto"},
                                     {"ORVANTO_TEST_USCITA=1"}, false, true);
    ASSERT_GT(figlio.pid, 0);
    const std::string uscita = readToEnd(figlio.output);
    EXPECT_EQ(waitForChild(figlio.pid), 0) << uscita;
    EXPECT_NE(uscita.find("finished with 0"), std::string::npos) << uscita;
}

TEST(Presa, ShuttingDownAndClosingFromTwoThreadsNeverMeetAReusedNumber) {
    // The way out shuts a socket down from its own thread while the owner closes it.
    for (int giro = 0; giro < 200; ++giro) {
        int coppia[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, coppia), 0);
        Presa presa(coppia[0]);
        std::promise<void> via;
        std::thread spegne([&, go = via.get_future()]() mutable {
            go.wait();
            presa.spegni();
        });
        via.set_value();
        presa.chiudi();
        // The number is free again: a socket that takes it must stay whole.
        int altra[2];
        const bool fatta = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, altra) == 0;
        spegne.join();
        ASSERT_TRUE(fatta);
        const std::uint8_t byte = 7;
        EXPECT_EQ(::send(altra[0], &byte, 1, MSG_NOSIGNAL), 1);
        ::close(altra[0]);
        ::close(altra[1]);
        ::close(coppia[1]);
    }
}
