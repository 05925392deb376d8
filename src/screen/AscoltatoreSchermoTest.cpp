#include "screen/AscoltatoreSchermo.hpp"

#include "foundation/DomandaInCorso.hpp"
#include "foundation/L10n.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/ChiamataInCorso.hpp"
#include "peer/IdentitaControllo.hpp"
#include "peer/TestControllo.hpp"
#include "screen/AutorizzazioniSchermo.hpp"
#include "screen/ChiamanteSchermo.hpp"
#include "screen/ChiamatiSchermo.hpp"
#include "screen/SchermoFinto.hpp"
#include "support/CapturedLog.hpp"
#include "support/IsolatedData.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/QuietEnvironment.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using namespace SalutoSchermo;
using TestControllo::aspetta;

const bool preparato = [] {
    isolateData();
    isolateSettings();
    MainQueue::shared(); // the main queue belongs to the thread that runs the tests
    ::testing::AddGlobalTestEnvironment(new QuietEnvironment);
    return true;
}();

std::vector<std::uint8_t> chiaveMia() {
    const auto chiave = IdentitaControllo::chiavePubblica();
    return {chiave->begin(), chiave->end()};
}

// A listener under an identity of its own (never this process's, which
// the requester presents), and what reached the main queue.
struct Banco {
    struct Domanda {
        std::string nome;
        std::vector<std::uint8_t> chiave;
        std::string codice;
        bool consentito = false;
        AscoltatoreSchermo::Decisione decidi;
    };

    std::shared_ptr<AscoltatoreSchermo> ascoltatore;
    std::vector<Domanda> domande;
    std::vector<std::string> errori;
    std::vector<std::string> rifiutatiDaSolo;
    int decadute = 0;
    std::vector<std::shared_ptr<CanaleControllo>> canali;

    explicit Banco(AscoltatoreSchermo::Durate durate = {}, bool conGestore = true) {
        ascoltatore = AscoltatoreSchermo::crea(durate);
        ascoltatore->identita = Crypto::SigningKey::generate();
        if (conGestore)
            ascoltatore->suRichiesta =
                [this](const std::string& nome, const std::vector<std::uint8_t>& chiave,
                       const std::string& codice, bool consentito, AscoltatoreSchermo::Decisione decidi) {
                    domande.push_back({nome, chiave, codice, consentito, std::move(decidi)});
                };
        ascoltatore->suErrore = [this](const std::string& testo) { errori.push_back(testo); };
        ascoltatore->suRifiutatoDaSolo = [this](const std::string& nome) { rifiutatiDaSolo.push_back(nome); };
        ascoltatore->suRichiestaDecaduta = [this] { ++decadute; };
        ascoltatore->suFilo = [this](std::shared_ptr<CanaleControllo> canale) { canali.push_back(canale); };
        ascoltatore->avvia();
    }
    ~Banco() {
        for (auto& canale : canali)
            canale->chiudi("fine della prova");
        ascoltatore->ferma();
    }
    bool domandato(std::size_t quante = 1) {
        return aspetta([&] { return domande.size() >= quante; });
    }
};

DispositivoSchermo verso(std::uint16_t porta) {
    DispositivoSchermo d;
    d.nome = "Studio";
    d.servizio = "Studio";
    d.porta = porta;
    d.candidati = {{TipoCollegamento::ethernet, "127.0.0.1"}};
    return d;
}

// A real requester, this process under its own identity.
struct Richiedente {
    std::optional<std::string> codice;
    std::vector<std::string> eventi;
    std::optional<ChiamanteSchermo::Esito> esito;

    explicit Richiedente(std::uint16_t porta, std::uint8_t ruolo = ruoloRichiesta) {
        ChiamanteSchermo::chiama(
            verso(porta), std::make_shared<ChiamataInCorso>(), ruolo,
            [this](std::string c) {
                codice = c;
                eventi.push_back("codice");
            },
            [this](Segnale s) { eventi.push_back("segnale " + std::to_string(int(s))); },
            [this](ChiamanteSchermo::Esito e) {
                esito = std::move(e);
                eventi.push_back(std::holds_alternative<std::shared_ptr<CanaleControllo>>(*esito) ? "canale"
                                                                                                  : "errore");
            });
    }
    ~Richiedente() {
        if (auto c = canale()) c->chiudi("fine della prova");
    }
    bool finito(std::chrono::seconds attesa = 20s) {
        return aspetta([&] { return esito.has_value(); }, attesa);
    }
    std::shared_ptr<CanaleControllo> canale() const {
        const auto* c = esito ? std::get_if<std::shared_ptr<CanaleControllo>>(&*esito) : nullptr;
        return c ? *c : nullptr;
    }
    std::optional<ErroreSchermo::Caso> errore() const {
        const auto* e = esito ? std::get_if<ErroreSalutoSchermo>(&*esito) : nullptr;
        const auto* s = e ? std::get_if<ErroreSchermo>(e) : nullptr;
        if (!s) return std::nullopt;
        return s->caso();
    }
};

// Each side sends one sealed `schermo` record and sees the other's.
void scambiano(CanaleControllo& a, CanaleControllo& b) {
    std::vector<Contenuto> daA, daB;
    a.suMessaggio([&](const Contenuto& c) { daB.push_back(c); });
    b.suMessaggio([&](const Contenuto& c) { daA.push_back(c); });
    a.manda(Contenuto{SchermoFinto::segnale(Segnale::tiAspetto)});
    b.manda(Contenuto{SchermoFinto::segnale(Segnale::vadoInStop)});
    ASSERT_TRUE(aspetta([&] { return !daA.empty() && !daB.empty(); }));
    EXPECT_EQ(daA[0], Contenuto{SchermoFinto::segnale(Segnale::tiAspetto)});
    EXPECT_EQ(daB[0], Contenuto{SchermoFinto::segnale(Segnale::vadoInStop)});
}

