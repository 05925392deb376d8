#include "screen/MotoreSchermo.hpp"

#include "foundation/L10n.hpp"
#include "foundation/Lockdown.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/ChiamataInCorso.hpp"
#include "screen/ChiamanteSchermo.hpp"
#include "screen/ChiamatiSchermo.hpp"
#include "screen/MotoreSchermoBanco.hpp"
#include "control/SchermiEstesi.hpp"
#include "screen/RitmoSchermo.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Segnale = SalutoSchermo::Segnale;
using D = DecisioneSchermo;

const bool preparato = TestControllo::preparaProcesso();

const std::vector<std::uint8_t> chiaveBruno(32, 0xB1);

Messaggio segnale(Segnale s, std::uint32_t flag = 0) {
    Messaggio m{TipoMessaggio::schermo};
    m.codice = static_cast<std::uint16_t>(s);
    m.flag = flag;
    return m;
}

// A listening engine with recorded role hooks that start the role they are
// asked for, and the far end of a session's link when one is opened.
class Sessione : public BancoSchermo {
  public:
    void SetUp() override {
        acceso();
        motore->ruoloAttuale = [this] { return ruolo; };
        motore->avviaEstensione = [this] {
            ganci.push_back("avviaEstensione");
            if (partono) ruolo = AppRole::sender;
        };
        motore->avviaRicezione = [this] {
            ganci.push_back("avviaRicezione");
            if (partono) ruolo = AppRole::receiver;
        };
        motore->fermaSessione = [this] {
            ganci.push_back("fermaSessione");
            ruolo.reset();
        };
        motore->riportaIlPuntatore = [this] { ganci.push_back("riportaIlPuntatore"); };
        motore->chiudiConnessioneInCorso = [this] { ganci.push_back("chiudiConnessioneInCorso"); };
    }

    // The link ends here, on this thread, which joins its threads: its own
    // threads and the jobs they posted let it go first.
    void TearDown() override {
        if (!filo) return;
        filo->chiudi("fine della prova");
        motore.reset();
        EXPECT_TRUE(TestControllo::aspetta([&] { return filo.use_count() == 1; }));
        filo.reset();
    }

    std::shared_ptr<CanaleControllo> apri(TipoCollegamento strada,
                                          std::optional<std::vector<std::uint8_t>> chiave = chiaveBruno) {
        const auto [chiama, risponde] = TestControllo::coppiaTCP();
        altro = std::make_unique<TestControllo::PariGrezzo>(chiama, cifre.b);
        CanaleControllo::Ambiente ambiente;
        ambiente.strada = strada;
        filo = CanaleControllo::crea(risponde, cifre.a, "Bruno", "c0ff0102", {1440, 900}, std::move(chiave),
                                     std::move(ambiente));
        return filo;
    }

    // Bruno's request, answered through `risposte`.
    void richiesta(bool consentito, bool ritorno = false, std::vector<std::uint8_t> chiave = chiaveBruno) {
        motore->richiestaInArrivo("Bruno", chiave, "123456", consentito, ritorno,
                                  [this](D d) { risposte.push_back(d); });
    }

    // A session this engine accepted as the screen, over `strada`.
    void schermoPer(TipoCollegamento strada) {
        richiesta(false);
        decisioneCifre(D::consentiUnaVolta);
        motore->avviaSessione(apri(strada), false, std::nullopt);
        scarica();
        ASSERT_EQ(motore->stato(), StatoSchermo::inUso("Bruno", false));
    }
    // A session in which this engine extends onto Bruno, over `strada`.
    void estendoSu(TipoCollegamento strada) {
        motore->avviaSessione(apri(strada), true, std::string("C0DE"));
        scarica();
        ASSERT_EQ(motore->stato(), StatoSchermo::inUso("Bruno", true));
    }

    // The records Bruno reads until his end of the link closes.
    std::vector<Messaggio> finoAllaFine() {
        std::vector<Messaggio> letti;
        while (auto m = altro->riceviEvento()) letti.push_back(*m);
        return letti;
    }
    static bool haFerma(const std::vector<Messaggio>& letti) {
        return std::any_of(letti.begin(), letti.end(), [](const Messaggio& m) {
            return m.tipo == TipoMessaggio::schermo && m.codice == std::uint16_t(Segnale::ferma);
        });
    }
    bool arriva(const Messaggio& m) { return altro->manda(Contenuto{m}); }

    std::optional<AppRole> ruolo;
    bool partono = true;
    std::vector<std::string> ganci;
    std::vector<D> risposte;
    TestControllo::Cifre cifre;
    std::unique_ptr<TestControllo::PariGrezzo> altro;
    std::shared_ptr<CanaleControllo> filo;
};

// --- Requests ---

TEST_F(Sessione, ARequestWhileBusyIsAnsweredBusyWithOneLineAndNoPanel) {
    struct Voce {
        const char* caso;
        std::function<void()> prepara;
    };
    DispositivoSchermo altroSchermo;
    altroSchermo.nome = "Studio";
    altroSchermo.servizio = "Studio";
    for (const auto& v : {Voce{"a role runs", [&] { ruolo = AppRole::sender; }},
                          Voce{"this computer dials", [&] { motore->estendi(altroSchermo, true); }}}) {
        SCOPED_TRACE(v.caso);
        v.prepara();
        risposte.clear();
        dimenticaRighe();
        richiesta(false);
        EXPECT_EQ(risposte, std::vector<D>{D::occupato});
        EXPECT_EQ(righe(), std::vector<std::string>{"Bruno chiede di usare questo Mac come schermo: occupato"});
        EXPECT_TRUE(std::none_of(pannelli.begin(), pannelli.end(), [](const std::string& p) { return p.starts_with("mostra"); }));
        ruolo.reset();
    }
}

