#include "transfer/DestinatariFile.hpp"

#include "peer/AutorizzazioniControllo.hpp"
#include "support/ChildProcess.hpp"
#include "support/IsolatedSettings.hpp"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace orvanto {
namespace {

using Chiave = std::vector<std::uint8_t>;

Chiave chiave(std::uint8_t primo) {
    Chiave k(32, 0x5A);
    k[0] = primo;
    return k;
}

// A second process looking up the record this one stored: under which of
// "Studio" and "Cucina" the key of the first byte it is given is admitted.
const bool preparato = [] {
    if (const char* primo = std::getenv("ORVANTO_PROVA_DESTINATARI")) {
        const auto k = chiave(static_cast<std::uint8_t>(std::atoi(primo)));
        std::printf("conosciuta %d Studio %d Cucina %d\n", DestinatariFile::conosciuta(k),
                    DestinatariFile::ammette("Studio", k), DestinatariFile::ammette("Cucina", k));
        std::fflush(stdout);
        std::_Exit(0);
    }
    isolateSettings();
    return true;
}();

struct Destinatari : ::testing::Test {
    void SetUp() override { DestinatariFile::dimenticaTutte(); }
};

TEST_F(Destinatari, OgniNomeTieneLaPrimaChiaveEUnaChiaveMoltiNomi) {
    const auto a = chiave(1), b = chiave(2);
    EXPECT_TRUE(DestinatariFile::ammette("Studio", b));
    DestinatariFile::ricorda("Studio", a, "Studio");
    DestinatariFile::ricorda("Studio", b, "Altro");
    EXPECT_TRUE(DestinatariFile::ammette("Studio", a));
    EXPECT_FALSE(DestinatariFile::ammette("Studio", b));
    EXPECT_FALSE(DestinatariFile::conosciuta(b));
    DestinatariFile::ricorda("Studio #2", a, "Studio");
    DestinatariFile::ricorda("Cucina", b, "Cucina");
    EXPECT_FALSE(DestinatariFile::ammette("Studio #2", b));
    EXPECT_FALSE(DestinatariFile::ammette("Cucina", a));
    // Neither a key of another length nor an empty name is pinned.
    DestinatariFile::ricorda("Sala", Chiave(31, 1), "Sala");
    DestinatariFile::ricorda("", chiave(3), "Senza nome");
    EXPECT_TRUE(DestinatariFile::ammette("Sala", a));
    EXPECT_FALSE(DestinatariFile::conosciuta(chiave(3)));

    DestinatariFile::dimentica(a);
    EXPECT_TRUE(DestinatariFile::ammette("Studio", b));
    EXPECT_TRUE(DestinatariFile::ammette("Studio #2", b));
    EXPECT_FALSE(DestinatariFile::conosciuta(a));
    EXPECT_TRUE(DestinatariFile::conosciuta(b));
    DestinatariFile::dimenticaTutte();
    EXPECT_FALSE(DestinatariFile::conosciuta(b));
}

TEST_F(Destinatari, UnaVoceSenzaUnaChiaveInteraNonFissaNulla) {
    const auto a = chiave(1);
    const std::string esadecimale = AutorizzazioniControllo::esadecimale(a);
    auto maiuscola = esadecimale;
    maiuscola[0] = 'A';
    DepositoControllo::predefiniti().set(
        DestinatariFile::chiaveDeposito,
        DefaultsDictionary{
            {"Corta", DefaultsDictionary{{"chiave", esadecimale.substr(2)}, {"nome", std::string("Corta")}}},
            {"Maiuscola", DefaultsDictionary{{"chiave", maiuscola}}},
            {"Lettere", DefaultsDictionary{{"chiave", std::string(64, 'g')}}},
            {"Numero", DefaultsDictionary{{"chiave", 7.0}}},
            {"Testo", std::string("non una voce")},
            {"Buona", DefaultsDictionary{{"chiave", esadecimale}, {"nome", std::string("Buona")}}},
        });
    for (const char* servizio : {"Corta", "Maiuscola", "Lettere", "Numero", "Testo"})
        EXPECT_TRUE(DestinatariFile::ammette(servizio, chiave(2))) << servizio;
    EXPECT_FALSE(DestinatariFile::ammette("Buona", chiave(2)));
    EXPECT_TRUE(DestinatariFile::conosciuta(a));
    // A name held by nothing is free to pin; the rewrite drops what pinned nothing.
    DestinatariFile::ricorda("Corta", chiave(2), "Corta");
    EXPECT_FALSE(DestinatariFile::ammette("Corta", a));
    const auto voci = std::get<DefaultsDictionary>(
        *DepositoControllo::predefiniti().object(DestinatariFile::chiaveDeposito));
    EXPECT_EQ(voci.size(), 2u);
    EXPECT_TRUE(voci.contains("Buona"));
    EXPECT_TRUE(voci.contains("Corta"));
}

// The sheet of remembered peers lists each pinned key once, under the name of
// its newest pin, newest first; forgetting one by its digits leaves the others.
TEST_F(Destinatari, OgniChiaveFissataUnaVoltaLaPiuRecentePrimaEDimenticataDaSola) {
    DestinatariFile::ricorda("Studio", chiave(1), "Studio di Anna");
    DestinatariFile::ricorda("Cucina", chiave(2), "Cucina");
    DestinatariFile::ricorda("Studio #2", chiave(1), "Studio rinominato");
    DepositoControllo::aggiornaDizionario(DestinatariFile::chiaveDeposito, [](DefaultsDictionary& voci) {
        std::get<DefaultsDictionary>(voci["Studio"])["quando"] = 100.0;
        std::get<DefaultsDictionary>(voci["Studio #2"])["quando"] = std::int64_t{300};
        std::get<DefaultsDictionary>(voci["Cucina"])["quando"] = 200.0;
        return true;
    });
    const auto secondi = [](double s) {
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(s)));
    };
    const std::string uno = AutorizzazioniControllo::esadecimale(chiave(1));
    const std::string due = AutorizzazioniControllo::esadecimale(chiave(2));
    EXPECT_EQ(DestinatariFile::fissate(), (std::vector<DestinatariFile::Fissata>{
                                              {uno, "Studio rinominato", secondi(300)}, {due, "Cucina", secondi(200)}}));

    DestinatariFile::dimentica(uno);
    EXPECT_FALSE(DestinatariFile::conosciuta(chiave(1)));
    EXPECT_TRUE(DestinatariFile::conosciuta(chiave(2)));
    EXPECT_EQ(DestinatariFile::fissate().size(), 1u);
}

TEST_F(Destinatari, UnSecondoProcessoLeggeIlRegistro) {
    DestinatariFile::ricorda("Studio", chiave(1), "Studio");
    DestinatariFile::ricorda("Cucina", chiave(2), "Cucina");
    const auto leggi = [](int primo) {
        auto figlio = spawnChild({ownExecutable(), "--gtest_filter=-*"},
                                 {"ORVANTO_PROVA_DESTINATARI=" + std::to_string(primo)}, false, true);
        EXPECT_GT(figlio.pid, 0);
        const std::string letto = readToEnd(figlio.output);
        EXPECT_EQ(waitForChild(figlio.pid), 0);
        return letto;
    };
    EXPECT_EQ(leggi(1), "conosciuta 1 Studio 1 Cucina 0\n");
    EXPECT_EQ(leggi(3), "conosciuta 0 Studio 0 Cucina 0\n");
}

} // namespace
} // namespace orvanto
