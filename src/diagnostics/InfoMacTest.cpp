#include "diagnostics/InfoMac.hpp"

#include "diagnostics/MacchinaFixture.hpp"

#include "diagnostics/CodecCapability.hpp"
#include "foundation/Testo.hpp"
#include "platform/machine/MachineInfo.hpp"

#include <gtest/gtest.h>
#include <algorithm>
#include <optional>
#include <string>

namespace orvanto {
namespace {

TEST(InfoMac, PeerRecordsBecomeOneLineAboutThePeer) {
    struct Case {
        std::string annuncio;
        std::optional<std::string> riga;
    };
    const Case cases[] = {
        {"MacBookPro16,1|14.5|4.0.1 (120)|MacBook Pro (16-inch, 2019)|Intel Core i9-9880H",
         "MacBook Pro (16-inch, 2019) · Intel Core i9-9880H · MacBookPro16,1 · macOS 14.5 · Orvanto 4.0.1 "
         "(120)"},
        {"MacBookPro16,1|14.5", "MacBookPro16,1 · MacBookPro16,1 · macOS 14.5"},
        // Empty later parts fall back as missing ones do.
        {"Mac14,3|13.6.1||||", "Mac14,3 · Mac14,3 · macOS 13.6.1"},
        {"Mac14,3|13.6.1|4.0|", "Mac14,3 · Mac14,3 · macOS 13.6.1 · Orvanto 4.0"},
        {"Mac14,3|13.6.1||Mac mini", "Mac mini · Mac14,3 · macOS 13.6.1"},
        {"Mac14,3|13.6.1|||Apple M2", "Mac14,3 · Apple M2 · Mac14,3 · macOS 13.6.1"},
        // A sixth part is not read.
        {"Mac14,3|14.0|4.0|Mac mini|Apple M2|extra",
         "Mac mini · Apple M2 · Mac14,3 · macOS 14.0 · Orvanto 4.0"},
        {"", std::nullopt},
        {"MacBookPro16,1", std::nullopt},
        {"|14.5|4.0|MacBook Pro|Intel", std::nullopt},
        {"MacBookPro16,1||4.0|MacBook Pro|Intel", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InfoMac::daAnnuncio(c.annuncio), c.riga) << c.annuncio;
}

TEST(InfoMac, ControlCharactersFromThePeerNeverReachTheLine) {
    EXPECT_EQ(InfoMac::daAnnuncio("Mac14,3\n|14.0\r|4.0|Mac\x1b[31m mini|\x7f"),
              "Mac[31m mini · Mac14,3 · macOS 14.0 · Orvanto 4.0");
    // An identifier made only of control characters is an empty one.
    EXPECT_EQ(InfoMac::daAnnuncio("\n\t|14.0"), std::nullopt);
}

TEST(InfoMac, TheRecordOfAMachineFromItsFirmwareAndSystem) {
    Macchina pc;
    pc.dmi("sys_vendor", "QEMU").dmi("product_name", "Standard PC (Q35 + ICH9, 2009)");
    pc.processore("Intel(R) Xeon(R) W-3245 CPU @ 3.20GHz").sistema("Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(InfoMac::perAnnuncio(pc.valori()),
              "Standard PC (Q35 + ICH9, 2009)|Debian GNU/Linux 12 (bookworm)|4.0.1 (57)|"
              "Standard PC (Q35 + ICH9, 2009)|Intel Xeon W-3245");
    // Read back by a peer, it is the line the peer shows.
    EXPECT_EQ(InfoMac::daAnnuncio(InfoMac::perAnnuncio(pc.valori())),
              "Standard PC (Q35 + ICH9, 2009) · Intel Xeon W-3245 · Standard PC (Q35 + ICH9, 2009) · macOS Debian "
              "GNU/Linux 12 (bookworm) · Orvanto 4.0.1 (57)");

    Macchina lenovo;
    lenovo.dmi("sys_vendor", "LENOVO").dmi("product_name", "20XW00J2GE").dmi("product_version", "ThinkPad X1 Carbon Gen 9");
    const auto v = lenovo.valori();
    EXPECT_EQ(v.identificatore, "20XW00J2GE");
    EXPECT_EQ(v.nomeCommerciale, "ThinkPad X1 Carbon Gen 9");

    // Nothing readable: placeholders all through, the identifier read by the peer.
    Macchina vuota;
    vuota.dmi("product_name", "To be filled by O.E.M.");
    EXPECT_EQ(InfoMac::perAnnuncio(vuota.valori()), "?|?|4.0.1 (57)|?|?");
}

TEST(InfoMac, DescriptionsOfAMachine) {
    Macchina pc;
    pc.dmi("sys_vendor", "LENOVO").dmi("product_name", "20XW00J2GE");
    pc.dmi("product_version", "ThinkPad X1 Carbon Gen 9");
    pc.processore("Intel(R) Core(TM) i7-1165G7 @ 2.80GHz").sistema("Fedora Linux 39 (Workstation Edition)");
    EXPECT_EQ(InfoMac::descrizioneBreve(pc.valori()), "ThinkPad X1 Carbon Gen 9 · Intel Core i7-1165G7 @ 2.80GHz");
    EXPECT_EQ(InfoMac::descrizione(pc.valori("4.0.1 (120)"), "aarch64"),
              "20XW00J2GE · Fedora Linux 39 (Workstation Edition) · Orvanto 4.0.1 (120) · aarch64");

    Macchina vuota;
    EXPECT_EQ(InfoMac::descrizioneBreve(vuota.valori()), "? · ?");
    EXPECT_EQ(InfoMac::descrizione(vuota.valori(), "x86_64"), "? · ? · Orvanto 4.0.1 (57) · x86_64");
}

TEST(InfoMac, ProcessorBrandsAreCleaned) {
    const std::pair<const char*, const char*> cases[] = {
        {"Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz", "Intel Core i7-9750H"},
        {"Intel(R) Xeon(R) W-3245 CPU @ 3.20GHz", "Intel Xeon W-3245"},
        {"Apple M1 Pro", "Apple M1 Pro"},
        {"AMD Ryzen 7 5800X 8-Core Processor  ", "AMD Ryzen 7 5800X 8-Core Processor"},
        {"Genuine(tm)  Intel(r)   CPU", "Genuine Intel CPU"},
        {"", "?"},
        {"(R)(TM)", "?"},
    };
    for (const auto& [marca, pulito] : cases)
        EXPECT_EQ(InfoMac::processorePulito(marca), pulito) << marca;
}

TEST(InfoMac, CompactModelNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"Book Pro (14-inch, 2021)", "BookPro"},
        {"MacBook Pro (16-inch, 2019)", "MacBookPro"},
        {"Standard PC (Q35 + ICH9, 2009)", "StandardPC"},
        {"ThinkPad X1 Carbon Gen 9", "ThinkPadX1CarbonGen9"},
        {"Mac14,3", "Mac14-3"},
        {"(Q35)", "Q35"},
        {"  \t(", "Mac"},
        {"!!! ... ???", "Mac"},
        {"Caf\xc3\xa9 Mod\xc3\xa8le", "CafModle"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn", "ABCDEFGHIJKLMNOPQRSTUVWX"},
        {"", "Mac"},
    };
    for (const auto& [nome, compatto] : cases)
        EXPECT_EQ(InfoMac::modelloCompatto(nome), compatto) << nome;
}

TEST(InfoMac, EveryFieldFitsOneTxtItem) {
    Macchina pc;
    pc.dmi("product_name", "Lab|Box " + std::string(300, 'x')).processore("Zen\x1b[31m " + std::string(300, 'y'));
    pc.sistema(std::string(120, 'o') + "\xc3\xa9");
    const std::string record = InfoMac::perAnnuncio(pc.valori());
    EXPECT_LE(record.size() + 4, 255u);
    EXPECT_TRUE(Testo::utf8Valido(record));
    EXPECT_EQ(record.find('\x1b'), std::string::npos);
    // Exactly five fields; the short one whole, the long ones cut alike.
    const auto riga = InfoMac::daAnnuncio(record);
    ASSERT_TRUE(riga);
    EXPECT_NE(riga->find("Orvanto 4.0.1 (57)"), std::string::npos);
    EXPECT_EQ(std::count(record.begin(), record.end(), '|'), 4);
    EXPECT_EQ(record.substr(0, 8), "LabBox x");

    // A cut never splits a character: 'é' is two bytes across the boundary.
    Macchina stretta;
    stretta.dmi("product_name", std::string(60, 'a')).processore(std::string(60, 'b'));
    stretta.sistema(std::string(48, 'o') + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
    const std::string corto = InfoMac::perAnnuncio(stretta.valori(std::string(60, 'v')));
    EXPECT_LE(corto.size(), 251u);
    EXPECT_TRUE(Testo::utf8Valido(corto));
}

TEST(InfoMac, ThisMachineHasARecordAndAName) {
    const std::string record = InfoMac::perAnnuncio();
    EXPECT_LE(record.size(), 251u);
    EXPECT_TRUE(InfoMac::daAnnuncio(record)) << record;
    EXPECT_EQ(InfoMac::descrizioneBreve(), InfoMac::valori().nomeCommerciale + " · " + InfoMac::valori().processore);
    EXPECT_TRUE(InfoMac::descrizione().starts_with(InfoMac::valori().identificatore + " · "));
    const std::string compatto = InfoMac::modelloCompatto();
    EXPECT_GE(compatto.size(), 1u);
    EXPECT_LE(compatto.size(), 24u);
    EXPECT_TRUE(CodecCapability::valoreTXT() == "1" || CodecCapability::valoreTXT() == "0");
    EXPECT_EQ(CodecCapability::valoreTXT() == "1", CodecCapability::hevcHardware());
}

} // namespace
} // namespace orvanto