TEST_F(Sessione, APeerNotYetAllowedSeesTheDigitsAnAllowedOneTheArrivalBar) {
    struct Voce {
        bool consentito;
        bool senzaMemoria;
        const char* pannello;
    };
    for (const auto& v : {Voce{false, false, "mostraCifre Bruno 123456 20"}, Voce{true, false, "mostraArrivo Bruno 5"},
                          Voce{true, true, "mostraCifre Bruno 123456 20"}}) {
        SCOPED_TRACE(v.pannello);
        senzaMemoria = v.senzaMemoria;
        pannelli.clear();
        richiesta(v.consentito);
        EXPECT_EQ(pannelli, std::vector<std::string>{v.pannello});
        EXPECT_TRUE(scritto(std::string("Bruno chiede di usare questo Mac come schermo") +
                            (v.consentito ? " (già consentito)" : "")));
    }
    risposte.clear();
    annullaArrivo();
    confermaArrivo();
    EXPECT_EQ(risposte, (std::vector<D>{D::annullaQui, D::consentiUnaVolta}));
}

TEST_F(Sessione, ALinkInProgressAsksFirstAndChiudiLeavesTheRestOfTheDecisionWait) {
    struct Voce {
        Clock::Duration dopo;
        bool consentito;
        const char* pannello;
    };
    motore->connessioneInCorso = [] {
        return std::optional(MotoreSchermo::ConnessioneInCorso{MotoreSchermo::ConnessioneInCorso::Tipo::controllo, "Anna"});
    };
    for (const auto& v : {Voce{4s, false, "mostraCifre Bruno 123456 14"}, Voce{12s, false, "mostraCifre Bruno 123456 6"},
                          Voce{13s, false, "mostraCifre Bruno 123456 5"}, Voce{4s, true, "mostraArrivo Bruno 5"}}) {
        SCOPED_TRACE(v.pannello);
        pannelli.clear();
        ganci.clear();
        richiesta(v.consentito);
        EXPECT_EQ(pannelli, std::vector<std::string>{"mostraConnessioneInCorso Bruno Anna 14"});
        EXPECT_EQ(ganci, std::vector<std::string>{"riportaIlPuntatore"});
        avanza(v.dopo);
        chiudiAvviso();
        EXPECT_EQ(ganci, (std::vector<std::string>{"riportaIlPuntatore", "chiudiConnessioneInCorso"}));
        EXPECT_EQ(pannelli.back(), v.pannello);
    }
    risposte.clear();
    annullaAvviso();
    EXPECT_EQ(risposte, std::vector<D>{D::annullaQui});
    EXPECT_TRUE(scritto("Bruno: la persona qui tiene il collegamento in corso"));
}

TEST_F(Sessione, AFileTransferInProgressNamesNoComputer) {
    motore->connessioneInCorso = [] {
        return std::optional(MotoreSchermo::ConnessioneInCorso{MotoreSchermo::ConnessioneInCorso::Tipo::trasferimento, {}});
    };
    richiesta(false);
    EXPECT_EQ(pannelli, std::vector<std::string>{"mostraConnessioneInCorso Bruno - 14"});
}

// This computer waits in standby for Bruno, who went to sleep during a
// session and whose link then closed.
class InAttesa : public Sessione {
  public:
    void SetUp() override {
        Sessione::SetUp();
        AttesaSchermo::orologio = [this] { return avvio; };
        attesa.restaSveglio = [] { return true; };
        attesa.durata = [] { return DurataAttesa::ore1; };
        attesa.modo = [] { return ModoAttesa::schermoAcceso; };
        attesa.sessioneAperta(AttesaSchermo::Chi{"c0ff0102", chiaveBruno, "Bruno", TipoCollegamento::ethernet},
                              [](std::uint32_t) {});
        attesa.vadoInStop();
        orologio.advance(10s);
        avvio += 10;
        attesa.sessioneChiusa([this] { attesa.ruoloFermato(); });
        attesa.sessioneFinita();
        scarica();
        ASSERT_TRUE(attesa.staAspettando());
    }
    void TearDown() override {
        Sessione::TearDown();
        attesa.finisci("fine della prova", false);
        AttesaSchermo::orologio = [] { return 0.0; };
    }
    double avvio = 1000;
};

TEST_F(InAttesa, TheAllowedReturningPeerIsAcceptedAtOnceAndItsReceiverStartsHiddenOnce) {
    richiesta(true, true);
    EXPECT_EQ(risposte, std::vector<D>{D::consentiUnaVolta});
    EXPECT_TRUE(pannelli.empty());
    EXPECT_TRUE(scritto("Bruno torna dopo lo stop: collego subito, senza l'avviso dei 5 secondi"));
    motore->avviaRicezione = [this] {
        ganci.push_back(motore->prendiRicezioneDelRitorno() ? "avviaRicezione nascosta" : "avviaRicezione");
        ruolo = AppRole::receiver;
    };
    motore->avviaSessione(apri(TipoCollegamento::ethernet), false, std::nullopt);
    scarica();
    EXPECT_EQ(ganci, std::vector<std::string>{"avviaRicezione nascosta"});
    EXPECT_FALSE(motore->prendiRicezioneDelRitorno()) << "once";
}

