#include "peer/AutorizzazioniControllo.hpp"

#include "platform/defaults/TestChild.hpp"
#include "support/IsolatedSettings.hpp"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace orvanto {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace A = AutorizzazioniControllo;

Bytes chiave(std::uint8_t coda, std::uint8_t testa = 0xC0) {
    Bytes k(32, coda);
    k[0] = testa;
    k[1] = 0xFF;
    k[2] = 0x01;
    k[3] = 0x02;
    return k;
}

// A child in the same settings folder reads the stored decision of a key.
const bool figlio = [] {
    const char* ruolo = TestChild::role();
    if (!ruolo || std::strcmp(ruolo, "decisione") != 0) return false;
    const auto decisione = A::decisionePer(chiave(0x11));
    std::printf("%s\n", decisione ? std::string(testoDi(*decisione)).c_str() : "nessuna");
    std::fflush(stdout);
    ::_exit(0);
}();

class Decisioni : public ::testing::Test {
  protected:
    void SetUp() override {
        isolateSettings();
        A::dimenticaTutte();
    }
    void conservaADaMano(const std::string& id, DefaultsDictionary voce) {
        auto tutto = DepositoControllo::predefiniti().object(A::chiaveDeposito);
        auto voci = std::get<DefaultsDictionary>(*tutto);
        voci[id] = std::move(voce);
        DepositoControllo::predefiniti().set(A::chiaveDeposito, voci);
    }
};

TEST_F(Decisioni, AnAllowHoldsOnlyForTheVeryKey) {
    const Bytes a = chiave(0x11);
    const Bytes b = chiave(0x22); // same first four bytes: same fingerprint
    A::ricorda(a, "Studio di Anna", DecisioneControllo::consentito);
    EXPECT_EQ(A::decisionePer(a), DecisioneControllo::consentito);
    EXPECT_EQ(A::decisionePer(b), std::nullopt);

    A::ricorda(b, "Impostore", DecisioneControllo::bloccato);
    EXPECT_EQ(A::decisionePer(a), DecisioneControllo::consentito);
    EXPECT_EQ(A::decisionePer(b), DecisioneControllo::bloccato);
    EXPECT_EQ(A::elenco().size(), 2u);

    A::ricorda(a, "Studio di Anna", DecisioneControllo::bloccato);
    EXPECT_EQ(A::decisionePer(a), DecisioneControllo::bloccato);

    // Another process sees the same decisions.
    TestChild altro({"ORVANTO_TEST_CHILD=decisione", "XDG_CONFIG_HOME=" + isolateSettings().string()});
    EXPECT_EQ(altro.finish().output, "bloccato\n");
}

TEST_F(Decisioni, OnlyWholeKeysAreStoredAndMatched) {
    A::ricorda(Bytes(16, 7), "corta", DecisioneControllo::bloccato);
    EXPECT_TRUE(A::elenco().empty());
    EXPECT_EQ(A::decisionePer(Bytes(16, 7)), std::nullopt);

    const Bytes a = chiave(0x11);
    // An entry under the old short name never matches a key.
    conservaADaMano(A::esadecimale(a).substr(0, 8), {{"nome", "vecchia"}, {"stato", "bloccato"}});
    EXPECT_EQ(A::decisionePer(a), std::nullopt);
    // Under the whole key, a block without its "chiave" still blocks; an allow does not allow.
    conservaADaMano(A::esadecimale(a), {{"nome", "senza chiave"}, {"stato", "bloccato"}});
    EXPECT_EQ(A::decisionePer(a), DecisioneControllo::bloccato);
    conservaADaMano(A::esadecimale(a), {{"nome", "senza chiave"}, {"stato", "consentito"}});
    EXPECT_EQ(A::decisionePer(a), std::nullopt);
    conservaADaMano(A::esadecimale(a),
                    {{"nome", "altra chiave"}, {"stato", "bloccato"}, {"chiave", A::esadecimale(chiave(9))}});
    EXPECT_EQ(A::decisionePer(a), std::nullopt);
    conservaADaMano(A::esadecimale(a),
                    {{"nome", "stato strano"}, {"stato", "forse"}, {"chiave", A::esadecimale(a)}});
    EXPECT_EQ(A::decisionePer(a), std::nullopt);

    DefaultsDictionary senza{{"nome", "x"}};
    EXPECT_EQ(A::voceCorrisponde(senza, a), std::nullopt);
    EXPECT_EQ(A::voceCorrisponde({{"chiave", A::esadecimale(a)}}, a), true);
    EXPECT_EQ(A::voceCorrisponde({{"chiave", A::esadecimale(a)}}, chiave(0x22)), false);
}

