#include "control/Appunti.hpp"

#include "foundation/L10n.hpp"
#include "platform/clipboard/TestClipboardClient.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/TestXServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using testclipboard::Incollatore;
using testclipboard::Offerta;
using testclipboard::Proprietario;
using testclipboard::aPezzi;
using testclipboard::testo;
using testclipboard::tipi;

// The note for a text of `kb` KB, which names the limit too.
std::string troppoGrande(std::size_t kb) {
    return L10n::format("pcl.copiato.testo.troppo.grande", {std::to_string(kb), "63.4"});
}
std::string riservato() { return L10n::text("pcl.copiato.qualcosa.riservato.gestore"); }

// One computer of the session: its X server, the clipboard there, the watch,
// and an editor that copies there.
struct Lato {
    TestXServer server{TestXServer::Kind::xvfb, "640x480x24"};
    std::unique_ptr<Clipboard> clipboard;
    std::optional<Appunti> appunti;
    std::optional<Proprietario> editor;
    std::vector<std::string> mandati;
    std::vector<std::string> note;
};

// Two computers joined as the engine joins them: what one sends, the other
// applies.
class AppuntiXvfbTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (Lato* lato : {&a, &b}) {
            if (!lato->server.running()) GTEST_SKIP() << lato->server.failure();
            lato->clipboard = Clipboard::x11(lato->server.name());
            lato->appunti.emplace(Appunti::Collegamenti{*lato->clipboard, coda});
            lato->appunti->suNota = [lato](const std::string& nota) { lato->note.push_back(nota); };
            lato->editor.emplace(lato->server.name());
            ASSERT_TRUE(lato->editor->running());
        }
        a.appunti->manda = [this](const std::string& t) {
            a.mandati.push_back(t);
            b.appunti->applica(t);
        };
        b.appunti->manda = [this](const std::string& t) {
            b.mandati.push_back(t);
            a.appunti->applica(t);
        };
    }

    bool attendi(const std::function<bool()>& fatto, Clock::Duration limite = 10s) {
        return coda.runUntil(fatto, limite);
    }

    static bool ha(const std::vector<std::string>& elenco, const std::string& voce) {
        return std::find(elenco.begin(), elenco.end(), voce) != elenco.end();
    }

    // The editor on `lato` copies; returns once the clipboard there has seen it.
    void copia(Lato& lato, Offerta offerta) {
        const auto prima = lato.clipboard->changeCount();
        ASSERT_TRUE(lato.editor->copia(std::move(offerta)));
        ASSERT_TRUE(attendi([&] { return lato.clipboard->changeCount() != prima; }));
    }

    // `da` sends `testoMandato`; returns once the other side holds it, as a
    // user sees it arrive before copying anything there. The claim follows
    // the write on the clipboard's thread: until then nobody, or the last
    // owner, answers.
    void arrivato(Lato& da, const std::string& testoMandato) {
        ASSERT_TRUE(attendi([&] { return ha(da.mandati, testoMandato); }));
        Incollatore incollatore((&da == &a ? b : a).server.name());
        const auto limite = std::chrono::steady_clock::now() + 10s;
        std::optional<testclipboard::Incollato> incollato;
        while (!(incollato && incollato->dati == testoMandato) && std::chrono::steady_clock::now() < limite)
            incollato = incollatore.chiedi("UTF8_STRING");
        ASSERT_TRUE(incollato);
        EXPECT_EQ(incollato->dati, testoMandato);
    }

    // A text copied after the case under test: once it is sent, every poll
    // before it is over.
    void segno(Lato& lato, const std::string& testoSegno = "segno") {
        copia(lato, testo(testoSegno));
        ASSERT_TRUE(attendi([&] { return ha(lato.mandati, testoSegno); })) << testoSegno << " never sent";
    }

    MainQueue coda;
    // Keeps the main loop turning, so that conditions on other threads are
    // looked at often; counts its ticks.
    int battiti = 0;
    std::optional<DispatchTimer> polso{std::in_place, coda, 20ms, [this] { ++battiti; }};
    Lato a, b;
};

