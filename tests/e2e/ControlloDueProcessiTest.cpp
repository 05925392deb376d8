// Two control peers in two processes on 127.0.0.1, each with its own identity
// and settings: the code both users compare, records in order, heartbeats,
// the ways a request ends, the caller's pinning of the answering identity,
// and a relay between them that changes or repeats one frame.

#include "PariProcesso.hpp"
#include "foundation/L10n.hpp"
#include "peer/ErroreCifratura.hpp"
#include "peer/ErroreControllo.hpp"
#include "support/ChildProcess.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TemporaryFolder.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

using Orologio = std::chrono::steady_clock;

const bool preparato = (isolateSettings(), true);

// One control peer process, its folders, and the lines it printed.
struct Pari : PariProcesso {
    explicit Pari(std::vector<std::string> argomenti, const TemporaryFolder* casa = nullptr)
        : PariProcesso(PEER_CONTROLLO, std::move(argomenti), casa) {}
};

// A listener, and its port once it printed it.
struct Ascoltatore : Pari {
    int porta = 0;
    explicit Ascoltatore(std::vector<std::string> opzioni = {}) : Pari(conAscolta(std::move(opzioni))) {
        if (auto p = riga("porta")) porta = std::stoi(*p);
    }
    static std::vector<std::string> conAscolta(std::vector<std::string> opzioni) {
        opzioni.insert(opzioni.begin(), "ascolta");
        return opzioni;
    }
};

struct Chiamante : Pari {
    explicit Chiamante(int porta, std::vector<std::string> opzioni = {},
                       const TemporaryFolder* casa = nullptr)
        : Pari(conChiama(porta, std::move(opzioni)), casa) {}
    static std::vector<std::string> conChiama(int porta, std::vector<std::string> opzioni) {
        opzioni.insert(opzioni.begin(), {"chiama", std::to_string(porta)});
        return opzioni;
    }
};

TEST(ControlloDueProcessi, TheSameCodeThenRecordsInOrderAndALinkKeptByHeartbeats) {
    Ascoltatore ascolta({"--risposta", "manuale"});
    ASSERT_NE(ascolta.porta, 0) << ascolta.tutto();
    Chiamante chiama(ascolta.porta);
    const auto codice = chiama.riga("codice");
    ASSERT_TRUE(codice) << chiama.tutto();
    const auto richiesta = ascolta.riga("richiesta");
    ASSERT_TRUE(richiesta) << ascolta.tutto();
    EXPECT_EQ(richiesta->substr(0, 6), *codice);
    EXPECT_EQ(chiama.quante("canale"), 0u) << "the caller shows the code before the answer";
    ascolta.scrivi("si");
    ASSERT_TRUE(chiama.riga("canale")) << chiama.tutto();
    ASSERT_TRUE(ascolta.riga("canale")) << ascolta.tutto();

    constexpr int quanti = 1000;
    chiama.scrivi("manda " + std::to_string(quanti));
    ASSERT_TRUE(chiama.riga("mandati", 30s));
    unsigned long ultimo = 0;
    for (int i = 0; i < quanti; ++i) {
        const auto m = ascolta.riga("messaggio", 10s);
        ASSERT_TRUE(m) << i;
        int tipo = 0, codiceRecord = 0;
        unsigned long seq = 0;
        ASSERT_EQ(std::sscanf(m->c_str(), "%d %d %lu", &tipo, &codiceRecord, &seq), 3);
        ASSERT_EQ(codiceRecord, i);
        ASSERT_EQ(tipo, i % 2 ? 1 : 4); // movement, key
        ASSERT_GT(seq, ultimo);
        ultimo = seq;
    }
    ASSERT_TRUE(ascolta.riga("messaggio")); // the closing release-all
    // Five seconds with nothing but heartbeats, then one more record: it is
    // the next content delivered (no heartbeat was), on a link still alive
    // well past the 2 s of silence that would end it.
    const auto quieto = Orologio::now();
    chiama.scrivi("dopo 5 manda 1");
    const auto dopo = ascolta.riga("messaggio", 20s);
    ASSERT_TRUE(dopo) << ascolta.tutto() << chiama.tutto();
    EXPECT_GE(Orologio::now() - quieto, 5s);
    EXPECT_EQ(dopo->substr(0, 4), "4 0 ") << *dopo << ": the key record, not a heartbeat";
    EXPECT_EQ(ascolta.quante("fine"), 0u);
    EXPECT_EQ(chiama.quante("fine"), 0u);
    ASSERT_TRUE(ascolta.riga("messaggio")); // its release-all

    const auto ucciso = Orologio::now();
    chiama.segnale(SIGKILL);
    const auto fine = ascolta.riga("fine", 5s);
    ASSERT_TRUE(fine);
    EXPECT_LT(Orologio::now() - ucciso, 1500ms) << "a killed peer is noticed at once";
    EXPECT_EQ(*fine, L10n::text("pcl.collegamento.chiuso"));
}

