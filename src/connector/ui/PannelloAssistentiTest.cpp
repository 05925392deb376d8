// The assistants window on a real X server with a window manager, its home,
// settings and clients in a temporary folder.

#include "connector/ui/PannelloAssistenti.hpp"

#include "connector/Assistenti.hpp"
#include "connector/AzioniAssistenti.hpp"
#include "connector/CanaleLocale.hpp"
#include "connector/Comandi.hpp"
#include "connector/installers/CasaDiProva.hpp"
#include "connector/ui/VistePannello.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Lockdown.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/Interruttore.hpp"
#include "foundation/ui/LockdownLucchetto.hpp"
#include "foundation/ui/Tinta.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "support/EventLoopWait.hpp"
#include "support/TestWindowManager.hpp"
#include "support/XvfbApplication.hpp"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolBar>

#include <gtest/gtest.h>

#include <fstream>

// Failures print the text, not its bytes.
void PrintTo(const QString& testo, std::ostream* os) { *os << '"' << testo.toStdString() << '"'; }

namespace orvanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QString testo(std::string_view chiave) { return QString::fromStdString(L10n::text(chiave)); }

class PannelloAssistentiTest : public CasaDiProva {
protected:
    void SetUp() override {
        CasaDiProva::SetUp();
        fs::create_directories(casa() / "run");
        fs::permissions(casa() / "run", fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (casa() / "run").c_str(), 1);
        ::unsetenv("ORVANTO_PREFERENZE_PROVA");
        // The window manager's themes come from the system's data folders.
        const std::string datiDelTest = std::getenv("XDG_DATA_DIRS");
        ::unsetenv("XDG_DATA_DIRS");
        auto& application = XvfbApplication<QApplication>::shared("1280x800x24");
        if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();
        static TestWindowManager* unico = new TestWindowManager(application.server().name());
        if (!unico->running()) GTEST_SKIP() << "no window manager: " << unico->failure();
        // No client of the machine is found: only those the test puts in the home.
        ::setenv("XDG_DATA_DIRS", datiDelTest.c_str(), 1);
        ::setenv("PATH", (casa() / "bin").c_str(), 1);
    }
    void TearDown() override {
        if (Assistenti::condiviso().acceso()) Assistenti::condiviso().acceso(false);
        CasaDiProva::TearDown();
    }

    PannelloAssistenti& finestra() {
        if (!finestra_) finestra_ = std::make_unique<PannelloAssistenti>(casa());
        return *finestra_;
    }
    // As the menu shows it: in front, with the keyboard, the clients read.
    void mostra() {
        finestra().show();
        finestra().activateWindow();
        ASSERT_TRUE(runEventsUntil([&] { return finestra().isActiveWindow(); }, 20s));
        QApplication::processEvents();
    }

    Interruttore* interruttore(std::string_view chiave) {
        for (auto* i : finestra().findChildren<Interruttore*>())
            if (i->accessibleName() == testo(chiave)) return i;
        return nullptr;
    }
    QList<Lockdown::Lucchetto*> lucchetti() { return finestra().findChildren<Lockdown::Lucchetto*>(); }
    // A box by its accessible name.
    Riquadro* riquadro(std::string_view chiave) {
        for (auto* r : finestra().findChildren<Riquadro*>())
            if (r->accessibleName() == testo(chiave)) return r;
        return nullptr;
    }
    static QLabel* nota(QWidget* riga) {
        for (auto* t : riga->findChildren<TestoACapo*>()) return t;
        return nullptr;
    }
    QString notaSotto(std::string_view chiave) {
        for (auto* r : finestra().findChildren<QWidget*>(QStringLiteral("riga")))
            if (r->accessibleName() == testo(chiave)) return nota(r) ? nota(r)->text() : QString();
        return {};
    }
    QWidget* riga(Riquadro* box, const QString& titolo) {
        for (auto* r : box->righe())
            if (r->accessibleName() == titolo) return r;
        return nullptr;
    }
    QMessageBox* foglio() {
        for (auto* f : finestra().findChildren<QMessageBox*>())
            if (f->isVisible()) return f;
        return nullptr;
    }
    QMessageBox* aspettaFoglio() {
        QMessageBox* f = nullptr;
        runEventsUntil([&] { return (f = foglio()) != nullptr; }, 20s);
        return f;
    }
    QPushButton* pulsanteDi(QMessageBox* f, std::string_view chiave) {
        for (auto* b : f->buttons())
            if (b->text() == testo(chiave)) return static_cast<QPushButton*>(b);
        return nullptr;
    }
    void chiudi(QMessageBox* f, std::string_view chiave) {
        QPointer<QMessageBox> aperto(f);
        pulsanteDi(f, chiave)->click();
        ASSERT_TRUE(runEventsUntil([&] { return !aperto || !aperto->isVisible(); }, 20s));
    }

