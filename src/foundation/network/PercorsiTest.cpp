#include "foundation/network/Percorsi.hpp"

#include <gtest/gtest.h>

#include <future>
#include <set>

namespace orvanto {
namespace {

using T = TipoCollegamento;

TEST(Percorsi, CandidateTextWriter) {
    std::vector<Candidato> dieci;
    for (int i = 0; i < 10; ++i)
        dieci.push_back({T::ethernet, "10.0.0." + std::to_string(i + 1)});
    EXPECT_EQ(Percorsi::testoCandidati(dieci), "eth:10.0.0.1,eth:10.0.0.2,eth:10.0.0.3,eth:10.0.0.4,eth:10.0.0.5,"
                                               "eth:10.0.0.6,eth:10.0.0.7,eth:10.0.0.8");
    dieci[2].tipo = T::sconosciuto;
    EXPECT_EQ(Percorsi::testoCandidati(dieci), "eth:10.0.0.1,eth:10.0.0.2,eth:10.0.0.4,eth:10.0.0.5,"
                                               "eth:10.0.0.6,eth:10.0.0.7,eth:10.0.0.8")
        << "the unknown one still counts among the eight";

    EXPECT_EQ(Percorsi::testoCandidati({{T::thunderbolt, "169.254.20.31"}, {T::wifi, "192.168.1.40"},
                                        {T::altro, "10.1.1.1"}}),
              "tb:169.254.20.31,wifi:192.168.1.40,cavo:10.1.1.1");
    EXPECT_EQ(Percorsi::testoCandidati({}), "");

    // Entries of 100 + 1 bytes: two fit in 240, the third does not, and the
    // later short one is not taken either.
    const std::string lungo(96, '1');
    const auto testo = Percorsi::testoCandidati(
        {{T::ethernet, lungo}, {T::ethernet, lungo}, {T::ethernet, lungo}, {T::ethernet, "10.0.0.1"}});
    EXPECT_EQ(testo, "eth:" + lungo + ",eth:" + lungo);
    EXPECT_LE(testo.size(), 239u);
}

TEST(Percorsi, CandidateTextReader) {
    struct Case {
        std::string testo;
        std::vector<Candidato> attesi;
    };
    const std::vector<Case> cases = {
        {"tb:169.254.1.2,,ETH:10.0.0.3,eth:10.0.0.3,eth:10.0.0.3,wifi:127.0.0.1,cavo:10.1.1.1",
         {{T::thunderbolt, "169.254.1.2"}, {T::ethernet, "10.0.0.3"}, {T::altro, "10.1.1.1"}}},
        {"tb:1.2.3.4:5", {}},
        {":tb:1.2.3.4", {{T::thunderbolt, "1.2.3.4"}}},
        {"tb::1.2.3.4", {}},
        {"tb:", {}},
        {"tb", {}},
        {"wifi:224.0.0.1,eth:0.0.0.0,eth:255.255.255.255,tb:169.254.0.1", {{T::thunderbolt, "169.254.0.1"}}},
        {"eth:10.0.0.3,wifi:10.0.0.3", {{T::ethernet, "10.0.0.3"}, {T::wifi, "10.0.0.3"}}},
        {"", {}},
        {",,,", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.testo);
        EXPECT_EQ(Percorsi::candidati(c.testo), c.attesi);
    }
}

TEST(Percorsi, ReaderLooksAtSixteenPiecesAndKeepsEight) {
    std::string testo;
    for (int i = 0; i < 15; ++i)
        testo += "x:1.1.1.1,";
    testo += "eth:10.0.0.1,eth:10.0.0.2"; // pieces 16 and 17
    EXPECT_EQ(Percorsi::candidati(testo), (std::vector<Candidato>{{T::ethernet, "10.0.0.1"}}));

    std::string dieci;
    for (int i = 1; i <= 10; ++i)
        dieci += "eth:10.0.0." + std::to_string(i) + ",";
    const auto letti = Percorsi::candidati(dieci);
    ASSERT_EQ(letti.size(), 8u);
    EXPECT_EQ(letti.back().ip, "10.0.0.8");
}

TEST(Percorsi, WriterAndReaderAgree) {
    const std::vector<Candidato> lista = {
        {T::thunderbolt, "169.254.20.31"}, {T::ethernet, "192.168.1.5"}, {T::altro, "10.1.1.1"}, {T::wifi, "192.168.1.40"}};
    EXPECT_EQ(Percorsi::candidati(Percorsi::testoCandidati(lista)), lista);
}

TEST(Percorsi, UsableAddress) {
    for (const char* buono : {"169.254.0.1", "223.255.255.254", "10.0.0.1", "192.168.1.40"})
        EXPECT_TRUE(Percorsi::ipValido(buono)) << buono;
    for (const char* cattivo : {"224.0.0.1", "0.0.0.0", "255.255.255.255", "127.0.0.1", "127.9.9.9", "1.2.3", "1.2.3.4:5",
                                "::1", "10.0.0.1 ", "", "240.0.0.1"})
        EXPECT_FALSE(Percorsi::ipValido(cattivo)) << cattivo;

    // A peer's text with a NUL inside: the address before it parses, the whole does not.
    using namespace std::string_literals;
    EXPECT_FALSE(Percorsi::ipValido("10.0.0.1\0junk"s));
    EXPECT_EQ(Percorsi::candidati("eth:10.0.0.1\0junk,eth:10.0.0.2"s), (std::vector<Candidato>{{T::ethernet, "10.0.0.2"}}));
}

TEST(Percorsi, OnlyPrivateIPv4AddressesArePrivate) {
    const std::pair<std::string, bool> cases[] = {
        {"10.0.0.1", true},
        {"10.255.255.255", true},
        {"172.16.0.1", true},
        {"172.31.255.254", true},
        {"192.168.0.1", true},
        {"169.254.1.2", true},
        {"172.15.0.1", false},
        {"172.32.0.1", false},
        {"192.169.0.1", false},
        {"169.253.0.1", false},
        {"8.8.8.8", false},
        {"127.0.0.1", false},
        {"10.0.0.1.x", false},
        {"10.0.0", false},
        {"010.0.0.1", false},
        {"10.0.0.256", false},
        {" 10.0.0.1", false},
        {"::ffff:10.0.0.1", false},
        {"", false},
        {std::string("10.0.0.1\0x", 10), false},
    };
    for (const auto& [testo, atteso] : cases)
        EXPECT_EQ(Percorsi::indirizzoPrivato(testo), atteso) << testo;
}


TEST(Percorsi, ProcessTokenIsStableAndRecognised) {
    const std::string token = Percorsi::gettone();
    ASSERT_EQ(token.size(), 8u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    auto altro = std::async(std::launch::async, [] { return Percorsi::gettone(); });
    EXPECT_EQ(altro.get(), token);

    EXPECT_TRUE(Percorsi::eMio({{"io", BigliettoTXT::valore(token)}, {"ips", BigliettoTXT::valore("eth:10.0.0.1")}}));
    EXPECT_FALSE(Percorsi::eMio({{"ips", BigliettoTXT::valore("eth:10.0.0.1")}}));
    EXPECT_FALSE(Percorsi::eMio({{"io", BigliettoTXT::valore(token + "0")}}));
    EXPECT_FALSE(Percorsi::eMio({{"io", {0xFF, 0xFE}}}));
    EXPECT_FALSE(Percorsi::eMio({{"IO", BigliettoTXT::valore(token)}}));
}

TEST(Percorsi, RanksAndReplacement) {
    EXPECT_EQ(Percorsi::rango(T::thunderbolt), 0);
    EXPECT_EQ(Percorsi::rango(T::altro), 1);
    EXPECT_EQ(Percorsi::rango(T::sconosciuto), 3);
    EXPECT_EQ(Percorsi::rangoCoppia(T::thunderbolt, T::wifi), std::make_pair(TipoCollegamento(T::wifi), 3));
    EXPECT_EQ(Percorsi::rangoCoppia(T::wifi, T::ethernet), std::make_pair(TipoCollegamento(T::wifi), 3));
    EXPECT_EQ(Percorsi::rangoCoppia(T::wifi, T::wifi), std::make_pair(TipoCollegamento(T::wifi), 2));
    EXPECT_EQ(Percorsi::rangoCoppia(T::altro, T::thunderbolt), std::make_pair(TipoCollegamento(T::altro), 1));

    const Percorso eth{"10.0.0.3", "eth0", "Ethernet", T::ethernet, "10.0.0.7"};
    const Percorso altro{"10.1.1.3", "usb0", "usb0", T::altro, "10.1.1.7"};
    const Percorso tb{"169.254.1.1", "tb0", "Thunderbolt", T::thunderbolt, "169.254.2.2"};
    EXPECT_TRUE(Percorsi::conviene(std::nullopt, eth));
    EXPECT_TRUE(Percorsi::conviene(eth, altro));
    EXPECT_FALSE(Percorsi::conviene(tb, eth));
    EXPECT_FALSE(Percorsi::conviene(eth, eth));
    EXPECT_TRUE(Percorsi::conviene(eth, tb));
}

TEST(Percorsi, RaceAgainOnlyWhenAWireMayExist) {
    const Percorso wifi{"192.168.1.5", "wlan0", "Wi-Fi", T::wifi, "192.168.1.9"};
    const std::vector<Candidato> pari = {{T::ethernet, "10.0.0.7"}, {T::wifi, "192.168.1.9"}};
    const std::vector<InterfacciaCavo> vicina = {{"eth0", T::ethernet, "eth0", "10.0.0.3"}};
    const std::vector<InterfacciaCavo> lontana = {{"eth0", T::ethernet, "eth0", "10.0.1.3"}};
    const std::vector<InterfacciaCavo> soloWiFi = {{"wlan0", T::wifi, "wlan0", "10.0.0.3"}};
    EXPECT_TRUE(Percorsi::daRiprovare(std::nullopt, pari, vicina));
    EXPECT_TRUE(Percorsi::daRiprovare(wifi, pari, vicina));
    EXPECT_FALSE(Percorsi::daRiprovare(wifi, pari, lontana));
    EXPECT_FALSE(Percorsi::daRiprovare(wifi, pari, soloWiFi));
    EXPECT_FALSE(Percorsi::daRiprovare(Percorso{"10.0.0.3", "eth0", "", T::ethernet, "10.0.0.7"}, pari, vicina));
}

TEST(Percorsi, SameSubnet) {
    EXPECT_TRUE(Percorsi::stessaSottorete("169.254.3.4", "169.254.200.1"));
    EXPECT_FALSE(Percorsi::stessaSottorete("169.254.3.4", "10.0.0.1"));
    EXPECT_FALSE(Percorsi::stessaSottorete("10.0.0.3", "10.00.0.7")) << "parts are compared as texts";
    EXPECT_TRUE(Percorsi::stessaSottorete("10.0.0.3", "10.0.0.7"));
    EXPECT_TRUE(Percorsi::stessaSottorete("10..0.0.3", "10.0.0.7")) << "empty parts are left out";
    EXPECT_FALSE(Percorsi::stessaSottorete("10.0.0", "10.0.0.7"));
}

} // namespace
} // namespace orvanto
