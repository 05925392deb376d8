// Screen peers in processes of their own on 127.0.0.1, each with its own
// identity and settings: a dial and a listener, either of them played by
// hand and wrong in one way, a relay between them, and a clipboard flood at
// a listener whose main queue is held.

#include "PariProcesso.hpp"
#include "foundation/L10n.hpp"
#include "peer/ErroreCifratura.hpp"
#include "screen/ErroreSchermo.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TemporaryFolder.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

using Orologio = std::chrono::steady_clock;

const bool preparato = (isolateSettings(), true);

struct Pari : PariProcesso {
    explicit Pari(std::vector<std::string> argomenti, const TemporaryFolder* casa = nullptr)
        : PariProcesso(PEER_SCHERMO, std::move(argomenti), casa) {}
};

// A peer that listens (a listener, a screen played by hand, a relay), and
// its port once it printed it.
struct ConPorta : Pari {
    int porta = 0;
    explicit ConPorta(std::vector<std::string> argomenti, const TemporaryFolder* casa = nullptr)
        : Pari(std::move(argomenti), casa) {
        if (auto p = riga("porta")) porta = std::stoi(*p);
    }
};

std::vector<std::string> con(std::vector<std::string> inizio, const std::vector<std::string>& resto) {
    inizio.insert(inizio.end(), resto.begin(), resto.end());
    return inizio;
}

ConPorta ascoltatore(const std::vector<std::string>& opzioni = {}, const TemporaryFolder* casa = nullptr) {
    return ConPorta(con({"ascolta"}, opzioni), casa);
}

Pari chiamante(int porta, const std::vector<std::string>& opzioni = {},
               const TemporaryFolder* casa = nullptr) {
    return Pari(con({"chiama", std::to_string(porta)}, opzioni), casa);
}

const std::string storto = ErroreSchermo::salutoStorto().descrizione();
const std::string firma = ErroreSchermo::firmaSbagliata().descrizione();

bool ripetuto(const std::string& testo) {
    return std::regex_match(testo, modello("pcl.err.ripetuto", 1));
}

TEST(PeerSchermo, TheSameDigitsBeforeTheAnswerThenAChannelHoldingTheCallersFullKey) {
    for (const bool staffetta : {false, true}) {
        SCOPED_TRACE(staffetta ? "through a relay that forwards" : "direct");
        ConPorta ascolta = ascoltatore({"--risposta", "manuale"});
        ASSERT_NE(ascolta.porta, 0) << ascolta.tutto();
        std::optional<ConPorta> relay;
        if (staffetta) relay.emplace(std::vector<std::string>{"staffetta", std::to_string(ascolta.porta)});
        Pari chiama = chiamante(relay ? relay->porta : ascolta.porta, {"--nome", "Portatile-Prova"});
        const auto chiaveChiamante = chiama.riga("chiave");
        const auto codice = chiama.riga("codice");
        ASSERT_TRUE(codice) << chiama.tutto();
        const auto richiesta = ascolta.riga("richiesta");
        ASSERT_TRUE(richiesta) << ascolta.tutto();
        EXPECT_EQ(*richiesta, *codice + " 0 Portatile-Prova") << "the same digits, a peer not yet allowed";
        EXPECT_EQ(chiama.quante("canale"), 0u) << "the digits show before the answer";
        EXPECT_EQ(chiama.riga("segnale"), "10") << "the screen shows the digits";
        ascolta.scrivi("decidi una");
        const auto canaleChiamante = chiama.riga("canale");
        const auto canaleAscolto = ascolta.riga("canale");
        ASSERT_TRUE(canaleChiamante && canaleAscolto) << chiama.tutto() << ascolta.tutto();
        EXPECT_EQ(canaleAscolto->substr(canaleAscolto->find(' ') + 1), chiaveChiamante)
            << "the listener's channel holds the caller's whole key";
    }
}

