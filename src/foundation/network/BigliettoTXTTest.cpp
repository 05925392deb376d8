#include "foundation/network/BigliettoTXT.hpp"

#include "platform/discovery/AvahiWire.hpp"
#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvanto {
namespace {

using BigliettoTXT::Byte;

std::vector<Byte> record(std::initializer_list<std::string> voci) {
    std::vector<Byte> dati;
    for (const auto& voce : voci) {
        dati.push_back(static_cast<Byte>(voce.size()));
        dati.insert(dati.end(), voce.begin(), voce.end());
    }
    return dati;
}

TEST(BigliettoTXT, Decoding) {
    struct Case {
        const char* nome;
        std::vector<Byte> dati;
        BigliettoTXT::Mappa attesa;
    };
    using BigliettoTXT::valore;
    std::vector<Byte> troncato = record({"a=1", "b=2"});
    troncato.push_back(10);
    troncato.push_back('c');
    std::vector<Byte> chiaveNonUtf8 = record({"ok=1"});
    chiaveNonUtf8.insert(chiaveNonUtf8.end(), {4, 0xC3, 0x28, '=', '1'});
    const std::vector<Case> cases = {
        {"first of two keys that differ in case wins", record({"Key=1", "key=2"}), {{"Key", valore("1")}}},
        {"no = and empty key are ignored", record({"flag", "=x", "k="}), {{"k", {}}}},
        {"a length past the end stops", troncato, {{"a", valore("1")}, {"b", valore("2")}}},
        {"empty items are skipped", record({"", "a=1", ""}), {{"a", valore("1")}}},
        {"value keeps its = and raw bytes", record({"x=a=b", std::string("y=\0\xff", 4)}),
         {{"x", valore("a=b")}, {"y", {0, 0xFF}}}},
        {"a key that is not UTF-8 is ignored", chiaveNonUtf8, {{"ok", valore("1")}}},
        {"UTF-8 key", record({"città=Roma"}), {{"città", valore("Roma")}}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(BigliettoTXT::decodifica(c.dati), c.attesa);
    }
}

class Righe : public ::testing::Test {
protected:
    CapturedLog log;
};

TEST_F(Righe, EncodingWritesKeysInOrderAndLeavesOutEmptyValues) {
    using BigliettoTXT::valore;
    const auto dati = BigliettoTXT::codifica({{"scr", valore("ABC")}, {"io", {}}, {"ips", valore("eth:10.0.0.1")}});
    EXPECT_EQ(dati, record({"ips=eth:10.0.0.1", "scr=ABC"}));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Righe, OverLongItemsAndBadKeysAreLeftOutWholeWithOneLineEach) {
    using BigliettoTXT::valore;
    const std::string limite(255 - 2, 'v');  // "k=" + 253 bytes: exactly 255
    const std::string oltre(255 - 2 + 1, 'v');
    const auto dati = BigliettoTXT::codifica({{"io", valore("0a1b2c3d")},
                                              {"k", valore(limite)},
                                              {"l", valore(oltre)},
                                              {"", valore("x")},
                                              {"a=b", valore("x")}});
    EXPECT_EQ(dati, record({"io=0a1b2c3d", "k=" + limite}));
    auto righe = log.lines();
    ASSERT_EQ(righe.size(), 3u);
    EXPECT_NE(righe[2].find("\"l\""), std::string::npos) << righe[2];
    EXPECT_NE(righe[2].find("256"), std::string::npos) << righe[2];
}

// The daemon announces what we encode: Avahi reads our records item for
// item, and we read the records that Avahi writes.
TEST(BigliettoTXT, AvahiReadsOurRecordsAndWeReadItsRecords) {
    using BigliettoTXT::valore;
    const auto nostro = BigliettoTXT::codifica({{"ips", valore("tb:169.254.20.31,wifi:192.168.1.40")},
                                                {"io", valore("0a1b2c3d")},
                                                {"nome", valore("Studio di Anna")},
                                                {"bin", {0x00, 0xff, '=', 0x80}}});
    EXPECT_EQ(AvahiWire::items(nostro),
              (std::vector<std::vector<Byte>>{{'b', 'i', 'n', '=', 0x00, 0xff, '=', 0x80}, valore("io=0a1b2c3d"),
                                              valore("ips=tb:169.254.20.31,wifi:192.168.1.40"),
                                              valore("nome=Studio di Anna")}));

    AvahiStringList* lista = nullptr;
    lista = avahi_string_list_add_pair(lista, "zed", "1");
    lista = avahi_string_list_add(lista, "flag");
    lista = avahi_string_list_add_pair(lista, "empty", "");
    const std::uint8_t binario[] = {0x00, 0xff, 0x80};
    lista = avahi_string_list_add_pair_arbitrary(lista, "bin", binario, sizeof binario);
    EXPECT_EQ(BigliettoTXT::decodifica(AvahiWire::serialize(lista)),
              (BigliettoTXT::Mappa{{"zed", valore("1")}, {"empty", {}}, {"bin", {0x00, 0xff, 0x80}}}));
}

TEST(BigliettoTXT, EncodedRecordsReadBackIdentically) {
    using BigliettoTXT::valore;
    const BigliettoTXT::Mappa mappa = {
        {"io", valore("0a1b2c3d")}, {"ips", valore("tb:169.254.20.31,wifi:192.168.1.40")}, {"bin", {0, 1, 0xFF, '='}}};
    EXPECT_EQ(BigliettoTXT::decodifica(BigliettoTXT::codifica(mappa)), mappa);
}

} // namespace
} // namespace orvanto
