#include "screen/SalutoSchermo.hpp"

#include "peer/Chiamante.hpp"
#include "peer/Cifratura.hpp"
#include "peer/IdentitaControllo.hpp"
#include "peer/Messaggio.hpp"
#include "peer/TestControllo.hpp"
#include "screen/DecodificaFerma.hpp"
#include "screen/ErroreSchermo.hpp"
#include "screen/SchermoFinto.hpp"
#include "support/ChildProcess.hpp"
#include "support/IsolatedData.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/QuietEnvironment.hpp"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <poll.h>
#include <thread>

namespace orvanto {
void PrintTo(const ErroreSalutoSchermo& e, std::ostream* os) {
    *os << std::visit([](const auto& v) { return std::string(v.what()); }, e) << " \"" << descrizione(e)
        << "\"";
}

namespace {

using namespace SalutoSchermo;
using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;
using Risultato = std::variant<Esito, ErroreSalutoSchermo>;

Risultato prova(int fd, Cifratura& cifra, const Lato& lato, const Ascolto& ascolto = {});

// A process whose identity key cannot be read nor made (its data folder is a
// file): it runs a handshake and says what failed and how many bytes the
// other end received.
[[noreturn]] void senzaIdentita() {
    int coppia[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, coppia);
    Cifratura cifra;
    const auto risultato =
        prova(coppia[0], cifra, {.ruolo = ruoloRichiesta, .attese = {}, .identita = nullptr, .avanzato = {}});
    ::close(coppia[0]);
    std::array<char, 64> arrivati{};
    const auto n = ::recv(coppia[1], arrivati.data(), arrivati.size(), 0);
    const auto* errore = std::get_if<ErroreSalutoSchermo>(&risultato);
    const auto* schermo = errore ? std::get_if<ErroreSchermo>(errore) : nullptr;
    std::printf("%s %s %zd\n", schermo ? schermo->what() : "altro",
                schermo ? schermo->chiamata().c_str() : "", n);
    std::fflush(stdout);
    std::_Exit(0);
}

const bool preparato = [] {
    if (std::getenv("ORVANTO_PROVA_SENZA_IDENTITA")) senzaIdentita();
    return TestControllo::preparaProcesso();
}();

using Copione = SchermoFinto::Copione;
using Cambia = std::function<void(Copione&)>;

Lato lato(std::uint8_t ruolo, const Crypto::SigningKey* identita = nullptr) {
    return {.ruolo = ruolo, .attese = {}, .identita = identita, .avanzato = {}};
}

Copione copione(const Cambia& cambia) {
    Copione c;
    if (cambia) cambia(c);
    return c;
}

Risultato prova(int fd, Cifratura& cifra, const Lato& lato, const Ascolto& ascolto) {
    try {
        return saluta(fd, cifra, lato, ascolto);
    } catch (const ErroreSchermo& e) {
        return ErroreSalutoSchermo{e};
    } catch (const ErroreCifratura& e) {
        return ErroreSalutoSchermo{e};
    }
}

std::optional<ErroreSalutoSchermo> erroreDi(const Risultato& r) {
    if (const auto* e = std::get_if<ErroreSalutoSchermo>(&r)) return *e;
    return std::nullopt;
}

// The case of an error, with what a socket error names; a replayed frame's
// counter left out.
std::string casoDi(const std::optional<ErroreSalutoSchermo>& errore) {
    if (!errore) return "nessun errore";
    if (const auto* e = std::get_if<ErroreSchermo>(&*errore))
        return std::string(e->what()) + " " + e->chiamata() + " " + std::to_string(e->numero());
    return std::get<ErroreCifratura>(*errore).what();
}

// What the requester's side showed, in order: "codice <digits>", "segnale <n>".
struct Visto {
    std::vector<std::string> eventi;
    Ascolto ascolto() {
        return {.suCodice = [this](std::string c) { eventi.push_back("codice " + c); },
                .suSegnale = [this](Segnale s) { eventi.push_back("segnale " + std::to_string(int(s))); },
                .controllaAltrui = {},
                .controllaSegnale = {}};
    }
    // Everything the handshake's thread posted, once it has returned.
    void raccogli() {
        bool segno = false;
        MainQueue::shared().async([&] { segno = true; });
        ASSERT_TRUE(TestControllo::aspetta([&] { return segno; }));
    }
};

// One real side against a side played by hand, on a fresh loopback connection.
struct Contro {
    Crypto::SigningKey identitaFinta = Crypto::SigningKey::generate();
    SchermoFinto::Esito finto;
    Risultato risultato = ErroreSalutoSchermo{ErroreSchermo::salutoStorto()};
    Orologio::duration durata{};

