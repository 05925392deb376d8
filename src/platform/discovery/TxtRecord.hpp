#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvanto {

// A DNS-SD TXT record as its ordered items. On the wire each item is one
// length byte and that many bytes, "key=value", or "key" alone for an item
// without a value (a present but empty value is "key=").
struct TxtRecord {
    using Bytes = std::vector<std::uint8_t>;

    struct Item {
        std::string key;
        std::optional<Bytes> value;
        bool operator==(const Item&) const = default;
    };

    std::vector<Item> items;

    bool operator==(const TxtRecord&) const = default;

    // Malformed data (a length byte running past the end) gives none rather
    // than the part before it, so that nothing is ever silently cut.
    // Zero-length items carry nothing and are passed over.
    static std::optional<TxtRecord> fromWire(std::span<const std::uint8_t> wire);

    // None when an item is longer than 255 bytes or empty: such an item
    // cannot be written without being cut or lost.
    std::optional<Bytes> wire() const;

    // One item's bytes as they travel, "key" or "key=value".
    static Bytes itemBytes(const Item& item);
};

} // namespace orvanto
