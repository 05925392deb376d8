#pragma once

#include "platform/clipboard/Clipboard.hpp"

#include <deque>
#include <mutex>

namespace orvanto {

// For tests: a clipboard in memory. Reads are answered at once on the
// caller's thread, or, while held, with what they found, when let go.
class FakeClipboard final : public Clipboard {
public:
    std::uint64_t changeCount() const override;
    void onChange(std::function<void()> changed) override;
    void read(Request request, Answer answer) override;
    void write(std::string text) override;

    // Another program copies: reads find `offer` (its text cut to the
    // request's limit as a real read does), the count moves, and the
    // change is told on the calling thread.
    void copy(Offer offer);
    // What our last write put there, until another program copies.
    std::optional<std::string> written() const;
    // Reads asked so far.
    int reads() const;

    void hold();
    // Answers the reads held so far, in order, and stops holding.
    void letGo();

private:
    Offer answerTo(const Request& request) const;

    mutable std::mutex mutex_;
    std::uint64_t count_ = 0;
    std::function<void()> changed_;
    Offer offer_;
    std::optional<std::string> written_;
    int reads_ = 0;
    bool holding_ = false;
    std::deque<std::pair<Offer, Answer>> held_;
};

} // namespace orvanto
