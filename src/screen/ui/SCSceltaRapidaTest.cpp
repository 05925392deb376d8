#include "screen/ui/SCSceltaRapida.hpp"

#include "foundation/L10n.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/Rotella.hpp"
#include "foundation/ui/Tinta.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "screen/TestMotoreSchermo.hpp"
#include "screen/ui/SCCellaScelta.hpp"
#include "screen/ui/SCRigaScelta.hpp"
#include "screen/ui/SCTabellaScelta.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/TemporaryFolder.hpp"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

DispositivoSchermo schermo(std::string nome, std::string servizio) {
    DispositivoSchermo d;
    d.nome = std::move(nome);
    d.servizio = std::move(servizio);
    return d;
}

const DispositivoSchermo studio = schermo("Studio", "studio._orvanto._tcp");
const DispositivoSchermo cucina = schermo("Cucina", "cucina._orvanto._tcp");
const DispositivoSchermo ufficio = schermo("Ufficio", "ufficio._orvanto._tcp");

std::string testo(const char* chiave) { return L10n::text(chiave); }
std::string di(const QLabel* etichetta) { return etichetta->text().toStdString(); }
std::string di(const QAbstractButton* pulsante) { return pulsante->text().toStdString(); }

class SceltaRapida : public ::testing::Test {
  protected:
    void SetUp() override {
        offscreenApplication();
        isolateSettings();
        SCSceltaRapida::usa({&motore, deposito.get(), [this] {
                                 impostazioniAperte.push_back(SCSceltaRapida::attuale() == nullptr);
                             }});
        motore.impostaStato(StatoSchermo::inAscolto());
        motore.impostaTrovati({studio, cucina, ufficio});
        scorri();
    }
    void TearDown() override {
        SCSceltaRapida::chiudiAperta();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The engine tells its observers on the main queue.
    void scorri() { principale.drain(); }

    SCSceltaRapida& apri() {
        SCSceltaRapida::mostra();
        return *SCSceltaRapida::attuale();
    }
    static std::optional<std::string> scelto() {
        const auto d = SCSceltaRapida::selezionato();
        return d ? std::optional(d->servizio) : std::nullopt;
    }
    void premi(int tasto) {
        QTest::keyClick(SCSceltaRapida::attuale()->tabella(), static_cast<Qt::Key>(tasto),
                        tasto == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    }

    ManualClock orologio;
    MainQueue principale{orologio};
    TemporaryFolder cartella;
    std::shared_ptr<Defaults> deposito = Defaults::suite("schermo", cartella.path());
    TestMotoreSchermo motore{principale, *deposito};
    // For each opening of the screen window, whether the picker had closed first.
    std::vector<bool> impostazioniAperte;
};

TEST_F(SceltaRapida, OpensOnTheRememberedScreenWithTheFocusInItsList) {
    deposito->set(SCSceltaRapida::chiaveUltimo, "Cucina");
    SCSceltaRapida& picker = apri();
    EXPECT_TRUE(picker.pannello()->isVisible());
    EXPECT_EQ(picker.pannello()->width(), 400);
    EXPECT_EQ(scelto(), cucina.servizio);
    EXPECT_TRUE(picker.tabella()->isVisible());
    EXPECT_EQ(di(picker.stato()), L10n::format("sc.stato.trovati", {3, motore.descrizioneCollegamenti()}));
    EXPECT_TRUE(picker.estendiPulsante()->isEnabled());
    EXPECT_EQ(di(picker.annulla()), testo("common.button.cancel"));
    EXPECT_TRUE(runEventsUntil([&] { return picker.tabella()->hasFocus(); }, std::chrono::seconds(5)));
    EXPECT_EQ(motore.suCambiamento.count("scelta-rapida-" + std::to_string(reinterpret_cast<std::uintptr_t>(&picker))),
              1u);
}

// Its list shows the keyboard's focus with a ring beside the rows, gone
// with the focus; its edge is drawn apart from its background.
TEST_F(SceltaRapida, TheListShowsItsFocusRingAndThePanelItsEdge) {
    SCSceltaRapida& picker = apri();
    ASSERT_TRUE(runEventsUntil([&] { return picker.tabella()->hasFocus(); }, std::chrono::seconds(5)));
    QWidget* vista = picker.tabella()->viewport();
    // Left of the rows' own rounded selection, which is inset by 6.
    const auto bordoSinistro = [&] {
        const QImage immagine = vista->grab().toImage();
        return immagine.pixelColor(1, immagine.height() / 2);
    };
    const QColor conFuoco = bordoSinistro();
    picker.annulla()->setFocus(Qt::TabFocusReason);
    ASSERT_FALSE(picker.tabella()->hasFocus());
    const QColor senza = bordoSinistro();
    EXPECT_NE(conFuoco, senza) << "the list looks the same with the focus as without";
    EXPECT_EQ(conFuoco, Colori::colore(Colori::accento, Tinta::ereditata(picker.tabella())));

    const QImage pannello = picker.pannello()->grab().toImage();
    const int mezzo = pannello.width() / 2;
    // The outline's own colour, not the fill's softened by its rounding.
    EXPECT_GT(std::abs(qGray(pannello.pixelColor(mezzo, 0).rgb()) - qGray(pannello.pixelColor(mezzo, 4).rgb())), 16)
        << "no edge at the top";
}

TEST_F(SceltaRapida, ARememberedNameNoRowHasSelectsTheFirst) {
    deposito->set(SCSceltaRapida::chiaveUltimo, "Soggiorno");
    apri();
    EXPECT_EQ(scelto(), studio.servizio);
}

TEST_F(SceltaRapida, ReturnEnterDoubleClickAndTheButtonExtendOntoTheSelection) {
    struct Modo {
        const char* cosa;
        std::function<void(SCSceltaRapida&)> scegli;
    };
    auto riga = [](SCSceltaRapida& p, int n) {
        return p.tabella()->visualRect(p.tabella()->model()->index(n, 0)).center();
    };
    // Each way picks the third row; the remembered first row is selected at the start.
    const std::vector<Modo> modi{
        {"Return after the arrows",
         [this](SCSceltaRapida&) {
             premi(Qt::Key_Down);
             premi(Qt::Key_Down);
             premi(Qt::Key_Return);
         }},
        {"keypad Enter after the arrows",
         [this](SCSceltaRapida&) {
             premi(Qt::Key_Down);
             premi(Qt::Key_Down);
             premi(Qt::Key_Enter);
         }},
        {"double click",
         [&](SCSceltaRapida& p) {
             QTest::mouseClick(p.tabella()->viewport(), Qt::LeftButton, {}, riga(p, 2));
             QTest::mouseDClick(p.tabella()->viewport(), Qt::LeftButton, {}, riga(p, 2));
         }},
        {"the Extend button",
         [&](SCSceltaRapida& p) {
             QTest::mouseClick(p.tabella()->viewport(), Qt::LeftButton, {}, riga(p, 2));
             QTest::mouseClick(p.estendiPulsante(), Qt::LeftButton);
         }},
    };
    for (const auto& modo : modi) {
        SCOPED_TRACE(modo.cosa);
        deposito->set(SCSceltaRapida::chiaveUltimo, "Studio");
        motore.azioni.clear();
        SCSceltaRapida& picker = apri();
        ASSERT_EQ(scelto(), studio.servizio);
        modo.scegli(picker);
        EXPECT_THAT(motore.azioni, ElementsAre("estendi ufficio._orvanto._tcp aMano"));
        EXPECT_EQ(deposito->string(SCSceltaRapida::chiaveUltimo), "Ufficio");
        EXPECT_EQ(SCSceltaRapida::attuale(), &picker) << "a choice alone does not close the picker";

        // Nothing while Extend is disabled.
        motore.impostaPuoEstendere(false);
        scorri();
        picker.seleziona(studio.servizio);
        EXPECT_FALSE(picker.estendiPulsante()->isEnabled());
        EXPECT_EQ(picker.estendiPulsante()->toolTip().toStdString(), testo("sc.riga.solo.schermo"));
        motore.azioni.clear();
        modo.scegli(picker);
        EXPECT_THAT(motore.azioni, IsEmpty());
        motore.impostaPuoEstendere(true);
        scorri();
        SCSceltaRapida::chiudiAperta();
    }
}

TEST_F(SceltaRapida, WhileConnectingTheCancelCancelsTheRequestAndExtendingClosesIt) {
    SCSceltaRapida& picker = apri();
    motore.impostaStato(StatoSchermo::inCorso("Studio"));
    scorri();
    EXPECT_EQ(di(picker.annulla()), testo("sc.rapida.annulla.richiesta"));
    EXPECT_EQ(di(picker.stato()), L10n::format("sc.stato.collego", {"Studio"}));
    EXPECT_FALSE(picker.estendiPulsante()->isEnabled());
    premi(Qt::Key_Escape);
    QTest::mouseClick(picker.annulla(), Qt::LeftButton);
    EXPECT_THAT(motore.azioni, ElementsAre("annulla", "annulla"));
    EXPECT_EQ(SCSceltaRapida::attuale(), &picker);

    motore.impostaSessione("Studio", true, std::nullopt);
    scorri();
    EXPECT_EQ(SCSceltaRapida::attuale(), nullptr);
    EXPECT_FALSE(picker.pannello()->isVisible());
    EXPECT_THAT(motore.suCambiamento, IsEmpty());
}

TEST_F(SceltaRapida, EscapeAndCancelCloseItOutsideARequest) {
    for (const char* come : {"Escape", "Cancel"}) {
        SCOPED_TRACE(come);
        SCSceltaRapida& picker = apri();
        if (std::string(come) == "Escape") {
            premi(Qt::Key_Escape);
        } else {
            QTest::mouseClick(picker.annulla(), Qt::LeftButton);
        }
        EXPECT_EQ(SCSceltaRapida::attuale(), nullptr);
        EXPECT_THAT(motore.azioni, IsEmpty());
    }
}

TEST_F(SceltaRapida, AReorderKeepsTheSelectedScreen) {
    SCSceltaRapida& picker = apri();
    picker.seleziona(cucina.servizio);
    motore.impostaTrovati({ufficio, studio, cucina});
    scorri();
    EXPECT_EQ(scelto(), cucina.servizio);
    EXPECT_TRUE(picker.estendiPulsante()->isEnabled());
    // Gone: the remembered one, else the first.
    motore.impostaTrovati({ufficio, studio});
    scorri();
    EXPECT_EQ(scelto(), ufficio.servizio);
}

TEST_F(SceltaRapida, OffItOffersToSwitchOn) {
    motore.impostaTrovati({});
    motore.impostaStato(StatoSchermo::spento());
    scorri();
    SCSceltaRapida& picker = apri();
    EXPECT_FALSE(picker.tabella()->isVisible());
    EXPECT_EQ(di(picker.stato()), testo("sc.stato.spento"));
    EXPECT_EQ(di(picker.vuoto()), testo("sc.rapida.spenta"));
    ASSERT_TRUE(picker.accendi()->isVisible());
    QTest::mouseClick(picker.accendi(), Qt::LeftButton);
    EXPECT_THAT(motore.azioni, ElementsAre("accendi"));

    // Switched on, the screens appear in the list.
    motore.impostaStato(StatoSchermo::inAscolto());
    motore.impostaTrovati({studio});
    scorri();
    EXPECT_TRUE(picker.tabella()->isVisible());
    EXPECT_FALSE(picker.accendi()->isVisible());
    EXPECT_EQ(scelto(), studio.servizio);
}

TEST_F(SceltaRapida, SearchingShowsTheSpinnerAndThePermissionTextWhenDenied) {
    motore.impostaTrovati({});
    scorri();
    SCSceltaRapida& picker = apri();
    EXPECT_FALSE(picker.tabella()->isVisible());
    EXPECT_TRUE(picker.rotella()->gira());
    EXPECT_EQ(di(picker.vuoto()), testo("sc.vuoto.cerco"));
    EXPECT_FALSE(picker.estendiPulsante()->isEnabled());
    EXPECT_EQ(SCSceltaRapida::selezionato(), std::nullopt);
    motore.impostaReteLocaleNegata(true);
    scorri();
    EXPECT_FALSE(picker.rotella()->gira());
    EXPECT_EQ(di(picker.vuoto()), testo("sc.vuoto.rete.locale"));
}

TEST_F(SceltaRapida, OpenedEmptyTheListTakesTheKeyboardOnceScreensAppear) {
    motore.impostaTrovati({});
    scorri();
    SCSceltaRapida& picker = apri();
    motore.impostaTrovati({studio, cucina});
    scorri();
    EXPECT_TRUE(runEventsUntil([&] { return picker.tabella()->hasFocus(); }, std::chrono::seconds(5)));
    premi(Qt::Key_Return);
    EXPECT_THAT(motore.azioni, ElementsAre("estendi studio._orvanto._tcp aMano"));
}

TEST_F(SceltaRapida, ASecondShowOnlyFrontsIt) {
    SCSceltaRapida& picker = apri();
    picker.seleziona(ufficio.servizio);
    picker.pannello()->move(picker.pannello()->pos() + QPoint(13, 17));
    const QPoint dove = picker.pannello()->pos();
    EXPECT_EQ(&apri(), &picker);
    EXPECT_EQ(picker.pannello()->pos(), dove);
    EXPECT_EQ(scelto(), ufficio.servizio);
}

TEST_F(SceltaRapida, ChoosingFromOutsideSelectsRemembersAndHandsItOverUnchecked) {
    motore.impostaPuoEstendere(false);
    scorri();
    SCSceltaRapida::scegli(cucina);
    ASSERT_NE(SCSceltaRapida::attuale(), nullptr);
    EXPECT_EQ(scelto(), cucina.servizio);
    EXPECT_EQ(deposito->string(SCSceltaRapida::chiaveUltimo), "Cucina");
    EXPECT_THAT(motore.azioni, ElementsAre("estendi cucina._orvanto._tcp aMano"));

    // A screen not listed leaves the selection, and is still handed over.
    SCSceltaRapida::scegli(schermo("Soffitta", "soffitta._orvanto._tcp"));
    EXPECT_EQ(scelto(), cucina.servizio);
    EXPECT_EQ(motore.azioni.back(), "estendi soffitta._orvanto._tcp aMano");
}

TEST_F(SceltaRapida, TheSettingsButtonClosesItThenOpensTheScreenWindow) {
    SCSceltaRapida& picker = apri();
    QTest::mouseClick(picker.impostazioni(), Qt::LeftButton);
    EXPECT_THAT(impostazioniAperte, ElementsAre(true));
    EXPECT_EQ(picker.impostazioni()->accessibleName().toStdString(), testo("sc.fascia.impostazioni"));
}

TEST_F(SceltaRapida, ClosingThePanelOrFromOutsideEndsThePicker) {
    apri().pannello()->close();
    EXPECT_EQ(SCSceltaRapida::attuale(), nullptr);
    EXPECT_THAT(motore.suCambiamento, IsEmpty());
    apri();
    SCSceltaRapida::chiudiAperta();
    EXPECT_EQ(SCSceltaRapida::attuale(), nullptr);
    EXPECT_EQ(SCSceltaRapida::selezionato(), std::nullopt);
    SCSceltaRapida::chiudiAperta();
}

TEST_F(SceltaRapida, TwoScreensOfOneNameShowTheirServices) {
    motore.impostaTrovati({studio, schermo("Studio", "studio-2._orvanto._tcp")});
    scorri();
    SCSceltaRapida& picker = apri();
    std::vector<std::string> nomi;
    for (int riga = 0; riga < 2; ++riga) {
        auto* cella = qobject_cast<SCCellaScelta*>(picker.tabella()->indexWidget(picker.tabella()->model()->index(riga, 0)));
        ASSERT_NE(cella, nullptr);
        nomi.push_back(di(cella->nome()));
    }
    EXPECT_THAT(nomi, ElementsAre("studio._orvanto._tcp", "studio-2._orvanto._tcp"));
}

TEST_F(SceltaRapida, TheSelectedCellTurnsWhiteOnlyWhileTheListHasTheFocus) {
    SCSceltaRapida& picker = apri();
    SCTabellaScelta* tabella = picker.tabella();
    auto cella = [&](int riga) { return qobject_cast<SCCellaScelta*>(tabella->indexWidget(tabella->model()->index(riga, 0))); };
    ASSERT_TRUE(runEventsUntil([&] { return tabella->hasFocus(); }, std::chrono::seconds(5)));
    ASSERT_TRUE(runEventsUntil([&] { return cella(0)->enfatizzata(); }, std::chrono::seconds(5)));
    // The colour each label draws its text with, on the list's background.
    auto colore = [](const QLabel* l) { return l->palette().color(l->foregroundRole()); };
    EXPECT_EQ(colore(cella(0)->nome()), QColor(Qt::white));
    EXPECT_EQ(colore(cella(0)->dettaglio()), QColor(255, 255, 255, 217));
    EXPECT_NE(colore(cella(1)->dettaglio()), colore(cella(1)->nome())) << "the detail is the quieter line";
    EXPECT_FALSE(cella(1)->enfatizzata());
    picker.annulla()->setFocus();
    ASSERT_TRUE(runEventsUntil([&] { return !cella(0)->enfatizzata(); }, std::chrono::seconds(5)));
    EXPECT_NE(colore(cella(0)->nome()), QColor(Qt::white));
}

// The list as another picker uses it: closures unset swallow the keys; the
// arrows keep moving the selection.
TEST(TabellaScelta, ReturnEnterAndEscapeGoToTheClosuresAndNowhereElse) {
    offscreenApplication();
    QWidget finestra;
    int invii = 0, uscite = 0, altrove = 0;
    auto* scorciatoia = new QShortcut(QKeySequence(Qt::Key_Escape), &finestra);
    QObject::connect(scorciatoia, &QShortcut::activated, [&] { ++altrove; });
    auto* tabella = new SCTabellaScelta(&finestra);
    QStandardItemModel modello(3, 1);
    tabella->setModel(&modello);
    tabella->setCurrentIndex(modello.index(0, 0));
    finestra.show();
    tabella->setFocus();
    for (auto tasto : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(tabella, tasto);
    EXPECT_EQ(altrove, 0);
    tabella->suInvio = [&] { ++invii; };
    tabella->suEsc = [&] { ++uscite; };
    QTest::keyClick(tabella, Qt::Key_Return);
    QTest::keyClick(tabella, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(tabella, Qt::Key_Escape);
    EXPECT_EQ(invii, 2);
    EXPECT_EQ(uscite, 1);
    EXPECT_EQ(altrove, 0);
    QTest::keyClick(tabella, Qt::Key_Down);
    EXPECT_EQ(tabella->currentIndex().row(), 1);
}

} // namespace
} // namespace orvanto