TEST(ControlloDueProcessi, AStoppedPeerIsDroppedWithinTwoAndAHalfSeconds) {
    Ascoltatore ascolta;
    Chiamante chiama(ascolta.porta);
    ASSERT_TRUE(chiama.riga("canale")) << chiama.tutto() << ascolta.tutto();
    ascolta.segnale(SIGSTOP);
    const auto fermato = Orologio::now();
    const auto fine = chiama.riga("fine", 5s);
    const auto trascorsi = Orologio::now() - fermato;
    ascolta.segnale(SIGCONT);
    ASSERT_TRUE(fine);
    EXPECT_LT(trascorsi, 2600ms);
    bool trovato = false;
    for (int decimi = 20; decimi <= 26; ++decimi)
        trovato |= *fine == L10n::format("pcl.altro.mac.risponde.secondi", {decimi / 10.0});
    EXPECT_TRUE(trovato) << *fine << ": more than 2.0 s, shown to one decimal";
}

// True once the listener says its busy flag is down, asked until `limite` passes.
bool liberoEntro(Ascoltatore& ascolta, std::chrono::seconds limite) {
    for (const auto fine = Orologio::now() + limite; Orologio::now() < fine;) {
        ascolta.scrivi("stato");
        if (ascolta.riga("occupato") == "0") return true;
    }
    return false;
}