TEST_F(InAttesa, AnotherPeerIsBusyAndTheReturningOneSeesTheDigitsWithoutRememberedDecisions) {
    richiesta(true, false, std::vector<std::uint8_t>(32, 0xC2));
    EXPECT_EQ(risposte, std::vector<D>{D::occupato});
    EXPECT_TRUE(scritto("Bruno chiede di usare questo Mac come schermo: occupato, aspetto Bruno"));
    EXPECT_TRUE(pannelli.empty());

    senzaMemoria = true;
    richiesta(true, true);
    EXPECT_EQ(pannelli, std::vector<std::string>{"mostraCifre Bruno 123456 20"});
}

// --- The session ---

TEST_F(Sessione, TheScreenSideKeepsThePeersKeyOnlyWhenTheLinkProvedTheSameFullKey) {
    struct Voce {
        const char* caso;
        std::optional<std::vector<std::uint8_t>> delFilo;
        bool tenuta;
    };
    auto quasi = chiaveBruno;
    quasi.back() ^= 1;
    for (const auto& v : {Voce{"equal", chiaveBruno, true}, Voce{"one byte differs", quasi, false},
                          Voce{"none", std::nullopt, false}}) {
        SCOPED_TRACE(v.caso);
        richiesta(false);
        motore->avviaSessione(apri(TipoCollegamento::ethernet, v.delFilo), false, std::nullopt);
        scarica();
        EXPECT_EQ(motore->chiaveAltruiSessione().has_value(), v.tenuta);
        if (v.tenuta) {
            EXPECT_EQ(*motore->chiaveAltruiSessione(), chiaveBruno);
        }
        motore->ferma();
        scarica();
        EXPECT_FALSE(motore->chiaveAltruiSessione());
        filo->chiudi("fine della prova");
        ASSERT_TRUE(TestControllo::aspetta([&] { return filo.use_count() == 1; }));
        filo.reset();
    }
}

TEST_F(Sessione, ScreenSideSessionStartsTheReceiverAndFermaStopsBothEnds) {
    ASSERT_NO_FATAL_FAILURE(schermoPer(TipoCollegamento::ethernet));
    EXPECT_EQ(ganci, std::vector<std::string>{"avviaRicezione"});
    EXPECT_TRUE(motore->inSessione());
    EXPECT_EQ(motore->stradaSessione(), TipoCollegamento::ethernet);

    richiesta(false);
    EXPECT_EQ(risposte.back(), D::occupato) << "requests are refused during a session";

    motore->ferma();
    scarica();
    EXPECT_EQ(ganci, (std::vector<std::string>{"avviaRicezione", "fermaSessione"}));
    EXPECT_EQ(motore->stato(), StatoSchermo::inAscolto());
    EXPECT_FALSE(motore->inSessione());
    EXPECT_TRUE(haFerma(finoAllaFine())) << "the peer is told";
}

TEST_F(Sessione, AYesStartsTheSenderOnTheLinksOwnRoute) {
    std::vector<std::optional<std::string>> scelti;
    motore->impostaMacSchermoScelto = [&](const std::optional<std::string>& c) { scelti.push_back(c); };
    const std::string codice = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    pari["Studio"] = directory.publish(
        std::string(ScopertaSchermo::tipoServizio), "Studio", 4000,
        recordDiProva({{"ips", "eth:192.168.1.7"}, {"nome", "Studio di Anna"}, {"dev", "mac"}, {"scr", codice}}), {});
    copione->raggiungibili({"192.168.1.7"});
    ASSERT_TRUE(trovato("Studio"));
    const auto studio = motore->trovati()[0];
    ASSERT_EQ(studio.codice, codice);
    motore->estendi(studio, true);
    ASSERT_EQ(chiamate.size(), 1u);
    chiamate[0].completamento(apri(TipoCollegamento::ethernet));
    scarica();

    EXPECT_TRUE(scritto("Studio di Anna ha detto sì"));
    EXPECT_EQ(motore->stato(), StatoSchermo::inUso("Bruno", true));
    EXPECT_EQ(ganci, std::vector<std::string>{"avviaEstensione"});
    EXPECT_EQ(scelti, std::vector<std::optional<std::string>>{codice});
    EXPECT_EQ(motore->dispositivoEsteso(), "mac");
    EXPECT_EQ(motore->nomeEsteso(), "Studio di Anna");
    EXPECT_EQ(motore->chiaveEstesa(), studio.id());
    EXPECT_EQ(motore->ultimoMonitor(), studio.id());
    EXPECT_EQ(motore->percorsoEsteso(),
              (Percorso{"127.0.0.1", {}, {}, TipoCollegamento::ethernet, "127.0.0.1"}))
        << "the link's own route, not the announced one (" << studio.percorso->ip << ")";

    motore->ferma();
    scarica();
    EXPECT_EQ(motore->percorsoEsteso(), std::nullopt);
    EXPECT_EQ(motore->ultimoMonitor(), studio.id()) << "the last monitor outlives the session";
    EXPECT_EQ(scelti.back(), std::nullopt);
}