// What the screen's user decided is remembered by the caller's key: a
// second request, from another address, is asked as allowed after "always",
// and refused without a question after a block.
TEST(PeerSchermo, ASecondRequestMeetsTheDecisionRememberedForTheCallersKey) {
    {
        SCOPED_TRACE("allowed always");
        TemporaryFolder casa;
        ConPorta ascolta = ascoltatore({"--risposta", "sempre"});
        {
            Pari prima = chiamante(ascolta.porta, {"--nome", "Portatile-Prova"}, &casa);
            ASSERT_TRUE(prima.riga("canale")) << prima.tutto() << ascolta.tutto();
        }
        ASSERT_TRUE(ascolta.riga("fine")) << "the first session ended: " << ascolta.tutto();
        Pari seconda = chiamante(ascolta.porta, {"--nome", "Portatile-Prova", "--da", "127.0.0.2"}, &casa);
        EXPECT_EQ(seconda.riga("segnale"), "11") << "the screen shows its short notice";
        EXPECT_TRUE(seconda.riga("canale")) << seconda.tutto();
        ASSERT_TRUE(ascolta.riga("richiesta"));
        const auto richiesta = ascolta.riga("richiesta");
        ASSERT_TRUE(richiesta) << ascolta.tutto();
        EXPECT_EQ(richiesta->substr(6), " 1 Portatile-Prova");
    }
    {
        SCOPED_TRACE("blocked");
        TemporaryFolder casa;
        ConPorta ascolta = ascoltatore({"--risposta", "blocca"});
        const auto rifiutato = ErroreSchermo::rifiutato().descrizione();
        {
            Pari prima = chiamante(ascolta.porta, {"--nome", "Portatile-Prova"}, &casa);
            ASSERT_EQ(prima.riga("errore"), rifiutato) << prima.tutto();
        }
        Pari seconda = chiamante(ascolta.porta, {"--nome", "Portatile-Prova", "--da", "127.0.0.2"}, &casa);
        EXPECT_EQ(seconda.riga("errore"), rifiutato) << seconda.tutto();
        EXPECT_EQ(ascolta.riga("bloccato"), "Portatile-Prova") << ascolta.tutto();
        EXPECT_EQ(ascolta.quante("richiesta"), 1u) << "the block was asked once, then never";
    }
}