TEST(ControlloDueProcessi, WhatTheListenerAnswers) {
    const auto storto = ErroreControllo::salutoStorto().descrizione();
    {
        SCOPED_TRACE("a stored block");
        TemporaryFolder casaChiamante;
        std::string chiaveChiamante;
        {
            Pari sonda({"chiama", "1"}, &casaChiamante); // only to learn its key
            chiaveChiamante = sonda.riga("chiave").value_or("");
        }
        Ascoltatore ascolta({"--decisione", "bloccato:" + chiaveChiamante});
        Chiamante chiama(ascolta.porta, {}, &casaChiamante);
        EXPECT_EQ(chiama.riga("errore"), ErroreControllo::rifiutato().descrizione()) << chiama.tutto();
        const auto notizia = ascolta.riga("notizia");
        ASSERT_TRUE(notizia) << ascolta.tutto();
        EXPECT_TRUE(std::regex_match(*notizia, modello("pcl.richiesto.nuovo.nell.elenco", 1))) << *notizia;
        EXPECT_EQ(ascolta.quante("richiesta"), 0u);
    }
    {
        SCOPED_TRACE("the one pending request of the process is taken");
        Ascoltatore ascolta({"--occupa-slot"});
        Chiamante chiama(ascolta.porta);
        EXPECT_EQ(chiama.riga("errore"), ErroreControllo::occupato().descrizione()) << chiama.tutto();
        // The caller may read its answer before the listener has put the request away.
        EXPECT_TRUE(liberoEntro(ascolta, 5s)) << "the busy flag is cleared again";
        EXPECT_EQ(ascolta.quante("notizia"), 0u);
    }
    {
        SCOPED_TRACE("nobody answers");
        Ascoltatore ascolta({"--risposta", "mai", "--secondi-per-decidere", "1"});
        Chiamante chiama(ascolta.porta);
        EXPECT_EQ(chiama.riga("errore"), ErroreControllo::nessunaRisposta().descrizione()) << chiama.tutto();
        const auto notizia = ascolta.riga("notizia");
        ASSERT_TRUE(notizia) << ascolta.tutto();
        EXPECT_TRUE(std::regex_match(*notizia, modello("pcl.richiesta.scaduta", 2))) << *notizia;
        EXPECT_TRUE(ascolta.riga0("decaduta"));
    }
    {
        SCOPED_TRACE("the caller hangs up during the question, then another asks");
        Ascoltatore ascolta({"--risposta", "mai"});
        {
            Chiamante chiama(ascolta.porta);
            ASSERT_TRUE(ascolta.riga("richiesta")) << ascolta.tutto();
            // A second request while the first is on screen: a full handshake, then busy.
            Chiamante secondo(ascolta.porta);
            ASSERT_TRUE(secondo.riga("codice")) << secondo.tutto();
            EXPECT_EQ(secondo.riga("errore"), ErroreControllo::occupato().descrizione()) << secondo.tutto();
            EXPECT_EQ(ascolta.riga("notizia"), L10n::text("pcl.rifiutato.richiesta.gia.collegamento"));
            chiama.scrivi("annulla");
            const auto annullata = Orologio::now();
            const auto notizia = ascolta.riga("notizia", 3s);
            ASSERT_TRUE(notizia) << ascolta.tutto();
            EXPECT_LT(Orologio::now() - annullata, 1s) << "noticed at once, not at the deadline";
            EXPECT_TRUE(std::regex_match(*notizia, modello("pcl.richiesta.annullata", 1))) << *notizia;
            EXPECT_TRUE(ascolta.riga0("decaduta"));
            EXPECT_EQ(chiama.riga("errore"), ErroreControllo::nessunaRisposta().descrizione());
        }
        ASSERT_TRUE(liberoEntro(ascolta, 5s));
        // A caller that gives up once is asked again; after a second time
        // within ten minutes its address waits a while; another does not.
        {
            Chiamante stesso(ascolta.porta);
            ASSERT_TRUE(ascolta.riga("richiesta")) << "asked again: " << ascolta.tutto();
            stesso.scrivi("annulla");
            ASSERT_TRUE(ascolta.riga0("decaduta")) << ascolta.tutto();
        }
        ASSERT_TRUE(liberoEntro(ascolta, 5s));
        Chiamante terzo(ascolta.porta);
        EXPECT_EQ(terzo.riga("errore"), ErroreControllo::occupato().descrizione()) << terzo.tutto();
        Chiamante ancora(ascolta.porta, {"--da", "127.0.0.2"});
        EXPECT_TRUE(ascolta.riga("richiesta")) << "the slot was released: " << ascolta.tutto();
    }
    {
        SCOPED_TRACE("a stored allow");
        TemporaryFolder casaChiamante;
        std::string chiaveChiamante;
        {
            Pari sonda({"chiama", "1"}, &casaChiamante);
            chiaveChiamante = sonda.riga("chiave").value_or("");
        }
        Ascoltatore ascolta({"--risposta", "no", "--decisione", "consentito:" + chiaveChiamante});
        Chiamante chiama(ascolta.porta, {}, &casaChiamante);
        EXPECT_TRUE(chiama.riga("canale")) << chiama.tutto();
        EXPECT_EQ(ascolta.quante("richiesta"), 0u);
    }
    {
        SCOPED_TRACE("nobody to ask");
        Ascoltatore ascolta({"--senza-domanda"});
        Chiamante chiama(ascolta.porta);
        EXPECT_EQ(chiama.riga("errore"), ErroreControllo::rifiutato().descrizione()) << chiama.tutto();
    }
    for (const auto& [schermo, accettato] :
         std::vector<std::pair<std::string, bool>>{{"0x0", false}, {"100000x1", true}, {"100001x1", false}}) {
        SCOPED_TRACE("an answer with the screen " + schermo);
        Ascoltatore ascolta({"--schermo", schermo});
        Chiamante chiama(ascolta.porta);
        if (accettato)
            EXPECT_EQ(chiama.riga("canale").value_or("").substr(9), schermo) << chiama.tutto();
        else
            EXPECT_EQ(chiama.riga("errore"), storto) << chiama.tutto();
    }
}

