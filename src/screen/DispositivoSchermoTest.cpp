#include "screen/DispositivoSchermo.hpp"

#include "platform/interfaces/InterfaceFixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvanto {
namespace {

using TC = TipoCollegamento;
using F = InterfaceFixture;

const std::string codiceValido = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

BigliettoTXT::Mappa record(std::initializer_list<std::pair<std::string, std::string>> voci) {
    BigliettoTXT::Mappa mappa;
    for (const auto& [chiave, valore] : voci)
        mappa[chiave] = BigliettoTXT::valore(valore);
    return mappa;
}

DispositivoSchermo letto(const BigliettoTXT::Mappa& txt) {
    return DispositivoSchermo::dalRecord(txt, "Studio._orvanto", 4000, {{TC::ethernet, "10.0.0.7"}});
}

std::string ripeti(const std::string& pezzo, int volte) {
    std::string testo;
    for (int i = 0; i < volte; ++i)
        testo += pezzo;
    return testo;
}

TEST(DispositivoSchermo, TextKeysAreCleanedCutAndDefaulted) {
    struct Caso {
        const char* caso;
        BigliettoTXT::Mappa txt;
        std::string nome, dispositivo, modello;
    };
    const std::string sessanta = ripeti("a", 59) + "e\xCC\x81"; // 60th character: e with a combining acute
    const std::vector<Caso> casi = {
        {"nothing announced", {}, "Studio._orvanto", "mac", ""},
        {"80 characters cut to 60", record({{"nome", ripeti("x", 80)}}), ripeti("x", 60), "mac", ""},
        {"only spaces and newlines", record({{"nome", " \n \n "}}), "Studio._orvanto", "mac", ""},
        {"a newline between words", record({{"nome", "alfa\nbeta"}}), "alfa beta", "mac", ""},
        {"bidirectional override and a C1 control removed",
         record({{"nome", "al\xE2\x80\xAE" "fa\xC2\x9B" "beta"}}), "alfabeta", "mac", ""},
        {"a combining mark stays with its letter", record({{"nome", sessanta + "zzz"}}), sessanta, "mac", ""},
        {"invalid UTF-8 name", record({{"nome", "Stu\xFF" "dio"}}), "Studio._orvanto", "mac", ""},
        {"ipad stays", record({{"dev", "ipad"}}), "Studio._orvanto", "ipad", ""},
        {"case is kept", record({{"dev", "IPAD"}}), "Studio._orvanto", "IPAD", ""},
        {"invalid UTF-8 device", record({{"dev", "ip\xC3" "ad"}}), "Studio._orvanto", "mac", ""},
        {"device cut to 12", record({{"dev", "abcdefghijklmnop"}}), "Studio._orvanto", "abcdefghijkl", ""},
        {"model trimmed and cut to 24", record({{"mod", "  " + ripeti("M", 30) + " "}}), "Studio._orvanto", "mac",
         ripeti("M", 24)},
    };
    for (const auto& caso : casi) {
        const auto schermo = letto(caso.txt);
        EXPECT_EQ(schermo.nome, caso.nome) << caso.caso;
        EXPECT_EQ(schermo.dispositivo, caso.dispositivo) << caso.caso;
        EXPECT_EQ(schermo.modello, caso.modello) << caso.caso;
        EXPECT_EQ(schermo.servizio, "Studio._orvanto");
        EXPECT_EQ(schermo.porta, 4000);
    }
}

// Without a "nome" the service name is shown, cleaned as a name is; the
// service itself, which keys the screen, stays as announced.
TEST(DispositivoSchermo, AServiceNameStandingForTheNameIsCleanedToo) {
    struct Caso {
        const char* caso;
        std::string servizio, nome;
    };
    const std::vector<Caso> casi = {
        {"a right-to-left override", "Stu\u202Edio", "Studio"},
        {"isolates and a zero-width space", "\u2066Anna\u2069\u200B", "Anna"},
        {"a C1 control", "Mac\xC2\x85Pro", "MacPro"},
        {"a newline and spaces at the ends", " Studio\n", "Studio"},
        {"a non-joiner inside a word", "Ca\u200Cf\u00E9", "Caf\u00E9"},
        {"accents and an emoji sequence stay", "Caf\u00E9 \U0001F469\u200D\U0001F4BB",
         "Caf\u00E9 \U0001F469\u200D\U0001F4BB"},
        {"an ill-formed byte", "Stu\xFF" "dio", "Stu\uFFFD" "dio"},
        {"nothing but invisible characters is spelled out", "\u200B\u202E", "<U+200B><U+202E>"},
    };
    for (const auto& caso : casi) {
        const auto schermo =
            DispositivoSchermo::dalRecord(record({{"nome", "\u200B \u2060"}}), caso.servizio, 4000, {});
        EXPECT_EQ(schermo.nome, caso.nome) << caso.caso;
        EXPECT_EQ(schermo.servizio, caso.servizio) << caso.caso;
        EXPECT_EQ(schermo.id(), "servizio-" + caso.servizio) << caso.caso;
    }
}

TEST(DispositivoSchermo, CodePanelChoicesAndAudioAreKeptOnlyWhenValid) {
    const auto senza = letto(record({{"scr", "not-a-code"}, {"gr", "4"}, {"pan", "0x1000"}, {"aud", "yes"}}));
    EXPECT_FALSE(senza.codice);
    EXPECT_EQ(senza.id(), "servizio-Studio._orvanto");
    EXPECT_FALSE(senza.scelteGrandezza);
    EXPECT_FALSE(senza.pannello);
    EXPECT_FALSE(senza.riproduceAudio);
    EXPECT_FALSE(letto(record({{"gr", "1"}})).scelteGrandezza);

    const auto con = letto(record({{"scr", codiceValido}, {"gr", "3"}, {"pan", "1170x2532"}, {"aud", "1"}}));
    EXPECT_EQ(con.codice, codiceValido);
    EXPECT_EQ(con.id(), codiceValido);
    EXPECT_EQ(con.scelteGrandezza, 3);
    EXPECT_EQ(con.pannello, std::make_pair(1170.0, 2532.0));
    EXPECT_TRUE(con.riproduceAudio);
}

// Own interfaces: each flag adds one link of that kind with an address.
InterfaceInfo macchina(InterfaceFixture& f, bool thunderbolt, bool ethernet, bool wifi) {
    if (thunderbolt) {
        f.link(F::software("thunderbolt0"));
        f.address("thunderbolt0", "169.254.1.1");
    }
    if (ethernet) {
        f.link(F::hardware("enp3s0", "r8169"));
        f.address("enp3s0", "10.0.0.9");
    }
    if (wifi) {
        f.link(F::wireless("wlan0"));
        f.address("wlan0", "192.168.1.40");
    }
    return f.info();
}

TEST(DispositivoSchermo, BestCandidateDependsOnOwnInterfacesUntilARouteIsKnown) {
    struct Caso {
        const char* caso;
        std::vector<Candidato> candidati;
        bool thunderbolt, ethernet, wifi;
        Candidato atteso;
    };
    const std::vector<Caso> casi = {
        {"Thunderbolt then Wi-Fi, seen with Wi-Fi only",
         {{TC::thunderbolt, "169.254.9.9"}, {TC::wifi, "192.168.1.7"}}, false, false, true, {TC::wifi, "192.168.1.7"}},
        {"the same, seen with neither: the first",
         {{TC::thunderbolt, "169.254.9.9"}, {TC::wifi, "192.168.1.7"}}, false, false, false,
         {TC::thunderbolt, "169.254.9.9"}},
        {"another wire answers as Ethernet", {{TC::wifi, "192.168.1.7"}, {TC::altro, "10.0.0.7"}}, false, true, true,
         {TC::ethernet, "10.0.0.7"}},
        {"no candidate", {}, true, true, true, {TC::sconosciuto, ""}},
    };
    for (const auto& caso : casi) {
        InterfaceFixture fixture;
        const auto info = macchina(fixture, caso.thunderbolt, caso.ethernet, caso.wifi);
        const auto schermo = DispositivoSchermo::dalRecord({}, "Studio", 4000, caso.candidati);
        EXPECT_EQ(schermo.candidatoMigliore(info), caso.atteso) << caso.caso;
        EXPECT_EQ(schermo.ip(info), caso.atteso.ip) << caso.caso;
        EXPECT_EQ(schermo.tipoCollegamento(info), caso.atteso.tipo) << caso.caso;

        const auto instradato =
            schermo.conPercorso(Percorso{"169.254.1.1", "thunderbolt0", "thunderbolt0", TC::thunderbolt, "169.254.2.2"});
        EXPECT_EQ(instradato.ip(info), "169.254.2.2") << caso.caso;
        EXPECT_EQ(instradato.tipoCollegamento(info), TC::thunderbolt) << caso.caso;
        EXPECT_EQ(instradato.candidati, schermo.candidati);
    }
}

TEST(DispositivoSchermo, NomeDistintoFallsBackToTheServiceOnlyForNamesakes) {
    const auto chiamato = [](std::string nome, std::string servizio) {
        return DispositivoSchermo::dalRecord(record({{"nome", nome}}), servizio, 4000, {});
    };
    const std::vector<DispositivoSchermo> trovati{chiamato("Studio", "studio-1"), chiamato("Studio", "studio-2"),
                                                  chiamato("Cucina", "cucina")};
    EXPECT_EQ(trovati[0].nomeDistinto(trovati), "studio-1");
    EXPECT_EQ(trovati[1].nomeDistinto(trovati), "studio-2");
    EXPECT_EQ(trovati[2].nomeDistinto(trovati), "Cucina");
    EXPECT_EQ(trovati[0].nomeDistinto({trovati[0]}), "Studio");
    EXPECT_EQ(trovati[0].nomeDistinto({trovati[1]}), "Studio") << "one namesake outside the list is no clash";

    // The service name shows cleaned; where it would then read as a
    // namesake's, what cleaning takes out is spelled out.
    const std::vector<DispositivoSchermo> simili{chiamato("Anna", "Anna"), chiamato("Anna", "Anna\u200B"),
                                                 chiamato("Anna", "Stu\u202Edio")};
    EXPECT_EQ(simili[0].nomeDistinto(simili), "Anna");
    EXPECT_EQ(simili[1].nomeDistinto(simili), "Anna<U+200B>");
    EXPECT_EQ(simili[2].nomeDistinto(simili), "Studio");
    EXPECT_EQ(simili[1].nomeDistinto({simili[1], simili[2]}), "Anna");
}

TEST(DispositivoSchermo, SameFormComparesPanelAndChoicesOnly) {
    const auto a = letto(record({{"nome", "A"}, {"pan", "1170x2532"}, {"gr", "3"}}));
    auto b = letto(record({{"nome", "B"}, {"pan", "1170x2532"}, {"gr", "3"}, {"mod", "Mac"}}));
    EXPECT_TRUE(a.stessaForma(b));
    b.pannello = std::make_pair(1170.0, 2000.0);
    EXPECT_FALSE(a.stessaForma(b));
    b = a;
    b.scelteGrandezza.reset();
    EXPECT_FALSE(a.stessaForma(b));
}

} // namespace
} // namespace orvanto
