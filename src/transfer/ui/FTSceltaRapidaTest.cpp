#include "transfer/ui/FTSceltaRapida.hpp"

#include "connector/AzioniAssistenti.hpp"
#include "control/ui/PCLabel.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/Rotella.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "screen/ui/SCTabellaScelta.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/TemporaryFolder.hpp"
#include "transfer/Preferenze.hpp"
#include "transfer/TestMotoreTrasferimento.hpp"
#include "transfer/ui/ControlliRiquadro.hpp"
#include "transfer/ui/FTCellaScelta.hpp"
#include "transfer/ui/FTTransferWindowController.hpp"
#include "transfer/ui/TestoVisteFT.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using W = FTTransferWindowController;

MacTrovato pari(std::string nome, std::string servizio, std::string dispositivo = "mac") {
    MacTrovato m;
    m.nome = std::move(nome);
    m.servizio = std::move(servizio);
    m.dispositivo = std::move(dispositivo);
    return m;
}

const MacTrovato pStudio = pari("Studio", "studio._ft._tcp");
const MacTrovato pCucina = pari("Cucina", "cucina._ft._tcp");
const MacTrovato pUfficio = pari("Ufficio", "ufficio._ft._tcp");

std::string testoScelta(const char* chiave) {
    return testoVisteFT(chiave).toStdString();
}
std::string diScelta(const QLabel* etichetta) {
    return etichetta->text().toStdString();
}

class SceltaRapidaFile : public ::testing::Test {
  protected:
    void SetUp() override {
        isolateSettings();
        offscreenApplication();
        for (const auto k : {Preferenze::chiaveWidgetAcceso, Preferenze::chiaveWidgetModo,
                             Preferenze::chiaveWidgetAngolo, Preferenze::chiaveWidgetMisura})
            Defaults::standard().remove(k);
        MotoreTrasferimento::Ambiente ambiente;
        ambiente.casa = casa.path();
        motore = TestMotoreTrasferimento::crea(std::move(ambiente));
        motore->cartellaArrivoFinta = motore->cartellaPredefinita();
        FTSceltaRapida::fonte() = FonteSceltaFile::di(*motore);
        W::usaAmbiente({motore, nullptr, nullptr, nullptr});
        acceso({pStudio, pCucina, pUfficio}, std::nullopt);
    }
    void TearDown() override {
        if (FTSceltaRapida* picker = FTSceltaRapida::attuale()) picker->chiudi();
        if (W* finestra = W::condiviso()) finestra->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        W::usaAmbiente({});
    }

    // Transfer on, listing `elenco` with `scelto` the target.
    void acceso(std::vector<MacTrovato> elenco, std::optional<std::string> scelto, bool modificabile = true) {
        motore->accesoFinto = true;
        motore->dispositiviFinti = {std::move(elenco), std::move(scelto), modificabile};
    }
    // The engine tells its observers of a change, as it does on the main thread.
    void cambia() {
        const auto osservatori = motore->suCambiamento;
        for (const auto& [chiave, osservatore] : osservatori)
            osservatore();
    }
    FTSceltaRapida& apri() {
        FTSceltaRapida::mostra();
        return *FTSceltaRapida::attuale();
    }
    static std::optional<std::string> selezionato() {
        const auto m = FTSceltaRapida::attuale()->selezionato();
        return m ? std::optional(m->servizio) : std::nullopt;
    }
    static FTCellaScelta* cella(int riga) {
        SCTabellaScelta* tabella = FTSceltaRapida::attuale()->tabella();
        return static_cast<FTCellaScelta*>(tabella->indexWidget(tabella->model()->index(riga, 0)));
    }
    static void premi(Qt::Key tasto) { QTest::keyClick(FTSceltaRapida::attuale()->tabella(), tasto); }
    // Notifications run on the main queue.
    static void scorri() { MainQueue::shared().drain(); }

    TemporaryFolder casa;
    std::shared_ptr<TestMotoreTrasferimento> motore;
};

double alfaRiquadro(const QWidget& riga) {
    const auto* velo = static_cast<const QGraphicsOpacityEffect*>(riga.graphicsEffect());
    return velo->isEnabled() ? velo->opacity() : 1.0;
}