// A dial meets a screen played by hand: each fault ends the dial with its
// error, quickly (no phase waits for its deadline), and without a channel.
TEST(PeerSchermo, ADialRefusesAScreenThatMisbehaves) {
    struct Caso {
        const char* nome;
        std::vector<std::string> opzioni;
        bool stessaCasa; // the screen runs with the caller's identity
        std::function<bool(const std::string&)> errore;
        const char* identita; // whether the caller presented itself
    };
    const auto uguale = [](std::string atteso) {
        return [atteso](const std::string& testo) { return testo == atteso; };
    };
    const std::vector<Caso> casi = {
        {"a screen of version 2",
         {"--saluto", "versione2"},
         false,
         uguale(ErroreSchermo::versioneDiversa(2).descrizione()),
         "0"},
        {"a requester's role", {"--saluto", "stesso-ruolo"}, false, uguale(storto), "0"},
        {"broken commitment",
         {"--saluto", "impegno-tradito"},
         false,
         uguale(ErroreCifratura::impegnoTradito().descrizione()),
         "0"},
        {"our commitment echoed", {"--saluto", "eco-impegno"}, false, uguale(storto), "0"},
        {"our ephemeral key echoed", {"--saluto", "eco-chiave"}, false, uguale(storto), "0"},
        {"our identity key echoed", {"--saluto", "giusto"}, true, uguale(firma), "0"},
        {"an identity announcing 65535 bytes", {"--saluto", "annuncio-65535"}, false, uguale(storto), "0"},
        {"a 40-byte signal", {"--saluto", "giusto", "--poi", "segnale-40"}, false, uguale(storto), "1"},
        {"a flipped identity byte",
         {"--saluto", "identita-rotta"},
         false,
         uguale(ErroreCifratura::sigilloRotto().descrizione()),
         "0"},
        {"a replayed signal", {"--saluto", "giusto", "--poi", "cifre,ripeti"}, false, ripetuto, "1"},
        {"a screen never paired that says it remembers us",
         {"--saluto", "giusto", "--poi", "avviso,si"},
         false,
         uguale(ErroreSchermo::nonAbbinato().descrizione()),
         "1"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        TemporaryFolder casaChiamante;
        ConPorta schermo(con({"ascolta"}, caso.opzioni), caso.stessaCasa ? &casaChiamante : nullptr);
        ASSERT_NE(schermo.porta, 0) << schermo.tutto();
        const auto inizio = Orologio::now();
        Pari chiama = chiamante(schermo.porta, {}, &casaChiamante);
        const auto errore = chiama.riga("errore");
        ASSERT_TRUE(errore) << chiama.tutto();
        EXPECT_TRUE(caso.errore(*errore)) << *errore;
        EXPECT_LT(Orologio::now() - inizio, 8s) << "cut at once, not at a phase deadline";
        EXPECT_EQ(chiama.quante("canale"), 0u);
        EXPECT_EQ(schermo.riga("identita"), caso.identita) << schermo.tutto();
    }
}

// A screen pinned after a yes: a later request it says it remembers goes
// through; another machine answering under the same service is refused
// before the caller presents itself.
TEST(PeerSchermo, APinnedScreenMayShowItsNoticeAndAnotherKeyUnderItsNameIsRefused) {
    TemporaryFolder casaChiamante, casaSchermo;
    const std::vector<std::string> servizio{"--servizio", "Studio"};
    {
        ConPorta schermo({"ascolta", "--saluto", "giusto", "--poi", "cifre,si"}, &casaSchermo);
        Pari chiama = chiamante(schermo.porta, servizio, &casaChiamante);
        ASSERT_TRUE(chiama.riga("canale")) << chiama.tutto();
    }
    {
        ConPorta schermo({"ascolta", "--saluto", "giusto", "--poi", "avviso,si"}, &casaSchermo);
        Pari chiama = chiamante(schermo.porta, servizio, &casaChiamante);
        EXPECT_EQ(chiama.riga("segnale"), "11");
        EXPECT_TRUE(chiama.riga("canale")) << chiama.tutto();
    }
    {
        ConPorta altro({"ascolta", "--saluto", "giusto", "--poi", "cifre,si"});
        Pari chiama = chiamante(altro.porta, servizio, &casaChiamante);
        EXPECT_EQ(chiama.riga("errore"), ErroreSchermo::chiaveCambiata().descrizione()) << chiama.tutto();
        EXPECT_EQ(altro.riga("identita"), "0") << "not one sealed frame of the caller";
    }
}

// A listener meets a requester played by hand: a fault before a verified
// identity reaches its log only, quickly, and nobody is asked.
TEST(PeerSchermo, AListenerRefusesARequesterThatMisbehavesWithoutAQuestion) {
    struct Caso {
        const char* nome;
        const char* guasto;
        bool stessaCasa; // the requester runs with the listener's identity
        std::string errore;
    };
    const std::vector<Caso> casi = {
        {"a requester of version 2", "versione2", false, ErroreSchermo::versioneDiversa(2).descrizione()},
        {"a listener's role", "stesso-ruolo", false, storto},
        {"broken commitment", "impegno-tradito", false, ErroreCifratura::impegnoTradito().descrizione()},
        {"its commitment echoed", "eco-impegno", false, storto},
        {"its ephemeral key echoed", "eco-chiave", false, storto},
        {"its identity key echoed", "giusto", true, firma},
        {"an identity announcing 65535 bytes", "annuncio-65535", false, storto},
        {"a flipped identity byte", "identita-rotta", false, ErroreCifratura::sigilloRotto().descrizione()},
    };
    {
        SCOPED_TRACE("a sound requester played by hand is asked");
        ConPorta ascolta = ascoltatore({"--risposta", "no"});
        Pari chiama({"chiama", std::to_string(ascolta.porta), "--saluto", "giusto"});
        EXPECT_TRUE(ascolta.riga("richiesta")) << ascolta.tutto();
    }
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        TemporaryFolder casaAscolto;
        ConPorta ascolta = ascoltatore({}, &casaAscolto);
        ASSERT_NE(ascolta.porta, 0) << ascolta.tutto();
        const auto inizio = Orologio::now();
        Pari chiama({"chiama", std::to_string(ascolta.porta), "--saluto", caso.guasto},
                    caso.stessaCasa ? &casaAscolto : nullptr);
        const auto riga = ascolta.conTesto("fallita nel saluto: ");
        ASSERT_TRUE(riga) << ascolta.tutto();
        EXPECT_EQ(riga->substr(riga->find("fallita nel saluto: ") + 20), caso.errore);
        EXPECT_LT(Orologio::now() - inizio, 8s) << "cut at once, not at a phase deadline";
        EXPECT_EQ(ascolta.quante("richiesta"), 0u) << ascolta.tutto();
        EXPECT_EQ(ascolta.quante("notizia"), 0u) << "before a verified identity, the log only";
    }
}