// A wrong hello from either side ends the handshake there: no code on either
// screen, no sealed frame in return, the listener free again. What came back
// is the other side's hello, and its key only when the hello was right.
TEST(ControlloDueProcessi, AWrongHelloEndsTheHandshakeBeforeAnyCodeOnEitherSide) {
    const auto versione = ErroreControllo::versioneDiversa(1).descrizione();
    ASSERT_EQ(versione, L10n::format("pcl.err.versione.diversa", {"1", "2"}));
    struct Caso {
        const char* guasto;
        std::string errore;
        std::string ricevuti;
    };
    const std::vector<Caso> casi = {
        {"versione1", versione, "38"},
        {"stesso-ruolo", ErroreControllo::salutoStorto().descrizione(), "38"},
        {"impegno-tradito", ErroreCifratura::impegnoTradito().descrizione(), "70"},
    };
    for (const auto& caso : casi) {
        {
            SCOPED_TRACE(std::string("a caller answered with the hello ") + caso.guasto);
            Ascoltatore finto({"--saluto", caso.guasto});
            ASSERT_NE(finto.porta, 0) << finto.tutto();
            Chiamante chiama(finto.porta);
            EXPECT_EQ(chiama.riga("errore"), caso.errore) << chiama.tutto();
            EXPECT_EQ(chiama.quante("codice"), 0u) << chiama.tutto();
            EXPECT_EQ(finto.riga("ricevuti"), caso.ricevuti) << finto.tutto();
        }
        {
            SCOPED_TRACE(std::string("a listener greeted with the hello ") + caso.guasto);
            Ascoltatore ascolta;
            Chiamante finto(ascolta.porta, {"--saluto", caso.guasto});
            EXPECT_EQ(ascolta.riga("notizia"), caso.errore) << ascolta.tutto();
            EXPECT_EQ(finto.riga("ricevuti"), caso.ricevuti) << finto.tutto();
            ascolta.scrivi("stato");
            EXPECT_EQ(ascolta.riga("occupato"), "0");
            EXPECT_EQ(ascolta.quante("richiesta"), 0u) << ascolta.tutto();
        }
    }
}

TEST(ControlloDueProcessi, ACallerPairedWithOneIdentityRefusesAnotherUnderTheSameService) {
    Ascoltatore a, b;
    TemporaryFolder casa;
    {
        Chiamante prima(a.porta, {"--servizio", "Studio"}, &casa);
        ASSERT_TRUE(prima.riga("canale")) << prima.tutto();
    }
    // The same service now answered by another machine.
    Chiamante seconda(b.porta, {"--servizio", "Studio"}, &casa);
    EXPECT_EQ(seconda.riga("errore"), ErroreControllo::chiaveCambiata().descrizione()) << seconda.tutto();
    // B's handshake ended on an empty stream: not one sealed frame of the caller.
    EXPECT_EQ(b.riga("notizia"), ErroreControllo::scaduto().descrizione()) << b.tutto();
    EXPECT_EQ(b.quante("richiesta"), 0u);
}

// A TCP relay between a caller and a listener that, after the handshake,
// can change one byte of the next frame towards the listener or send it twice.
class Staffetta {
  public:
    explicit Staffetta(int portaAscoltatore) : verso_(portaAscoltatore) {
        ascolto_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in qui{};
        qui.sin_family = AF_INET;
        qui.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(ascolto_, reinterpret_cast<sockaddr*>(&qui), sizeof qui);
        ::listen(ascolto_, 1);
        socklen_t l = sizeof qui;
        ::getsockname(ascolto_, reinterpret_cast<sockaddr*>(&qui), &l);
        porta_ = ntohs(qui.sin_port);
        filo_ = std::thread([this] { avvia(); });
    }
    ~Staffetta() {
        for (int fd : {chiamante_.load(), ascoltatore_.load()})
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        ::shutdown(ascolto_, SHUT_RDWR);
        filo_.join();
        for (auto& t : tubi_)
            t.join();
        for (int fd : {chiamante_.load(), ascoltatore_.load(), ascolto_})
            if (fd >= 0) ::close(fd);
    }
    int porta() const { return porta_; }
    void alteraProssimo() { altera_ = true; }
    void ripetiProssimo() { ripeti_ = true; }

