#include "platform/discovery/TxtRecord.hpp"

#include "platform/discovery/AvahiWire.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvanto;

namespace {

using Bytes = TxtRecord::Bytes;
using AvahiWire::items;

Bytes wire(const std::string& text) { return Bytes(text.begin(), text.end()); }

TxtRecord::Item item(const std::string& key, std::optional<std::string> value) {
    return {key, value ? std::optional<Bytes>(wire(*value)) : std::nullopt};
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
    const Bytes bytes =
        *TxtRecord{{item("zed", "1"), item("flag", std::nullopt), item("k", ""), item("a", std::string(253, 'a')),
                    {"bin", Bytes{0x00, 0xff, '=', 0x80}}}}
             .wire();
    const auto ours = TxtRecord::fromWire(bytes);
    ASSERT_TRUE(ours);
    std::vector<Bytes> written;
    for (const auto& i : ours->items)
        written.push_back(TxtRecord::itemBytes(i));
    EXPECT_EQ(items(bytes), written);

    AvahiStringList* list = nullptr;
    ASSERT_EQ(avahi_string_list_parse(bytes.data(), bytes.size(), &list), 0);
    EXPECT_EQ(AvahiWire::serialize(list), bytes);
}

TEST(TxtRecord, WeReadAvahisBytesAsItWroteThem) {
    AvahiStringList* list = nullptr;
    list = avahi_string_list_add_pair(list, "zed", "1");
    list = avahi_string_list_add(list, "flag");
    list = avahi_string_list_add_pair(list, "empty", "");
    const std::uint8_t binary[] = {0x00, 0xff, 0x80};
    list = avahi_string_list_add_pair_arbitrary(list, "bin", binary, sizeof binary);
    list = avahi_string_list_add_pair(list, "Zed", "2");
    const Bytes bytes = AvahiWire::serialize(list);

    EXPECT_EQ(TxtRecord::fromWire(bytes), (TxtRecord{{item("zed", "1"), item("flag", std::nullopt), item("empty", ""),
                                                      {"bin", Bytes(binary, binary + sizeof binary)},
                                                      item("Zed", "2")}}));
}

// Why an item over 255 bytes is refused before Avahi sees it: Avahi would
// write it cut short, and the reader would take the cut value for the real one.
TEST(TxtRecord, AvahiCutsAnOverlongItemSilently) {
    const std::string value(300, 'v');
    const Bytes bytes = AvahiWire::serialize(avahi_string_list_add_pair(nullptr, "k", value.c_str()));
    const auto read = TxtRecord::fromWire(bytes);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->items.size(), 1u);
    EXPECT_EQ(read->items[0].value->size(), 253u);
    EXPECT_FALSE((TxtRecord{{item("k", value)}}.wire()));
}

} // namespace