TEST_F(Sessione, ADialKeepsItsChannelOnlyWhenItBecomesTheSession) {
    DispositivoSchermo studio;
    studio.nome = "Studio di Anna";
    studio.servizio = "Studio";
    studio.candidati = {{TipoCollegamento::ethernet, "192.168.1.7"}};

    // «Annulla» after the digits, before the yes reached this side.
    motore->estendi(studio, true);
    ASSERT_EQ(chiamate.size(), 1u);
    chiamate[0].suSegnale(Segnale::attendiCifre);
    motore->annulla();
    EXPECT_FALSE(chiamate[0].completamento(apri(TipoCollegamento::ethernet)));
    scarica();
    EXPECT_TRUE(altro->finisce()) << "the cancelled channel is closed";
    EXPECT_EQ(motore->stato(), StatoSchermo::inAscolto());
    TestControllo::chiudiQui(filo);

    motore->estendi(studio, true);
    ASSERT_EQ(chiamate.size(), 2u);
    EXPECT_TRUE(chiamate[1].completamento(apri(TipoCollegamento::ethernet)));
    scarica();
    EXPECT_EQ(motore->stato(), StatoSchermo::inUso("Bruno", true));
    motore->ferma();
    scarica();
}

TEST_F(Sessione, ThePeersFermaEndsTheSessionWithoutSendingFermaBack) {
    ASSERT_NO_FATAL_FAILURE(estendoSu(TipoCollegamento::ethernet));
    EXPECT_EQ(ganci, std::vector<std::string>{"avviaEstensione"});
    EXPECT_EQ(motore->dispositivoEsteso(), std::nullopt) << "set by a dial, not by the session";
    ASSERT_TRUE(arriva(segnale(Segnale::ferma)));
    ASSERT_TRUE(TestControllo::aspetta([&] { return !motore->inSessione(); }));
    scarica();
    EXPECT_TRUE(scritto("Bruno ha finito: chiudo anche qui"));
    EXPECT_EQ(ganci, (std::vector<std::string>{"avviaEstensione", "fermaSessione"}));
    EXPECT_EQ(std::count(pannelli.begin(), pannelli.end(), "chiusoDallAltro Bruno"), 1);
    EXPECT_FALSE(haFerma(finoAllaFine()));
}

TEST_F(Sessione, ARoleThatDoesNotStartEndsTheSessionTellingThePeer) {
    partono = false;
    motore->avviaSessione(apri(TipoCollegamento::ethernet), false, std::nullopt);
    scarica();
    EXPECT_TRUE(scritto("La ricezione non è partita: chiudo la sessione"));
    EXPECT_EQ(ganci, std::vector<std::string>{"avviaRicezione"}) << "no role to stop";
    EXPECT_EQ(motore->stato(), StatoSchermo::inAscolto());
    EXPECT_TRUE(haFerma(finoAllaFine()));
}

// A picture that will not come must not keep the screen waiting for it.
TEST_F(Sessione, AnExtendingSessionThatFailsTellsTheScreenAtOnceAndLeavesTheRoleToItsUser) {
    ASSERT_NO_FATAL_FAILURE(estendoSu(TipoCollegamento::ethernet));
    motore->sessioneFallita("lo schermo aggiuntivo non è disponibile");
    scarica();
    EXPECT_FALSE(motore->inSessione());
    EXPECT_EQ(motore->stato(), StatoSchermo::inAscolto());
    EXPECT_EQ(ganci, std::vector<std::string>{"avviaEstensione"}) << "the role stays, with its error";
    EXPECT_TRUE(haFerma(finoAllaFine()));
    motore->sessioneFallita("di nuovo");
    EXPECT_EQ(quante("La sessione non può andare avanti ("), 1u) << "no session, nothing to tell";
}

struct FineDallAltro {
    const char* caso;
    bool flusso; // the picture had come
    bool ferma;  // its stop signal, else its link gone
};
void PrintTo(const FineDallAltro& f, std::ostream* os) { *os << f.caso; }

class SessioneFinitaDallAltro : public Sessione, public ::testing::WithParamInterface<FineDallAltro> {};

// The screen's user is told who ended the session, and when its link went
// before the picture: after the picture the stream's own time-out speaks.
TEST_P(SessioneFinitaDallAltro, OnTheScreenSideIsSaidNamingThePeer) {
    ASSERT_NO_FATAL_FAILURE(schermoPer(TipoCollegamento::ethernet));
    if (GetParam().flusso) motore->flussoArrivato();
    if (GetParam().ferma)
        ASSERT_TRUE(arriva(segnale(Segnale::ferma)));
    else
        altro.reset();
    if (!GetParam().flusso || GetParam().ferma)
        ASSERT_TRUE(TestControllo::aspetta([&] { return !motore->inSessione(); }));
    else
        ASSERT_TRUE(TestControllo::aspetta([&] { return quante("Filo della sessione chiuso (") == 1; }));
    scarica();
    const MotoreSchermo::Avviso detto{L10n::format("sc.sessione.finita", {"Bruno"}), false};
    if (GetParam().flusso && !GetParam().ferma)
        EXPECT_NE(motore->avviso(), detto);
    else
        EXPECT_EQ(motore->avviso(), detto);
}