    std::unique_ptr<PannelloAssistenti> finestra_;
};

TEST_F(PannelloAssistentiTest, OpensOnTheRememberedSectionAndRemembersEachChoice) {
    mostra();
    EXPECT_EQ(finestra().sezioneMostrata(), "voce");
    EXPECT_EQ(finestra().windowTitle(), testo("connettore.scheda.voce"));
    EXPECT_EQ(Defaults::standard().string(PannelloAssistenti::chiaveSezione), "voce");

    auto* barra = finestra().findChild<QToolBar*>();
    ASSERT_NE(barra, nullptr);
    const auto azioni = barra->actions();
    ASSERT_EQ(azioni.size(), 4);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(azioni[static_cast<int>(i)]->text(), testo(PannelloAssistenti::sezioni[i].chiaveTitolo));
    QTest::mouseClick(barra->widgetForAction(azioni[3]), Qt::LeftButton);
    EXPECT_EQ(finestra().windowTitle(), testo("connettore.scheda.registro"));
    EXPECT_TRUE(azioni[3]->isChecked());
    EXPECT_FALSE(azioni[0]->isChecked());
    finestra().close();
    EXPECT_FALSE(finestra().isVisible());

    // A window made again (as at the next launch) opens where the user left it.
    finestra_.reset();
    mostra();
    EXPECT_EQ(finestra().sezioneMostrata(), "registro");
    auto* pila = finestra().findChild<QStackedWidget*>();
    auto* registro = finestra().findChild<QTextEdit*>();
    EXPECT_TRUE(pila->currentWidget()->isAncestorOf(registro));
    EXPECT_TRUE(registro->isVisible());
    barra = finestra().findChild<QToolBar*>();
    EXPECT_TRUE(barra->isVisible());
    EXPECT_GT(pila->currentWidget()->mapTo(&finestra(), QPoint(0, 0)).y(), barra->geometry().bottom());
    EXPECT_EQ(finestra().width(), PannelloAssistenti::larghezza);
}

TEST_F(PannelloAssistentiTest, AnUnknownOrAbsentRememberedSectionOpensTheVoiceOne) {
    const struct {
        std::optional<std::string> ricordata;
        std::string_view attesa;
    } casi[] = {{std::nullopt, "voce"}, {"siri", "voce"}, {"", "voce"}, {"permessi", "permessi"}};
    for (const auto& caso : casi) {
        if (caso.ricordata)
            Defaults::standard().set(PannelloAssistenti::chiaveSezione, *caso.ricordata);
        else
            Defaults::standard().remove(PannelloAssistenti::chiaveSezione);
        PannelloAssistenti f(casa());
        EXPECT_EQ(f.sezioneMostrata(), caso.attesa) << caso.ricordata.value_or("(none)");
        f.mostraSezione("nessuna");
        EXPECT_EQ(f.sezioneMostrata(), caso.attesa) << "an unknown id changes nothing";
    }
}

