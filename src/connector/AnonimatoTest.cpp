#include "connector/Anonimato.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace orvanto;

namespace {

struct Prova {
    bool acceso = true;
    Anonimato anonimato{{
        .attivo = [this] { return acceso; },
        .nomeDelMac = [] { return std::string("Banco"); },
        .testo =
            [](std::string_view chiave) {
                static const std::map<std::string_view, std::string> testi = {
                    {"connettore.r.questo.mac", "this computer"},
                    {"pc.opt.wifi", "Use Wi-Fi too"},
                    {"pc.decided.title", "Remembered decisions"},
                };
                const auto trovato = testi.find(chiave);
                return trovato == testi.end() ? std::string(chiave) : trovato->second;
            },
    }};
};

TEST(AnonimatoTest, aliasesAreNumberedInTheOrderNamesAreMet) {
    Prova p;
    EXPECT_EQ(p.anonimato.nomeMac("Studio"), "Mac 1");
    EXPECT_EQ(p.anonimato.nomeChiavetta("Chiavetta rossa"), "USB 1");
    EXPECT_EQ(p.anonimato.nomeMac("Ufficio"), "Mac 2");
    EXPECT_EQ(p.anonimato.nomeMac(" \tStudio\u00A0\u2009\u3000"), "Mac 1");
    EXPECT_EQ(p.anonimato.nomeChiavetta("  Chiavetta rossa"), "USB 1");
    // A line feed is part of the name.
    EXPECT_EQ(p.anonimato.nomeMac("Ufficio\n"), "Mac 3");
    EXPECT_EQ(p.anonimato.nomeMac("Banco"), "this computer");
    EXPECT_EQ(p.anonimato.nomeMac(" Banco "), "this computer");
    EXPECT_EQ(p.anonimato.nomeMac("Cucina"), "Mac 4");
    EXPECT_EQ(p.anonimato.nomeChiavetta("Backup"), "USB 2");
    EXPECT_EQ(p.anonimato.nomeMac("Salotto"), "Mac 5");
}

TEST(AnonimatoTest, aliasesOutliveTheSwitch) {
    Prova p;
    EXPECT_EQ(p.anonimato.nomeMac("Studio"), "Mac 1");
    p.acceso = false;
    EXPECT_EQ(p.anonimato.nomeMac("Ufficio"), "Ufficio");
    p.acceso = true;
    EXPECT_EQ(p.anonimato.nomeMac("Ufficio"), "Mac 2");
    EXPECT_EQ(p.anonimato.nomeMac("Studio"), "Mac 1");
}

TEST(AnonimatoTest, filesKeepAShortExtension) {
    Prova p;
    const std::vector<std::pair<std::string, std::string>> casi = {
        {"Relazione.pdf", "file 1.pdf"},
        {"archivio.abcdefghi", "file 2"},
        {"LEGGIMI", "file 3"},
        {"Relazione.pdf", "file 1.pdf"},
        {"foto.v2/LEGGIMI", "file 4"},
        {".bashrc", "file 5"},
        {"nota.", "file 6"},
        {"città.abcdefgè", "file 7.abcdefgè"},
    };
    for (const auto& [nome, atteso] : casi) EXPECT_EQ(p.anonimato.nomeFile(nome), atteso) << nome;
}

TEST(AnonimatoTest, onlyFreeStandingSixDigitCodesAreMasked) {
    const std::vector<std::pair<std::string, std::string>> casi = {
        {"Il codice 482913 è scaduto", "Il codice •••••• è scaduto"},
        {"Codice: 482913.", "Codice: ••••••."},
        {"alle 12:34:56", "alle 12:34:56"},
        {"numero 1234567", "numero 1234567"},
        {"vale 123456.78", "vale 123456.78"},
        {"porta :123456", "porta :123456"},
    };
    for (const auto& [testo, atteso] : casi) {
        EXPECT_EQ(Anonimato::mascheraCodici(testo), atteso) << testo;
        Prova spento;
        spento.acceso = false;
        EXPECT_EQ(Anonimato::mascheraCodici(testo), atteso) << testo;
    }
}

struct Pulizia {
    std::vector<std::string> noti;
    std::string testo;
    std::string atteso;
};

TEST(AnonimatoTest, pulisciReplacesNamesAndMasksAddresses) {
    const std::vector<Pulizia> casi = {
        {{}, "Collegato a 192.168.1.20:4242", "Collegato a 192.168.x.x:4242"},
        {{}, "Scelto «Studio»", "Scelto «Mac 1»"},
        {{}, "Scelto »Studio«", "Scelto »Mac 1«"},
        {{}, "Scelto “Studio”", "Scelto “Mac 1”"},
        {{}, "Gewählt „Studio“", "Gewählt „Mac 1“"},
        {{}, "Vald ”Studio”", "Vald ”Mac 1”"},
        {{}, "選択「Studio」", "選択「Mac 1」"},
        {{}, "Chose ‘Studio’.", "Chose ‘Mac 1’."},
        {{}, "Chose \"  Studio \"", "Chose \"  Mac 1 \""},
        {{}, "Chose 'Studio' now", "Chose 'Mac 1' now"},
        {{}, "it's Anna's", "it's Anna's"},
        {{}, "Acceso \"Use Wi-Fi too\" e «Remembered decisions»",
         "Acceso \"Use Wi-Fi too\" e «Remembered decisions»"},
        {{"Studio"}, "Studio chiama Studios", "Mac 1 chiama Mac 1s"},
        {{"Studio", "Studio 2"}, "Studio 2 e Studio", "Mac 2 e Mac 1"},
        // An alias holding another known name is not replaced again.
        {{"Studio", "Mac"}, "Studio e Mac", "Mac 1 e Mac 2"},
        {{}, "Connesso a:  Studio — 192.168.1.20:4242 via cavo", "Connesso a:  Mac 1 — 192.168.x.x:4242 via cavo"},
        {{}, "Si collega \"Al\". Also Al va", "Si collega \"Mac 1\". Also Al va"},
        {{"Al"}, "Also Al, poi «Al»", "Also Al, poi «Mac 1»"},
        {{}, "Banco vede “Banco”", "this computer vede “this computer”"},
        {{}, "link fe80::1%eth0 up", "link fe80:x up"},
        {{}, "via 2001:db8::1.", "via 2001:x."},
        {{}, "da 2001:0db8:85a3:0000:0000:8a2e:0370:7334 ok", "da 2001:x ok"},
        {{}, "scheda a4:83:E7:12:34:56 e AA-BB-CC-DD-EE-FF", "scheda xx:xx:xx:xx:xx:xx e xx:xx:xx:xx:xx:xx"},
        {{}, "trovato studio.local e mac-di-anna.local.", "trovato host.local e host.local."},
        {{}, "14:03:27 avvio 4.0.1 codice ••••••", "14:03:27 avvio 4.0.1 codice ••••••"},
        {{}, "2026-12-20 10:30 std::string ok", "2026-12-20 10:30 std::string ok"},
    };
    for (const auto& caso : casi) {
        Prova p;
        for (const auto& nome : caso.noti) p.anonimato.aliasMac(nome);
        EXPECT_EQ(p.anonimato.pulisci(caso.testo), caso.atteso) << caso.testo;
    }
}

TEST(AnonimatoTest, namesFoundInTextKeepTheirAliasAcrossCalls) {
    Prova p;
    EXPECT_EQ(p.anonimato.pulisci("«Studio» e «Ufficio»"), "«Mac 1» e «Mac 2»");
    EXPECT_EQ(p.anonimato.pulisci("Ufficio risponde"), "Mac 2 risponde");
    EXPECT_EQ(p.anonimato.nomeMac("Ufficio"), "Mac 2");
}

TEST(AnonimatoTest, switchedOffEverythingIsReturnedAsItCame) {
    Prova p;
    p.anonimato.aliasMac("Studio");
    p.acceso = false;
    const std::string testo = "«Studio» 192.168.1.20:4242 fe80::1%eth0 a4:83:e7:12:34:56 studio.local";
    EXPECT_EQ(p.anonimato.pulisci(testo), testo);
    EXPECT_EQ(p.anonimato.nomeMac(" Studio "), " Studio ");
    EXPECT_EQ(p.anonimato.nomeChiavetta(" Chiavetta "), " Chiavetta ");
    EXPECT_EQ(p.anonimato.nomeFile("Relazione.pdf"), "Relazione.pdf");
}

} // namespace
