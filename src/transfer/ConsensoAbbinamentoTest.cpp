#include "transfer/ConsensoAbbinamento.hpp"

#include "foundation/DomandaInCorso.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "peer/TestControllo.hpp"
#include "support/CapturedLog.hpp"
#include "transfer/Autorizzazioni.hpp"
#include "transfer/PortaFinestraFT.hpp"
#include "transfer/SalutoFile.hpp"
#include "transfer/TestFilo.hpp"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Funzione = DomandaInCorso::Funzione;

const bool preparato = TestControllo::preparaProcesso();

AltroCapoFile altro(std::uint8_t primo = 1) {
    std::vector<std::uint8_t> chiave(32, 0x33);
    chiave[0] = primo;
    return {chiave, "Studio", "ipad", 1, true, "654321"};
}

// The window's calls, as the transfer window would get them.
struct Finestra {
    std::vector<std::string> chiamate;
    ConsensiFile::Risposta risposta;
    Finestra() {
        PortaFinestraFT::imposta({
            [this](const std::string& nome, const std::string& codice, int secondi,
                   ConsensiFile::Risposta r) {
                chiamate.push_back("arrivo " + nome + " " + codice + " " + std::to_string(secondi));
                risposta = std::move(r);
            },
            [this] { chiamate.push_back("chiudi arrivo"); },
            [this](const std::string& nome, const std::string& codice) {
                chiamate.push_back("uscita " + nome + " " + codice);
            },
            [this] { chiamate.push_back("chiudi uscita"); },
        });
    }
};

TEST(ConsensoAbbinamento, OneFileQuestionAtATimeAndNoneWhileAScreenRequestWaits) {
    const auto schermo = DomandaInCorso::apri(Funzione::schermo);
    ASSERT_TRUE(schermo);
    EXPECT_FALSE(ConsensoAbbinamento::prendiDomanda());
    DomandaInCorso::chiudi(schermo);
    ASSERT_TRUE(ConsensoAbbinamento::prendiDomanda());
    EXPECT_FALSE(ConsensoAbbinamento::prendiDomanda()) << "its own request pending";
    EXPECT_TRUE(DomandaInCorso::occupata());
    ConsensoAbbinamento::lasciaDomanda();
    EXPECT_FALSE(DomandaInCorso::occupata());
    ConsensoAbbinamento::lasciaDomanda(); // nothing held: nothing happens
    EXPECT_TRUE(ConsensoAbbinamento::prendiDomanda());
    ConsensoAbbinamento::lasciaDomanda();
}

TEST(ConsensoAbbinamento, TheCodeIsMarkedOnScreenBeforeTheWindowGetsIt) {
    Finestra finestra;
    // The main queue stays busy with this test while the session thread calls.
    std::thread([] { ConsensoAbbinamento::mostraCodice(altro()); }).join();
    EXPECT_TRUE(DomandaInCorso::occupata()) << "file-attesa set on the calling thread";
    EXPECT_FALSE(ConsensoAbbinamento::prendiDomanda());
    EXPECT_TRUE(finestra.chiamate.empty());
    ASSERT_TRUE(TestControllo::aspetta([&] { return finestra.chiamate.size() == 1; }));
    EXPECT_EQ(finestra.chiamate[0], "uscita Studio 654321");

    std::thread([] { ConsensoAbbinamento::mostraCodice(std::nullopt); }).join();
    EXPECT_FALSE(DomandaInCorso::occupata());
    ASSERT_TRUE(TestControllo::aspetta([&] { return finestra.chiamate.size() == 2; }));
    EXPECT_EQ(finestra.chiamate[1], "chiudi uscita");
}

TEST(ConsensoAbbinamento, TheUsersChoiceIsStoredAsItSays) {
    Autorizzazioni::dimenticaTutti();
    const auto sempre = altro(1), unaVolta = altro(2), bloccato = altro(3);
    ConsensoAbbinamento::ricorda(sempre, DecisioneFile::consentiSempre);
    ConsensoAbbinamento::ricorda(unaVolta, DecisioneFile::consentiUnaVolta);
    ConsensoAbbinamento::ricorda(bloccato, DecisioneFile::consentiUnaVolta);
    ConsensoAbbinamento::ricorda(bloccato, DecisioneFile::blocca);
    ConsensoAbbinamento::ricorda(altro(4), DecisioneFile::senzaRisposta);
    const auto c = ConsensoAbbinamento::consensi();
    EXPECT_TRUE(c.consentitoSempre(sempre.chiave));
    EXPECT_EQ(Autorizzazioni::dispositivo(AutorizzazioniControllo::esadecimale(sempre.chiave)), "ipad");
    EXPECT_TRUE(c.perOra(unaVolta.chiave));
    EXPECT_FALSE(c.consentitoSempre(unaVolta.chiave));
    EXPECT_TRUE(c.rifiutato(bloccato.chiave));
    EXPECT_FALSE(c.perOra(bloccato.chiave));
    EXPECT_EQ(Autorizzazioni::consentiti().size() + Autorizzazioni::bloccati().size(), 2u);
    ConsensoAbbinamento::ricorda(unaVolta, DecisioneFile::rifiuta);
    EXPECT_FALSE(c.perOra(unaVolta.chiave)) << "refused later: asked again";
    EXPECT_FALSE(c.respintoDaSolo);
    Autorizzazioni::dimenticaTutti();
}

TEST(ConsensoAbbinamento, TheQuestionGoesToTheWindowAndComesBack) {
    Finestra finestra;
    bool scelta = false;
    ConsensoAbbinamento::chiedi(altro(), [&](DecisioneFile d) { scelta = d == DecisioneFile::rifiuta; });
    ASSERT_EQ(finestra.chiamate, std::vector<std::string>{"arrivo Studio 654321 20"});
    finestra.risposta(DecisioneFile::rifiuta);
    EXPECT_TRUE(scelta);
    ConsensoAbbinamento::domandaDecaduta(altro(), false);
    EXPECT_EQ(finestra.chiamate.back(), "chiudi arrivo");
}

TEST(ConsensoAbbinamento, WithoutTheWindowAQuestionLapsesAndSaysSoOnce) {
    Autorizzazioni::dimenticaTutti();
    CapturedLog log;
    TestFilo::Coppia coppia;
    auto consensi = ConsensoAbbinamento::consensi();
    const auto peer = altro(9);
    auto esito = std::async(std::launch::async,
                            [&] { return SalutoFile::decidi(coppia.ascoltatore, peer, consensi, 300ms); });
    ASSERT_TRUE(TestControllo::aspetta([&] { return esito.wait_for(0s) == std::future_status::ready; }, 10s));
    EXPECT_FALSE(esito.get());
    TestControllo::aspetta([] { return false; }, 50ms);
    Presa::attesaLettura(coppia.fd.first, 5s);
    EXPECT_EQ(coppia.mittente.ricevi().tipo, SalutoFile::Tipo::attendoCifre);
    const auto risposta = coppia.mittente.riceviAtteso(SalutoFile::Tipo::risposta);
    EXPECT_EQ(risposta, (std::vector<std::uint8_t>{0, 0, 1})) << "scaduta";
    EXPECT_FALSE(DomandaInCorso::occupata()) << "the claim was released";
    const auto righe = log.lines();
    EXPECT_EQ(std::count_if(
                  righe.begin(), righe.end(),
                  [](const std::string& l) { return l.find("non ancora disponibile") != std::string::npos; }),
              1);
    for (const auto& riga : righe)
        EXPECT_EQ(riga.find("654321"), std::string::npos) << "no digits in a log";
}

} // namespace
} // namespace orvanto
