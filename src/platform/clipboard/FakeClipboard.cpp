#include "platform/clipboard/FakeClipboard.hpp"

#include <algorithm>

namespace orvanto {

std::uint64_t FakeClipboard::changeCount() const {
    std::lock_guard lock(mutex_);
    return count_;
}

void FakeClipboard::onChange(std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    changed_ = std::move(changed);
}

void FakeClipboard::read(Request request, Answer answer) {
    Offer offer;
    {
        std::lock_guard lock(mutex_);
        ++reads_;
        offer = answerTo(request);
        if (holding_) {
            held_.emplace_back(std::move(offer), std::move(answer));
            return;
        }
    }
    answer(std::move(offer));
}

void FakeClipboard::write(std::string text) {
    std::lock_guard lock(mutex_);
    written_ = std::move(text);
    ++count_;
}

void FakeClipboard::copy(Offer offer) {
    std::function<void()> changed;
    {
        std::lock_guard lock(mutex_);
        offer_ = std::move(offer);
        written_.reset();
        ++count_;
        changed = changed_;
    }
    if (changed) changed();
}

std::optional<std::string> FakeClipboard::written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

int FakeClipboard::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

void FakeClipboard::hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void FakeClipboard::letGo() {
    std::deque<std::pair<Offer, Answer>> held;
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
        held.swap(held_);
    }
    for (auto& [offer, answer] : held) answer(std::move(offer));
}

Clipboard::Offer FakeClipboard::answerTo(const Request& request) const {
    Offer offer;
    if (written_) {
        offer.text = written_;
    } else {
        offer.types = offer_.types;
        for (const auto& stop : request.stopIfOffered)
            if (std::find(offer.types.begin(), offer.types.end(), stop) != offer.types.end()) return offer;
        offer.secret = offer_.secret;
        offer.text = offer_.text;
        offer.size = offer_.size;
        offer.tooBig = offer_.tooBig;
    }
    if (offer.text) {
        offer.size = offer.text->size();
        if (offer.size > request.limit) {
            offer.tooBig = true;
            offer.text.reset();
        }
    }
    return offer;
}

} // namespace orvanto