TEST_F(Decisioni, TheListIsNewestFirstWithUnknownTimesLast) {
    A::ricorda(chiave(1, 0x01), "primo", DecisioneControllo::consentito);
    A::ricorda(chiave(2, 0x02), "secondo", DecisioneControllo::bloccato);
    A::ricorda(chiave(3, 0x03), "terzo", DecisioneControllo::consentito);
    conservaADaMano("ff" + std::string(62, '0'), {{"nome", "senza data"}, {"stato", "bloccato"}});
    conservaADaMano("ee" + std::string(62, '0'),
                    {{"nome", "strano"}, {"stato", "sospeso"}, {"quando", 1.0e12}});
    conservaADaMano("dd" + std::string(62, '0'), {{"stato", "bloccato"}, {"quando", 1.0e12}});
    // "quando" is stored in seconds; these differ by under a second, so make them apart.
    auto voci = std::get<DefaultsDictionary>(*DepositoControllo::predefiniti().object(A::chiaveDeposito));
    double t = 1.7e9;
    for (const auto& k : {chiave(1, 0x01), chiave(2, 0x02), chiave(3, 0x03)}) {
        std::get<DefaultsDictionary>(voci[A::esadecimale(k)])["quando"] = (t += 10);
    }
    DepositoControllo::predefiniti().set(A::chiaveDeposito, voci);

    const auto elenco = A::elenco();
    ASSERT_EQ(elenco.size(), 4u);
    EXPECT_EQ(elenco[0].nome, "terzo");
    EXPECT_EQ(elenco[1].nome, "secondo");
    EXPECT_EQ(elenco[2].nome, "primo");
    EXPECT_EQ(elenco[3].nome, "senza data");
    EXPECT_FALSE(elenco[3].quando);
    EXPECT_EQ(elenco[0].id, A::esadecimale(chiave(3, 0x03)));
    EXPECT_EQ(elenco[0].impronta, "03ff0102");
    EXPECT_EQ(elenco[1].decisione, DecisioneControllo::bloccato);
}

TEST_F(Decisioni, DecisionsTakenOnTwoThreadsAtOnceAreAllKept) {
    constexpr int perFilo = 40;
    const auto decidi = [](std::uint8_t filo, DecisioneControllo decisione) {
        for (int i = 0; i < perFilo; ++i)
            A::ricorda(chiave(static_cast<std::uint8_t>(i), filo), "Mac", decisione);
    };
    {
        std::jthread finestra([&] { decidi(0xA0, DecisioneControllo::consentito); });
        decidi(0xB0, DecisioneControllo::bloccato);
    }
    EXPECT_EQ(A::elenco().size(), 2u * perFilo) << "a whole-dictionary rewrite lost another's update";
    EXPECT_EQ(A::decisionePer(chiave(7, 0xA0)), DecisioneControllo::consentito);
    EXPECT_EQ(A::decisionePer(chiave(7, 0xB0)), DecisioneControllo::bloccato);
}

TEST_F(Decisioni, ForgettingRemovesOneOrAll) {
    A::ricorda(chiave(1), "uno", DecisioneControllo::consentito);
    A::ricorda(chiave(2, 0x02), "due", DecisioneControllo::consentito);
    const auto prima = DepositoControllo::predefiniti().object(A::chiaveDeposito);
    A::dimentica("sconosciuto");
    EXPECT_EQ(DepositoControllo::predefiniti().object(A::chiaveDeposito), prima);
    A::dimentica(A::esadecimale(chiave(1)));
    EXPECT_EQ(A::decisionePer(chiave(1)), std::nullopt);
    EXPECT_EQ(A::decisionePer(chiave(2, 0x02)), DecisioneControllo::consentito);
    A::dimenticaTutte();
    EXPECT_EQ(DepositoControllo::predefiniti().object(A::chiaveDeposito),
              DefaultsValue(DefaultsDictionary{}));
}

} // namespace
} // namespace orvanto