TEST_F(PannelloAssistentiTest, ANoteLeavesRoomForItsControlsByTheirKind) {
    Interruttore a, b;
    QPushButton pulsante;
    std::unique_ptr<Lockdown::Lucchetto> lucchetto(Lockdown::lucchetto());
    const struct {
        std::vector<QWidget*> controlli;
        int riserva;
    } casi[] = {
        {{}, 0},
        {{&a}, 52},
        {{&a, &b}, 76},
        {{lucchetto.get(), &a}, 76},
        {{&pulsante}, 200},
        {{&a, &pulsante}, 200},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(PannelloAssistenti::riservaControlli(caso.controlli), caso.riserva) << caso.controlli.size();
}

TEST_F(PannelloAssistentiTest, LockdownWhileHiddenShowsOnTheNextShowAndEndsWithoutTheUser) {
    Comandi::condiviso().comandiEsterni(true);
    Assistenti::condiviso().acceso(true);
    finestra();
    EXPECT_TRUE(interruttore("connettore.pannello.interruttore")->isChecked());
    Lockdown::imposta(true);
    mostra();
    auto* esterni = interruttore("connettore.pannello.interruttore");
    auto* automatico = interruttore("connettore.ai.auto");
    for (auto* i : {esterni, automatico}) {
        EXPECT_FALSE(i->isChecked());
        EXPECT_FALSE(i->isEnabled());
    }
    const auto tutti = lucchetti();
    EXPECT_EQ(tutti.size(), 4);
    for (auto* l : tutti) EXPECT_FALSE(l->isHidden()) << l->accessibleName().toStdString();
    EXPECT_EQ(notaSotto("connettore.pannello.interruttore"), testo("connettore.pannello.stato.lockdown"));
    EXPECT_EQ(notaSotto("connettore.ai.interruttore"), testo("connettore.ai.stato.lockdown"));
    EXPECT_EQ(notaSotto("connettore.ai.auto"), testo("connettore.ai.auto.lockdown"));
    EXPECT_EQ(notaSotto("connettore.ai.vai.permessi"), testo("connettore.ai.permessi.lockdown"));

    Lockdown::imposta(false);
    EXPECT_TRUE(esterni->isChecked());
    EXPECT_TRUE(esterni->isEnabled());
    for (auto* l : tutti) EXPECT_TRUE(l->isHidden());
    EXPECT_EQ(notaSotto("connettore.pannello.interruttore"), testo("connettore.pannello.stato.accesi"));
}

TEST_F(PannelloAssistentiTest, TheOutsideCommandsSwitchAsksItsStore) {
    mostra();
    auto* esterni = interruttore("connettore.pannello.interruttore");
    EXPECT_FALSE(esterni->isChecked());
    EXPECT_EQ(notaSotto("connettore.pannello.interruttore"), testo("connettore.pannello.stato.spenti"));
    QTest::mouseClick(esterni, Qt::LeftButton);
    EXPECT_TRUE(Comandi::condiviso().comandiEsterni());
    EXPECT_EQ(notaSotto("connettore.pannello.interruttore"), testo("connettore.pannello.stato.accesi"));
    // The link row names the command's own address.
    EXPECT_TRUE(notaSotto("connettore.pannello.link.titolo").contains(QStringLiteral("orvanto://estendi")));
}

TEST_F(PannelloAssistentiTest, TheSummaryOfPermissionsFollowsLockdownThenAutomaticThenTheCount) {
    auto& azioni = AzioniAssistenti::condiviso();
    const auto& visibili = AzioneAI::visibili();
    finestra();
    const auto riassunto = [&] { return notaSotto("connettore.ai.vai.permessi"); };
    EXPECT_EQ(riassunto(), testo("connettore.ai.permessi.nessuno"));
    azioni.consentiSempre(visibili[0], true);
    EXPECT_EQ(riassunto(), testo("connettore.ai.permessi.uno"));
    for (std::size_t i = 1; i < 5; ++i) azioni.consentiSempre(visibili[i], true);
    EXPECT_EQ(riassunto(), QString::fromStdString(L10n::format("connettore.ai.permessi.alcuni", {"5"})));
    EXPECT_TRUE(riassunto().contains(QStringLiteral("5")));
    Assistenti::condiviso().acceso(true);
    azioni.automatico(true);
    EXPECT_EQ(riassunto(), testo("connettore.ai.permessi.auto"));
    azioni.revocaTutte();
    EXPECT_EQ(riassunto(), testo("connettore.ai.permessi.auto")) << "whatever the count";
    Lockdown::imposta(true);
    EXPECT_EQ(riassunto(), testo("connettore.ai.permessi.lockdown"));
    Lockdown::imposta(false);
}

struct Riga {
    QString pillola;
    Colori::Ruolo colore;
    bool pulsanteVisibile;
    bool pulsanteAttivo;
};

Riga leggi(QWidget* riga) {
    auto* p = riga->findChild<Pillola*>();
    auto* b = riga->findChild<QPushButton*>();
    return {p->isHidden() ? QString() : p->text(), p->colore(), !b->isHidden(), b->isEnabled()};
}

TEST_F(PannelloAssistentiTest, AutomaticModeMarksEveryRowThatStillWouldAskAndLocksTheRevokeButtons) {
    auto& azioni = AzioniAssistenti::condiviso();
    Assistenti::condiviso().acceso(true);
    azioni.consentiSempre(AzioneAI::estendi, true);
    azioni.automatico(true);
    mostra();
    auto* box = riquadro("connettore.permessi.azioni");
    ASSERT_NE(box, nullptr);
    const auto righe = box->righe();
    ASSERT_EQ(righe.size(), 21u);
    int auto_ = 0, mai = 0, ogni = 0;
    for (std::size_t i = 0; i < righe.size(); ++i) {
        const AzioneAI azione = AzioneAI::visibili()[i];
        EXPECT_EQ(righe[i]->accessibleName().toStdString(), azione.titolo());
        const auto r = leggi(righe[i]);
        EXPECT_FALSE(r.pulsanteAttivo) << azione.titolo();
        if (r.pillola == testo("connettore.ai.permesso.auto")) {
            ++auto_;
            EXPECT_EQ(r.colore, Colori::arancione);
        } else if (r.pillola == testo("connettore.ai.permesso.mai")) {
            ++mai;
            EXPECT_TRUE(azione.maiChiede()) << azione.titolo();
        } else if (r.pillola == testo("connettore.ai.permesso.ogni")) {
            ++ogni;
            EXPECT_EQ(r.colore, Colori::blu);
            EXPECT_TRUE(azione.chiedeOgniVolta()) << azione.titolo();
        } else {
            ADD_FAILURE() << azione.titolo() << ": " << r.pillola.toStdString();
        }
    }
    EXPECT_EQ(auto_, 13);
    EXPECT_EQ(mai, 6);
    EXPECT_EQ(ogni, 2);
    auto* revocaTutti = finestra().findChild<QPushButton*>();
    for (auto* b : finestra().findChildren<QPushButton*>())
        if (b->text() == testo("connettore.ai.permessi.revoca.tutti")) revocaTutti = b;
    EXPECT_FALSE(revocaTutti->isEnabled());

    // Clicks that reach the action anyway change nothing: automatic mode, or a tag outside the list.
    finestra().revocaAzione(0);
    EXPECT_TRUE(azioni.sempreConsentita(AzioneAI::estendi));
    azioni.automatico(false);
    for (int fuori : {-1, 21, 1000}) finestra().revocaAzione(fuori);
    EXPECT_TRUE(azioni.sempreConsentita(AzioneAI::estendi));
    EXPECT_TRUE(revocaTutti->isEnabled());
}

TEST_F(PannelloAssistentiTest, RevokingAnActionTurnsItsPillAndHidesItsButtonInPlace) {
    auto& azioni = AzioniAssistenti::condiviso();
    const AzioneAI azione = AzioneAI::trasferimentoAcceso;
    azioni.consentiSempre(azione, true);
    mostra();
    finestra().mostraSezione("permessi");
    QApplication::processEvents();
    auto* box = riquadro("connettore.permessi.azioni");
    const QString titolo = QString::fromStdString(azione.titolo());
    QWidget* prima = riga(box, titolo);
    ASSERT_NE(prima, nullptr);
    const auto r = leggi(prima);
    EXPECT_EQ(r.pillola, testo("connettore.ai.permesso.sempre"));
    EXPECT_EQ(r.colore, Colori::verde);
    EXPECT_TRUE(r.pulsanteVisibile);
    EXPECT_TRUE(r.pulsanteAttivo);
    // Measured from the row's right edge: a scroll bar may come meanwhile and narrow every row.
    const int spazioDopoPillola = prima->width() - prima->findChild<Pillola*>()->geometry().right();
    const QRect titoloPrima = prima->findChildren<QLabel*>().front()->geometry();

    QTest::mouseClick(prima->findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_FALSE(azioni.sempreConsentita(azione));
    QWidget* dopo = riga(box, titolo);
    ASSERT_NE(dopo, nullptr);
    QApplication::processEvents();
    const auto d = leggi(dopo);
    EXPECT_EQ(d.pillola, testo("connettore.ai.permesso.prima"));
    EXPECT_FALSE(d.pulsanteVisibile);
    EXPECT_EQ(dopo->width() - dopo->findChild<Pillola*>()->geometry().right(), spazioDopoPillola);
    // The pill grew with its text; the title keeps its place.
    EXPECT_EQ(dopo->findChildren<QLabel*>().front()->geometry().topLeft(), titoloPrima.topLeft());
}

TEST_F(PannelloAssistentiTest, TheAutomaticSwitchIsOffWithTheConnectorOffAndUndoneUnderLockdown) {
    auto& azioni = AzioniAssistenti::condiviso();
    finestra();
    auto* automatico = interruttore("connettore.ai.auto");
    EXPECT_FALSE(automatico->isEnabled()) << "connector off";
    Assistenti::condiviso().acceso(true);
    EXPECT_TRUE(automatico->isEnabled());

    Lockdown::imposta(true);
    // A flip that still reaches the switch under Lockdown is undone at once.
    automatico->setEnabled(true);
    automatico->click();
    EXPECT_FALSE(automatico->isChecked());
    EXPECT_FALSE(azioni.automatico());
    EXPECT_EQ(foglio(), nullptr);
    Lockdown::imposta(false);
}

TEST_F(PannelloAssistentiTest, AutomaticModeComesOnOnlyThroughTheSheetsConfirmButton) {
    auto& azioni = AzioniAssistenti::condiviso();
    Assistenti::condiviso().acceso(true);
    mostra();
    finestra().mostraSezione("permessi");
    auto* automatico = interruttore("connettore.ai.auto");

    automatico->click();
    EXPECT_FALSE(automatico->isChecked()) << "back off until the sheet confirms";
    QMessageBox* f = aspettaFoglio();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowModality(), Qt::WindowModal);
    // To the focused button, as a key press reaches it.
    QWidget* tasti = f->focusWidget() ? f->focusWidget() : f;
    QTest::keyClick(tasti, Qt::Key_Return);
    QTest::keyClick(tasti, Qt::Key_Enter);
    QApplication::processEvents();
    EXPECT_EQ(foglio(), f) << "Return confirms nothing";
    EXPECT_FALSE(azioni.automatico());
    QTest::keyClick(f, Qt::Key_Escape);
    ASSERT_TRUE(runEventsUntil([&] { return foglio() == nullptr; }, 20s));
    EXPECT_FALSE(azioni.automatico());
    EXPECT_FALSE(automatico->isChecked());

    automatico->click();
    f = aspettaFoglio();
    ASSERT_NE(f, nullptr);
    chiudi(f, "connettore.ai.auto.avviso.si");
    EXPECT_TRUE(azioni.automatico());
    EXPECT_TRUE(automatico->isChecked());
    // Off is immediate.
    automatico->click();
    EXPECT_FALSE(azioni.automatico());
    EXPECT_EQ(foglio(), nullptr);
}

TEST_F(PannelloAssistentiTest, TheCommandListHoldsOnlyTheOneThatAsksAndItsRevokeGoesToItsStore) {
    Comandi::condiviso().impostaSempre(Comando::estendi, true);
    mostra();
    auto* box = riquadro("connettore.permessi.fuori");
    const auto righe = box->righe();
    ASSERT_EQ(righe.size(), 1u);
    EXPECT_EQ(righe[0]->accessibleName().toStdString(), citazione(Comando(Comando::estendi).titolo()));
    EXPECT_EQ(leggi(righe[0]).pillola, testo("connettore.ai.permesso.sempre"));
    righe[0]->findChild<QPushButton*>()->click();
    EXPECT_FALSE(Comandi::condiviso().sempre(Comando::estendi));
    const auto d = leggi(box->righe()[0]);
    EXPECT_EQ(d.pillola, testo("connettore.ai.permesso.prima"));
    EXPECT_FALSE(d.pulsanteVisibile);
}

TEST_F(PannelloAssistentiTest, WithNoClientTheCopyRowPutsTheConfigurationOnTheClipboardAndSwitchesTheConnectorOn) {
    mostra();
    finestra().mostraSezione("ai");
    auto* box = riquadro("connettore.ai.collegamenti");
    ASSERT_NE(box, nullptr);
    const auto righe = box->righe();
    ASSERT_EQ(righe.size(), 2u);
    EXPECT_EQ(righe[0]->accessibleName(), testo("connettore.ai.nessuno"));
    EXPECT_EQ(righe[0]->findChild<QPushButton*>(), nullptr);
    EXPECT_EQ(righe[1]->accessibleName(), testo("connettore.ai.altri"));
    EXPECT_FALSE(Assistenti::condiviso().acceso());

    righe[1]->findChild<QPushButton*>()->click();
    const QString atteso =
        QString::fromStdString(Collegamenti::configurazioneJSON(Collegamenti::percorsoAttrezzo()));
    EXPECT_TRUE(runEventsUntil([&] { return QGuiApplication::clipboard()->text() == atteso; }, 20s));
    EXPECT_TRUE(Assistenti::condiviso().acceso());
    EXPECT_TRUE(interruttore("connettore.ai.interruttore")->isChecked());
    QMessageBox* f = aspettaFoglio();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->text(), testo("connettore.ai.copiata.titolo"));
    chiudi(f, "common.button.ok");
}

