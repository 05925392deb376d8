#include "platform/dispatch/WriteSource.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <optional>
#include <thread>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

bool descriptorOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// A stream pair whose `writer` end is full: nothing more fits until `reader` reads.
struct FullPair {
    int reader = -1;
    int writer = -1;
    FullPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) throw std::runtime_error("socketpair");
        reader = fds[0];
        writer = fds[1];
        std::vector<char> bytes(65536, 'x');
        while (::send(writer, bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0) {
        }
    }
    ~FullPair() { ::close(reader); }
    void drain() const {
        std::vector<char> bytes(65536);
        while (::recv(reader, bytes.data(), bytes.size(), 0) > 0) {
        }
    }
};

TEST(WriteSource, FiresOnceWhenTheFullSocketCanTakeMoreAndAgainWhenArmedAgain) {
    FullPair pair;
    DispatchQueue queue("test.write");
    std::atomic<int> calls{0};
    std::promise<void> first, second;
    WriteSource source(queue, pair.writer, [&] {
        if (++calls == 1)
            first.set_value();
        else
            second.set_value();
    });
    queue.sync([&] { source.arm(); source.arm(); });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.load(), 0) << "fired while nothing fits";
    pair.drain();
    ASSERT_EQ(first.get_future().wait_for(5s), std::future_status::ready);
    queue.sync([] {});
    EXPECT_EQ(calls.load(), 1) << "two arms, one wait";
    queue.sync([&] { source.arm(); });
    ASSERT_EQ(second.get_future().wait_for(5s), std::future_status::ready);
}

TEST(WriteSource, CancelFromInsideTheHandlerClosesAfterItAndCancelOutsideClosesAtOnce) {
    FullPair pair;
    pair.drain();
    DispatchQueue queue("test.write");
    std::promise<void> done;
    std::optional<WriteSource> source;
    source.emplace(queue, pair.writer, [&] {
        source->cancel();
        EXPECT_TRUE(descriptorOpen(pair.writer)) << "closed under the handler";
        done.set_value();
    });
    queue.sync([&] { source->arm(); });
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    queue.sync([] {});
    EXPECT_FALSE(descriptorOpen(pair.writer));

    FullPair other;
    WriteSource idle(queue, other.writer, [] { ADD_FAILURE() << "ran after cancel"; });
    queue.sync([&] { idle.arm(); });
    idle.cancel();
    EXPECT_FALSE(descriptorOpen(other.writer));
    other.drain();
    queue.sync([] {});
}

} // namespace