TEST_F(AppuntiXvfbTest, WhatIsCopiedIsSentOrNotedAsTheCaseWants) {
    const std::string alLimite(65021, 'a');
    const std::string seiByte = std::string(65015, 'a') + "\xc3\xa9\xc3\xa9\xc3\xa9";
    std::string unMega(1 << 20, 'm');
    struct Caso {
        const char* nome;
        Offerta offerta;
        std::optional<std::string> mandato;
        std::optional<std::string> nota;
        // The last request of a read that ends in silence.
        const char* ultimaRichiesta = "UTF8_STRING";
        bool testoLetto = true;
        int piuPezzi = 0;
    };
    const Caso casi[] = {
        {"65 021 bytes", testo(alLimite), alLimite, {}},
        {"65 022 bytes", testo(alLimite + "a"), {}, troppoGrande(64)},
        {"three characters in six bytes, at the limit", testo(seiByte), seiByte, {}},
        {"three characters in six bytes, one over", testo("a" + seiByte), {}, troppoGrande(64)},
        {"concealed", tipi({{"UTF8_STRING", "parola"}, {"org.nspasteboard.ConcealedType", ""}}), {},
         riservato(), "TARGETS", false},
        {"transient", tipi({{"UTF8_STRING", "parola"}, {"org.nspasteboard.TransientType", ""}}), {},
         riservato(), "TARGETS", false},
        {"password manager's secret mark",
         tipi({{"UTF8_STRING", "parola"}, {"x-kde-passwordManagerHint", "secret"}}), {}, riservato(),
         "x-kde-passwordManagerHint", false},
        {"image only", tipi({{"image/png", "\x89PNG\r\n"}}), {}, {}, "TARGETS", false},
        {"Latin-1 STRING only", tipi({{"STRING", "caf\xe9"}}), "caf\xc3\xa9", {}, "STRING"},
        {"text/plain only", tipi({{"text/plain;charset=utf-8", "riga"}}), "riga", {}, "text/plain;charset=utf-8"},
        {"not UTF-8", tipi({{"UTF8_STRING", "\xff\xfe"}}), {}, {}},
        {"60 KB in chunks", aPezzi(std::string(61440, 'i'), 61440), std::string(61440, 'i'), {}},
        {"1 MiB in one property, measured only", testo(unMega), {}, troppoGrande(1024)},
        // Cut one byte past the limit: 16 chunks of 4 KB, the last one left unread.
        {"chunks announcing 1 KB that bring 1 MiB", aPezzi(unMega, 1024), {}, troppoGrande(64),
         "UTF8_STRING", true, 16},
    };
    a.appunti->avvia();
    b.appunti->avvia();
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        a.mandati.clear();
        a.note.clear();
        copia(a, caso.offerta);
        if (caso.mandato)
            ASSERT_TRUE(attendi([&] { return !a.mandati.empty(); }));
        else if (caso.nota)
            ASSERT_TRUE(attendi([&] { return !a.note.empty(); }));
        else
            ASSERT_TRUE(attendi([&] { return a.editor->chieste(caso.ultimaRichiesta) > 0; }));
        const int testiChiesti = a.editor->chieste("UTF8_STRING") + a.editor->chieste("STRING") +
                                 a.editor->chieste("text/plain;charset=utf-8");
        EXPECT_EQ(testiChiesti > 0, caso.testoLetto);
        if (caso.piuPezzi) {
            // The owner counts a chunk as it serves it, which can be after
            // the reader has already given up and said so.
            attendi([&] { return a.editor->pezzi() >= caso.piuPezzi; });
            EXPECT_EQ(a.editor->pezzi(), caso.piuPezzi);
        }
        segno(a);
        std::vector<std::string> attesi;
        if (caso.mandato) attesi.push_back(*caso.mandato);
        attesi.push_back("segno");
        EXPECT_EQ(a.mandati, attesi);
        EXPECT_EQ(a.note, caso.nota ? std::vector{*caso.nota} : std::vector<std::string>{});
    }
    // What was sent arrived on the other side.
    arrivato(a, "segno");
}

TEST_F(AppuntiXvfbTest, TextOnTheClipboardAtTheStartIsNotSent) {
    copia(a, testo("c'era già"));
    a.appunti->avvia();
    b.appunti->avvia();
    segno(a);
    EXPECT_EQ(a.mandati, std::vector<std::string>{"segno"});
}

TEST_F(AppuntiXvfbTest, ReceivedTextIsPastedThereAndNeverSentBack) {
    a.appunti->avvia();
    b.appunti->avvia();
    copia(a, testo("andata"));
    arrivato(a, "andata");
    segno(b);
    EXPECT_EQ(b.mandati, std::vector<std::string>{"segno"});
}

TEST_F(AppuntiXvfbTest, TheReceivedTextCopiedAgainIsSentTheSecondTime) {
    a.appunti->avvia();
    b.appunti->avvia();
    copia(a, testo("T"));
    arrivato(a, "T");
    copia(b, testo("T"));
    // Read once; its answer comes before the next copy's read.
    ASSERT_TRUE(attendi([&] { return b.editor->chieste("UTF8_STRING") > 0; }));
    copia(b, testo("T"));
    ASSERT_TRUE(attendi([&] { return ha(b.mandati, "T"); }));
    segno(b);
    EXPECT_EQ(b.mandati, (std::vector<std::string>{"T", "segno"}));
}