TEST_F(PannelloAssistentiTest, TheDesktopClientAsksFirstThenSwitchesTheConnectorOnAndHandsItsExtensionOver) {
    scrivi(".local/share/applications/com.anthropic.claudefordesktop.desktop",
           "[Desktop Entry]\nType=Application\nName=Claude\nExec=claude-desktop %u\nIcon=claude\n");
    mostra();
    finestra().mostraSezione("ai");
    auto* box = riquadro("connettore.ai.collegamenti");
    QWidget* claude = riga(box, QStringLiteral("Claude"));
    ASSERT_NE(claude, nullptr);
    ASSERT_NE(nota(claude), nullptr);
    EXPECT_EQ(nota(claude)->text(), testo("connettore.ai.nota.claude"));
    const auto r = leggi(claude);
    EXPECT_TRUE(r.pillola.isEmpty());
    auto* collega = claude->findChild<QPushButton*>();
    EXPECT_EQ(collega->text(), testo("connettore.ai.collega"));
    EXPECT_EQ(riga(box, testo("connettore.ai.nessuno")), nullptr);

    // Cancelling the first sheet changes nothing.
    collega->click();
    QMessageBox* f = aspettaFoglio();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->text(), testo("connettore.ai.claude.prima.titolo"));
    chiudi(f, "connettore.annulla");
    EXPECT_FALSE(Assistenti::condiviso().acceso());

    // The desktop's launcher, recording what it is handed.
    script("bin/gio", "printf '%s\\n' \"$@\" > \"$HOME/gio.args\"\n");
    collega->click();
    f = aspettaFoglio();
    ASSERT_NE(f, nullptr);
    chiudi(f, "connettore.ai.claude.prima.continua");
    EXPECT_TRUE(Assistenti::condiviso().acceso()) << "switched on before the hand-over";
    if (const auto estensione = Collegamenti::estensioneClaude()) {
        ASSERT_TRUE(runEventsUntil([&] { return fs::exists(casa() / "gio.args"); }, 20s));
        std::ifstream letto(casa() / "gio.args");
        const std::string argomenti((std::istreambuf_iterator<char>(letto)), std::istreambuf_iterator<char>());
        EXPECT_NE(argomenti.find(estensione->string()), std::string::npos) << argomenti;
    } else {
        // A build without the extension file: the hand-over fails, and says so.
        f = aspettaFoglio();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->informativeText(), testo("connettore.ai.errore.claude"));
        chiudi(f, "common.button.ok");
    }
}