// A requester that sends its key a byte at a time keeps one handshake
// running, never the machine busy: a caller from another address is asked
// meanwhile, and the trickler is cut at the end of its phase.
TEST(PeerSchermo, WhileATricklerIsHeldARequesterFromAnotherAddressIsAsked) {
    ConPorta ascolta = ascoltatore({"--risposta", "manuale"});
    const auto inizio = Orologio::now();
    // 32 bytes half a second apart outlast the 10 s of the phase.
    Pari goccia({"chiama", std::to_string(ascolta.porta), "--saluto", "giusto", "--goccia", "500"});
    ASSERT_TRUE(goccia.riga0("connesso")) << goccia.tutto();
    Pari chiama = chiamante(ascolta.porta, {"--da", "127.0.0.2"});
    ASSERT_TRUE(ascolta.riga("richiesta", 8s)) << ascolta.tutto();
    ascolta.scrivi("decidi una");
    EXPECT_TRUE(chiama.riga("canale")) << chiama.tutto();
    const auto tagliata = ascolta.conTesto("Richiesta da 127.0.0.1 fallita nel saluto: ", 20s);
    ASSERT_TRUE(tagliata) << ascolta.tutto();
    EXPECT_NE(tagliata->find(storto), std::string::npos) << *tagliata;
    const auto durata = Orologio::now() - inizio;
    EXPECT_GE(durata, 9s);
    EXPECT_LT(durata, 15s) << "cut at the phase's deadline, before its last byte";
    EXPECT_EQ(goccia.riga("identita"), "0");
}

// The role byte is signed: a relay that turns a request into a return after
// sleep is caught by the caller, and the listener asks nobody.
TEST(PeerSchermo, ARelayRewritingTheRoleBreaksTheSignatures) {
    ConPorta ascolta = ascoltatore();
    ConPorta relay({"staffetta", std::to_string(ascolta.porta), "--ruolo-riscritto", "3"});
    Pari chiama = chiamante(relay.porta);
    EXPECT_EQ(chiama.riga("errore"), firma) << chiama.tutto();
    EXPECT_TRUE(ascolta.conTesto("fallita nel saluto: ")) << ascolta.tutto();
    EXPECT_EQ(ascolta.quante("richiesta"), 0u) << ascolta.tutto();
    EXPECT_EQ(chiama.quante("canale"), 0u);
}

// A paired peer floods the largest clipboard texts at a listener whose main
// queue is held: what waits for the queue stays bounded (the link stops
// reading, TCP holds the sender back), and every text arrives once the queue
// runs again.
TEST(PeerSchermo, AClipboardFloodAtAHeldMainQueueKeepsMemoryBoundedAndArrivesLater) {
    ConPorta ascolta = ascoltatore();
    Pari chiama = chiamante(ascolta.porta);
    ASSERT_TRUE(chiama.riga("canale")) << chiama.tutto() << ascolta.tutto();
    ASSERT_TRUE(ascolta.riga("canale"));
    ascolta.scrivi("memoria");
    const auto prima = ascolta.riga("memoria");
    ASSERT_TRUE(prima);
    ascolta.scrivi("tieni 3");
    ASSERT_TRUE(ascolta.riga0("tengo"));
    constexpr int quanti = 1000; // about 64 MB
    chiama.scrivi("appunti " + std::to_string(quanti));
    const auto tenuta = ascolta.riga("tenuta", 20s);
    ASSERT_TRUE(tenuta) << ascolta.tutto();
    EXPECT_LT(std::stol(*tenuta) - std::stol(*prima), 16 * 1024)
        << "kB resident beyond those before the hold, with " << quanti << " texts of 64 KB on their way";
    for (int i = 1; i <= quanti; ++i)
        ASSERT_EQ(ascolta.riga("appunti", 30s), std::to_string(i)) << ascolta.tutto().substr(0, 2000);
    EXPECT_EQ(chiama.riga("mandati", 30s), std::to_string(quanti)) << chiama.tutto();
    const auto righe = ascolta.tutto();
    EXPECT_LT(righe.find("tenuta "), righe.find("appunti ")) << "nothing reached the held queue";
    EXPECT_EQ(ascolta.quante("fine"), 0u) << "the link outlived the hold";
}

} // namespace
