#include "peer/TestControllo.hpp"
#include "transfer/ConsensiFile.hpp"
#include "transfer/SalutoFile.hpp"
#include "transfer/TestFilo.hpp"

#include <atomic>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <mutex>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using D = DecisioneFile;
using M = SalutoFile::Motivo;

const bool preparato = TestControllo::preparaProcesso();

// What the stored decisions say and how the user answers, and what the
// decision did with them.
struct Regole {
    bool rifiutato = false, sempre = false, perOra = false, prendi = true, altrove = false;
    // The user's answer; none: the question stays unanswered.
    std::optional<D> risposta;
};

struct Copione : Regole {
    Copione() = default;
    explicit Copione(const Regole& regole) : Regole(regole) {}

    std::mutex serratura;
    int prese = 0, lasciate = 0, chiesti = 0, respinti = 0, altroveChiesto = 0;
    std::vector<D> ricordate;
    std::vector<bool> decadute;
    ConsensiFile::Risposta rispostaTenuta;

    ConsensiFile consensi() {
        return {
            .rifiutato = [this](ConsensiFile::Chiave) { return rifiutato; },
            .consentitoSempre = [this](ConsensiFile::Chiave) { return sempre; },
            .perOra = [this](ConsensiFile::Chiave) { return perOra; },
            .prendiDomanda =
                [this] {
                    std::lock_guard lock(serratura);
                    prese += prendi;
                    return prendi;
                },
            .lasciaDomanda =
                [this] {
                    std::lock_guard lock(serratura);
                    ++lasciate;
                },
            .chiedi =
                [this](const AltroCapoFile& altro, ConsensiFile::Risposta r) {
                    EXPECT_TRUE(MainQueue::shared().isCurrent());
                    EXPECT_EQ(altro.codice, "123456");
                    std::lock_guard lock(serratura);
                    ++chiesti;
                    rispostaTenuta = r;
                    if (risposta) r(*risposta);
                },
            .domandaDecaduta =
                [this](const AltroCapoFile&, bool scaduta) {
                    EXPECT_TRUE(MainQueue::shared().isCurrent());
                    std::lock_guard lock(serratura);
                    decadute.push_back(scaduta);
                },
            .ricorda =
                [this](const AltroCapoFile&, D d) {
                    std::lock_guard lock(serratura);
                    ricordate.push_back(d);
                },
            .respintoDaSolo =
                [this](const AltroCapoFile&) {
                    std::lock_guard lock(serratura);
                    ++respinti;
                },
            .occupatoAltrove =
                [this] {
                    std::lock_guard lock(serratura);
                    ++altroveChiesto;
                    return altrove;
                },
        };
    }
};

// What the sending side received: whether `attendoCifre` came, then the
// `risposta` bytes, if any.
struct Ricevuto {
    bool attendoCifre = false;
    std::optional<std::vector<std::uint8_t>> risposta;
};

Ricevuto leggiMittente(FiloFile& mittente) {
    Ricevuto r;
    Presa::attesaLettura(mittente.fd(), 5s);
    try {
        auto m = mittente.ricevi();
        if (m.tipo == SalutoFile::Tipo::attendoCifre) {
            r.attendoCifre = true;
            m = mittente.ricevi();
        }
        if (m.tipo == SalutoFile::Tipo::risposta) r.risposta = m.dati;
    } catch (const ErroreFile&) {
    }
    return r;
}

std::vector<std::uint8_t> risposta(bool si, M motivo) {
    return {std::uint8_t(si ? 1 : 0), 0, static_cast<std::uint8_t>(SalutoFile::valore(motivo))};
}

AltroCapoFile altro(std::uint8_t intento, bool nuovo) {
    return {std::vector<std::uint8_t>(32, 0x42), "Studio", "mac", intento, nuovo, "123456"};
}

// Runs the decision on a session thread while this thread serves the main queue.
bool decidiQui(TestFilo::Coppia& coppia, const AltroCapoFile& peer, Copione& copione,
               std::chrono::milliseconds entro = 20s) {
    auto consensi = copione.consensi();
    auto esito = std::async(std::launch::async,
                            [&] { return SalutoFile::decidi(coppia.ascoltatore, peer, consensi, entro); });
    EXPECT_TRUE(TestControllo::aspetta([&] { return esito.wait_for(0s) == std::future_status::ready; }, 30s));
    const bool si = esito.get();
    // What it posted last reaches the main queue too.
    TestControllo::aspetta([] { return false; }, 50ms);
    return si;
}