INSTANTIATE_TEST_SUITE_P(Casi, SessioneFinitaDallAltro,
                         ::testing::Values(FineDallAltro{"ItsStopBeforeThePicture", false, true},
                                           FineDallAltro{"ItsLinkGoneBeforeThePicture", false, false},
                                           FineDallAltro{"ItsStopOnceThePictureCame", true, true},
                                           FineDallAltro{"ItsLinkGoneOnceThePictureCame", true, false}),
                         [](const auto& info) { return std::string(info.param.caso); });

TEST_F(Sessione, TheLinkDroppingLeavesTheSessionInUseUntilItsRoleEnds) {
    ASSERT_NO_FATAL_FAILURE(estendoSu(TipoCollegamento::ethernet));
    altro.reset();
    ASSERT_TRUE(TestControllo::aspetta([&] { return quante("Filo della sessione chiuso (") == 1; }));
    scarica();
    EXPECT_EQ(motore->stato(), StatoSchermo::inUso("Bruno", true));
    EXPECT_TRUE(motore->inSessione());

    ruolo.reset();
    motore->ruoloFermato();
    scarica();
    EXPECT_FALSE(motore->inSessione());
    EXPECT_EQ(motore->stato(), StatoSchermo::inAscolto());
    EXPECT_EQ(ganci, std::vector<std::string>{"avviaEstensione"}) << "the role had already ended";
}

TEST_F(Sessione, OnTheScreenSideTheLinkDroppingBeforeTheStreamEndsTheSessionAndItsRole) {
    ASSERT_NO_FATAL_FAILURE(schermoPer(TipoCollegamento::ethernet));
    altro.reset();
    ASSERT_TRUE(TestControllo::aspetta([&] { return !motore->inSessione(); }));
    scarica();
    EXPECT_EQ(quante("Filo della sessione chiuso ("), 1u);
    EXPECT_EQ(motore->stato(), StatoSchermo::inAscolto());
    EXPECT_EQ(ganci, (std::vector<std::string>{"avviaRicezione", "fermaSessione"}));
}

TEST_F(Sessione, OnTheScreenSideTheLinkDroppingOnceTheStreamCameLeavesTheSessionToItsRole) {
    ASSERT_NO_FATAL_FAILURE(schermoPer(TipoCollegamento::ethernet));
    motore->flussoArrivato();
    altro.reset();
    ASSERT_TRUE(TestControllo::aspetta([&] { return quante("Filo della sessione chiuso (") == 1; }));
    scarica();
    EXPECT_TRUE(motore->inSessione());
    EXPECT_EQ(motore->stato(), StatoSchermo::inUso("Bruno", false));
    EXPECT_EQ(ganci, std::vector<std::string>{"avviaRicezione"});
}

TEST_F(Sessione, TheReceiversOnlySourceIsTheSessionsPeerFromTheStartUntilTheRoleEnds) {
    std::vector<std::optional<std::string>> sorgenti;
    motore->avviaRicezione = [this, &sorgenti] {
        sorgenti.push_back(motore->sorgenteSessione());
        ruolo = AppRole::receiver;
    };
    EXPECT_EQ(motore->sorgenteSessione(), std::nullopt) << "no session, no source";
    ASSERT_NO_FATAL_FAILURE(schermoPer(TipoCollegamento::ethernet));
    EXPECT_EQ(sorgenti, std::vector<std::optional<std::string>>{"127.0.0.1"})
        << "set when the receiver starts";

    motore->flussoArrivato();
    altro.reset();
    ASSERT_TRUE(TestControllo::aspetta([&] { return quante("Filo della sessione chiuso (") == 1; }));
    scarica();
    EXPECT_EQ(motore->sorgenteSessione(), "127.0.0.1") << "the session outlives its link";

    ruolo.reset();
    motore->ruoloFermato();
    scarica();
    EXPECT_FALSE(motore->inSessione());
    EXPECT_EQ(motore->sorgenteSessione(), std::nullopt);
}

TEST_F(Sessione, RhythmReportsLogOnlyAChangeAndKeepTheLastCounts) {
    ASSERT_NO_FATAL_FAILURE(estendoSu(TipoCollegamento::ethernet));
    ASSERT_TRUE(arriva(segnale(Segnale::ritmo, RitmoSchermo::parola(true, 20, 60))));
    ASSERT_TRUE(arriva(segnale(Segnale::ritmo, RitmoSchermo::parola(true, 25, 60))));
    ASSERT_TRUE(TestControllo::aspetta([&] { return motore->ritmoSchermo() == MotoreSchermo::Ritmo{25, 60}; }));
    EXPECT_TRUE(motore->schermoInAffanno());
    EXPECT_EQ(quante("Bruno perde i disegni ("), 1u);
    ASSERT_TRUE(arriva(segnale(Segnale::ritmo, RitmoSchermo::parola(false, 60, 60))));
    ASSERT_TRUE(TestControllo::aspetta([&] { return !motore->schermoInAffanno(); }));
    EXPECT_TRUE(scritto("Bruno disegna di nuovo tutto (60 di 60 al secondo)"));
}