TEST_F(SceltaRapidaFile, EachEngineStateShowsItsTextsButtonsAndWidgetControls) {
    struct Caso {
        const char* nome;
        std::function<void(TestMotoreTrasferimento&)> prepara;
        std::string stato;
        std::optional<std::string> vuoto; // none: the list shows
        bool accendi, rotella, seleziona, controlli, arancione;
    };
    const std::vector<Caso> casi{
        {"off",
         [](TestMotoreTrasferimento& m) {
             m.accesoFinto = false;
             m.intentoAccesoFinto = false;
         },
         testoScelta("ft.status.off"), testoScelta("ft.rapida.spento"), true, false, false, false, false},
        {"paused", [](TestMotoreTrasferimento& m) { m.sospesoFinto = true; },
         testoScelta("ft.status.paused.title"), testoScelta("ft.status.paused.detail"), false, false, false,
         false, false},
        {"on, no peer", [](TestMotoreTrasferimento& m) { m.dispositiviFinti.elenco.clear(); },
         testoScelta("ft.target.none"), testoScelta("ft.status.waiting.subject"), false, true, false, true,
         false},
        // Asked to be on, its listener not up yet: on all the same.
        {"switched on, not listening",
         [](TestMotoreTrasferimento& m) {
             m.accesoFinto = false;
             m.intentoAccesoFinto = true;
             m.dispositiviFinti.elenco.clear();
         },
         testoScelta("ft.target.none"), testoScelta("ft.status.waiting.subject"), false, true, false, true,
         false},
        {"one peer", [](TestMotoreTrasferimento& m) { m.dispositiviFinti.elenco = {pStudio}; },
         testoVisteFT("ft.rapida.trovato", {1}).toStdString(), std::nullopt, false, false, true, true, false},
        {"three peers", [](TestMotoreTrasferimento&) {}, testoVisteFT("ft.rapida.trovati", {3}).toStdString(),
         std::nullopt, false, false, true, true, false},
        {"sending", [](TestMotoreTrasferimento& m) { m.dispositiviFinti.sceltaPossibile = false; },
         testoScelta("ft.rapida.invio"), std::nullopt, false, false, false, true, true},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        motore->sospesoFinto = false;
        motore->intentoAccesoFinto = false;
        acceso({pStudio, pCucina, pUfficio}, std::nullopt);
        c.prepara(*motore);
        FTSceltaRapida& picker = apri();

        EXPECT_EQ(diScelta(picker.stato()), c.stato);
        const QColor colore = picker.stato()->palette().color(QPalette::WindowText);
        EXPECT_EQ(colore, Colori::colore(c.arancione ? Colori::arancione : Colori::etichettaSecondaria,
                                         picker.stato()->palette()));
        EXPECT_EQ(picker.tabella()->isHidden(), c.vuoto.has_value());
        if (c.vuoto) {
            EXPECT_EQ(diScelta(picker.vuoto()), *c.vuoto);
            EXPECT_TRUE(picker.trovati().empty());
        }
        EXPECT_EQ(picker.accendi()->isVisible(), c.accendi);
        EXPECT_EQ(picker.rotella()->gira(), c.rotella);
        EXPECT_EQ(picker.seleziona()->isEnabled(), c.seleziona);
        ControlliRiquadro& controlli = *picker.controlliRiquadro();
        EXPECT_EQ(controlli.acceso()->isEnabled(), c.controlli);
        EXPECT_DOUBLE_EQ(alfaRiquadro(controlli), c.controlli ? 1.0 : 0.45);
        picker.chiudi();
    }
}

TEST_F(SceltaRapidaFile, WhileSendingReturnChoosesNothingAndThePickerStays) {
    acceso({pStudio, pCucina}, pStudio.servizio, false);
    FTSceltaRapida& picker = apri();
    ASSERT_EQ(selezionato(), pStudio.servizio);
    premi(Qt::Key_Down);
    ASSERT_EQ(selezionato(), pCucina.servizio);
    EXPECT_FALSE(picker.seleziona()->isEnabled());
    premi(Qt::Key_Return);
    picker.premutoSeleziona();
    EXPECT_THAT(motore->chiamate, IsEmpty());
    EXPECT_EQ(FTSceltaRapida::attuale(), &picker);
}

TEST_F(SceltaRapidaFile, ReturnChoosesTheSelectedPeerAndUnregisters) {
    FTSceltaRapida& picker = apri();
    const std::string chiave = picker.chiaveOsservatore();
    EXPECT_THAT(chiave, ::testing::MatchesRegex("scelta-rapida-file-[0-9]+"));
    EXPECT_EQ(motore->suCambiamento.count(chiave), 1u);
    premi(Qt::Key_Down);
    premi(Qt::Key_Return);
    EXPECT_THAT(motore->chiamate, ElementsAre("scegli " + pCucina.servizio));
    EXPECT_EQ(FTSceltaRapida::attuale(), nullptr);
    EXPECT_EQ(motore->suCambiamento.count(chiave), 0u);
}