TEST(Decidi, EachStoredDecisionAndAnswerGivesItsReply) {
    struct Caso {
        const char* nome;
        Regole regole;
        std::uint8_t intento;
        bool nuovo;
        bool si, attendoCifre;
        std::vector<std::uint8_t> risposta;
        std::vector<D> ricordate;
        std::vector<bool> decadute;
    };
    auto c = [](auto&& imposta) {
        Regole regole;
        imposta(regole);
        return regole;
    };
    const Caso casi[] = {
        {"blocked, also allowed for now",
         c([](Regole& k) { k.rifiutato = k.perOra = true; }),
         1,
         true,
         false,
         false,
         risposta(false, M::decisione),
         {},
         {}},
        {"always allowed, an item",
         c([](Regole& k) { k.sempre = true; }),
         1,
         true,
         true,
         false,
         risposta(true, M::decisione),
         {},
         {}},
        {"always allowed, a measurement",
         c([](Regole& k) { k.sempre = true; }),
         2,
         false,
         true,
         false,
         risposta(true, M::decisione),
         {},
         {}},
        {"for now, same batch",
         c([](Regole& k) { k.perOra = true; }),
         1,
         false,
         true,
         false,
         risposta(true, M::decisione),
         {},
         {}},
        {"for now, a measurement",
         c([](Regole& k) { k.perOra = true; }),
         2,
         false,
         true,
         false,
         risposta(true, M::decisione),
         {},
         {}},
        {"for now, a new batch is asked",
         c([](Regole& k) {
             k.perOra = true;
             k.risposta = D::consentiUnaVolta;
         }),
         1,
         true,
         true,
         true,
         risposta(true, M::decisione),
         {D::consentiUnaVolta},
         {}},
        {"unknown, measuring",
         c([](Regole&) {}),
         2,
         false,
         false,
         false,
         risposta(false, M::nonAncora),
         {},
         {}},
        {"busy elsewhere, new batch, always allowed",
         c([](Regole& k) { k.altrove = k.sempre = true; }),
         1,
         true,
         false,
         false,
         risposta(false, M::occupato),
         {},
         {}},
        {"busy elsewhere, same batch: asked anyway",
         c([](Regole& k) {
             k.altrove = true;
             k.risposta = D::consentiSempre;
         }),
         1,
         false,
         true,
         true,
         risposta(true, M::decisione),
         {D::consentiSempre},
         {}},
        {"claim refused",
         c([](Regole& k) { k.prendi = false; }),
         1,
         true,
         false,
         false,
         risposta(false, M::occupato),
         {},
         {}},
        {"answer: always",
         c([](Regole& k) { k.risposta = D::consentiSempre; }),
         1,
         true,
         true,
         true,
         risposta(true, M::decisione),
         {D::consentiSempre},
         {}},
        {"answer: refuse",
         c([](Regole& k) { k.risposta = D::rifiuta; }),
         1,
         true,
         false,
         true,
         risposta(false, M::decisione),
         {D::rifiuta},
         {}},
        {"answer: block",
         c([](Regole& k) { k.risposta = D::blocca; }),
         1,
         true,
         false,
         true,
         risposta(false, M::decisione),
         {D::blocca},
         {}},
        {"closed without a choice",
         c([](Regole& k) { k.risposta = D::senzaRisposta; }),
         1,
         true,
         false,
         true,
         risposta(false, M::scaduta),
         {},
         {true}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        TestFilo::Coppia coppia;
        Copione k(caso.regole);
        const bool si = decidiQui(coppia, altro(caso.intento, caso.nuovo), k);
        const auto ricevuto = leggiMittente(coppia.mittente);
        EXPECT_EQ(si, caso.si);
        EXPECT_EQ(ricevuto.attendoCifre, caso.attendoCifre);
        EXPECT_EQ(ricevuto.risposta, caso.risposta);
        EXPECT_EQ(k.chiesti, caso.attendoCifre ? 1 : 0);
        EXPECT_EQ(k.lasciate, k.prese) << "every claim released once";
        EXPECT_EQ(k.prese, caso.attendoCifre ? 1 : 0);
        EXPECT_EQ(k.ricordate, caso.ricordate);
        EXPECT_EQ(k.decadute, caso.decadute);
        EXPECT_EQ(k.respinti, k.rifiutato ? 1 : 0);
        // The hang-up watch leaves the socket blocking for the item's reads.
        EXPECT_EQ(::fcntl(coppia.ascoltatore.fd(), F_GETFL) & O_NONBLOCK, 0);
        // Asked only for a new batch that is no measurement, past a block.
        if (!k.rifiutato) EXPECT_EQ(k.altroveChiesto, caso.nuovo && caso.intento != 2 ? 1 : 0);
    }
}

TEST(Decidi, AQuestionLeftUnansweredLapsesAndALateAnswerChangesNothing) {
    TestFilo::Coppia coppia;
    Copione copione;
    const auto inizio = std::chrono::steady_clock::now();
    EXPECT_FALSE(decidiQui(coppia, altro(1, true), copione, 400ms));
    EXPECT_GE(std::chrono::steady_clock::now() - inizio, 400ms);
    const auto ricevuto = leggiMittente(coppia.mittente);
    EXPECT_TRUE(ricevuto.attendoCifre);
    EXPECT_EQ(ricevuto.risposta, risposta(false, M::scaduta));
    EXPECT_EQ(copione.decadute, std::vector<bool>{true});
    EXPECT_EQ(copione.lasciate, 1);
    ASSERT_TRUE(copione.rispostaTenuta);
    copione.rispostaTenuta(D::consentiSempre);
    EXPECT_TRUE(copione.ricordate.empty());
    EXPECT_EQ(coppia.nonLetti(), 0);
}

TEST(Decidi, TheSenderLeavingEndsTheQuestionAtOnce) {
    TestFilo::Coppia coppia;
    Copione copione;
    auto consensi = copione.consensi();
    const auto peer = altro(1, true);
    auto esito = std::async(std::launch::async,
                            [&] { return SalutoFile::decidi(coppia.ascoltatore, peer, consensi); });
    Presa::attesaLettura(coppia.fd.first, 5s);
    ASSERT_EQ(coppia.mittente.ricevi().tipo, SalutoFile::Tipo::attendoCifre);
    ASSERT_TRUE(TestControllo::aspetta([&] { return copione.chiesti == 1; }));
    const auto chiusa = std::chrono::steady_clock::now();
    coppia.chiudiMittente();
    ASSERT_TRUE(TestControllo::aspetta([&] { return esito.wait_for(0s) == std::future_status::ready; }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - chiusa, 1500ms);
    EXPECT_FALSE(esito.get());
    EXPECT_TRUE(TestControllo::aspetta([&] { return !copione.decadute.empty(); }));
    EXPECT_EQ(copione.decadute, std::vector<bool>{false});
    EXPECT_EQ(copione.lasciate, 1);
    EXPECT_TRUE(copione.ricordate.empty());
}

TEST(Decidi, ASenderThatSpeaksDuringTheQuestionIsNotConsumed) {
    TestFilo::Coppia coppia;
    Copione copione;
    auto consensi = copione.consensi();
    const auto peer = altro(1, true);
    auto esito = std::async(std::launch::async,
                            [&] { return SalutoFile::decidi(coppia.ascoltatore, peer, consensi, 600ms); });
    Presa::attesaLettura(coppia.fd.first, 5s);
    ASSERT_EQ(coppia.mittente.ricevi().tipo, SalutoFile::Tipo::attendoCifre);
    ASSERT_TRUE(coppia.mittente.invia(SalutoFile::Tipo::pronto, std::vector<std::uint8_t>{1}));
    ASSERT_TRUE(TestControllo::aspetta([&] { return esito.wait_for(0s) == std::future_status::ready; }, 10s));
    EXPECT_FALSE(esito.get());
    EXPECT_EQ(copione.decadute, std::vector<bool>{true}) << "it lapsed: the byte was no hang-up";
    EXPECT_GT(coppia.nonLetti(), 0) << "the watch only peeked";
}

} // namespace
} // namespace orvanto