TEST_F(PannelloAssistentiTest, TheDesktopClientConnectedOnlyExplainsHowToRemoveIt) {
    const auto attrezzo = Collegamenti::percorsoAttrezzo();
    if (!fs::exists(attrezzo)) GTEST_SKIP() << "no helper at " << attrezzo;
    scrivi(".local/share/applications/claude-desktop.desktop", "[Desktop Entry]\nType=Application\nName=Claude\n");
    const auto estensione = casa() / ".config/Claude/Claude Extensions/local.mcpb.prova.orvanto/server";
    fs::create_directories(estensione);
    fs::copy_file(attrezzo, estensione / "orvanto-mcp");
    mostra();
    QWidget* claude = riga(riquadro("connettore.ai.collegamenti"), QStringLiteral("Claude"));
    ASSERT_NE(claude, nullptr);
    EXPECT_EQ(leggi(claude).pillola, testo("connettore.ai.collegato"));
    EXPECT_EQ(nota(claude), nullptr);
    auto* come = claude->findChild<QPushButton*>();
    EXPECT_EQ(come->text(), testo("connettore.ai.come.togliere"));
    come->click();
    QMessageBox* f = aspettaFoglio();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->informativeText(), testo("connettore.ai.come.togliere.claude"));
    chiudi(f, "common.button.ok");
    EXPECT_TRUE(fs::exists(estensione / "orvanto-mcp"));
    EXPECT_FALSE(Assistenti::condiviso().acceso());
}

