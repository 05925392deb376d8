#include "platform/discovery/TxtRecord.hpp"

#include "foundation/network/BigliettoTXT.hpp"

#include <avahi-common/strlst.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvanto;

namespace {

using Bytes = TxtRecord::Bytes;

Bytes wire(const std::string& text) { return Bytes(text.begin(), text.end()); }

TxtRecord::Item item(const std::string& key, std::optional<std::string> value) {
    return {key, value ? std::optional<Bytes>(wire(*value)) : std::nullopt};
}

// Avahi's own reading of wire bytes, items in wire order.
std::vector<Bytes> avahiItems(const Bytes& bytes) {
    AvahiStringList* list = nullptr;
    EXPECT_EQ(avahi_string_list_parse(bytes.data(), bytes.size(), &list), 0);
    std::vector<Bytes> items;
    // The parser builds its list last item first.
    list = avahi_string_list_reverse(list);
    for (AvahiStringList* at = list; at; at = avahi_string_list_get_next(at))
        items.emplace_back(avahi_string_list_get_text(at),
                           avahi_string_list_get_text(at) + avahi_string_list_get_size(at));
    avahi_string_list_free(list);
    return items;
}

Bytes avahiSerialize(AvahiStringList* list) {
    Bytes bytes(avahi_string_list_serialize(list, nullptr, 0));
    bytes.resize(avahi_string_list_serialize(list, bytes.data(), bytes.size()));
    avahi_string_list_free(list);
    return bytes;
}

TEST(TxtRecord, ReadsItemsInWireOrder) {
    struct Case {
        std::string wire;
        std::optional<TxtRecord> record;
    };
    const std::vector<Case> cases = {
        {"", TxtRecord{}},
        {std::string("\0", 1), TxtRecord{}}, // the DNS-SD form of an empty record
        {"\x05zed=1\x05""abc=2", TxtRecord{{item("zed", "1"), item("abc", "2")}}},
        {"\x04""flag\x02k=\x05""a=b=c", TxtRecord{{item("flag", std::nullopt), item("k", ""), item("a", "b=c")}}},
        {std::string("\x03k=1\0\x03j=2", 9), TxtRecord{{item("k", "1"), item("j", "2")}}},
        {"\x02=x", TxtRecord{{item("", "x")}}},
        {"\x03k=1\x05j=2", std::nullopt}, // the last item runs past the end
        {"\x03k=1\x01", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TxtRecord::fromWire(wire(c.wire)), c.record) << c.wire;
}

TEST(TxtRecord, WritesWholeItemsOrNothing) {
    const TxtRecord record{{item("zed", "1"), item("flag", std::nullopt), item("k", "")}};
    EXPECT_EQ(record.wire(), wire("\x05zed=1\x04""flag\x02k="));
    EXPECT_EQ(TxtRecord::fromWire(*record.wire()), record);

    const TxtRecord longest{{item("k", std::string(253, 'v'))}}; // 255 bytes with "k="
    ASSERT_TRUE(longest.wire());
    EXPECT_EQ(longest.wire()->size(), 256u);
    EXPECT_FALSE((TxtRecord{{item("k", std::string(254, 'v'))}}.wire()));
    EXPECT_FALSE((TxtRecord{{item("", std::nullopt)}}.wire()));
}

TEST(TxtRecord, AvahiReadsOurBytesAsWeWroteThem) {
    using BigliettoTXT::valore;
    const std::vector<Bytes> records = {
        BigliettoTXT::codifica({{"ips", valore("tb:169.254.20.31,wifi:192.168.1.40")},
                                {"io", valore("0a1b2c3d")},
                                {"nome", valore("Studio di Anna")},
                                {"scr", valore("6F9619FF-8B86-D011-B42D-00CF4FC964FF")},
                                {"bin", {0x00, 0xff, '=', 0x80}}}),
        *TxtRecord{{item("zed", "1"), item("flag", std::nullopt), item("k", ""), item("a", std::string(253, 'a'))}}
             .wire(),
    };
    for (const auto& bytes : records) {
        const auto ours = TxtRecord::fromWire(bytes);
        ASSERT_TRUE(ours);
        std::vector<Bytes> items;
        for (const auto& i : ours->items)
            items.push_back(TxtRecord::itemBytes(i));
        EXPECT_EQ(avahiItems(bytes), items);

        AvahiStringList* list = nullptr;
        ASSERT_EQ(avahi_string_list_parse(bytes.data(), bytes.size(), &list), 0);
        EXPECT_EQ(avahiSerialize(list), bytes);
    }
}

TEST(TxtRecord, WeReadAvahisBytesAsItWroteThem) {
    AvahiStringList* list = nullptr;
    list = avahi_string_list_add_pair(list, "zed", "1");
    list = avahi_string_list_add(list, "flag");
    list = avahi_string_list_add_pair(list, "empty", "");
    const std::uint8_t binary[] = {0x00, 0xff, 0x80};
    list = avahi_string_list_add_pair_arbitrary(list, "bin", binary, sizeof binary);
    list = avahi_string_list_add_pair(list, "Zed", "2");
    const Bytes bytes = avahiSerialize(list);

    EXPECT_EQ(TxtRecord::fromWire(bytes), (TxtRecord{{item("zed", "1"), item("flag", std::nullopt), item("empty", ""),
                                                      {"bin", Bytes(binary, binary + sizeof binary)},
                                                      item("Zed", "2")}}));
    const auto map = BigliettoTXT::decodifica(bytes);
    EXPECT_EQ(map, (BigliettoTXT::Mappa{{"zed", wire("1")}, {"empty", {}}, {"bin", Bytes(binary, binary + 3)}}));
}

// Why an item over 255 bytes is refused before Avahi sees it: Avahi would
// write it cut short, and the reader would take the cut value for the real one.
TEST(TxtRecord, AvahiCutsAnOverlongItemSilently) {
    const std::string value(300, 'v');
    const Bytes bytes = avahiSerialize(avahi_string_list_add_pair(nullptr, "k", value.c_str()));
    const auto read = TxtRecord::fromWire(bytes);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->items.size(), 1u);
    EXPECT_EQ(read->items[0].value->size(), 253u);
    EXPECT_FALSE((TxtRecord{{item("k", value)}}.wire()));
}

} // namespace
