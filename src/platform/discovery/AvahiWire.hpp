#pragma once

// For tests only: Avahi's own reading and writing of TXT record bytes, to
// hold the records that we write and read against the library's.

#include <avahi-common/strlst.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orvanto::AvahiWire {

using Bytes = std::vector<std::uint8_t>;

// Avahi's reading of wire bytes, items in wire order.
inline std::vector<Bytes> items(const Bytes& bytes) {
    AvahiStringList* list = nullptr;
    EXPECT_EQ(avahi_string_list_parse(bytes.data(), bytes.size(), &list), 0);
    std::vector<Bytes> read;
    // The parser builds its list last item first.
    list = avahi_string_list_reverse(list);
    for (AvahiStringList* at = list; at; at = avahi_string_list_get_next(at))
        read.emplace_back(avahi_string_list_get_text(at),
                          avahi_string_list_get_text(at) + avahi_string_list_get_size(at));
    avahi_string_list_free(list);
    return read;
}

// Avahi's wire bytes of a list, which this frees.
inline Bytes serialize(AvahiStringList* list) {
    Bytes bytes(avahi_string_list_serialize(list, nullptr, 0));
    bytes.resize(avahi_string_list_serialize(list, bytes.data(), bytes.size()));
    avahi_string_list_free(list);
    return bytes;
}

} // namespace orvanto::AvahiWire