TEST_F(PannelloAssistentiTest, DisconnectingTheTomlClientLogsItAndLeavesTheConnectorAsItWas) {
    scrivi(".codex/config.toml", "model = \"x\"\n" + Collegamenti::bloccoCodex(Collegamenti::percorsoAttrezzo()));
    mostra();
    finestra().mostraSezione("ai");
    QWidget* codex = riga(riquadro("connettore.ai.collegamenti"), QStringLiteral("ChatGPT"));
    ASSERT_NE(codex, nullptr);
    EXPECT_EQ(leggi(codex).pillola, testo("connettore.ai.collegato"));
    EXPECT_EQ(leggi(codex).colore, Colori::verde);
    auto* scollega = codex->findChild<QPushButton*>();
    EXPECT_EQ(scollega->text(), testo("connettore.ai.scollega"));
    const auto voci = Comandi::condiviso().registro().size();

    scollega->click();
    EXPECT_FALSE(scollega->isEnabled());
    ASSERT_TRUE(runEventsUntil([&] { return Comandi::condiviso().registro().size() > voci; }, 20s));
    const auto& ultima = Comandi::condiviso().registro().back();
    EXPECT_TRUE(ultima.ok);
    EXPECT_EQ(ultima.frase, Frase("connettore.registro.scollegato", {"ChatGPT"}));
    EXPECT_EQ(Collegamenti::statoCodex(casa(), Collegamenti::percorsoAttrezzo()), StatoCollegamento::no);
    QWidget* dopo = nullptr;
    ASSERT_TRUE(runEventsUntil(
        [&] {
            dopo = riga(riquadro("connettore.ai.collegamenti"), QStringLiteral("ChatGPT"));
            return dopo && dopo->findChild<QPushButton*>()->text() == testo("connettore.ai.collega");
        },
        20s));
    EXPECT_TRUE(leggi(dopo).pillola.isEmpty());
    EXPECT_TRUE(dopo->findChild<QPushButton*>()->isEnabled());
    holdsForASecond([&] { return foglio() == nullptr; }, 2s);
    EXPECT_EQ(foglio(), nullptr) << "no success sheet for a removal";
    EXPECT_FALSE(Assistenti::condiviso().acceso());
}