TEST_F(SceltaRapidaFile, EveryWayOfClosingRemovesItsObserver) {
    struct Modo {
        const char* nome;
        std::function<void(FTSceltaRapida&)> chiudi;
    };
    const std::vector<Modo> modi{
        {"Escape", [](FTSceltaRapida&) { premi(Qt::Key_Escape); }},
        {"cancel", [](FTSceltaRapida& p) { p.annulla()->click(); }},
        {"close", [](FTSceltaRapida& p) { p.pannello()->close(); }},
        {"gear", [](FTSceltaRapida& p) { p.impostazioni()->click(); }},
        {"destroyed while open", [](FTSceltaRapida& p) { delete &p; }},
    };
    for (const Modo& modo : modi) {
        SCOPED_TRACE(modo.nome);
        FTSceltaRapida& picker = apri();
        const std::string chiave = picker.chiaveOsservatore();
        modo.chiudi(picker);
        EXPECT_EQ(FTSceltaRapida::attuale(), nullptr);
        EXPECT_EQ(motore->suCambiamento.count(chiave), 0u);
        // Gone once the event loop lets it go; a notification then finds no one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        NotificationCenter::defaultCenter().post(AzioniAssistenti::impostazioniCambiateDaUnAssistente);
        scorri();
    }
    EXPECT_THAT(motore->chiamate, Not(Contains(StartsWith("scegli")))) << "closing chose a peer";
    ASSERT_NE(W::condiviso(), nullptr) << "the gear did not open the transfer window";
}

TEST_F(SceltaRapidaFile, ShowingItAgainOnlyBringsTheSamePanelForward) {
    FTSceltaRapida& picker = apri();
    premi(Qt::Key_Down);
    picker.pannello()->move(picker.pannello()->pos() + QPoint(30, -20));
    const QPoint dove = picker.pannello()->pos();
    acceso({pUfficio}, std::nullopt);
    FTSceltaRapida::mostra();
    EXPECT_EQ(FTSceltaRapida::attuale(), &picker);
    EXPECT_EQ(picker.pannello()->pos(), dove);
    EXPECT_EQ(selezionato(), pCucina.servizio) << "showing it again refreshed it";
}

TEST_F(SceltaRapidaFile, ARefreshKeepsTheUsersPeerElseSelectsTheTarget) {
    acceso({pStudio, pCucina, pUfficio}, pUfficio.servizio);
    FTSceltaRapida& picker = apri();
    EXPECT_EQ(selezionato(), pUfficio.servizio) << "opened on the current target";
    premi(Qt::Key_Up);
    ASSERT_EQ(selezionato(), pCucina.servizio);

    const MacTrovato nuovo = pari("Aula", "aula._ft._tcp");
    acceso({nuovo, pStudio, pCucina, pUfficio}, pUfficio.servizio);
    cambia();
    EXPECT_EQ(selezionato(), pCucina.servizio);
    EXPECT_EQ(picker.tabella()->selectionModel()->selectedRows().front().row(), 2);

    acceso({nuovo, pStudio, pUfficio}, pUfficio.servizio);
    cambia();
    EXPECT_EQ(selezionato(), pUfficio.servizio) << "the user's peer went: the target is selected";
    acceso({nuovo, pStudio}, std::nullopt);
    cambia();
    EXPECT_EQ(selezionato(), nuovo.servizio) << "no target: the first row";
}

TEST_F(SceltaRapidaFile, TheCheckMarkShowsOnTheTargetOnlyAndTheSelectionTurnsWhite) {
    acceso({pStudio, pCucina, pUfficio}, pCucina.servizio);
    FTSceltaRapida& picker = apri();
    for (int riga = 0; riga < 3; ++riga)
        EXPECT_EQ(!cella(riga)->spunta()->isHidden(), riga == 1) << riga;
    EXPECT_EQ(cella(1)->spunta()->accessibleName().toStdString(), testoScelta("ft.rapida.attuale"));
    EXPECT_EQ(cella(1)->spunta()->toolTip().toStdString(), testoScelta("ft.rapida.attuale"));

    ASSERT_TRUE(runEventsUntil([&] { return picker.tabella()->hasFocus(); }, 5s));
    ASSERT_TRUE(runEventsUntil([&] { return cella(1)->enfatizzata(); }, 5s));
    const auto colore = [](const QLabel* l) { return l->palette().color(l->foregroundRole()); };
    EXPECT_EQ(colore(cella(1)->nome()), QColor(Qt::white));
    EXPECT_EQ(colore(cella(1)->dettaglio()), QColor(255, 255, 255, 217));
    const QImage bianca = cella(1)->spunta()->pixmap().toImage();
    picker.annulla()->setFocus();
    ASSERT_TRUE(runEventsUntil([&] { return !cella(1)->enfatizzata(); }, 5s));
    EXPECT_NE(cella(1)->spunta()->pixmap().toImage(), bianca)
        << "the mark stays white off the focused selection";

    acceso({pStudio, pCucina}, std::nullopt);
    cambia();
    EXPECT_TRUE(cella(0)->spunta()->isHidden());
    EXPECT_TRUE(cella(1)->spunta()->isHidden());
    EXPECT_EQ(selezionato(), pCucina.servizio);
}

