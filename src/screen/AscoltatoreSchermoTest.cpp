#include "screen/AscoltatoreSchermo.hpp"

#include "foundation/DomandaInCorso.hpp"
#include "foundation/L10n.hpp"
#include "foundation/stream/ByteOrder.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/ChiamataInCorso.hpp"
#include "peer/Cifratura.hpp"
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
#include <mutex>
#include <poll.h>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using namespace SalutoSchermo;
using TestControllo::aspetta;
using TestControllo::chiusa;
using TestControllo::connetti;

const bool preparato = TestControllo::preparaProcesso();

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
            TestControllo::chiudiQui(canale);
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
        if (auto* c = esito ? std::get_if<std::shared_ptr<CanaleControllo>>(&*esito) : nullptr)
            TestControllo::chiudiQui(*c);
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

// A requester played by hand from `fonte` under an identity of its own:
// it records the listener's signal and answer, then keeps the line open
// until the test ends (or hangs up at once when `riaggancia`).
class Finto {
  public:
    const Crypto::SigningKey identita;

    Finto(std::uint16_t porta, const char* fonte, SchermoFinto::Copione copione = {}, bool riaggancia = false,
          Crypto::SigningKey identitaScelta = Crypto::SigningKey::generate())
        : identita(std::move(identitaScelta)) {
        if (copione.ruolo == ruoloAscolto) copione.ruolo = ruoloRichiesta;
        copione.primo = true;
        copione.poi = [this, riaggancia](int fd, Cifratura& cifra) {
            for (;;) {
                const auto trama = leggiTrama(fd, cifra, std::chrono::steady_clock::now() + 30s);
                const auto* testo = std::get_if<std::vector<std::uint8_t>>(&trama);
                const auto contenuto = testo ? Contenuto::decodifica(*testo) : std::nullopt;
                const auto* m = contenuto ? std::get_if<Messaggio>(&contenuto->caso) : nullptr;
                if (!m) return;
                {
                    std::lock_guard lock(serratura_);
                    ricevuti_.push_back(*m);
                }
                if (riaggancia || m->tipo == TipoMessaggio::saluto) break;
            }
            if (riaggancia) return;
            std::array<std::uint8_t, 64> resto{};
            while (::recv(fd, resto.data(), resto.size(), 0) > 0) {
            }
        };
        fd_ = connetti(porta, fonte);
        filo_ = std::thread([this, copione = std::move(copione)] {
            SchermoFinto::recita(fd_, copione, identita, esito_);
            finito_ = true;
        });
    }
    ~Finto() {
        ::shutdown(fd_, SHUT_RDWR);
        filo_.join();
        ::close(fd_);
    }
    std::vector<std::uint8_t> chiave() const {
        const auto k = identita.publicKey();
        return {k.begin(), k.end()};
    }
    // The answer: giu 1 for yes, else the reason in codice; none when the
    // line ended without one.
    std::optional<Messaggio> risposta(std::chrono::seconds attesa = 15s) {
        aspetta([&] { return finito_.load() || ultimo(TipoMessaggio::saluto); }, attesa);
        return ultimo(TipoMessaggio::saluto);
    }
    std::optional<Messaggio> ultimo(TipoMessaggio tipo) {
        std::lock_guard lock(serratura_);
        for (auto m = ricevuti_.rbegin(); m != ricevuti_.rend(); ++m)
            if (m->tipo == tipo) return *m;
        return std::nullopt;
    }
    bool finito() const { return finito_; }

  private:
    int fd_ = -1;
    SchermoFinto::Esito esito_;
    std::mutex serratura_;
    std::vector<Messaggio> ricevuti_;
    std::atomic<bool> finito_{false};
    std::thread filo_;
};

std::optional<std::uint16_t> motivo(const std::optional<Messaggio>& risposta) {
    if (!risposta || risposta->giu == 1) return std::nullopt;
    return risposta->codice;
}

const std::string nomeFinto = "Schermo finto";