TEST_F(Sessione, TheScreenSideSendsItsRhythmToTheExtendingSide) {
    ASSERT_NO_FATAL_FAILURE(schermoPer(TipoCollegamento::ethernet));
    motore->segnalaRitmo(true, 10, 40);
    auto letto = altro->riceviEvento();
    while (letto && letto->codice != std::uint16_t(Segnale::ritmo)) letto = altro->riceviEvento();
    ASSERT_TRUE(letto);
    EXPECT_EQ(RitmoSchermo::leggiParola(letto->flag), (RitmoSchermo::Letta{true, 10, 40}));
    EXPECT_TRUE(scritto("Perdo i disegni (10 di 40 al secondo): lo dico a chi estende"));
}

TEST_F(Sessione, VideoOverWiFiNotAllowedHereEndsTheScreenSidesSession) {
    ASSERT_NO_FATAL_FAILURE(schermoPer(TipoCollegamento::ethernet));
    ASSERT_TRUE(arriva(segnale(Segnale::strada, SalutoSchermo::codiceStrada(TipoCollegamento::wifi))));
    ASSERT_TRUE(TestControllo::aspetta([&] { return !motore->inSessione(); }));
    scarica();
    EXPECT_TRUE(scritto("Bruno manda il video via Wi-Fi, e qui il Wi-Fi non è permesso: chiudo la sessione"));
    ASSERT_TRUE(motore->avviso());
    EXPECT_EQ(*motore->avviso(), (MotoreSchermo::Avviso{L10n::text("sc.rifiutato.wifi"), false}));
    EXPECT_EQ(ganci, (std::vector<std::string>{"avviaRicezione", "fermaSessione"}));
}

TEST_F(Sessione, LockdownEndsOnlyASessionOverWiFi) {
    struct Voce {
        TipoCollegamento strada;
        bool finita;
    };
    collega("wlp2s0", "192.168.50.40");
    for (const auto& v : {Voce{TipoCollegamento::ethernet, false}, Voce{TipoCollegamento::wifi, true}}) {
        SCOPED_TRACE(std::string(v.strada.rawValue()));
        lockdown = false;
        ASSERT_NO_FATAL_FAILURE(estendoSu(v.strada));
        lockdown = true;
        notifiche.post(Lockdown::cambiata);
        scarica();
        EXPECT_EQ(motore->inSessione(), !v.finita);
        if (v.finita) {
            ASSERT_TRUE(motore->avviso());
            EXPECT_EQ(*motore->avviso(), (MotoreSchermo::Avviso{L10n::text("sc.lockdown.fermato"), false}));
            EXPECT_TRUE(haFerma(finoAllaFine()));
        } else {
            motore->ferma();
            scarica();
        }
        filo->chiudi("fine della prova");
        ASSERT_TRUE(TestControllo::aspetta([&] { return filo.use_count() == 1; }));
        filo.reset();
    }
}

TEST_F(Sessione, LosingEveryLinkDuringASessionStopsNothing) {
    ASSERT_NO_FATAL_FAILURE(estendoSu(TipoCollegamento::ethernet));
    const auto porta = motore->porta();
    scollega("enp3s0");
    avanza(2s);
    EXPECT_TRUE(motore->inSessione());
    EXPECT_EQ(motore->porta(), porta);
    EXPECT_FALSE(scritto("Nessuna connessione permessa disponibile: mi fermo"));
}

// --- The way back after a session ---

// A real requester over loopback, this process under its own identity,
// which keeps the channel it is given.
class Richiedente {
  public:
    explicit Richiedente(std::uint16_t porta) {
        DispositivoSchermo verso;
        verso.nome = verso.servizio = "Studio";
        verso.porta = porta;
        verso.candidati = {{TipoCollegamento::ethernet, "127.0.0.1"}};
        ChiamanteSchermo::chiama(verso, std::make_shared<ChiamataInCorso>(), SalutoSchermo::ruoloRichiesta,
                                 [](std::string) {}, [](Segnale) {},
                                 [this](ChiamanteSchermo::Esito e) { esito_ = std::move(e); });
    }
    // The dial's completion holds this requester until it has run.
    ~Richiedente() {
        EXPECT_TRUE(finito());
        auto c = canale();
        esito_.reset();
        TestControllo::chiudiQui(c);
    }
    Richiedente(const Richiedente&) = delete;
    Richiedente& operator=(const Richiedente&) = delete;

    bool finito() { return TestControllo::aspetta([&] { return esito_.has_value(); }, 30s); }
    std::shared_ptr<CanaleControllo> canale() const {
        const auto* c = esito_ ? std::get_if<std::shared_ptr<CanaleControllo>>(&*esito_) : nullptr;
        return c ? *c : nullptr;
    }

  private:
    std::optional<ChiamanteSchermo::Esito> esito_;
};

class FineSessione;

// One way a session that the screen accepted from a real requester ends.
struct Fine {
    const char* caso;
    std::function<void(FineSessione&)> finisce;
    bool ruoloParte = true;
};

void PrintTo(const Fine& f, std::ostream* os) { *os << f.caso; }

