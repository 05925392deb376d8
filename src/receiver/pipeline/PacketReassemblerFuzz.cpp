#include "receiver/pipeline/PacketReassembler.hpp"

#include "platform/dispatch/ManualClock.hpp"

#include <chrono>
#include <cstdlib>

using orvanto::PacketReassembler;

// The input is a run of datagrams, each behind three bytes: the milliseconds
// that pass before it and its length (16 bits, big-endian). Whatever they
// hold, the reassembler stays within its caps and delivers only frames that
// fit them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvanto::ManualClock clock;
    PacketReassembler reassembler(250, clock);
    reassembler.frameHandler = [](std::span<const std::uint8_t> frame, bool, std::uint32_t) {
        if (frame.empty() || frame.size() > PacketReassembler::maxBufferedBytes) std::abort();
    };
    reassembler.onFotogrammiScartati = [](int count) {
        if (count < 1) std::abort();
    };
    std::span<const std::uint8_t> input(data, size);
    while (input.size() >= 3) {
        clock.advance(std::chrono::milliseconds(input[0]));
        const std::size_t length = std::min<std::size_t>((std::size_t{input[1]} << 8) | input[2], input.size() - 3);
        reassembler.ingest(input.subspan(3, length));
        input = input.subspan(3 + length);
        if (reassembler.pendingCount() > PacketReassembler::maxPendingFrames ||
            reassembler.bufferedBytes() > PacketReassembler::maxBufferedBytes)
            std::abort();
    }
    return 0;
}
