#include "diagnostics/ui/GDContattoRow.hpp"
#include "diagnostics/ui/GDFeedbackFormView.hpp"
#include "diagnostics/ui/SezioneFeedback.hpp"

#include "guide/ui/GDTesti.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/http/TestHttpsServer.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

class GDFeedbackViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        isolateSettings();
        offscreenApplication();
        auto& seam = InvioFeedback::perLeProve();
        seam.indirizzoFeedback = server.url("/api/feedback");
        seam.indirizzoFondatore = server.url("/api/fondatore");
        seam.hostChat = "chat.orvanto.example";
        seam.caFile = pki.caCertificate;
        seam.coda = &main;
        main.setWakeUp([] {});
    }
    void TearDown() override { InvioFeedback::perLeProve().coda = nullptr; }

    // Whether a label reading `testo` shows in `vista`.
    static bool mostra(QWidget& vista, const QString& testo) {
        for (auto* label : vista.findChildren<QLabel*>())
            if (label->isVisible() && label->text() == testo) return true;
        return false;
    }
    static QPushButton* invia(QWidget& vista) {
        for (auto* p : vista.findChildren<QPushButton*>())
            if (p->text() == L("guide.feedback.invia") || p->text() == L("guide.feedback.invio")) return p;
        return nullptr;
    }
    static QLineEdit* campo(QWidget& vista, const char* chiave) {
        for (auto* riga : vista.findChildren<QLineEdit*>())
            if (riga->accessibleName() == L(chiave)) return riga;
        return nullptr;
    }
    void aspetta(const std::function<bool()>& fatto) {
        main.runUntil([&] {
            QCoreApplication::processEvents();
            return fatto();
        }, 30s);
    }

    TemporaryFolder folder;
    test::TestPki pki = test::TestPki::make(folder.path(), "feedback");
    test::TestHttpsServer server{pki};
    MainQueue main;
};

TEST_F(GDFeedbackViewsTest, TheHintTheLinesAndTheButtonFollowTheText) {
    GDFeedbackFormView form;
    form.show();
    auto* testo = form.findChild<QPlainTextEdit*>();
    const QString suggerimento = L("guide.feedback.suggerimento.idea");
    EXPECT_TRUE(mostra(form, suggerimento));
    EXPECT_EQ(testo->accessibleName(), suggerimento);
    EXPECT_FALSE(invia(form)->isEnabled());
    EXPECT_FALSE(mostra(form, L("guide.feedback.mail.storta")));
    EXPECT_TRUE(mostra(form, L("guide.feedback.parte.anonimo")));

    testo->setPlainText(QStringLiteral(" "));
    EXPECT_FALSE(mostra(form, suggerimento));
    EXPECT_FALSE(invia(form)->isEnabled());

    testo->setPlainText(QString(2001, QLatin1Char('a')));
    campo(form, "guide.feedback.mail")->setText(QStringLiteral("a@@b"));
    EXPECT_TRUE(mostra(form, Lf("guide.feedback.lungo", {"2000", "2001"})));
    EXPECT_FALSE(mostra(form, L("guide.feedback.mail.storta")));
    EXPECT_FALSE(invia(form)->isEnabled());
    EXPECT_TRUE(mostra(form, L("guide.feedback.parte.firmato")));

    testo->setPlainText(QString(2000, QLatin1Char('a')));
    EXPECT_FALSE(mostra(form, Lf("guide.feedback.lungo", {"2000", "2000"})));
    EXPECT_TRUE(mostra(form, L("guide.feedback.mail.storta")));
    campo(form, "guide.feedback.mail")->setText(QStringLiteral("a@b.c"));
    EXPECT_TRUE(invia(form)->isEnabled());

    // Another kind, another hint.
    form.findChildren<QPushButton*>()[2]->click();
    EXPECT_EQ(form.moduloCorrente().tipo, TipoFeedback::difetto);
    EXPECT_EQ(testo->accessibleName(), L("guide.feedback.suggerimento.difetto"));
}

TEST_F(GDFeedbackViewsTest, ASendWithAMailEndsWithTheAnswerNoteAndTheDaysLimit) {
    server.serve("/api/feedback", R"({"esito":"ok"})");
    {
        GDFeedbackFormView form;
        form.show();
        form.findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("Un'idea"));
        campo(form, "guide.feedback.mail")->setText(QStringLiteral(" a@b.c "));
        // Return in a field does not send.
        campo(form, "guide.feedback.nome")->setFocus();
        QTest::keyClick(campo(form, "guide.feedback.nome"), Qt::Key_Return);
        EXPECT_TRUE(server.seen().empty());

        invia(form)->click();
        EXPECT_FALSE(invia(form)->isEnabled());
        EXPECT_EQ(invia(form)->text(), L("guide.feedback.invio"));
        EXPECT_FALSE(campo(form, "guide.feedback.mail")->isEnabled());
        aspetta([&] { return mostra(form, L("guide.feedback.stato.arrivatoRisposta")); });
        EXPECT_TRUE(mostra(form, L("guide.feedback.stato.arrivatoRisposta")));
        EXPECT_TRUE(form.findChild<QPlainTextEdit*>()->toPlainText().isEmpty());
        EXPECT_TRUE(campo(form, "guide.feedback.mail")->text().isEmpty());
        EXPECT_FALSE(invia(form)->isEnabled());
        EXPECT_EQ(server.seen().size(), 1u);
    }
    GDFeedbackFormView later;
    later.show();
    EXPECT_TRUE(mostra(later, Lf("guide.feedback.stato.troppi", {"1"})));
    later.findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("Ancora"));
    EXPECT_FALSE(invia(later)->isEnabled());
}