    Contro(const SchermoFinto::Copione& copione, const Lato& lato, const Ascolto& ascolto = {}) {
        auto [vero, altro] = TestControllo::coppiaTCP();
        std::thread recita(
            [&, altro = altro] { SchermoFinto::recita(altro, copione, identitaFinta, finto); });
        Cifratura cifra;
        const auto inizio = Orologio::now();
        risultato = prova(vero, cifra, lato, ascolto);
        durata = Orologio::now() - inizio;
        ::shutdown(vero, SHUT_RDWR);
        recita.join();
        ::close(vero);
        ::close(altro);
    }
};

TEST(SalutoSchermo, BothSidesAgreeOnTheDigitsAndTheRequesterLearnsTheAnswer) {
    for (const std::uint8_t ruolo : {ruoloRichiesta, ruoloRitorno}) {
        const auto schermo = Crypto::SigningKey::generate();
        auto [richiede, ascolta] = TestControllo::coppiaTCP();
        std::string codiceSchermo;
        Risultato visto = ErroreSalutoSchermo{ErroreSchermo::salutoStorto()};
        std::thread schermoLato([&, ascolta = ascolta] {
            Cifratura cifra;
            visto = prova(ascolta, cifra, lato(ruoloAscolto, &schermo));
            if (erroreDi(visto)) return;
            codiceSchermo = cifra.codiceDiConferma();
            segnala(ascolta, cifra, Segnale::attendiCifre);
            rispondi(ascolta, cifra, true);
        });
        Visto richiedente;
        Cifratura cifra;
        const auto esito = prova(richiede, cifra, lato(ruolo), richiedente.ascolto());
        schermoLato.join();
        richiedente.raccogli();

        ASSERT_FALSE(erroreDi(esito)) << descrizione(*erroreDi(esito));
        ASSERT_FALSE(erroreDi(visto)) << descrizione(*erroreDi(visto));
        const auto pubblica = schermo.publicKey();
        EXPECT_EQ(std::get<Esito>(esito).chiave, std::vector<std::uint8_t>(pubblica.begin(), pubblica.end()));
        EXPECT_EQ(std::get<Esito>(esito).ruoloAltrui, ruoloAscolto);
        const auto mia = *IdentitaControllo::chiavePubblica();
        EXPECT_EQ(std::get<Esito>(visto).chiave, std::vector<std::uint8_t>(mia.begin(), mia.end()));
        EXPECT_EQ(std::get<Esito>(visto).ruoloAltrui, ruolo);
        EXPECT_EQ(std::get<Esito>(visto).nome, IdentitaControllo::nomeMac());
        EXPECT_EQ(richiedente.eventi,
                  (std::vector<std::string>{"codice " + codiceSchermo,
                                            "segnale " + std::to_string(int(Segnale::attendiCifre))}));
        timeval attesa{1, 0};
        socklen_t lunghezza = sizeof attesa;
        ::getsockopt(richiede, SOL_SOCKET, SO_RCVTIMEO, &attesa, &lunghezza);
        EXPECT_EQ(attesa.tv_sec + attesa.tv_usec, 0) << "the session's reads wait as long as it lasts";
        ::close(richiede);
        ::close(ascolta);
    }
}

TEST(SalutoSchermo, TheRequesterRefusesWhatAScreenMustNotSay) {
    const auto dopo = [](std::vector<Messaggio> record) {
        return [record](int fd, Cifratura& cifra) {
            for (const auto& m : record)
                SchermoFinto::manda(fd, cifra, m);
        };
    };
    const Messaggio cifre = SchermoFinto::segnale(Segnale::attendiCifre);
    const Messaggio avviso = SchermoFinto::segnale(Segnale::attendiAvviso);
    struct Caso {
        const char* nome;
        Cambia cambia;
        ErroreSalutoSchermo atteso;
        int segnali = 0;
    };
    const Caso casi[] = {
        {"version 2", [](Copione& c) { c.versione = 2; }, ErroreSchermo::versioneDiversa(2)},
        {"two requesters", [](Copione& c) { c.ruolo = ruoloRichiesta; }, ErroreSchermo::salutoStorto()},
        {"a returning requester", [](Copione& c) { c.ruolo = ruoloRitorno; }, ErroreSchermo::salutoStorto()},
        {"broken commitment", [](Copione& c) { c.impegnoFalso = true; }, ErroreCifratura::impegnoTradito()},
        {"our commitment echoed", [](Copione& c) { c.ecoImpegno = true; }, ErroreSchermo::salutoStorto()},
        {"our ephemeral key echoed", [](Copione& c) { c.ecoChiave = true; }, ErroreSchermo::salutoStorto()},
        {"our identity echoed", [](Copione& c) { c.ecoIdentita = true; }, ErroreSchermo::firmaSbagliata()},
        {"role 1 rewritten to 3 on the way", [](Copione& c) { c.ruoloRiscritto = ruoloRitorno; },
         ErroreSchermo::firmaSbagliata()},
        {"signed over another session", [](Copione& c) { c.firmaAltrui = true; },
         ErroreSchermo::firmaSbagliata()},
        {"an identity announcing 65535 bytes", [](Copione& c) { c.annuncio = 0xFFFF; },
         ErroreSchermo::salutoStorto()},
        {"an identity announcing 96 bytes", [](Copione& c) { c.annuncio = 96; },
         ErroreSchermo::salutoStorto()},
        {"a flipped identity byte", [](Copione& c) { c.identitaRotta = true; },
         ErroreCifratura::sigilloRotto()},
        {"a 40-byte signal",
         [=](Copione& c) {
             c.poi = [](int fd, Cifratura&) {
                 const std::array<std::uint8_t, 2> quaranta{0, 40};
                 Presa::scriviTutto(fd, quaranta);
             };
         },
         ErroreSchermo::salutoStorto()},
        {"a replayed frame",
         [=](Copione& c) {
             c.poi = [](int fd, Cifratura& cifra) {
                 const auto trama =
                     cifra.sigilla(Contenuto{SchermoFinto::segnale(Segnale::attendiCifre)}.codifica());
                 Presa::scriviTutto(fd, trama);
                 Presa::scriviTutto(fd, trama);
             };
         },
         ErroreCifratura::ripetuto(0), 1},
        {"two signals",
         [=](Copione& c) {
             c.poi = dopo({cifre, avviso, SchermoFinto::risposta(1, 0)});
         },
         ErroreSchermo::salutoStorto(), 2},
        {"another signal", [=](Copione& c) { c.poi = dopo({SchermoFinto::segnale(Segnale::strada)}); },
         ErroreSchermo::salutoStorto()},
        {"another record", [=](Copione& c) { c.poi = dopo({Messaggio{.tipo = TipoMessaggio::battito}}); },
         ErroreSchermo::salutoStorto()},
        {"no: decided", [=](Copione& c) { c.poi = dopo({SchermoFinto::risposta(0, 0)}); },
         ErroreSchermo::rifiutato()},
        {"no: lapsed",
         [=](Copione& c) {
             c.poi = dopo({cifre, SchermoFinto::risposta(0, 1)});
         },
         ErroreSchermo::scaduta(), 1},
        {"no: the requester hung up", [=](Copione& c) { c.poi = dopo({SchermoFinto::risposta(0, 2)}); },
         ErroreSchermo::rifiutato()},
        {"no: cancelled there", [=](Copione& c) { c.poi = dopo({SchermoFinto::risposta(0, 3)}); },
         ErroreSchermo::annullatoDallAltro()},
        {"no: busy", [=](Copione& c) { c.poi = dopo({SchermoFinto::risposta(0, 4)}); },
         ErroreSchermo::occupato()},
        {"no: unknown reason", [=](Copione& c) { c.poi = dopo({SchermoFinto::risposta(0, 9)}); },
         ErroreSchermo::rifiutato()},
        {"gone before answering", {}, ErroreSchermo::nessunaRisposta()},
    };
    for (const auto& c : casi) {
        Visto visto;
        Contro contro(copione(c.cambia), lato(ruoloRichiesta), visto.ascolto());
        visto.raccogli();
        EXPECT_EQ(casoDi(erroreDi(contro.risultato)), casoDi(c.atteso)) << c.nome;
        EXPECT_LT(contro.durata, 5s) << c.nome << ": no phase waited for its deadline";
        const auto segnali = std::count_if(visto.eventi.begin(), visto.eventi.end(),
                                           [](const std::string& e) { return e.starts_with("segnale"); });
        EXPECT_EQ(segnali, c.segnali) << c.nome;
    }
}

TEST(SalutoSchermo, APeerTricklingItsKeyIsCutAtThePhaseDeadline) {
    Visto visto;
    Lato corto = lato(ruoloRichiesta);
    corto.attese.saluto = 1s;
    Contro contro(copione([](Copione& c) { c.goccia = 100ms; }), corto, visto.ascolto());
    EXPECT_EQ(casoDi(erroreDi(contro.risultato)), casoDi(ErroreSchermo::salutoStorto()));
    EXPECT_GE(contro.durata, 900ms);
    EXPECT_LT(contro.durata, 3s) << "32 bytes a tenth of a second apart would have taken 3.2 s";
    visto.raccogli();
    EXPECT_TRUE(visto.eventi.empty()) << "no code before the keys are complete";
}

// The requester's or the listener's side of either handshake against a
// peer that does `altro` on its own end (and closes it), with short
// phases: the case of its error, or "nessun errore"; `passi` counts the
// peer's steps it was told of.
std::string latoContro(bool controllo, bool richiedente, const std::function<void(int)>& altro,
                       int* passi = nullptr) {
    auto [mio, suo] = TestControllo::coppiaTCP();
    std::thread recita([&altro, suo = suo] { altro(suo); });
    const auto identita = Crypto::SigningKey::generate();
    const auto avanzato = [passi] {
        if (passi) ++*passi;
    };
    std::string esito = "nessun errore";
    try {
        Cifratura cifra;
        if (controllo)
            Chiamante::saluta(mio, cifra,
                              {.ruolo = richiedente ? Saluto::ruoloChiamante : Saluto::ruoloRisponde,
                               .schermo = {1440, 900},
                               .attese = {.saluto = 500ms, .identita = 500ms, .risposta = 500ms},
                               .identita = &identita,
                               .avanzato = avanzato});
        else
            saluta(mio, cifra,
                   {.ruolo = richiedente ? ruoloRichiesta : ruoloAscolto,
                    .attese = {.saluto = 500ms, .identita = 500ms, .risposta = 500ms},
                    .identita = &identita,
                    .avanzato = avanzato});
    } catch (const ErroreControllo& e) {
        esito = e.what();
    } catch (const ErroreSchermo& e) {
        esito = e.what();
    } catch (const ErroreCifratura& e) {
        esito = e.what();
    }
    ::close(mio);
    recita.join();
    return esito;
}

// A listener turns a caller away at its door, every place taken, by closing
// before its hello: the requester of either handshake hears busy, not a
// strange answer. A listener that said anything first, or nothing in time,
// still answered strangely; a listener meeting a caller that leaves at once
// hears no busy either.
TEST(SalutoSchermo, ARequesterTurnedAwayAtTheDoorHearsBusyInEitherHandshake) {
    const auto aspettaLaFine = [](int fd) {
        pollfd voce{fd, POLLIN, 0};
        ::poll(&voce, 1, 10'000);
    };
    struct Caso {
        const char* nome;
        bool richiedente;
        std::function<void(int)> altro;
        const char* atteso;
    };
    const std::vector<Caso> casi = {
        {"closed with the caller's hello unread (a reset)", true,
         [&](int fd) {
             aspettaLaFine(fd);
             ::close(fd);
         },
         "occupato"},
        {"closed at once", true, [](int fd) { ::close(fd); }, "occupato"},
        {"one byte, then closed", true,
         [](int fd) {
             ::send(fd, "K", 1, MSG_NOSIGNAL);
             ::close(fd);
         },
         "salutoStorto"},
        {"silent", true,
         [&](int fd) {
             std::array<std::uint8_t, lunghezza> suo{};
             Presa::leggiTutto(fd, suo);
             aspettaLaFine(fd);
             ::close(fd);
         },
         "salutoStorto"},
        {"a listener whose caller closes at once", false, [](int fd) { ::close(fd); }, "salutoStorto"},
    };
    for (const bool controllo : {false, true})
        for (const auto& caso : casi) {
            SCOPED_TRACE(std::string(controllo ? "control: " : "screen: ") + caso.nome);
            EXPECT_EQ(latoContro(controllo, caso.richiedente, caso.altro), caso.atteso);
        }
}

// Each of the peer's steps is told as it is checked: its hello, its key,
// its identity; a listener passes that on to the place its handshake holds.
TEST(SalutoSchermo, EachSideIsToldOfEachStepThePeerTook) {
    for (const bool controllo : {false, true}) {
        SCOPED_TRACE(controllo ? "control" : "screen");
        int passiRichiedente = 0, passiAscolto = 0;
        // Both sides real: the listener answers yes once it knows the requester.
        auto [richiede, risponde] = TestControllo::coppiaTCP();
        const auto identita = Crypto::SigningKey::generate();
        std::thread ascolto([&, risponde = risponde] {
            Cifratura cifra;
            const auto contati = [&] { ++passiAscolto; };
            try {
                if (controllo) {
                    Chiamante::saluta(risponde, cifra,
                                      {.ruolo = Saluto::ruoloRisponde,
                                       .schermo = {1440, 900},
                                       .attese = {},
                                       .identita = &identita,
                                       .avanzato = contati});
                    Chiamante::mandaSigillato(
                        risponde, cifra,
                        Contenuto{Messaggio{.tipo = TipoMessaggio::saluto, .giu = 1, .x = 1440, .y = 900}});
                } else {
                    saluta(risponde, cifra,
                           {.ruolo = ruoloAscolto, .attese = {}, .identita = &identita, .avanzato = contati});
                    rispondi(risponde, cifra, true);
                }
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        });
        Cifratura cifra;
        const auto contati = [&] { ++passiRichiedente; };
        if (controllo)
            Chiamante::saluta(richiede, cifra,
                              {.ruolo = Saluto::ruoloChiamante,
                               .schermo = {1280, 800},
                               .attese = {},
                               .identita = nullptr,
                               .avanzato = contati});
        else
            saluta(richiede, cifra,
                   {.ruolo = ruoloRichiesta, .attese = {}, .identita = nullptr, .avanzato = contati});
        ascolto.join();
        ::close(richiede);
        ::close(risponde);
        EXPECT_EQ(passiAscolto, 3);
        EXPECT_EQ(passiRichiedente, 3);
    }
    // A requester whose key trickles past its phase took one step: its hello.
    int passi = 0;
    EXPECT_EQ(latoContro(
                  false, false,
                  [](int fd) {
                      Copione c;
                      c.ruolo = ruoloRichiesta;
                      c.primo = true;
                      c.goccia = 100ms;
                      SchermoFinto::Esito esito;
                      SchermoFinto::recita(fd, c, Crypto::SigningKey::generate(), esito);
                      ::close(fd);
                  },
                  &passi),
              "salutoStorto");
    EXPECT_EQ(passi, 1);
}

TEST(SalutoSchermo, WithoutAnIdentityKeyNothingIsSent) {
    const auto cartella = isolateData() / "un-file";
    std::fclose(std::fopen(cartella.c_str(), "w"));
    auto figlio =
        spawnChild({ownExecutable(), "--gtest_filter=-*"},
                   {"ORVANTO_PROVA_SENZA_IDENTITA=1", "XDG_DATA_HOME=" + cartella.string()}, false, true);
    ASSERT_GT(figlio.pid, 0);
    const std::string letto = readToEnd(figlio.output);
    EXPECT_EQ(waitForChild(figlio.pid), 0);
    EXPECT_EQ(letto.substr(letto.find("socket")), "socket identita 0\n") << letto;
}

TEST(SalutoSchermo, TheVersionErrorNamesBothVersions) {
    const auto testo = ErroreSchermo::versioneDiversa(2).descrizione();
    EXPECT_NE(testo.find('2'), std::string::npos) << testo;
    EXPECT_NE(testo.find('1'), std::string::npos) << testo;
    EXPECT_EQ(ErroreSchermo::socket("indirizzo orvanto.local", EINVAL).descrizione(),
              "indirizzo orvanto.local: Invalid argument (22)");
}

TEST(SalutoSchermo, TheListenerRefusesAnEchoBeforeAnyQuestion) {
    struct Caso {
        const char* nome;
        Cambia cambia;
        ErroreSalutoSchermo atteso;
    };
    const Caso casi[] = {
        {"our commitment echoed",
         [](Copione& c) {
             c.ruolo = ruoloRichiesta;
             c.ecoImpegno = true;
         },
         ErroreSchermo::salutoStorto()},
        {"our ephemeral key echoed",
         [](Copione& c) {
             c.ruolo = ruoloRichiesta;
             c.ecoChiave = true;
         },
         ErroreSchermo::salutoStorto()},
        {"our identity echoed",
         [](Copione& c) {
             c.ruolo = ruoloRichiesta;
             c.ecoIdentita = true;
         },
         ErroreSchermo::firmaSbagliata()},
        {"two listeners", [](Copione& c) { c.ruolo = ruoloAscolto; }, ErroreSchermo::salutoStorto()},
        {"an unknown role", [](Copione& c) { c.ruolo = 7; }, ErroreSchermo::salutoStorto()},
    };
    for (const auto& c : casi) {
        // The listener runs under this process's identity here, so that the echo is of its own key.
        Contro contro(copione(c.cambia), lato(ruoloAscolto));
        EXPECT_EQ(casoDi(erroreDi(contro.risultato)), casoDi(c.atteso)) << c.nome;
    }
    Contro ritorno(copione([](Copione& c) { c.ruolo = ruoloRitorno; }), lato(ruoloAscolto));
    ASSERT_FALSE(erroreDi(ritorno.risultato)) << descrizione(*erroreDi(ritorno.risultato));
    EXPECT_EQ(std::get<Esito>(ritorno.risultato).ruoloAltrui, ruoloRitorno);
    EXPECT_EQ(std::get<Esito>(ritorno.risultato).nome, "Schermo finto");
}

TEST(SalutoSchermo, OnlyTheKnownCodesAreSignals) {
    const std::pair<std::uint16_t, std::optional<Segnale>> casi[] = {
        {0, std::nullopt},         {1, Segnale::ferma},         {2, std::nullopt},
        {9, std::nullopt},         {10, Segnale::attendiCifre}, {11, Segnale::attendiAvviso},
        {12, Segnale::strada},     {13, Segnale::ritmo},        {14, Segnale::decodifica},
        {15, Segnale::vadoInStop}, {16, Segnale::tiAspetto},    {17, Segnale::nonAspettarmi},
        {18, std::nullopt},        {0xFFFF, std::nullopt},
    };
    for (const auto& [codice, atteso] : casi)
        EXPECT_EQ(segnaleDa(codice), atteso) << codice;
}

TEST(SalutoSchermo, ReasonsAboveBusyAreNone) {
    EXPECT_EQ(motivoDa(0), Motivo::decisione);
    EXPECT_EQ(motivoDa(2), Motivo::annullata);
    EXPECT_EQ(motivoDa(4), Motivo::occupato);
    EXPECT_EQ(motivoDa(5), std::nullopt);
}

TEST(SalutoSchermo, LinkCodesRoundTripAndUnknownOnesAreNone) {
    const std::pair<TipoCollegamento, std::uint32_t> casi[] = {
        {TipoCollegamento::thunderbolt, 1},
        {TipoCollegamento::ethernet, 2},
        {TipoCollegamento::wifi, 3},
        {TipoCollegamento::altro, 4},
    };
    for (const auto& [tipo, codice] : casi) {
        EXPECT_EQ(codiceStrada(tipo), codice) << tipo.rawValue();
        EXPECT_EQ(stradaDaCodice(codice), tipo) << codice;
    }
    EXPECT_EQ(codiceStrada(TipoCollegamento::sconosciuto), 0u);
    for (const std::uint32_t ignoto : {0u, 5u, 0xFFFFFFFFu})
        EXPECT_EQ(stradaDaCodice(ignoto), std::nullopt);
}

TEST(SalutoSchermo, ADecoderReportIsClampedNeverRefused) {
    const float infinito = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Caso {
        std::uint8_t giu;
        std::uint32_t flag;
        float x;
        float y;
        DecodificaFerma attesa;
    };
    const Caso casi[] = {
        {0, 0, 1920, 1080, {"H.264", 0, 1920, 1080}},
        {1, 0xFFFFD8E6, 3840.9f, 2160, {"HEVC", -10010, 3840, 2160}},
        {2, 7, infinito, 150000, {"formato 2", 7, 0, 99999}},
        {255, 0x80000000, -5, nan, {"formato 255", std::numeric_limits<std::int32_t>::min(), 0, 0}},
    };
    for (const auto& c : casi) {
        const Messaggio m{.tipo = TipoMessaggio::schermo,
                          .giu = c.giu,
                          .codice = static_cast<std::uint16_t>(Segnale::decodifica),
                          .flag = c.flag,
                          .x = c.x,
                          .y = c.y};
        EXPECT_EQ(DecodificaFerma::da(m), c.attesa) << c.attesa.formato;
    }
}

TEST(SalutoSchermo, TheDecoderReportLineNamesThePeerWithoutItsControls) {
    const DecodificaFerma ferma{"HEVC", -12909, 5120, 2880};
    EXPECT_EQ(ferma.descrizione("Studio\n2"), "❌ Studio2 non riesce a leggere il video: HEVC a 5120×2880 non "
                                              "decodificabile (stato decoder=-12909)");
}

} // namespace
} // namespace orvanto