// The hooks play the shell, which tells the engine when the role it
// started or stopped starts and stops.
class FineSessione : public Sessione, public ::testing::WithParamInterface<Fine> {
  public:
    void SetUp() override {
        // Each test's listener has an identity of its own.
        ChiamatiSchermo::dimenticaTutte();
        Sessione::SetUp();
        motore->avviaRicezione = [this] {
            ganci.push_back("avviaRicezione");
            if (!partono) return;
            ruolo = AppRole::receiver;
            motore->altroRuoloPartito();
        };
        motore->fermaSessione = [this] {
            ganci.push_back("fermaSessione");
            ruoloFinito();
        };
    }
    void TearDown() override {
        primo.reset();
        Sessione::TearDown();
    }

    void ruoloFinito() {
        ruolo.reset();
        motore->ruoloFermato();
    }
    // The question shown: the six digits of a request, to be decided here.
    bool chiesto() {
        return TestControllo::aspetta(
            [&] {
                return std::any_of(pannelli.begin(), pannelli.end(),
                                   [](const std::string& p) { return p.starts_with("mostraCifre "); });
            },
            30s);
    }

    std::unique_ptr<Richiedente> primo;
};

TEST_P(FineSessione, FreesTheListenerAndTheNextRealRequestReachesTheQuestion) {
    partono = GetParam().ruoloParte;
    primo = std::make_unique<Richiedente>(motore->porta());
    ASSERT_TRUE(chiesto());
    decisioneCifre(D::consentiUnaVolta);
    ASSERT_TRUE(primo->finito());
    ASSERT_TRUE(primo->canale());
    ASSERT_TRUE(TestControllo::aspetta([&] { return !ganci.empty(); })) << "the session starts";
    scarica();

    GetParam().finisce(*this);
    ASSERT_TRUE(TestControllo::aspetta([&] { return !motore->inSessione(); }));
    scarica();
    EXPECT_EQ(motore->stato(), StatoSchermo::inAscolto());
    EXPECT_EQ(ruolo, std::nullopt);
    const auto ascoltatore = ascoltatoreCreato.lock();
    ASSERT_TRUE(ascoltatore);
    EXPECT_FALSE(ascoltatore->occupato());
    EXPECT_FALSE(ascoltatore->inSessione());

    pannelli.clear();
    Richiedente secondo(motore->porta());
    ASSERT_TRUE(chiesto()) << "the next request is asked";
    decisioneCifre(D::rifiuta);
}

INSTANTIATE_TEST_SUITE_P(
    Casi, FineSessione,
    ::testing::Values(
        Fine{"ThePeersFerma",
             [](FineSessione& t) { ASSERT_TRUE(t.primo->canale()); t.primo->canale()->manda(Contenuto{segnale(Segnale::ferma)}); }},
        Fine{"Ferma", [](FineSessione& t) { t.motore->ferma(); }},
        Fine{"TheRoleEnded", [](FineSessione& t) { t.ruoloFinito(); }},
        Fine{"TheLinkDroppedOnceTheStreamCameThenTheRoleEnded",
             [](FineSessione& t) {
                 t.motore->flussoArrivato();
                 t.primo->canale()->chiudi("fine della prova");
                 ASSERT_TRUE(TestControllo::aspetta([&] { return t.quante("Filo della sessione chiuso (") == 1; }));
                 EXPECT_TRUE(t.motore->inSessione()) << "the stream's own time-out ends it";
                 t.ruoloFinito();
             }},
        Fine{"TheLinkDroppedBeforeTheStream",
             [](FineSessione& t) { t.primo->canale()->chiudi("fine della prova"); }},
        Fine{"TheRoleDidNotStart", [](FineSessione&) {}, false}),
    [](const auto& info) { return std::string(info.param.caso); });

// --- The device's input on the extending side ---

struct Ingresso {
    const char* caso;
    bool estendo;
    bool lockdown;
    bool schermo; // the device's display exists here
    std::vector<Contenuto> arriva;
    // Events posted and records the injector dropped as not the device's.
    std::size_t eventi;
    int scartati;
    std::optional<std::string> appunti;
};

void PrintTo(const Ingresso& i, std::ostream* os) { *os << i.caso; }

Contenuto tasto(bool giu) {
    Messaggio m{TipoMessaggio::tasto};
    m.codice = *WireKeyCodes::wireOf("AC01");
    m.giu = giu ? 1 : 0;
    return Contenuto{m};
}
Contenuto tocco(SottotipoTocco fase, float x = 0.5f, float y = 0.5f, bool giu = false) {
    Messaggio m{TipoMessaggio::tocco};
    m.codice = static_cast<std::uint16_t>(fase);
    m.x = x;
    m.y = y;
    m.giu = giu ? 1 : 0;
    return Contenuto{m};
}
Contenuto mouse(TipoMessaggio tipo) {
    Messaggio m{tipo};
    m.x = 10;
    m.y = 10;
    m.giu = 1;
    return Contenuto{m};
}
Contenuto testo(std::string t) { return Contenuto{Contenuto::Appunti{std::move(t)}}; }

// Press and release in the middle: each a move and a button, then the
// pointer goes back where it was.
const std::vector<Contenuto> unTocco{tocco(SottotipoTocco::inizio), tocco(SottotipoTocco::pulsante, 0.5f, 0.5f, true),
                                     tocco(SottotipoTocco::pulsante, 0.5f, 0.5f, false), tocco(SottotipoTocco::fine)};