TEST_F(GDFeedbackViewsTest, AFailedSendShowsItsNoteAndKeepsTheForm) {
    server.serve("/api/feedback", R"({"esito":"ok"})", 500);
    GDFeedbackFormView form;
    form.show();
    form.findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("Un difetto"));
    invia(form)->click();
    aspetta([&] { return mostra(form, L("guide.feedback.stato.nonPartito")); });
    EXPECT_TRUE(mostra(form, L("guide.feedback.stato.nonPartito")));
    EXPECT_EQ(form.findChild<QPlainTextEdit*>()->toPlainText(), QStringLiteral("Un difetto"));
    EXPECT_TRUE(invia(form)->isEnabled());
}

// The founder's row of the feedback section.
GDContattoRow* fondatore(QWidget& sezione) {
    for (auto* vista : sezione.findChildren<QWidget*>())
        if (auto* riga = dynamic_cast<GDContattoRow*>(vista);
            riga && riga->pulsante()->text() == L("guide.feedback.fondatore.azione"))
            return riga;
    return nullptr;
}

TEST_F(GDFeedbackViewsTest, ALinkIsShownAgainWithoutAnotherRequest) {
    server.serve("/api/fondatore", R"({"esito":"ok","indirizzo":"https://chat.orvanto.example/f"})");
    std::unique_ptr<QWidget> sezione(sezioneFeedback());
    sezione->show();
    GDContattoRow* riga = fondatore(*sezione);
    ASSERT_TRUE(riga);
    riga->pulsante()->click();
    EXPECT_FALSE(riga->pulsante()->isEnabled());
    EXPECT_EQ(riga->pulsante()->text(), L("guide.feedback.fondatore.apro"));
    aspetta([&] { return riga->tendinaQR() != nullptr; });
    ASSERT_TRUE(riga->tendinaQR());
    EXPECT_EQ(riga->indirizzoQR(), "https://chat.orvanto.example/f");
    EXPECT_TRUE(riga->pulsante()->isEnabled());
    const QImage prima = riga->tendinaQR()->qr()->pixmap().toImage();
    riga->tendinaQR()->close();
    QCoreApplication::processEvents();

    riga->pulsante()->click();
    ASSERT_TRUE(riga->tendinaQR());
    EXPECT_EQ(riga->tendinaQR()->qr()->pixmap().toImage(), prima);
    EXPECT_EQ(server.seen().size(), 1u);
}

TEST_F(GDFeedbackViewsTest, TheFounderRowsAnswers) {
    struct Caso {
        const char* nome;
        int status;
        std::string body;
        const char* nota;
        bool abilitato;
    };
    const Caso casi[] = {
        {"not active", 200, R"({"esito":"non-attiva"})", "guide.feedback.fondatore.nonAttiva", false},
        {"too many", 429, "", "guide.feedback.fondatore.troppe", true},
        {"another host", 200, R"({"esito":"ok","indirizzo":"https://altro.example/f"})", "guide.feedback.fondatore.errore",
         true},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        server.serve("/api/fondatore", caso.body, caso.status);
        std::unique_ptr<QWidget> sezione(sezioneFeedback());
        sezione->show();
        GDContattoRow* riga = fondatore(*sezione);
        riga->pulsante()->click();
        aspetta([&] { return riga->nota()->isVisible(); });
        EXPECT_EQ(riga->nota()->text(), L(caso.nota));
        EXPECT_EQ(riga->pulsante()->isEnabled(), caso.abilitato);
        EXPECT_EQ(riga->pulsante()->text(), L("guide.feedback.fondatore.azione"));
        EXPECT_FALSE(riga->tendinaQR());
        riga->mostraOccupato(false);
        EXPECT_EQ(riga->pulsante()->isEnabled(), caso.abilitato);
    }
}

TEST_F(GDFeedbackViewsTest, TheReviewRowOpensTheReviewPage) {
    std::vector<std::string> aperti;
    InvioFeedback::perLeProve().apri = [&](const std::string& link) { aperti.push_back(link); };
    std::unique_ptr<QWidget> sezione(sezioneFeedback());
    for (auto* p : sezione->findChildren<QPushButton*>())
        if (p->text() == L("guide.feedback.trustpilot.azione")) p->click();
    InvioFeedback::perLeProve().apri = nullptr;
    EXPECT_EQ(aperti, std::vector<std::string>{InvioFeedback::indirizzoRecensioni()});
}

TEST_F(GDFeedbackViewsTest, APopupWithoutAnImageKeepsItsPlace) {
    GDTendinaQR senza(std::string(8000, 'x'));
    EXPECT_TRUE(senza.qr()->pixmap().isNull());
    EXPECT_EQ(senza.qr()->size(), QSize(200, 200));
    EXPECT_EQ(senza.size(), QSize(232, 260));
    EXPECT_TRUE(senza.windowFlags().testFlag(Qt::Popup));
    GDTendinaQR con("https://chat.orvanto.example/f");
    EXPECT_FALSE(con.qr()->pixmap().isNull());
    EXPECT_EQ(con.qr()->accessibleName(), L("guide.feedback.fondatore.qr"));
}

} // namespace
} // namespace orvanto