TEST_F(SceltaRapidaFile, TwoPeersOfOneNameShowTheirServicesAndEachKindItsDetail) {
    MacTrovato telefono = pari("Giulia", "giulia._ft._tcp", "iphone");
    acceso({pari("Studio", "pStudio-a._ft._tcp"), pari("Studio", "pStudio-b._ft._tcp"), telefono},
           std::nullopt);
    apri();
    EXPECT_EQ(diScelta(cella(0)->nome()), "pStudio-a._ft._tcp");
    EXPECT_EQ(diScelta(cella(1)->nome()), "pStudio-b._ft._tcp");
    EXPECT_EQ(diScelta(cella(2)->nome()), "Giulia");
    EXPECT_EQ(diScelta(cella(0)->dettaglio()), "Computer · " + telefono.tipo().nomeDaMostrare());
    EXPECT_EQ(diScelta(cella(2)->dettaglio()), "iPhone · " + telefono.tipo().nomeDaMostrare());
}

TEST(SceltaRapidaFileSimbolo, APeerTakesTheSymbolOfItsKindThenOfItsName) {
    struct Caso {
        const char* nome;
        const char* dispositivo;
        const char* simbolo;
    };
    for (const Caso& c : std::vector<Caso>{
             {"iMac", "mac", "desktopcomputer"},
             {"IMAC pStudio", "mac", "desktopcomputer"},
             {"Mac mini di Anna", "mac", "macmini"},
             {"MacMini", "mac", "macmini"},
             {"Studio", "mac", "macstudio"},
             {"Mac Pro", "mac", "macpro.gen3"},
             {"Portatile", "mac", "laptopcomputer"},
             {"Studio", "ipad", "ipad.landscape"},
             {"iMac", "iphone", "iphone"},
             // The kind is compared whole, as peers send it.
             {"Studio", "iPad", "macstudio"},
         }) {
        SCOPED_TRACE(std::string(c.nome) + " / " + c.dispositivo);
        EXPECT_EQ(FTSceltaRapida::simbolo(pari(c.nome, "x._ft._tcp", c.dispositivo)), c.simbolo);
    }
}

TEST_F(SceltaRapidaFile, WidgetControlsFollowTheSwitchAndTheMode) {
    FTSceltaRapida& picker = apri();
    ControlliRiquadro& c = *picker.controlliRiquadro();
    struct Caso {
        bool acceso;
        ModoWidget modo;
        bool modoAbilitato, angoloAbilitato;
    };
    for (const Caso& caso : std::vector<Caso>{{false, ModoWidget::angolo, false, false},
                                              {true, ModoWidget::angolo, true, true},
                                              {true, ModoWidget::sempre, true, false}}) {
        SCOPED_TRACE(std::to_string(caso.acceso) + " " + std::to_string(valoreGrezzo(caso.modo)));
        Preferenze::impostaWidgetAcceso(caso.acceso);
        Preferenze::impostaWidgetModo(caso.modo);
        picker.aggiornaRiquadro();
        EXPECT_EQ(c.acceso()->isChecked(), caso.acceso);
        EXPECT_EQ(c.modo()->isEnabled(), caso.modoAbilitato);
        EXPECT_EQ(c.misura()->isEnabled(), caso.modoAbilitato);
        EXPECT_EQ(c.angolo()->isEnabled(), caso.angoloAbilitato);
    }
}