TEST_F(AppuntiXvfbTest, ADifferentTextIsSentAndTheReceivedOneStillHeldBack) {
    a.appunti->avvia();
    b.appunti->avvia();
    copia(a, testo("T"));
    arrivato(a, "T");
    copia(b, testo("U"));
    ASSERT_TRUE(attendi([&] { return ha(b.mandati, "U"); }));
    copia(b, testo("T"));
    ASSERT_TRUE(attendi([&] { return b.editor->chieste("UTF8_STRING") > 0; }));
    segno(b);
    EXPECT_EQ(b.mandati, (std::vector<std::string>{"U", "segno"}));
}

TEST_F(AppuntiXvfbTest, StoppingForgetsTheReceivedText) {
    a.appunti->avvia();
    b.appunti->avvia();
    copia(a, testo("T"));
    arrivato(a, "T");
    b.appunti->ferma();
    EXPECT_FALSE(b.appunti->attivo());
    b.appunti->avvia();
    copia(b, testo("T"));
    ASSERT_TRUE(attendi([&] { return ha(b.mandati, "T"); }));
}

TEST_F(AppuntiXvfbTest, AnOwnerThatNeverAnswersIsGivenUpAfterASecondWhileTheMainQueueRuns) {
    a.appunti->avvia();
    Offerta muto = testo("mai");
    muto.muto = true;
    copia(a, muto);
    ASSERT_TRUE(attendi([&] { return a.editor->chieste("TARGETS") > 0; }));
    const auto chiesto = std::chrono::steady_clock::now();
    const int battitiPrima = battiti;
    segno(a);
    const auto dopo = std::chrono::steady_clock::now() - chiesto;
    EXPECT_GE(dopo, 900ms) << "the next copy is read only once the silent owner is given up";
    EXPECT_LT(dopo, 5s);
    EXPECT_GE(battiti - battitiPrima, 10) << "the main queue kept running";
    EXPECT_EQ(a.mandati, std::vector<std::string>{"segno"});
}

TEST_F(AppuntiXvfbTest, AnEditorPastingFromUsGetsTargetsTimestampMultipleAndTheText) {
    a.appunti->avvia();
    copia(a, testo("città"));
    arrivato(a, "città");
    Incollatore incollatore(b.server.name());

    auto tipi = incollatore.chiedi("TARGETS");
    ASSERT_TRUE(tipi);
    EXPECT_EQ(tipi->tipo, "ATOM");
    EXPECT_EQ(tipi->nomi, (std::vector<std::string>{"TARGETS", "TIMESTAMP", "MULTIPLE", "UTF8_STRING",
                                                    "text/plain;charset=utf-8", "STRING"}));
    auto ora = incollatore.chiedi("TIMESTAMP");
    ASSERT_TRUE(ora);
    EXPECT_EQ(ora->tipo, "INTEGER");
    ASSERT_EQ(ora->dati.size(), 4u);
    EXPECT_NE(ora->dati, std::string(4, '\0')) << "a real server time, not CurrentTime";

    struct Caso {
        const char* tipo;
        std::optional<std::string> dati;
    };
    for (const Caso& caso : {Caso{"UTF8_STRING", "città"}, Caso{"text/plain;charset=utf-8", "città"},
                             Caso{"STRING", "citt\xe0"}, Caso{"image/png", std::nullopt}}) {
        auto incollato = incollatore.chiedi(caso.tipo);
        EXPECT_EQ(incollato ? std::optional(incollato->dati) : std::nullopt, caso.dati) << caso.tipo;
    }

    auto insieme = incollatore.chiediInsieme({"UTF8_STRING", "image/png", "TIMESTAMP"});
    ASSERT_TRUE(insieme);
    ASSERT_EQ(insieme->size(), 3u);
    ASSERT_TRUE((*insieme)[0]);
    EXPECT_EQ((*insieme)[0]->dati, "città");
    EXPECT_FALSE((*insieme)[1]) << "refused inside MULTIPLE";
    ASSERT_TRUE((*insieme)[2]);
    EXPECT_EQ((*insieme)[2]->dati, ora->dati);
}

TEST_F(AppuntiXvfbTest, TextBeyondLatin1IsNotOfferedAsString) {
    a.appunti->avvia();
    copia(a, testo("5 €"));
    arrivato(a, "5 €");
    Incollatore incollatore(b.server.name());
    auto tipi = incollatore.chiedi("TARGETS");
    ASSERT_TRUE(tipi);
    EXPECT_FALSE(ha(tipi->nomi, "STRING"));
    EXPECT_FALSE(incollatore.chiedi("STRING"));
    auto incollato = incollatore.chiedi("UTF8_STRING");
    ASSERT_TRUE(incollato);
    EXPECT_EQ(incollato->dati, "5 €");
}

} // namespace
} // namespace orvanto