class IngressoDelDispositivo : public Sessione, public ::testing::WithParamInterface<Ingresso> {
  public:
    void SetUp() override {
        Sessione::SetUp();
        poster->setPointer(PointerState{700, 300, 0});
        SchermiEstesi::condiviso().impostaBordiDi([](std::uint32_t display) {
            return display == 2 ? Rettangolo{1920, 0, 1280, 1024} : Rettangolo{};
        });
        motore->schermoVirtualeAttuale = [] { return GetParam().schermo ? std::optional<std::uint32_t>(2) : std::nullopt; };
    }
    void TearDown() override {
        Sessione::TearDown();
        SchermiEstesi::condiviso().impostaBordiDi({});
    }

    // Each content, then a marker on the same path: once the marker has
    // acted, everything before it has.
    void manda(const std::vector<Contenuto>& contenuti) {
        for (const auto& c : contenuti) ASSERT_TRUE(altro->manda(c));
        const auto strada = marcatore_ = marcatore_ == TipoCollegamento::thunderbolt ? TipoCollegamento::ethernet
                                                                                     : TipoCollegamento::thunderbolt;
        ASSERT_TRUE(arriva(segnale(Segnale::strada, SalutoSchermo::codiceStrada(strada))));
        ASSERT_TRUE(TestControllo::aspetta([&] { return motore->stradaSessione() == strada; }));
    }

  private:
    TipoCollegamento marcatore_ = TipoCollegamento::ethernet;
};

TEST_P(IngressoDelDispositivo, ActsOnlyOnTheExtendingSideOutsideLockdownAndOnItsOwnDisplay) {
    const auto& c = GetParam();
    if (c.estendo) {
        ASSERT_NO_FATAL_FAILURE(estendoSu(TipoCollegamento::ethernet));
    } else {
        ASSERT_NO_FATAL_FAILURE(schermoPer(TipoCollegamento::ethernet));
    }
    lockdown = c.lockdown;
    ASSERT_NO_FATAL_FAILURE(manda(c.arriva));
    EXPECT_EQ(poster->posted().size(), c.eventi);
    EXPECT_EQ(attuatore ? attuatore->scartati() : 0, c.scartati);
    EXPECT_EQ(appunti->written(), c.appunti);
    EXPECT_EQ(attuatore ? attuatore->premuti() : std::pair(0, 0), std::pair(0, 0)) << "nothing is left held";
}

INSTANTIATE_TEST_SUITE_P(
    Casi, IngressoDelDispositivo,
    ::testing::Values(
        Ingresso{"KeyExtending", true, false, true, {tasto(true), tasto(false)}, 2, 0, std::nullopt},
        Ingresso{"KeyOnTheScreenSide", false, false, true, {tasto(true), tasto(false)}, 0, 0, std::nullopt},
        Ingresso{"KeyUnderLockdown", true, true, true, {tasto(true), tasto(false)}, 0, 0, std::nullopt},
        Ingresso{"TouchOnItsDisplay", true, false, true, unTocco, 5, 0, std::nullopt},
        Ingresso{"TouchWithoutItsDisplayHere", true, false, false, unTocco, 0, 0, std::nullopt},
        Ingresso{"TouchUnderLockdown", true, true, true, unTocco, 0, 0, std::nullopt},
        Ingresso{"MouseRecordsAreNotTheDevices", true, false, true,
                 {mouse(TipoMessaggio::movimento), mouse(TipoMessaggio::pulsante), mouse(TipoMessaggio::confine)}, 0, 3,
                 std::nullopt},
        Ingresso{"ClipboardTextExtending", true, false, true, {testo("ciao è")}, 0, 0, std::string("ciao è")},
        Ingresso{"ClipboardTextOnTheScreenSide", false, false, true, {testo("ciao")}, 0, 0, std::nullopt},
        Ingresso{"ClipboardTextUnderLockdown", true, true, true, {testo("ciao")}, 0, 0, std::nullopt},
        Ingresso{"ClipboardTextNotUtf8", true, false, true, {testo("ci\xC3(")}, 0, 0, std::nullopt},
        Ingresso{"ClipboardTextOverTheLimit", true, false, true, {testo(std::string(65022, 'a'))}, 0, 0,
                 std::nullopt},
        Ingresso{"ClipboardTextAtTheLimit", true, false, true, {testo(std::string(65021, 'a'))}, 0, 0,
                 std::string(65021, 'a')}),
    [](const auto& info) { return std::string(info.param.caso); });

TEST_F(Sessione, WithoutAccessibilityTouchesAreDroppedAndItIsAskedForOncePerSession) {
    accessibilita = false;
    ASSERT_NO_FATAL_FAILURE(estendoSu(TipoCollegamento::ethernet));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(altro->manda(tasto(true)));
    ASSERT_TRUE(arriva(segnale(Segnale::ritmo, RitmoSchermo::parola(false, 1, 1))));
    ASSERT_TRUE(TestControllo::aspetta([&] { return motore->ritmoSchermo().has_value(); }));
    EXPECT_TRUE(poster->posted().empty());
    EXPECT_EQ(accessibilitaChiesta, 1);
    EXPECT_EQ(quante("Bruno tocca lo schermo esteso ma manca l'Accessibilità"), 1u);
    ASSERT_TRUE(motore->avviso());
    EXPECT_EQ(*motore->avviso(), (MotoreSchermo::Avviso{L10n::format("sc.tocco.accessibilita", {"Bruno"}), true}));
}

} // namespace
} // namespace orvanto