TEST_F(SceltaRapidaFile, AWidgetControlStoresAppliesAndReloadsTheTransferWindowOnly) {
    Preferenze::impostaWidgetAcceso(true);
    W::mostra();
    W* finestra = W::condiviso();
    ASSERT_NE(finestra, nullptr);
    FTSceltaRapida& picker = apri();
    ControlliRiquadro& c = *picker.controlliRiquadro();
    motore->chiamate.clear();

    c.misura()->setCurrentIndex(2);
    emit c.misura()->activated(2);
    EXPECT_EQ(Preferenze::widgetMisura(), MisuraWidget::grande);
    EXPECT_THAT(motore->chiamate, ElementsAre("applicaRiquadro"));
    // Changed behind both before the post arrives: the window reloads and
    // shows it, the picker that posted does not.
    Preferenze::impostaWidgetAngolo(AngoloWidget::altoSinistra);
    scorri();
    EXPECT_EQ(finestra->cornerSize()->currentIndex(), 2);
    EXPECT_EQ(finestra->cornerPos()->currentIndex(), 2);
    EXPECT_EQ(c.angolo()->currentIndex(), 1);

    // The window's own change reaches the picker.
    finestra->cornerMode()->setCurrentIndex(1);
    emit finestra->cornerMode()->activated(1);
    scorri();
    EXPECT_EQ(Preferenze::widgetModo(), ModoWidget::sempre);
    EXPECT_EQ(c.modo()->currentIndex(), 1);
    EXPECT_FALSE(c.angolo()->isEnabled());
}

// The send widget as the engine drives it: what it was told last.
struct WidgetRegistrato final : WidgetInvio {
    std::vector<std::string>* ricevuti;
    explicit WidgetRegistrato(std::vector<std::string>* r) : ricevuti(r) {}
    void impostaAngolo(AngoloWidget a) override {
        ricevuti->push_back("angolo " + std::to_string(valoreGrezzo(a)));
    }
    void impostaMisura(MisuraWidget m) override {
        ricevuti->push_back("misura " + std::to_string(valoreGrezzo(m)));
    }
    void impostaPosizioneLibera(std::optional<Punto>) override {}
    void impostaModo(ModoWidget) override {}
    void impostaDestinazione(const std::string&) override {}
    void accendi() override {}
    void spegni() override {}
};

TEST_F(SceltaRapidaFile, TheDefaultBindingsApplyAChangedControlToTheSendWidgetThroughTheEngine) {
    std::vector<std::string> ricevuti;
    const auto prima = MotoreTrasferimento::creaWidget;
    MotoreTrasferimento::creaWidget = [&ricevuti] { return std::make_unique<WidgetRegistrato>(&ricevuti); };
    MotoreTrasferimento::Ambiente ambiente;
    ambiente.casa = casa.path();
    const auto vero = MotoreTrasferimento::crea(std::move(ambiente));
    FTSceltaRapida::fonte() = FonteSceltaFile::di(*vero);
    FTSceltaRapida& picker = apri();
    ControlliRiquadro& c = *picker.controlliRiquadro();

    c.misura()->setCurrentIndex(0);
    c.angolo()->setCurrentIndex(2);
    picker.cambiaRiquadro();
    EXPECT_EQ(Preferenze::widgetMisura(), MisuraWidget::piccolo);
    EXPECT_EQ(Preferenze::widgetAngolo(), AngoloWidget::altoSinistra);
    EXPECT_THAT(ricevuti, Contains("misura " + std::to_string(valoreGrezzo(MisuraWidget::piccolo))));
    EXPECT_THAT(ricevuti, Contains("angolo " + std::to_string(valoreGrezzo(AngoloWidget::altoSinistra))));
    const std::string chiave = picker.chiaveOsservatore();
    EXPECT_EQ(vero->suCambiamento.count(chiave), 1u);
    picker.chiudi();
    EXPECT_EQ(vero->suCambiamento.count(chiave), 0u);
    MotoreTrasferimento::creaWidget = prima;
}

TEST_F(SceltaRapidaFile, SwitchingOnAsksTheEngineAndWaitsForItsReport) {
    motore->accesoFinto = false;
    FTSceltaRapida& picker = apri();
    ASSERT_TRUE(picker.accendi()->isVisible());
    picker.accendi()->click();
    EXPECT_THAT(motore->chiamate, ElementsAre("accendi"));
    EXPECT_EQ(diScelta(picker.stato()), testoScelta("ft.status.off")) << "changed before the engine reported";
    motore->accesoFinto = true;
    cambia();
    EXPECT_EQ(diScelta(picker.stato()), testoVisteFT("ft.rapida.trovati", {3}).toStdString());
    EXPECT_FALSE(picker.accendi()->isVisible());
}

TEST_F(SceltaRapidaFile, TheDefaultSourceDrivesTheSharedEngine) {
    const FonteSceltaFile& f = FonteSceltaFile::predefinita();
    MotoreTrasferimento& condiviso = MotoreTrasferimento::condiviso();
    f.osserva("prova", [] {});
    EXPECT_EQ(condiviso.suCambiamento.count("prova"), 1u);
    f.smetti("prova");
    EXPECT_EQ(condiviso.suCambiamento.count("prova"), 0u);
    EXPECT_EQ(f.acceso(), condiviso.acceso() || condiviso.intentoAcceso());
}

} // namespace
} // namespace orvanto
