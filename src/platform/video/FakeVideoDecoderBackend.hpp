#pragma once

// For tests only: a decoding session that decodes nothing and does what its
// script says: refuse units, fail pictures, hold pictures back, stop in the
// middle of a call. Its pictures are blank NV12 buffers of the script's size.

#include "platform/video/VideoDecoderBackend.hpp"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvanto {

class FakeVideoDecoderBackend final : public VideoDecoderBackend {
public:
    struct Script {
        int width = 64;
        int height = 36;
        std::string name = "fake";
        // The status that refuses unit n (counted from 0 across this
        // script's sessions) at once; 0 accepts it. Unset: all accepted.
        std::function<int(int n)> refusal;
        // The status of accepted unit n's output; 0 gives a picture.
        std::function<int(int n)> outcome;
        // Outputs come this many accepted units late.
        int delay = 0;
        // Runs first in every decode(), on its thread (a test may block it).
        std::function<void(int n)> entering;

        // What the sessions saw and did.
        std::vector<std::vector<std::uint8_t>> units() const {
            std::lock_guard guard(mutex);
            return received;
        }
        std::atomic<int> sessionsMade{0};
        std::atomic<int> sessionsAlive{0};
        std::atomic<int> decodesRunning{0};
        std::atomic<bool> destroyedWhileDecoding{false};

        mutable std::mutex mutex;
        std::vector<std::vector<std::uint8_t>> received;
    };

    explicit FakeVideoDecoderBackend(std::shared_ptr<Script> script) : script_(std::move(script)) {
        ++script_->sessionsMade;
        ++script_->sessionsAlive;
    }
    ~FakeVideoDecoderBackend() override {
        if (script_->decodesRunning > 0) script_->destroyedWhileDecoding = true;
        --script_->sessionsAlive;
    }

    int decode(std::span<const std::uint8_t> accessUnit, const OutputHandler& output) override {
        ++script_->decodesRunning;
        int n;
        {
            std::lock_guard guard(script_->mutex);
            n = int(script_->received.size());
            script_->received.emplace_back(accessUnit.begin(), accessUnit.end());
        }
        if (script_->entering) script_->entering(n);
        const int refused = script_->refusal ? script_->refusal(n) : 0;
        if (refused == 0) {
            held_.push_back(script_->outcome ? script_->outcome(n) : 0);
        }
        std::vector<Output> ready;
        while (int(held_.size()) > script_->delay) {
            const int status = held_.front();
            held_.pop_front();
            Output result{status, nullptr};
            if (status == 0) result.picture = std::make_shared<PixelBuffer>(script_->width, script_->height);
            ready.push_back(std::move(result));
        }
        for (const auto& result : ready) {
            if (output) output(result);
        }
        --script_->decodesRunning;
        return refused;
    }

    std::string decoderName() const override { return script_->name; }

private:
    std::shared_ptr<Script> script_;
    std::deque<int> held_;
};

} // namespace orvanto