TEST_F(PannelloAssistentiTest, AnOutdatedTomlClientIsUpdatedWithTheConnectorSwitchedOnFirst) {
    scrivi(".codex/config.toml", Collegamenti::bloccoCodex("/old/place/orvanto-mcp"));
    mostra();
    QWidget* codex = riga(riquadro("connettore.ai.collegamenti"), QStringLiteral("ChatGPT"));
    ASSERT_NE(codex, nullptr);
    EXPECT_EQ(leggi(codex).pillola, testo("connettore.ai.da.aggiornare"));
    EXPECT_EQ(leggi(codex).colore, Colori::arancione);
    auto* aggiorna = codex->findChild<QPushButton*>();
    EXPECT_EQ(aggiorna->text(), testo("connettore.ai.aggiorna"));
    aggiorna->click();
    EXPECT_TRUE(Assistenti::condiviso().acceso());
    QMessageBox* f = aspettaFoglio();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->text().toStdString(), L10n::format("connettore.ai.fatto.titolo", {"ChatGPT"}));
    EXPECT_EQ(Comandi::condiviso().registro().back().frase, Frase("connettore.registro.collegato", {"ChatGPT"}));
    EXPECT_EQ(Collegamenti::statoCodex(casa(), Collegamenti::percorsoAttrezzo()), StatoCollegamento::si);
    chiudi(f, "common.button.ok");
}

TEST_F(PannelloAssistentiTest, AClientConfigurationOwnedBySomeoneElseCannotBeChangedFromHere) {
    scrivi(".codex/config.toml", "[mcp_servers.orvanto]\ncommand = \"/elsewhere\"\n");
    mostra();
    QWidget* codex = riga(riquadro("connettore.ai.collegamenti"), QStringLiteral("ChatGPT"));
    ASSERT_NE(codex, nullptr);
    EXPECT_EQ(leggi(codex).pillola, testo("connettore.ai.altro"));
    EXPECT_FALSE(codex->findChild<QPushButton*>()->isEnabled());
}

TEST_F(PannelloAssistentiTest, AChannelThatFailsToStartShowsItsFailureUnderTheSwitchWhichStaysOn) {
    MainQueue altraCoda;
    CanaleLocale altra(CanaleLocale::percorsoPredefinito(), false, [] { return nullptr; }, altraCoda);
    altra.avvia();
    mostra();
    Assistenti::condiviso().acceso(true);
    ASSERT_TRUE(Assistenti::condiviso().guasto());
    EXPECT_TRUE(interruttore("connettore.ai.interruttore")->isChecked());
    const QString atteso = QString::fromStdString(
        L10n::format("connettore.ai.stato.guasto", {*Assistenti::condiviso().guasto()}));
    EXPECT_EQ(notaSotto("connettore.ai.interruttore"), atteso);
    // The failure wins over Lockdown.
    Lockdown::imposta(true);
    EXPECT_EQ(notaSotto("connettore.ai.interruttore"), atteso);
    Lockdown::imposta(false);
}

