#include "platform/dispatch/ReadSource.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// A datagram socket pair: the test writes on `writer`, the source watches `reader`.
struct SocketPair {
    int reader = -1;
    int writer = -1;
    SocketPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) throw std::runtime_error("socketpair");
        reader = fds[0];
        writer = fds[1];
    }
    ~SocketPair() { ::close(writer); }
    void send(const std::string& text) const { ASSERT_EQ(::send(writer, text.data(), text.size(), 0), ssize_t(text.size())); }
};

std::optional<std::string> receiveOne(int fd) {
    char buffer[256];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) return std::nullopt;
    return std::string(buffer, size_t(n));
}

} // namespace

TEST(ReadSource, EachWaitingDatagramReachesTheHandlerOnTheQueue) {
    DispatchQueue queue("orvanto.recv");
    SocketPair pair;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> received;
    bool alwaysOnQueue = true;
    // One datagram per call: the source must call again while more are waiting.
    ReadSource source(queue, pair.reader, [&] {
        auto datagram = receiveOne(pair.reader);
        std::lock_guard guard(mutex);
        alwaysOnQueue = alwaysOnQueue && queue.isCurrent();
        if (datagram) received.push_back(*datagram);
        arrived.notify_all();
    });
    for (const char* text : {"uno", "due", "tre"}) pair.send(text);

    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, 10s, [&] { return received.size() == 3; }));
    EXPECT_EQ(received, (std::vector<std::string>{"uno", "due", "tre"}));
    EXPECT_TRUE(alwaysOnQueue);
}

TEST(ReadSource, SuspendedItLeavesWaitingDataAloneUntilResumed) {
    DispatchQueue queue("orvanto.recv");
    SocketPair pair;
    std::atomic<int> calls{0};
    std::optional<ReadSource> source;
    std::promise<void> resumed;
    source.emplace(queue, pair.reader, [&] {
        // Suspends itself from inside, as a reader whose consumer is behind does.
        if (++calls == 1) source->suspend();
        if (calls == 2) resumed.set_value();
    });
    pair.send("uno");
    pair.send("due");
    // Suspended from outside too, with a wait armed: that wait ends quietly.
    for (int i = 0; i < 200 && calls == 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(calls.load(), 1);
    queue.sync([&] { source->suspend(); });
    std::this_thread::sleep_for(50ms);
    queue.sync([] {});
    EXPECT_EQ(calls.load(), 1) << "called while suspended, with data waiting";
    queue.sync([&] { source->resume(); });
    ASSERT_EQ(resumed.get_future().wait_for(10s), std::future_status::ready);
}

TEST(ReadSource, CancelAndDestructionCloseTheDescriptor) {
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cancelled");
        DispatchQueue queue("orvanto.recv");
        SocketPair pair;
        std::optional<ReadSource> source;
        source.emplace(queue, pair.reader, [] {});
        queue.sync([] {}); // watching
        EXPECT_TRUE(isOpen(pair.reader));
        if (destroy)
            source.reset();
        else
            source->cancel();
        EXPECT_FALSE(isOpen(pair.reader));
    }
}

TEST(ReadSource, CancelFromAnotherThreadWaitsForTheHandlerThenCloses) {
    DispatchQueue queue("orvanto.recv");
    SocketPair pair;
    std::promise<void> entered;
    std::atomic<bool> finished = false;
    std::atomic<bool> openAtEnd = false;
    std::atomic<int> calls = 0;
    ReadSource source(queue, pair.reader, [&] {
        ++calls;
        entered.set_value();
        std::this_thread::sleep_for(30ms);
        openAtEnd = isOpen(pair.reader);
        finished = true;
    });
    pair.send("x");
    entered.get_future().wait();
    source.cancel();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(openAtEnd);
    EXPECT_FALSE(isOpen(pair.reader));
    queue.sync([] {});
    EXPECT_EQ(calls, 1);
}

TEST(ReadSource, CancelledInsideTheHandlerClosesWhenTheHandlerReturns) {
    DispatchQueue queue("orvanto.recv");
    SocketPair pair;
    std::optional<ReadSource> source;
    std::promise<bool> openAfterCancel;
    int calls = 0;
    pair.send("a");
    pair.send("b");
    source.emplace(queue, pair.reader, [&] {
        ++calls;
        source->cancel(); // nothing read: both datagrams stay waiting
        openAfterCancel.set_value(isOpen(pair.reader));
    });
    EXPECT_TRUE(openAfterCancel.get_future().get());
    queue.sync([] {});
    EXPECT_FALSE(isOpen(pair.reader));
    EXPECT_EQ(queue.sync([&] { return calls; }), 1);
}

TEST(ReadSource, OutlivingItsQueueItStillClosesTheDescriptor) {
    SocketPair pair;
    std::optional<ReadSource> source;
    {
        DispatchQueue queue("orvanto.recv");
        source.emplace(queue, pair.reader, [] {});
        queue.sync([] {});
    }
    EXPECT_TRUE(isOpen(pair.reader));
    source.reset();
    EXPECT_FALSE(isOpen(pair.reader));
}