// Real seconds as the test sets them, read by the listeners it is given to.
struct OrologioFinto {
    std::shared_ptr<std::atomic<double>> ora = std::make_shared<std::atomic<double>>(1000);
    AscoltatoreSchermo::Durate durate(AscoltatoreSchermo::Durate d = {}) const {
        d.adesso = [ora = ora] { return ora->load(); };
        return d;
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

TEST(AscoltatoreSchermo, BusyAndRefusedCallersAreAnsweredWithoutAQuestion) {
    using Chiave = std::vector<std::uint8_t>;
    struct Caso {
        std::string nome;
        std::function<void(AscoltatoreSchermo&, const Chiave&)> prepara;
        std::uint8_t ruolo;
        Motivo motivo;
        std::optional<std::string> avviso; // formatted with the caller's name
        bool rifiutatoDaSolo = false;
    };
    std::optional<std::string> altraDomanda;
    const std::vector<Caso> casi = {
        {"the owner dials out", [](auto& a, auto&) { a.occupato(true); }, ruoloRichiesta, Motivo::occupato,
         "sc.rifiutato.occupato"},
        {"a session runs", [](auto& a, auto&) { a.inSessione(true); }, ruoloRichiesta, Motivo::occupato,
         "sc.rifiutato.occupato"},
        {"blocked", [](auto&, auto& k) { AutorizzazioniSchermo::ricordaBlocco(k, nomeFinto); },
         ruoloRichiesta, Motivo::decisione, std::nullopt, true},
        {"another feature asks",
         [&](auto&, auto&) { altraDomanda = DomandaInCorso::apri(DomandaInCorso::Funzione::controllo); },
         ruoloRichiesta, Motivo::occupato, "sc.rifiutato.occupato"},
        {"a return nobody awaits", [](auto&, auto&) {}, ruoloRitorno, Motivo::occupato},
        {"a return arriving on another line than it left by",
         [](auto& a, auto& k) {
             AutorizzazioniSchermo::ricordaConsenso(k, nomeFinto);
             a.attesoPer(AscoltatoreSchermo::Atteso{k, TipoCollegamento::thunderbolt});
         },
         ruoloRitorno, Motivo::occupato},
        {"a returning machine while busy", [](auto& a, auto&) { a.occupato(true); }, ruoloRitorno,
         Motivo::occupato},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        AutorizzazioniSchermo::dimenticaTutte();
        Banco banco;
        auto identita = Crypto::SigningKey::generate();
        const auto pubblica = identita.publicKey();
        caso.prepara(*banco.ascoltatore, Chiave(pubblica.begin(), pubblica.end()));
        const bool occupatoPrima = banco.ascoltatore->occupato();
        SchermoFinto::Copione copione;
        copione.ruolo = caso.ruolo;
        Finto finto(banco.ascoltatore->porta(), "127.0.0.1", copione, false, std::move(identita));
        const auto risposta = finto.risposta();
        ASSERT_TRUE(risposta);
        EXPECT_EQ(motivo(risposta), std::uint16_t(caso.motivo));
        EXPECT_FALSE(finto.ultimo(TipoMessaggio::schermo))
            << "no signal: the request never reached the question";
        // The refusal's notice, if any, comes before this marker on the main queue.
        bool segnato = false;
        MainQueue::shared().async([&] { segnato = true; });
        ASSERT_TRUE(aspetta([&] { return segnato; }));
        EXPECT_EQ(banco.errori, caso.avviso
                                    ? std::vector<std::string>{L10n::format(*caso.avviso, {nomeFinto})}
                                    : std::vector<std::string>{});
        EXPECT_EQ(banco.rifiutatiDaSolo,
                  caso.rifiutatoDaSolo ? std::vector<std::string>{nomeFinto} : std::vector<std::string>{});
        EXPECT_TRUE(banco.domande.empty());
        EXPECT_EQ(banco.ascoltatore->occupato(), occupatoPrima) << "a refusal leaves the flag as it was";
        DomandaInCorso::chiudi(std::exchange(altraDomanda, std::nullopt));
    }
}

// The engine answers busy at once while a role runs or a retry is due: no
// panel, so its notice comes as every busy refusal's does.
TEST(AscoltatoreSchermo, TheEnginesBusyAnswerIsToldOnceAMinuteForItsAddress) {
    AutorizzazioniSchermo::dimenticaTutte();
    OrologioFinto orologio;
    Banco banco(orologio.durate());
    banco.ascoltatore->suRichiesta = [](const std::string&, const std::vector<std::uint8_t>&, const std::string&,
                                        bool, AscoltatoreSchermo::Decisione decidi) {
        decidi(DecisioneSchermo::occupato);
    };
    const auto occupati = [&] {
        bool segnato = false;
        MainQueue::shared().async([&] { segnato = true; });
        EXPECT_TRUE(aspetta([&] { return segnato; }));
        return std::ranges::count(banco.errori, L10n::format("sc.rifiutato.occupato", {nomeFinto}));
    };
    for (int i = 0; i < 20; ++i) {
        Finto finto(banco.ascoltatore->porta(), "127.0.0.1");
        EXPECT_EQ(motivo(finto.risposta()), std::uint16_t(Motivo::occupato));
        *orologio.ora = *orologio.ora + 2;
    }
    EXPECT_EQ(occupati(), 1);
    *orologio.ora = 1061;
    Finto dopo(banco.ascoltatore->porta(), "127.0.0.1");
    EXPECT_EQ(motivo(dopo.risposta()), std::uint16_t(Motivo::occupato));
    EXPECT_EQ(occupati(), 2);
}

TEST(AscoltatoreSchermo, ASecondCallerWhileOneIsAskedIsAnsweredBusyAndTheFirstGoesOn) {
    AutorizzazioniSchermo::dimenticaTutte();
    Banco banco;
    Richiedente primo(banco.ascoltatore->porta());
    ASSERT_TRUE(banco.domandato());
    Finto secondo(banco.ascoltatore->porta(), "127.0.0.2");
    EXPECT_EQ(motivo(secondo.risposta()), std::uint16_t(Motivo::occupato));
    ASSERT_TRUE(aspetta([&] { return !banco.errori.empty(); }));
    EXPECT_EQ(banco.errori, std::vector<std::string>{L10n::format("sc.rifiutato.occupato", {nomeFinto})});
    banco.domande[0].decidi(DecisioneSchermo::consentiUnaVolta);
    ASSERT_TRUE(primo.finito());
    EXPECT_TRUE(primo.canale());
    EXPECT_EQ(banco.domande.size(), 1u);
}

std::size_t righeCon(const CapturedLog& log, const std::string& testo) {
    std::size_t righe = 0;
    for (const auto& riga : log.lines())
        righe += riga.find(testo) != std::string::npos;
    return righe;
}

AscoltatoreSchermo::Durate brevi() {
    AscoltatoreSchermo::Durate d;
    d.attese = {.saluto = 800ms, .identita = 800ms, .risposta = 2s};
    d.raffreddamento = 600ms;
    d.raffreddamentoMassimo = 5s;
    d.memoriaRaffreddamento = 10s;
    return d;
}

TEST(AscoltatoreSchermo, ATricklerIsCutAtItsPhaseDeadlineWhileAnotherAddressIsAsked) {
    AutorizzazioniSchermo::dimenticaTutte();
    CapturedLog log;
    Banco banco(brevi());
    SchermoFinto::Copione goccia;
    goccia.goccia = 200ms; // 32 bytes: 6.4 s against a phase of 0.8 s
    const auto inizio = std::chrono::steady_clock::now();
    Finto trickler(banco.ascoltatore->porta(), "127.0.0.3", goccia);
    Richiedente vero(banco.ascoltatore->porta());
    ASSERT_TRUE(banco.domandato()) << "a trickler never keeps a real requester from the question";
    banco.domande[0].decidi(DecisioneSchermo::consentiUnaVolta);
    ASSERT_TRUE(vero.finito());
    EXPECT_TRUE(vero.canale());
    ASSERT_TRUE(aspetta([&] { return trickler.finito(); }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, 5s) << "cut at its phase, not when it ends";
    EXPECT_FALSE(trickler.risposta(0s));
    ASSERT_TRUE(aspetta([&] { return righeCon(log, "Richiesta da 127.0.0.3 fallita nel saluto") == 1; }));
    EXPECT_TRUE(banco.errori.empty()) << "no notice for a caller never verified";
}

TEST(AscoltatoreSchermo,
     HandshakesAreCappedPerAddressAndANewAddressCutsTheLeastAdvancedOfTheAddressHoldingMost) {
    // Handshakes held far longer than the test: on a loaded machine none
    // may end at its deadline and free its place.
    auto durate = brevi();
    durate.attese.saluto = 60s;
    Banco banco(durate);
    std::vector<int> prese;
    // Each speaks its first byte, then keeps its handshake waiting; the
    // next comes once this one's hello or end is back, so they count in order.
    const auto entra = [&](const char* fonte) {
        const int fd = connetti(banco.ascoltatore->porta(), fonte);
        const std::uint8_t byte = 0x4B;
        EXPECT_EQ(::send(fd, &byte, 1, MSG_NOSIGNAL), 1);
        pollfd voce{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&voce, 1, 10'000), 1) << "no answer to " << fonte;
        prese.push_back(fd);
        return fd;
    };
    // The first sends its whole hello and key: two steps further, the
    // listener presents itself to it.
    const int primo = entra("127.0.1.1");
    const Cifratura cifra;
    SchermoFinto::Saluto saluto{};
    ByteOrder::write32(saluto.data(), magia);
    saluto[4] = versione;
    saluto[5] = ruoloRichiesta;
    const auto impegno = cifra.impegno();
    std::copy(impegno.begin(), impegno.end(), saluto.begin() + 6);
    ASSERT_TRUE(Presa::scriviTutto(primo, std::span(saluto).subspan(1)));
    ASSERT_TRUE(Presa::scriviTutto(primo, cifra.chiavePubblica()));
    std::array<std::uint8_t, lunghezza + lunghezzaChiave + 2> finoAllIdentita{};
    ASSERT_TRUE(Presa::leggiTutto(primo, finoAllIdentita, std::chrono::steady_clock::now() + 10s));
    const int secondo = entra("127.0.1.1");
    const int terzo = entra("127.0.1.1");
    EXPECT_TRUE(chiusa(terzo, 5s)) << "a third from one address";
    EXPECT_EQ(banco.ascoltatore->conti().troppiSalutiDaFonte, 1u);
    for (int i = 2; i <= 7; ++i)
        entra(("127.0.1." + std::to_string(i)).c_str());
    // A ninth from an address holding none takes the place of the least
    // advanced of the address holding two; the next from it finds none.
    const int nono = entra("127.0.1.8");
    EXPECT_TRUE(chiusa(secondo, 5s)) << "cut at once, long before any deadline";
    EXPECT_TRUE(chiusa(entra("127.0.1.8"), 5s));
    EXPECT_EQ(banco.ascoltatore->conti().troppiSaluti, 1u);
    EXPECT_FALSE(chiusa(nono, 0ms));
    EXPECT_FALSE(chiusa(primo, 0ms));
    for (const int fd : prese)
        ::close(fd);
}

TEST(AscoltatoreSchermo, APeerKeepingEachPhaseInTimeIsCutAtTheWholeHandshakesLimit) {
    auto durate = brevi();
    durate.attese.saluto = 5s;
    durate.secondiSaluto = 0.6;
    Banco banco(durate);
    SchermoFinto::Copione goccia;
    goccia.goccia = 100ms; // 3.2 s: within its phase, over the whole limit
    const auto inizio = std::chrono::steady_clock::now();
    Finto lento(banco.ascoltatore->porta(), "127.0.0.4", goccia);
    ASSERT_TRUE(aspetta([&] { return lento.finito(); }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, 3s);
    EXPECT_EQ(banco.ascoltatore->conti().salutiTagliati, 1u);
    EXPECT_FALSE(lento.risposta(0s));
}

TEST(AscoltatoreSchermo, AnAddressWhoseShownRequestEndedWithoutAYesCoolsDownDoublingEachTime) {
    AutorizzazioniSchermo::dimenticaTutte();
    Banco banco(brevi());
    const auto porta = banco.ascoltatore->porta();
    const auto rifiutaUna = [&](const char* fonte) {
        Finto f(porta, fonte);
        EXPECT_TRUE(banco.domandato(banco.domande.size() + 1));
        banco.domande.back().decidi(DecisioneSchermo::rifiuta);
        EXPECT_EQ(motivo(f.risposta()), std::uint16_t(Motivo::decisione));
        return std::chrono::steady_clock::now();
    };
    // The time back after the n-th refusal, measured as the first moment a
    // new request is asked again; meanwhile it is answered busy, no panel.
    const auto raffreddata = [&](std::chrono::steady_clock::time_point dal) {
        const std::size_t domandePrima = banco.domande.size();
        for (;;) {
            Finto f(porta, "127.0.0.5");
            if (!aspetta([&] { return banco.domande.size() > domandePrima || f.risposta(0s); }, 10s))
                return 0ms;
            if (banco.domande.size() > domandePrima) {
                banco.domande.back().decidi(DecisioneSchermo::rifiuta);
                EXPECT_TRUE(f.risposta());
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - dal);
            }
            EXPECT_EQ(motivo(f.risposta()), std::uint16_t(Motivo::occupato));
        }
    };
    const auto prima = rifiutaUna("127.0.0.5");
    {
        // Another address is asked meanwhile.
        Finto altro(porta, "127.0.0.6");
        ASSERT_TRUE(banco.domandato(2));
        banco.domande.back().decidi(DecisioneSchermo::consentiUnaVolta);
        EXPECT_EQ(altro.risposta()->giu, 1);
        banco.ascoltatore->occupato(false);
    }
    const auto primaAttesa = raffreddata(prima);
    // Measured from a little after each start: a small margin below.
    EXPECT_GE(primaAttesa, 500ms);
    const auto secondaAttesa = raffreddata(std::chrono::steady_clock::now());
    EXPECT_GE(secondaAttesa, 1100ms) << "doubled by a repeat";
    EXPECT_TRUE(std::ranges::none_of(banco.errori, [](const std::string& e) {
        return e == L10n::format("sc.rifiutato.occupato", {nomeFinto});
    })) << "a cooling address raises no busy notice";
}

TEST(AscoltatoreSchermo, ARequesterHeldBackHearsHowLongToWait) {
    AutorizzazioniSchermo::dimenticaTutte();
    OrologioFinto orologio;
    Banco banco(orologio.durate(brevi()));
    {
        Richiedente primo(banco.ascoltatore->porta());
        ASSERT_TRUE(banco.domandato());
        banco.domande[0].decidi(DecisioneSchermo::rifiuta);
        ASSERT_TRUE(primo.finito());
    }
    Richiedente ancora(banco.ascoltatore->porta());
    ASSERT_TRUE(ancora.finito());
    const auto* errore = std::get_if<ErroreSalutoSchermo>(&*ancora.esito);
    ASSERT_TRUE(errore && std::holds_alternative<ErroreSchermo>(*errore));
    EXPECT_EQ(std::get<ErroreSchermo>(*errore), ErroreSchermo::occupato(1)) << "busy, with its second to wait";
    EXPECT_EQ(banco.domande.size(), 1u);
}

TEST(AscoltatoreSchermo, ManyFailedHellosFromOneAddressLeaveOneLineAndNoNotice) {
    CapturedLog log;
    Banco banco(brevi());
    for (int i = 0; i < 20; ++i) {
        const int fd = connetti(banco.ascoltatore->porta(), "127.0.0.7");
        std::array<std::uint8_t, lunghezza> storto{};
        EXPECT_EQ(::send(fd, storto.data(), storto.size(), MSG_NOSIGNAL), ssize_t(storto.size()));
        EXPECT_TRUE(chiusa(fd, 5s));
        ::close(fd);
    }
    // A verified request afterwards shows the listener still asks.
    Finto dopo(banco.ascoltatore->porta(), "127.0.0.7");
    ASSERT_TRUE(banco.domandato());
    banco.domande[0].decidi(DecisioneSchermo::annullaQui);
    EXPECT_EQ(motivo(dopo.risposta()), std::uint16_t(Motivo::annullatoQui));
    EXPECT_EQ(righeCon(log, "Richiesta da 127.0.0.7 fallita nel saluto"), 1u);
    EXPECT_EQ(banco.errori,
              std::vector<std::string>{L10n::format("sc.richiesta.annullata.qui", {nomeFinto})});
}

TEST(AscoltatoreSchermo, AHandshakeLongerThanItsLimitInRealSecondsIsNotAsked) {
    CapturedLog log;
    // Arrival at 1000, the handshake's end read at 1036: a suspend in between.
    AscoltatoreSchermo::Durate durate;
    durate.adesso = [letture = std::make_shared<std::atomic<int>>(0)] {
        return (*letture)++ == 0 ? 1000.0 : 1036.0;
    };
    Banco banco(durate);
    Finto finto(banco.ascoltatore->porta(), "127.0.0.1");
    EXPECT_FALSE(finto.risposta()) << "closed without an answer";
    ASSERT_TRUE(aspetta([&] { return !banco.errori.empty(); }));
    EXPECT_EQ(banco.errori, std::vector<std::string>{L10n::format("sc.richiesta.scaduta", {nomeFinto})});
    EXPECT_EQ(righeCon(log, "il saluto è durato 36 s veri (limite 35 s), chi chiedeva ha già rinunciato"),
              1u);
    EXPECT_TRUE(banco.domande.empty());
    EXPECT_FALSE(banco.ascoltatore->occupato());
}

TEST(AscoltatoreSchermo, AYesLaterThanItsRealLimitCountsAsLapsedAndIsNotRemembered) {
    OrologioFinto orologio;
    CapturedLog log;
    AutorizzazioniSchermo::dimenticaTutte();
    Banco banco(orologio.durate());
    Finto finto(banco.ascoltatore->porta(), "127.0.0.1");
    ASSERT_TRUE(banco.domandato());
    *orologio.ora = 1026;
    banco.domande[0].decidi(DecisioneSchermo::consentiSempre);
    EXPECT_EQ(motivo(finto.risposta()), std::uint16_t(Motivo::scaduta));
    ASSERT_TRUE(aspetta([&] { return banco.decadute == 1 && !banco.ascoltatore->occupato(); }));
    EXPECT_EQ(righeCon(log, "il sì arriva 26 s veri dopo la fine del saluto (limite 25 s)"), 1u);
    EXPECT_TRUE(banco.canali.empty());
    EXPECT_FALSE(AutorizzazioniSchermo::consentito(finto.chiave()));
}

TEST(AscoltatoreSchermo, ACallerHangingUpEndsTheRequestOnceAndOnlyABlockIsStoredLater) {
    for (const auto [tardiva, resta] :
         {std::pair{DecisioneSchermo::consentiSempre, false}, std::pair{DecisioneSchermo::blocca, true}}) {
        SCOPED_TRACE(static_cast<int>(tardiva));
        AutorizzazioniSchermo::dimenticaTutte();
        Banco banco;
        Finto finto(banco.ascoltatore->porta(), "127.0.0.1", {}, true);
        ASSERT_TRUE(banco.domandato());
        ASSERT_TRUE(aspetta([&] { return banco.decadute == 1 && !banco.ascoltatore->occupato(); }));
        banco.domande[0].decidi(tardiva);
        banco.domande[0].decidi(DecisioneSchermo::rifiuta);
        bool segnato = false;
        MainQueue::shared().async([&] { segnato = true; });
        ASSERT_TRUE(aspetta([&] { return segnato; }));
        EXPECT_EQ(banco.decadute, 1);
        EXPECT_EQ(banco.errori,
                  std::vector<std::string>{L10n::format("sc.richiesta.annullata", {nomeFinto})});
        EXPECT_FALSE(AutorizzazioniSchermo::consentito(finto.chiave()));
        EXPECT_EQ(AutorizzazioniSchermo::bloccato(finto.chiave()), resta);
        EXPECT_TRUE(banco.canali.empty());
    }
}

TEST(AscoltatoreSchermo, TheTimeOutsAndADecisionArrivingTogetherAnswerOnce) {
    AutorizzazioniSchermo::dimenticaTutte();
    auto durate = brevi();
    durate.perDecidere = 30ms;
    durate.perDecidereParete = 30ms;
    durate.secondiMinimiParete = 0;
    Banco banco(durate);
    banco.ascoltatore->suRichiesta = [&](const std::string&, const std::vector<std::uint8_t>&,
                                         const std::string&, bool, AscoltatoreSchermo::Decisione decidi) {
        std::this_thread::sleep_for(30ms); // the decision lands among the time-outs
        decidi(DecisioneSchermo::consentiUnaVolta);
        banco.domande.push_back({});
    };
    Finto finto(banco.ascoltatore->porta(), "127.0.0.1");
    ASSERT_TRUE(banco.domandato());
    const auto risposta = finto.risposta();
    ASSERT_TRUE(risposta);
    // One answer: a yes brings the channel, a lapse its one notice.
    ASSERT_TRUE(aspetta([&] { return !banco.canali.empty() || banco.decadute > 0; }));
    bool segnato = false;
    MainQueue::shared().async([&] { segnato = true; });
    ASSERT_TRUE(aspetta([&] { return segnato; }));
    EXPECT_EQ(banco.canali.size() + static_cast<std::size_t>(banco.decadute), 1u);
    EXPECT_EQ(banco.errori.size(), static_cast<std::size_t>(banco.decadute));
    // The one pending request of the process is free again.
    const auto dopo = DomandaInCorso::apri(DomandaInCorso::Funzione::file);
    EXPECT_TRUE(dopo);
    DomandaInCorso::chiudi(dopo);
}

TEST(AscoltatoreSchermo, AfterASuspendTheBootTimeTimerEndsTheQuestion) {
    for (const bool sospeso : {false, true}) {
        SCOPED_TRACE(sospeso);
        OrologioFinto orologio;
        AutorizzazioniSchermo::dimenticaTutte();
        auto durate = orologio.durate(brevi());
        durate.perDecidere = 60s; // the steady clock stopped while the machine slept
        durate.perDecidereParete = 300ms;
        Banco banco(durate);
        banco.ascoltatore->suRichiesta = [&](const std::string&, const std::vector<std::uint8_t>&,
                                             const std::string&, bool, AscoltatoreSchermo::Decisione decidi) {
            if (sospeso) *orologio.ora = 1020; // 20 s passed in suspend
            banco.domande.push_back({.decidi = std::move(decidi)});
        };
        Finto finto(banco.ascoltatore->porta(), "127.0.0.1");
        ASSERT_TRUE(banco.domandato());
        if (sospeso) {
            EXPECT_EQ(motivo(finto.risposta()), std::uint16_t(Motivo::scaduta));
            ASSERT_TRUE(aspetta([&] { return banco.decadute == 1; }));
            EXPECT_EQ(banco.errori,
                      std::vector<std::string>{L10n::format("sc.richiesta.scaduta", {nomeFinto})});
            continue;
        }
        // Without a suspend it fires and does nothing: a yes after it still answers.
        const auto limite = std::chrono::steady_clock::now() + 600ms;
        ASSERT_TRUE(aspetta([&] { return std::chrono::steady_clock::now() >= limite; }, 2s));
        banco.domande[0].decidi(DecisioneSchermo::consentiUnaVolta);
        EXPECT_EQ(finto.risposta()->giu, 1);
        EXPECT_EQ(banco.decadute, 0);
    }
}

} // namespace
} // namespace orvanto
