// The screen listener between two network namespaces joined by two veth
// cables, one of which the listener's interface fixture calls Wi-Fi; in the
// caller's namespace the listener's cable address is routed over Wi-Fi, so
// the interface a request arrives on, not the address it was sent to,
// must decide.

#include "foundation/L10n.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/ChiamataInCorso.hpp"
#include "peer/IdentitaControllo.hpp"
#include "peer/TestControllo.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "screen/AscoltatoreSchermo.hpp"
#include "screen/AutorizzazioniSchermo.hpp"
#include "screen/ChiamanteSchermo.hpp"
#include "screen/ChiamatiSchermo.hpp"
#include "support/IsolatedData.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/NetworkNamespace.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

const bool preparato = [] {
    isolateData();
    isolateSettings();
    MainQueue::shared(); // the listener's callbacks belong to this thread
    return true;
}();

std::vector<std::uint8_t> chiaveMia() {
    const auto chiave = IdentitaControllo::chiavePubblica();
    return {chiave->begin(), chiave->end()};
}

class ArrivoSchermoSuDueCavi : public testing::Test {
  protected:
    void SetUp() override {
        if (!cavi.skipReason.empty()) GTEST_SKIP() << cavi.skipReason;
        AutorizzazioniSchermo::dimenticaTutte();
        ChiamatiSchermo::dimenticaTutte();
        fixture.link(InterfaceFixture::hardware(cavi.cableListener, "e1000e"));
        fixture.link(InterfaceFixture::wireless(cavi.wifiListener));
        fixture.address(cavi.cableListener, cavi.cableAddress);
        fixture.address(cavi.wifiListener, cavi.wifiAddress);
        vicino.link(InterfaceFixture::hardware(cavi.cableCaller, "e1000e"));
        vicino.link(InterfaceFixture::wireless(cavi.wifiCaller));
        vicino.address(cavi.cableCaller, "10.79.1.1");
        vicino.address(cavi.wifiCaller, "10.79.2.1");
        ascoltatore = AscoltatoreSchermo::crea();
        ascoltatore->identita = Crypto::SigningKey::generate();
        ascoltatore->interfacce = fixture.info();
        ascoltatore->ammetteWiFi = [this] { return wifiAmmesso.load(); };
        const auto chiedi = [this](const char* chi) {
            return [this, chi](const std::string&, const std::vector<std::uint8_t>&, const std::string&, bool,
                               AscoltatoreSchermo::Decisione decidi) {
                domande.emplace_back(chi, std::move(decidi));
            };
        };
        ascoltatore->suRichiesta = chiedi("richiesta");
        ascoltatore->suRitorno = chiedi("ritorno");
        ascoltatore->suErrore = [this](const std::string& testo) { errori.push_back(testo); };
        ascoltatore->suFilo = [this](std::shared_ptr<CanaleControllo> c) {
            filiAscolto.push_back(c);
            canali.push_back(std::move(c));
        };
        inNetworkNamespace(cavi.listener, [&] { ascoltatore->avvia(); });
    }

    void TearDown() override {
        // Every request answered, its thread past the last sealed record.
        if (ascoltatore) EXPECT_TRUE(TestControllo::aspetta([&] { return !ascoltatore->occupato(); }));
        filiAscolto.clear();
        for (auto& canale : canali)
            TestControllo::chiudiQui(canale);
        if (ascoltatore) ascoltatore->ferma();
    }

    // Dials the listener's cable address from the caller's namespace,
    // leaving by the cable or by Wi-Fi.
    // A request that reaches the question is answered yes when `si`.
    ChiamanteSchermo::Esito chiama(TipoCollegamento via, std::uint8_t ruolo = SalutoSchermo::ruoloRichiesta,
                                   bool si = true) {
        DispositivoSchermo d;
        d.nome = d.servizio = "Lontano";
        d.porta = ascoltatore->porta();
        d.candidati = {{via, cavi.cableAddress}};
        // By the cable a verified path binds the cable; Wi-Fi takes the route.
        if (via == TipoCollegamento::ethernet)
            d.percorso = Percorso{"10.79.1.1", cavi.cableCaller, cavi.cableCaller, via, cavi.cableAddress};
        std::optional<ChiamanteSchermo::Esito> esito;
        inNetworkNamespace(cavi.caller, [&] {
            ChiamanteSchermo::chiama(
                d, std::make_shared<ChiamataInCorso>(), ruolo, [](std::string) {},
                [](SalutoSchermo::Segnale) {}, [&](ChiamanteSchermo::Esito e) { esito = std::move(e); },
                vicino.info());
        });
        const auto domandePrima = domande.size();
        EXPECT_TRUE(TestControllo::aspetta(
            [&] {
                if (si && domande.size() > domandePrima) {
                    domande.back().second(DecisioneSchermo::consentiUnaVolta);
                    domande.back().second = [](DecisioneSchermo) {};
                }
                return esito.has_value();
            },
            15s));
        if (si) ascoltatore->occupato(false); // as the engine does once its session starts
        if (!esito) return ErroreSalutoSchermo{ErroreSchermo::nessunaRisposta()};
        if (const auto* canale = std::get_if<std::shared_ptr<CanaleControllo>>(&*esito))
            canali.push_back(*canale);
        return *esito;
    }

