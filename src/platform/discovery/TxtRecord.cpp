#include "platform/discovery/TxtRecord.hpp"

#include <algorithm>

namespace orvanto {

namespace {
constexpr std::size_t longestItem = 255;
}

std::optional<TxtRecord> TxtRecord::fromWire(std::span<const std::uint8_t> wire) {
    TxtRecord record;
    std::size_t at = 0;
    while (at < wire.size()) {
        const std::size_t length = wire[at++];
        if (length > wire.size() - at)
            return std::nullopt;
        const auto item = wire.subspan(at, length);
        at += length;
        if (item.empty())
            continue;
        const auto equals = std::find(item.begin(), item.end(), std::uint8_t{'='});
        Item parsed{std::string(item.begin(), equals), std::nullopt};
        if (equals != item.end())
            parsed.value = Bytes(equals + 1, item.end());
        record.items.push_back(std::move(parsed));
    }
    return record;
}

TxtRecord::Bytes TxtRecord::itemBytes(const Item& item) {
    Bytes bytes(item.key.begin(), item.key.end());
    if (item.value) {
        bytes.push_back('=');
        bytes.insert(bytes.end(), item.value->begin(), item.value->end());
    }
    return bytes;
}

std::optional<TxtRecord::Bytes> TxtRecord::wire() const {
    Bytes wire;
    for (const auto& item : items) {
        const Bytes bytes = itemBytes(item);
        if (bytes.empty() || bytes.size() > longestItem)
            return std::nullopt;
        wire.push_back(static_cast<std::uint8_t>(bytes.size()));
        wire.insert(wire.end(), bytes.begin(), bytes.end());
    }
    return wire;
}

} // namespace orvanto