TEST_F(PannelloAssistentiTest, TheLogShowsNewestFirstFailuresInOrangeAndOutsideTextLiterally) {
    auto& comandi = Comandi::condiviso();
    const std::string lunga(400, 'x');
    comandi.registra(Frase::letterale("prima <b>x</b>"), true);
    comandi.registra(Frase::letterale("seconda, fallita"), false);
    comandi.registra(Frase::letterale("terza " + lunga), true);
    mostra();
    finestra().mostraSezione("registro");
    auto* registro = finestra().findChild<QTextEdit*>();
    ASSERT_TRUE(runEventsUntil([&] { return registro->isVisible(); }, 20s));
    auto* documento = registro->document();
    ASSERT_EQ(documento->blockCount(), 3);
    const auto blocco = [&](int i) { return documento->findBlockByNumber(i); };
    EXPECT_TRUE(blocco(0).text().endsWith(QString::fromStdString(lunga)));
    EXPECT_TRUE(blocco(1).text().endsWith(QStringLiteral("seconda, fallita")));
    EXPECT_TRUE(blocco(2).text().endsWith(QStringLiteral("prima <b>x</b>"))) << "shown as typed, not as markup";

    const auto coloreDelTesto = [&](int i) {
        const auto formati = blocco(i).textFormats();
        return formati.back().format.foreground().color();
    };
    const QPalette palette = Tinta::ereditata(registro);
    EXPECT_EQ(coloreDelTesto(1), Colori::colore(Colori::arancione, palette));
    EXPECT_EQ(coloreDelTesto(0), Colori::colore(Colori::etichetta, palette));
    EXPECT_EQ(blocco(0).textFormats().front().format.foreground().color(),
              Colori::colore(Colori::etichettaSecondaria, palette));

    // The long entry's second line starts where its text starts, not under its time.
    documento->documentLayout()->documentSize();
    QTextLayout* layout = blocco(0).layout();
    ASSERT_GE(layout->lineCount(), 2);
    const int inizioTesto = static_cast<int>(blocco(0).text().indexOf(QStringLiteral("terza")));
    const qreal xTesto = layout->lineAt(0).cursorToX(inizioTesto);
    EXPECT_NEAR(layout->lineAt(1).x(), xTesto, 1.0);
    EXPECT_GT(xTesto, layout->lineAt(0).x() + 20);

    // An entry written while the window is open shows at once, on top.
    comandi.registra(Frase::letterale("quarta"), true);
    EXPECT_EQ(documento->blockCount(), 4);
    EXPECT_TRUE(blocco(0).text().endsWith(QStringLiteral("quarta")));

    QPushButton* svuota = nullptr;
    for (auto* b : finestra().findChildren<QPushButton*>())
        if (b->text() == testo("connettore.pannello.svuota")) svuota = b;
    ASSERT_NE(svuota, nullptr);
    svuota->click();
    EXPECT_TRUE(comandi.registro().empty());
    EXPECT_EQ(documento->toPlainText(), testo("connettore.pannello.registro.vuoto"));
    svuota->click();
    EXPECT_EQ(documento->toPlainText(), testo("connettore.pannello.registro.vuoto"));
}

TEST_F(PannelloAssistentiTest, EveryControlHasAnAccessibleName) {
    scrivi(".codex/config.toml", Collegamenti::bloccoCodex("/old/place/orvanto-mcp"));
    AzioniAssistenti::condiviso().consentiSempre(AzioneAI::estendi, true);
    Lockdown::imposta(true);
    mostra();
    finestra().aggiornaClienti();
    std::vector<std::string> senzaNome;
    for (auto* w : finestra().findChildren<QWidget*>()) {
        const bool controllo = qobject_cast<QAbstractButton*>(w) || qobject_cast<QTextEdit*>(w);
        // Qt's own toolbar overflow button, never shown in a window of fixed width.
        if (!controllo || w->objectName().startsWith(QStringLiteral("qt_"))) continue;
        auto* a = qobject_cast<QAbstractButton*>(w);
        const QString nome = w->accessibleName().isEmpty() && a ? a->text() : w->accessibleName();
        if (nome.isEmpty()) senzaNome.push_back(w->metaObject()->className());
    }
    EXPECT_TRUE(senzaNome.empty()) << senzaNome.front();
    Lockdown::imposta(false);
}

} // namespace
} // namespace orvanto