  private:
    void avvia() {
        const int c = ::accept4(ascolto_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        const int a = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in la{};
        la.sin_family = AF_INET;
        la.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        la.sin_port = htons(static_cast<std::uint16_t>(verso_));
        ::connect(a, reinterpret_cast<sockaddr*>(&la), sizeof la);
        chiamante_ = c;
        ascoltatore_ = a;
        tubi_.emplace_back([this, c, a] { pompa(c, a, true); });
        tubi_.emplace_back([this, c, a] { pompa(a, c, false); });
    }
    static bool leggi(int fd, std::uint8_t* dove, std::size_t n) {
        for (std::size_t letti = 0; letti < n;) {
            const ssize_t r = ::recv(fd, dove + letti, n - letti, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            letti += static_cast<std::size_t>(r);
        }
        return true;
    }
    static bool scrivi(int fd, const std::vector<std::uint8_t>& dati) {
        return ::send(fd, dati.data(), dati.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(dati.size());
    }
    // Hello and key (70 bytes) pass as they come, since each side waits for
    // the other's hello before its key; then frame by frame.
    void pompa(int da, int a, bool versoAscoltatore) {
        for (std::size_t passati = 0; passati < 70;) {
            std::vector<std::uint8_t> pezzo(70 - passati);
            const ssize_t r = ::recv(da, pezzo.data(), pezzo.size(), 0);
            if (r < 0 && errno == EINTR) continue;
            pezzo.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
            if (r <= 0 || !scrivi(a, pezzo)) return ::shutdown(a, SHUT_WR), void();
            passati += pezzo.size();
        }
        for (;;) {
            std::vector<std::uint8_t> f(2);
            if (!leggi(da, f.data(), 2)) break;
            const std::size_t l = (std::size_t{f[0]} << 8) | f[1];
            f.resize(2 + l + 28);
            if (!leggi(da, f.data() + 2, l + 28)) break;
            if (versoAscoltatore && altera_.exchange(false)) f[14 + l / 2] ^= 0x01;
            if (!scrivi(a, f)) break;
            if (versoAscoltatore && ripeti_.exchange(false) && !scrivi(a, f)) break;
        }
        ::shutdown(a, SHUT_WR);
    }

    int verso_;
    int ascolto_ = -1;
    int porta_ = 0;
    std::atomic<int> chiamante_{-1}, ascoltatore_{-1};
    std::atomic<bool> altera_{false}, ripeti_{false};
    std::thread filo_;
    std::vector<std::thread> tubi_;
};

TEST(ControlloDueProcessi, AChangedOrRepeatedFrameAfterTheHandshakeEndsTheLink) {
    {
        Ascoltatore ascolta;
        Staffetta staffetta(ascolta.porta);
        Chiamante chiama(staffetta.porta());
        ASSERT_TRUE(chiama.riga("canale")) << chiama.tutto() << ascolta.tutto();
        ASSERT_TRUE(ascolta.riga("canale"));
        staffetta.alteraProssimo();
        EXPECT_EQ(ascolta.riga("fine"), ErroreCifratura::sigilloRotto().descrizione()) << ascolta.tutto();
    }
    {
        Ascoltatore ascolta;
        Staffetta staffetta(ascolta.porta);
        Chiamante chiama(staffetta.porta());
        ASSERT_TRUE(chiama.riga("canale")) << chiama.tutto() << ascolta.tutto();
        ASSERT_TRUE(ascolta.riga("canale"));
        staffetta.ripetiProssimo();
        const auto fine = ascolta.riga("fine");
        ASSERT_TRUE(fine) << ascolta.tutto();
        EXPECT_TRUE(std::regex_match(*fine, modello("pcl.err.ripetuto", 1))) << *fine;
    }
}

} // namespace