TEST(AscoltatoreSchermo, EachDecisionEndsTheRequestWithAChannelOrItsError) {
    struct Caso {
        DecisioneSchermo decisione;
        std::optional<ErroreSchermo::Caso> errore; // none: a channel
        std::optional<std::string> messaggio;
        bool consentito = false; // remembered afterwards
        bool bloccato = false;
    };
    const std::vector<Caso> casi = {
        {DecisioneSchermo::consentiSempre, std::nullopt, std::nullopt, true},
        {DecisioneSchermo::consentiUnaVolta, std::nullopt, std::nullopt},
        {DecisioneSchermo::rifiuta, ErroreSchermo::Caso::rifiutato, "sc.richiesta.rifiutata"},
        {DecisioneSchermo::blocca, ErroreSchermo::Caso::rifiutato, "sc.richiesta.bloccata", false, true},
        {DecisioneSchermo::annullaQui, ErroreSchermo::Caso::annullatoDallAltro, "sc.richiesta.annullata.qui"},
        {DecisioneSchermo::occupato, ErroreSchermo::Caso::occupato, "sc.rifiutato.occupato"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(static_cast<int>(caso.decisione));
        AutorizzazioniSchermo::dimenticaTutte();
        Banco banco;
        Richiedente richiedente(banco.ascoltatore->porta());
        ASSERT_TRUE(banco.domandato());
        auto& domanda = banco.domande[0];
        EXPECT_EQ(domanda.chiave, chiaveMia());
        EXPECT_FALSE(domanda.consentito);
        ASSERT_TRUE(aspetta([&] { return richiedente.codice.has_value(); }));
        EXPECT_EQ(richiedente.codice, domanda.codice) << "the same six digits on both sides";
        EXPECT_TRUE(banco.ascoltatore->occupato()) << "the request on screen holds the listener";
        domanda.decidi(caso.decisione);
        ASSERT_TRUE(richiedente.finito());
        EXPECT_EQ(richiedente.eventi.front(), "codice") << "the requester's digits come before the answer";
        EXPECT_EQ(richiedente.errore(), caso.errore);
        if (caso.errore) {
            EXPECT_FALSE(richiedente.canale());
            ASSERT_TRUE(aspetta([&] { return !banco.errori.empty() && !banco.ascoltatore->occupato(); }));
            EXPECT_EQ(banco.errori, std::vector<std::string>{L10n::format(*caso.messaggio, {domanda.nome})});
            EXPECT_TRUE(banco.canali.empty());
        } else {
            ASSERT_TRUE(aspetta([&] { return !banco.canali.empty(); }));
            auto& filo = *banco.canali[0];
            EXPECT_EQ(filo.chiaveAltrui(), chiaveMia()) << "the listener's channel holds the full key";
            EXPECT_EQ(filo.idAltrui(), IdentitaControllo::impronta(chiaveMia()));
            scambiano(filo, *richiedente.canale());
            EXPECT_TRUE(banco.ascoltatore->occupato()) << "left to the engine until its session starts";
        }
        EXPECT_EQ(AutorizzazioniSchermo::consentito(chiaveMia()), caso.consentito);
        EXPECT_EQ(AutorizzazioniSchermo::bloccato(chiaveMia()), caso.bloccato);
        EXPECT_EQ(banco.decadute, 0);
    }
}

TEST(AscoltatoreSchermo, ARememberedPeerIsToldToWaitForTheNoticeAndAskedAsAllowed) {
    AutorizzazioniSchermo::dimenticaTutte();
    ChiamatiSchermo::dimenticaTutte();
    Banco banco;
    for (const bool noto : {false, true}) {
        SCOPED_TRACE(noto);
        Richiedente richiedente(banco.ascoltatore->porta());
        ASSERT_TRUE(banco.domandato(noto ? 2 : 1));
        auto& domanda = banco.domande.back();
        EXPECT_EQ(domanda.consentito, noto);
        domanda.decidi(DecisioneSchermo::consentiSempre);
        ASSERT_TRUE(richiedente.finito());
        ASSERT_TRUE(richiedente.canale());
        EXPECT_EQ(richiedente.eventi[1], noto ? "segnale 11" : "segnale 10");
        ASSERT_TRUE(aspetta([&] { return banco.canali.size() == (noto ? 2u : 1u); }));
        banco.ascoltatore->occupato(false); // as the engine does once its session starts
    }
}

TEST(AscoltatoreSchermo, WithoutAHandlerTheAnswerIsNo) {
    AutorizzazioniSchermo::dimenticaTutte();
    Banco banco({}, false);
    Richiedente richiedente(banco.ascoltatore->porta());
    ASSERT_TRUE(richiedente.finito());
    EXPECT_EQ(richiedente.errore(), ErroreSchermo::Caso::rifiutato);
    ASSERT_TRUE(aspetta([&] { return !banco.ascoltatore->occupato(); }));
    EXPECT_TRUE(banco.errori.empty());
    EXPECT_TRUE(banco.canali.empty());
}

} // namespace
} // namespace orvanto