    static std::optional<ErroreSchermo::Caso> errore(const ChiamanteSchermo::Esito& esito) {
        const auto* e = std::get_if<ErroreSalutoSchermo>(&esito);
        const auto* s = e ? std::get_if<ErroreSchermo>(e) : nullptr;
        return s ? std::optional(s->caso()) : std::nullopt;
    }

    TwoCables cavi{79};
    InterfaceFixture fixture, vicino;
    std::atomic<bool> wifiAmmesso{false};
    std::shared_ptr<AscoltatoreSchermo> ascoltatore;
    std::vector<std::pair<std::string, AscoltatoreSchermo::Decisione>> domande;
    std::vector<std::string> errori;
    std::vector<std::shared_ptr<CanaleControllo>> filiAscolto; // the listener's ends
    std::vector<std::shared_ptr<CanaleControllo>> canali;      // every end, closed at the test's end
};

TEST_F(ArrivoSchermoSuDueCavi, ARequestArrivingOverWiFiIsRefusedUnlessAllowedWhateverAddressItDialled) {
    EXPECT_TRUE(errore(chiama(TipoCollegamento::wifi)).has_value());
    EXPECT_TRUE(domande.empty());
    EXPECT_EQ(errori, std::vector<std::string>{L10n::text("sc.rifiutato.wifi")});
    EXPECT_EQ(ascoltatore->conti().rifiutatiWiFi, 1u);

    EXPECT_EQ(errore(chiama(TipoCollegamento::ethernet)), std::nullopt) << "over the cable it is asked";
    ASSERT_TRUE(TestControllo::aspetta([&] { return filiAscolto.size() == 1; }));
    EXPECT_EQ(filiAscolto[0]->strada(), TipoCollegamento::ethernet);

    wifiAmmesso = true;
    EXPECT_EQ(errore(chiama(TipoCollegamento::wifi)), std::nullopt);
    ASSERT_TRUE(TestControllo::aspetta([&] { return filiAscolto.size() == 2; }));
    EXPECT_EQ(filiAscolto[1]->strada(), TipoCollegamento::wifi);
    EXPECT_EQ(domande.size(), 2u);
}

TEST_F(ArrivoSchermoSuDueCavi, AReturnThatLeftByCableIsAwaitedOnlyOnTheCable) {
    wifiAmmesso = true;
    AutorizzazioniSchermo::ricordaConsenso(chiaveMia(), "io");
    ascoltatore->attesoPer(AscoltatoreSchermo::Atteso{chiaveMia(), TipoCollegamento::ethernet});
    EXPECT_EQ(errore(chiama(TipoCollegamento::wifi, SalutoSchermo::ruoloRitorno)),
              ErroreSchermo::Caso::occupato);
    EXPECT_TRUE(domande.empty());
    EXPECT_TRUE(errori.empty()) << "a returning machine turned away raises no notice";

    // The requester, which never paired this screen, may stop at its signal
    // before the question reaches the main queue here.
    chiama(TipoCollegamento::ethernet, SalutoSchermo::ruoloRitorno, false);
    ASSERT_TRUE(TestControllo::aspetta([&] { return domande.size() == 1; }));
    domande[0].second(DecisioneSchermo::occupato);
    EXPECT_EQ(domande[0].first, "ritorno");
}

// Loopback is no line a machine leaves by, so this is tried on a cable:
// allowed, on the line the awaited machine left by, only its key differs.
TEST_F(ArrivoSchermoSuDueCavi, AnAllowedMachineReturningInsteadOfTheAwaitedOneIsTurnedAway) {
    AutorizzazioniSchermo::ricordaConsenso(chiaveMia(), "io");
    const auto altra = Crypto::SigningKey::generate().publicKey();
    ascoltatore->attesoPer(
        AscoltatoreSchermo::Atteso{{altra.begin(), altra.end()}, TipoCollegamento::ethernet});
    EXPECT_EQ(errore(chiama(TipoCollegamento::ethernet, SalutoSchermo::ruoloRitorno, false)),
              ErroreSchermo::Caso::occupato);
    EXPECT_TRUE(domande.empty());
    EXPECT_TRUE(errori.empty()) << "a returning machine turned away raises no notice";
}

} // namespace
} // namespace orvanto
