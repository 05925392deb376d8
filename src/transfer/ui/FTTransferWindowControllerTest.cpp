#include "transfer/ui/FTTransferWindowController.hpp"

#include "connector/AzioniAssistenti.hpp"
#include "control/ui/PCDecidedBandView.hpp"
#include "control/ui/PCPairPanelView.hpp"
#include "control/ui/PCPermissionsSheetController.hpp"
#include "control/ui/PCPulsanteBlocca.hpp"
#include "foundation/ui/Interruttore.hpp"
#include "foundation/ui/LockdownLucchetto.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/TemporaryFolder.hpp"
#include "transfer/Autorizzazioni.hpp"
#include "transfer/DestinatariFile.hpp"
#include "transfer/Preferenze.hpp"
#include "transfer/TestMotoreTrasferimento.hpp"
#include "transfer/ui/FTDropBoxView.hpp"
#include "transfer/ui/FTProgressStrip.hpp"
#include "transfer/ui/FTReceivedLogView.hpp"
#include "transfer/ui/FTStatusRowView.hpp"
#include "transfer/ui/TestoVisteFT.hpp"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Caso = FTStatusRowView::State::Caso;
using St = FTStatusRowView::State;
using W = FTTransferWindowController;

MacTrovato mac(std::string nome, std::string servizio, std::string dispositivo = "mac") {
    MacTrovato m;
    m.nome = std::move(nome);
    m.servizio = std::move(servizio);
    m.dispositivo = std::move(dispositivo);
    return m;
}

std::vector<std::uint8_t> chiave(std::uint8_t primo) {
    std::vector<std::uint8_t> k(32, 0x5A);
    k[0] = primo;
    return k;
}

std::string id(const std::vector<std::uint8_t>& k) {
    return AutorizzazioniControllo::esadecimale(k);
}

std::vector<QString> voci(const QComboBox& popup) {
    std::vector<QString> testi;
    for (int i = 0; i < popup.count(); ++i)
        testi.push_back(popup.itemText(i));
    return testi;
}

double alfa(const QWidget& riga) {
    return static_cast<const QGraphicsOpacityEffect*>(riga.graphicsEffect())->opacity();
}

class FinestraTrasferimento : public ::testing::Test {
  protected:
    void SetUp() override {
        isolateSettings();
        offscreenApplication();
        for (const auto k : {Preferenze::chiaveAutomatico, Preferenze::chiaveWidgetAcceso, Preferenze::chiaveWidgetModo,
                             Preferenze::chiaveWidgetAngolo, Preferenze::chiaveWidgetMisura})
            Defaults::standard().remove(k);
        Autorizzazioni::dimenticaTutti();
        DestinatariFile::dimenticaTutte();
        MotoreTrasferimento::Ambiente ambiente;
        ambiente.principale = &principale;
        ambiente.casa = casa.path();
        motore = TestMotoreTrasferimento::crea(std::move(ambiente));
        motore->cartellaArrivoFinta = motore->cartellaPredefinita();
        W::Ambiente a;
        a.motore = motore;
        a.orologio = &orologio;
        a.principale = &principale;
        a.scegliCartella = [this](QWidget*, const QString&) {
            ++sceltePosteAlUtente;
            if (duranteLaScelta) duranteLaScelta();
            return sceltaDellUtente;
        };
        W::usaAmbiente(a);
        prima = PortaFinestraFT::attuale();
        PortaFinestraFT::imposta(W::porta());
        osservatore = NotificationCenter::defaultCenter().addObserver(
            std::string(AzioniAssistenti::impostazioniCambiateDaUnAssistente), [this] { ++avvisi; });
    }
    void TearDown() override {
        if (W* f = W::condiviso()) f->close();
        runEventsUntil([] { return false; }, 0ms, &principale);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PortaFinestraFT::imposta(prima);
        W::usaAmbiente({});
    }

    W& aperta() {
        W::mostra();
        return *W::condiviso();
    }
    bool finche(const std::function<bool()>& fatto) { return runEventsUntil(fatto, 10s, &principale); }
    QLabel* scadenza(W& f) { return f.pannelloCifre()->findChild<QLabel*>(QStringLiteral("scadenza")); }
    std::string secondi(W& f) {
        QLabel* etichetta = scadenza(f);
        return etichetta && !etichetta->isHidden() ? etichetta->text().toStdString() : std::string("(hidden)");
    }
    static std::string attesi(int n) { return L10n::format("pc.pair.expires", {n}); }
    // The display the window handed the engine.
    std::shared_ptr<SchermoTrasferimento> schermo() { return motore->schermo.lock(); }
    bool chiamato(const std::string& chiamata) {
        return std::ranges::find(motore->chiamate, chiamata) != motore->chiamate.end();
    }

    ManualClock orologio;
    MainQueue& principale = MainQueue::shared();
    TemporaryFolder casa;
    std::shared_ptr<TestMotoreTrasferimento> motore;
    std::optional<std::filesystem::path> sceltaDellUtente;
    int sceltePosteAlUtente = 0;
    std::function<void()> duranteLaScelta;
    PortaFinestraFT prima;
    NotificationCenter::Registration osservatore;
    int avvisi = 0;
};

TEST_F(FinestraTrasferimento, OpenedWhileConnectedShowsThePushedStateLogAndPeerAtOnce) {
    motore->statoFinto = St::connected("Thunderbolt", "Studio", 930);
    motore->accesoFinto = true;
    motore->registroFinto = {{FTReceivedLogView::Entry::done("a.txt", "1 KB", 20), {}, true},
                             {FTReceivedLogView::Entry::failed("b.txt", "no"), {}, false}};
    motore->riuscitiOggiFinti = 1;
    motore->dispositiviFinti = {{mac("Studio", "Studio._ft"), mac("Ufficio", "Ufficio._ft")}, "Studio._ft", true};

    W& f = aperta();

    EXPECT_EQ(f.statusRow()->state(), motore->statoFinto);
    EXPECT_EQ(f.dropBox()->state(), (FTDropBoxView::State{FTDropBoxView::Ready{"Studio"}}));
    EXPECT_EQ(f.log()->entries().size(), 2u);
    EXPECT_EQ(f.logCount()->text(), testoVisteFT("ft.log.count", {1}));
    EXPECT_EQ(f.targetPopup()->currentIndex(), 0);
    EXPECT_EQ(f.serviziInTendina(), (std::vector<std::string>{"Studio._ft", "Ufficio._ft"}));
    EXPECT_TRUE(f.powerSwitch()->isChecked());
    EXPECT_TRUE(f.targetPopup()->isEnabled());

    f.targetPopup()->setCurrentIndex(1);
    f.sceltoMac();
    EXPECT_TRUE(chiamato("scegli Ufficio._ft"));
    EXPECT_EQ(W::condiviso(), &f) << "one window";
    W::mostra();
    EXPECT_EQ(W::condiviso(), &f);
}

TEST_F(FinestraTrasferimento, TheTargetPopupListsPeersByNameOrServiceWithThePlaceholderWhenNoneIsChosen) {
    const auto entry = [](const MacTrovato& m, const std::string& nome) {
        return testoVisteFT("ft.target.entry", {nome, m.tipo().nomeDaMostrare()});
    };
    const MacTrovato studioA = mac("Studio", "Studio._a");
    const MacTrovato studioB = mac("Studio", "Studio #2._b", "ipad");
    const MacTrovato ufficio = mac("Ufficio", "Ufficio._c", "iphone");
    struct Riga {
        const char* nome;
        std::vector<MacTrovato> peers;
        std::optional<std::string> scelto;
        bool possibile;
        std::vector<QString> testi;
        std::vector<std::string> servizi;
        int selezionato;
        bool abilitato;
    };
    const std::vector<Riga> casi = {
        {"no peers", {}, std::nullopt, true, {testoVisteFT("ft.target.none")}, {""}, 0, false},
        {"two called Studio, one chosen",
         {studioA, studioB, ufficio},
         "Studio #2._b",
         true,
         {entry(studioA, "Studio._a"), entry(studioB, "Studio #2._b"), entry(ufficio, "Ufficio")},
         {"Studio._a", "Studio #2._b", "Ufficio._c"},
         1,
         true},
        {"none chosen",
         {ufficio},
         std::nullopt,
         true,
         {testoVisteFT("ft.target.pick"), entry(ufficio, "Ufficio")},
         {"", "Ufficio._c"},
         0,
         true},
        {"a chosen one not listed", {ufficio}, "Altro._x", true, {entry(ufficio, "Ufficio")}, {"Ufficio._c"}, 0, true},
        {"while sending", {ufficio}, "Ufficio._c", false, {entry(ufficio, "Ufficio")}, {"Ufficio._c"}, 0, false},
    };
    for (const Riga& c : casi) {
        SCOPED_TRACE(c.nome);
        QComboBox popup;
        const auto servizi = W::riempiTendina(popup, c.peers, c.scelto, c.possibile);
        EXPECT_EQ(voci(popup), c.testi);
        EXPECT_EQ(servizi, c.servizi);
        EXPECT_EQ(popup.currentIndex(), c.selezionato);
        EXPECT_EQ(popup.isEnabled(), c.abilitato);
    }
    QComboBox popup;
    W::riempiTendina(popup, {studioA, studioB, ufficio}, "Studio._a", true);
    EXPECT_TRUE(popup.itemIcon(0).isNull()) << "a computer has no device symbol";
    EXPECT_FALSE(popup.itemIcon(1).isNull()) << "an iPad";
    EXPECT_FALSE(popup.itemIcon(2).isNull()) << "an iPhone";
}

TEST_F(FinestraTrasferimento, ThePlaceholderAndTheNoneItemChooseNothing) {
    motore->dispositiviFinti = {{mac("Studio", "Studio._ft")}, std::nullopt, true};
    W& f = aperta();
    ASSERT_EQ(f.targetPopup()->count(), 2);
    f.targetPopup()->setCurrentIndex(0);
    f.sceltoMac();
    schermo()->mostraDispositivi({}, std::nullopt, true);
    f.sceltoMac();
    EXPECT_EQ(std::ranges::count_if(motore->chiamate, [](const std::string& c) { return c.starts_with("scegli"); }),
              0);
}

TEST_F(FinestraTrasferimento, EveryStatePushPutsBothStripsBackToIdleAndDimsTheWidgetRowWhereTransferIsOff) {
    Preferenze::impostaWidgetAcceso(true);
    Preferenze::impostaWidgetModo(ModoWidget::angolo);
    W& f = aperta();
    struct Riga {
        const char* nome;
        St stato;
        bool intento;
        bool attiva;
    };
    const std::vector<Riga> casi = {
        {"off", St::semplice(Caso::off), true, false},
        {"suspended", St::semplice(Caso::sospeso), true, false},
        {"no cable, not switched on", St::semplice(Caso::noCable), false, false},
        {"no cable, switched on", St::semplice(Caso::noCable), true, true},
        {"waiting", St::waiting("Thunderbolt"), true, true},
        {"connected", St::connected("Thunderbolt", "Studio", 900), true, true},
        {"reconnecting", St::reconnecting("Studio", 900), true, true},
        {"refused", St::refused("Studio"), true, true},
        {"blocked", St::semplice(Caso::blocked), true, true},
    };
    for (const Riga& c : casi) {
        SCOPED_TRACE(c.nome);
        motore->intentoAccesoFinto = c.intento;
        schermo()->mostraAvanzamento(0.5, "1 MB", "2 MB", 3);
        ASSERT_FALSE(f.leftStrip()->bar()->isHidden());
        schermo()->mostraStato(c.stato);
        EXPECT_FALSE(f.leftStrip()->label()->isHidden()) << "idle";
        EXPECT_TRUE(f.leftStrip()->bar()->isHidden());
        EXPECT_TRUE(f.rightStrip()->bar()->isHidden());
        EXPECT_DOUBLE_EQ(alfa(*f.footerRow1()), c.attiva ? 1.0 : 0.45);
        for (QWidget* controllo : {static_cast<QWidget*>(f.cornerEnable()), static_cast<QWidget*>(f.cornerMode()),
                                   static_cast<QWidget*>(f.cornerPos()), static_cast<QWidget*>(f.cornerSize())})
            EXPECT_EQ(controllo->isEnabled(), c.attiva);
        EXPECT_EQ(f.statusRow()->state().caso, c.intento || c.stato.caso != Caso::noCable ? c.stato.caso : Caso::off);
    }
}

TEST_F(FinestraTrasferimento, WhileSuspendedTheSwitchIsDisabledAndTheLockShownUntilTheEngineResumes) {
    W& f = aperta();
    motore->sospesoFinto = true;
    motore->intentoAccesoFinto = true;
    schermo()->mostraStato(St::semplice(Caso::sospeso));
    EXPECT_FALSE(f.powerSwitch()->isEnabled());
    EXPECT_FALSE(f.lucchettoMonitor()->isHidden());
    EXPECT_TRUE(f.powerSwitch()->isChecked()) << "the user's switch stays on";
    motore->sospesoFinto = false;
    schermo()->mostraStato(St::waiting("Thunderbolt"));
    EXPECT_TRUE(f.powerSwitch()->isEnabled());
    EXPECT_TRUE(f.lucchettoMonitor()->isHidden());

    f.powerSwitch()->click();
    f.powerSwitch()->click();
    EXPECT_EQ(std::vector<std::string>(motore->chiamate.end() - 2, motore->chiamate.end()),
              (std::vector<std::string>{"spegni", "accendi"}));
}

TEST_F(FinestraTrasferimento, TheDropBoxTheStripsAndTheHelpButtonCallTheEngineAndTheGuide) {
    int guide = 0;
    W::apriGuida = [&] { ++guide; };
    W& f = aperta();
    f.dropBox()->onDrop({"/tmp/a.txt", "/tmp/b"});
    f.rightStrip()->onStop();
    f.guidaCliccata();
    W::apriGuida = nullptr;
    f.guidaCliccata();
    EXPECT_TRUE(chiamato("accoda /tmp/a.txt"));
    EXPECT_TRUE(chiamato("accoda /tmp/b"));
    EXPECT_TRUE(chiamato("fermaTutto"));
    EXPECT_EQ(guide, 1);
}

// --- the code panel ---

TEST_F(FinestraTrasferimento, AnIncomingQuestionOpensTheWindowHidesTheColumnsAndCountsDownToZeroUntilClosed) {
    ASSERT_EQ(W::condiviso(), nullptr);
    int risposte = 0;
    W::mostraInArrivo("Studio", "482913", 20, [&](DecisioneFile) { ++risposte; });
    W* f = W::condiviso();
    ASSERT_NE(f, nullptr) << "the question opens the window";
    EXPECT_TRUE(f->isVisible());
    EXPECT_FALSE(f->pannelloCifre()->isHidden());
    EXPECT_TRUE(f->rigaDestinatario()->isHidden());
    EXPECT_TRUE(f->riquadri()->isHidden());
    for (QWidget* pulsante :
         std::initializer_list<QWidget*>{f->pannelloCifre()->denyButton(), f->pannelloCifre()->onceButton(),
                                         f->pannelloCifre()->alwaysButton(), f->pannelloCifre()->blockButton()})
        EXPECT_FALSE(pulsante->isHidden());
    EXPECT_TRUE(f->pannelloCifre()->cancelButton()->isHidden());
    EXPECT_EQ(secondi(*f), attesi(20));

    orologio.advance(std::chrono::milliseconds(19500));
    EXPECT_TRUE(finche([&] { return secondi(*f) == attesi(1); })) << "rounded up: " << secondi(*f);
    orologio.advance(25s);
    EXPECT_TRUE(finche([&] { return secondi(*f) == attesi(0); })) << secondi(*f);
    EXPECT_FALSE(f->pannelloCifre()->isHidden()) << "the panel waits for the engine at 0";
    EXPECT_TRUE(f->conteggioAttivo());

    W::chiudiInArrivo();
    EXPECT_TRUE(f->pannelloCifre()->isHidden());
    EXPECT_FALSE(f->riquadri()->isHidden());
    EXPECT_FALSE(f->conteggioAttivo());
    EXPECT_EQ(risposte, 0) << "the engine closed it: no answer";
}

TEST_F(FinestraTrasferimento, AllowOnceHidesThePanelBeforeTheAnswerAndTheEarlierHeightComesBack) {
    W& f = aperta();
    f.resize(f.width(), 800);
    std::vector<DecisioneFile> risposte;
    bool nascostoPrima = false;
    W::mostraInArrivo("Studio", "482913", 20, [&](DecisioneFile d) {
        nascostoPrima = f.pannelloCifre()->isHidden();
        risposte.push_back(d);
    });
    EXPECT_LT(f.height(), 800) << "the window shrinks to the panel";
    EXPECT_GE(f.height(), 200);
    f.pannelloCifre()->onceButton()->click();
    EXPECT_TRUE(nascostoPrima);
    EXPECT_EQ(risposte, (std::vector{DecisioneFile::consentiUnaVolta}));
    EXPECT_EQ(f.height(), 800);
    EXPECT_EQ(f.minimumHeight(), 612);
    f.pannelloCifre()->onceButton()->click();
    EXPECT_EQ(risposte.size(), 1u) << "answered once";
}

TEST_F(FinestraTrasferimento, TheRestoredHeightIsNeverUnder612AndASecondQuestionKeepsTheFirstSavedHeight) {
    W& f = aperta();
    f.setMinimumSize(0, 0);
    f.resize(f.width(), 500);
    W::mostraInArrivo("Studio", "111111", 20, [](DecisioneFile) {});
    f.resize(f.width(), 700);
    W::mostraInUscita("Ufficio", "222222");
    W::chiudiInArrivo();
    EXPECT_FALSE(f.pannelloCifre()->isHidden()) << "the outgoing one now shows";
    W::chiudiInUscita();
    EXPECT_EQ(f.height(), 612);
}

TEST_F(FinestraTrasferimento, ClosingTheWindowAnswersThePendingQuestionAndTheNextEntryBuildsAFreshOne) {
    std::vector<DecisioneFile> risposte;
    W::mostraInArrivo("Studio", "482913", 20, [&](DecisioneFile d) { risposte.push_back(d); });
    W::mostraInUscita("Ufficio", "222222");
    QPointer<W> f = W::condiviso();
    f->close();
    EXPECT_EQ(risposte, (std::vector{DecisioneFile::senzaRisposta}));
    EXPECT_EQ(W::condiviso(), nullptr);
    EXPECT_TRUE(chiamato("impostaSchermo nessuno"));
    EXPECT_FALSE(chiamato("annullaInvio")) << "the outgoing request is the engine's";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(f.isNull()) << "the controller goes with its window";

    W::chiudiInArrivo();
    W::chiudiInUscita();
    EXPECT_EQ(W::condiviso(), nullptr) << "closing a question opens no window";
    W& nuova = aperta();
    EXPECT_TRUE(nuova.pannelloCifre()->isHidden());
    EXPECT_FALSE(nuova.inUscita());
}

TEST_F(FinestraTrasferimento, IncomingGoesBeforeOutgoingWhichThenShowsWithItsOwnCountdown) {
    W::mostraInUscita("Ufficio", "222222");
    W& f = *W::condiviso();
    orologio.advance(5s);
    std::vector<DecisioneFile> risposte;
    W::mostraInArrivo("Studio", "111111", 20, [&](DecisioneFile d) { risposte.push_back(d); });
    EXPECT_FALSE(f.pannelloCifre()->onceButton()->isHidden()) << "the incoming one shows";
    EXPECT_EQ(secondi(f), attesi(20));
    orologio.advance(2s);
    f.pannelloCifre()->denyButton()->click();
    EXPECT_EQ(risposte, (std::vector{DecisioneFile::rifiuta}));
    EXPECT_FALSE(f.pannelloCifre()->isHidden());
    EXPECT_TRUE(f.pannelloCifre()->onceButton()->isHidden());
    EXPECT_FALSE(f.pannelloCifre()->cancelButton()->isHidden()) << "the outgoing one shows";
    EXPECT_EQ(secondi(f), attesi(13)) << "its own deadline";
    EXPECT_TRUE(f.conteggioAttivo());
}

TEST_F(FinestraTrasferimento, AReplacedQuestionIsAnsweredUnansweredOnceBeforeTheNewOneShows) {
    std::vector<std::string> risposte;
    W::mostraInArrivo("Studio", "111111", 20, [&](DecisioneFile d) {
        // Answered before the new question takes its place.
        risposte.push_back("primo " + std::to_string(static_cast<int>(d)) +
                           (W::condiviso()->inArrivo() ? " dopo" : ""));
    });
    W::mostraInArrivo("Ufficio", "222222", 20, [&](DecisioneFile d) {
        risposte.push_back("secondo " + std::to_string(static_cast<int>(d)));
    });
    EXPECT_EQ(risposte, (std::vector<std::string>{"primo " + std::to_string(static_cast<int>(DecisioneFile::senzaRisposta))}));
    EXPECT_EQ(W::condiviso()->inArrivo()->nome, "Ufficio");
    W::condiviso()->pannelloCifre()->alwaysButton()->click();
    EXPECT_EQ(risposte.back(), "secondo " + std::to_string(static_cast<int>(DecisioneFile::consentiSempre)));
    EXPECT_EQ(risposte.size(), 2u);
}

TEST_F(FinestraTrasferimento, CancelDuringTheOutgoingCodeClosesThePanelThroughTheEngineAndSendsNothing) {
    W::mostraInUscita("Ufficio", "222222");
    W& f = *W::condiviso();
    motore->chiamate.clear();
    motore->inAbbinamento = true;
    ASSERT_FALSE(f.pannelloCifre()->cancelButton()->isHidden());
    f.pannelloCifre()->cancelButton()->click();
    EXPECT_EQ(motore->chiamate, (std::vector<std::string>{"annullaInvio"}));
    EXPECT_TRUE(f.pannelloCifre()->isHidden());
    EXPECT_FALSE(f.riquadri()->isHidden());
}

// --- the settings ---

TEST_F(FinestraTrasferimento, TheWidgetControlsFollowTheEnablingRule) {
    struct Riga {
        const char* nome;
        St stato;
        bool acceso;
        ModoWidget modo;
        bool casella, modoESize, angolo;
    };
    const std::vector<Riga> casi = {
        {"transfer off", St::semplice(Caso::off), true, ModoWidget::angolo, false, false, false},
        {"widget off", St::waiting("T"), false, ModoWidget::angolo, true, false, false},
        {"always", St::waiting("T"), true, ModoWidget::sempre, true, true, false},
        {"hot corner", St::waiting("T"), true, ModoWidget::angolo, true, true, true},
    };
    for (const Riga& c : casi) {
        SCOPED_TRACE(c.nome);
        Preferenze::impostaWidgetAcceso(c.acceso);
        Preferenze::impostaWidgetModo(c.modo);
        motore->statoFinto = c.stato;
        W& f = aperta();
        EXPECT_EQ(f.cornerEnable()->isEnabled(), c.casella);
        EXPECT_EQ(f.cornerMode()->isEnabled(), c.modoESize);
        EXPECT_EQ(f.cornerSize()->isEnabled(), c.modoESize);
        EXPECT_EQ(f.cornerPos()->isEnabled(), c.angolo);
        f.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Through the controls, as the user changes them.
    motore->statoFinto = St::waiting("T");
    Preferenze::impostaWidgetAcceso(false);
    W& f = aperta();
    f.cornerEnable()->click();
    EXPECT_TRUE(Preferenze::widgetAcceso());
    f.cornerMode()->setCurrentIndex(1);
    f.cambiaRiquadro();
    EXPECT_EQ(Preferenze::widgetModo(), ModoWidget::sempre);
    EXPECT_TRUE(f.cornerMode()->isEnabled());
    EXPECT_FALSE(f.cornerPos()->isEnabled());
}

TEST_F(FinestraTrasferimento, OpeningWritesTheStoredValuesBackAppliesTheWidgetAndPostsOnce) {
    Defaults::standard().set(Preferenze::chiaveWidgetModo, DefaultsValue{std::int64_t{7}});
    Defaults::standard().set(Preferenze::chiaveWidgetAngolo, DefaultsValue{std::int64_t{9}});
    Defaults::standard().set(Preferenze::chiaveWidgetMisura, DefaultsValue{std::string("enorme")});
    W& f = aperta();
    EXPECT_EQ(Defaults::standard().object(Preferenze::chiaveWidgetModo),
              DefaultsValue{std::int64_t{valoreGrezzo(ModoWidget::angolo)}});
    EXPECT_EQ(Defaults::standard().object(Preferenze::chiaveWidgetAngolo),
              DefaultsValue{std::int64_t{valoreGrezzo(AngoloWidget::bassoDestra)}});
    EXPECT_EQ(Defaults::standard().object(Preferenze::chiaveWidgetMisura),
              DefaultsValue{std::int64_t{valoreGrezzo(MisuraWidget::medio)}});
    EXPECT_EQ(f.cornerMode()->currentIndex(), 0);
    EXPECT_EQ(f.cornerPos()->currentIndex(), 1);
    EXPECT_EQ(f.cornerSize()->currentIndex(), 1);
    EXPECT_EQ(avvisi, 1);
    EXPECT_EQ(std::ranges::count(motore->chiamate, std::string("applicaRiquadro")), 1);

    // No selection at all stores each pop-up's default.
    Preferenze::impostaWidgetModo(ModoWidget::sempre);
    Preferenze::impostaWidgetAngolo(AngoloWidget::altoSinistra);
    Preferenze::impostaWidgetMisura(MisuraWidget::grande);
    for (QComboBox* popup : {f.cornerMode(), f.cornerPos(), f.cornerSize()})
        popup->setCurrentIndex(-1);
    f.cambiaRiquadro();
    EXPECT_EQ(Preferenze::widgetModo(), ModoWidget::angolo);
    EXPECT_EQ(Preferenze::widgetAngolo(), AngoloWidget::bassoDestra);
    EXPECT_EQ(Preferenze::widgetMisura(), MisuraWidget::medio);
}

TEST_F(FinestraTrasferimento, AnotherSendersPostReloadsTheControlsAndTheFolderAndTheWindowsOwnDoesNot) {
    W& f = aperta();
    const int iniziali = avvisi;
    Preferenze::impostaWidgetAcceso(false);
    Preferenze::impostaWidgetAngolo(AngoloWidget::altoDestra);
    motore->cartellaArrivoFinta = motore->cartellaScrivania();
    NotificationCenter::defaultCenter().post(AzioniAssistenti::impostazioniCambiateDaUnAssistente, &f);
    runEventsUntil([] { return false; }, 50ms, &principale);
    EXPECT_TRUE(f.cornerEnable()->isChecked()) << "its own post";
    EXPECT_EQ(f.destination()->currentIndex(), 0);

    const int altro = 0;
    NotificationCenter::defaultCenter().post(AzioniAssistenti::impostazioniCambiateDaUnAssistente, &altro);
    EXPECT_TRUE(finche([&] { return !f.cornerEnable()->isChecked(); }));
    EXPECT_EQ(f.cornerPos()->currentIndex(), 3);
    EXPECT_EQ(f.destination()->currentIndex(), 1);
    EXPECT_FALSE(f.cornerMode()->isEnabled());
    EXPECT_EQ(avvisi, iniziali + 2) << "the reload posts nothing";
}

TEST_F(FinestraTrasferimento, TogglingAutomaticStartStoresItAndStartsTheWatch) {
    W& f = aperta();
    f.autoStart()->click();
    EXPECT_TRUE(Preferenze::automatico());
    EXPECT_TRUE(chiamato("avviaVedetta"));
    f.autoStart()->click();
    EXPECT_FALSE(Preferenze::automatico());
}

TEST_F(FinestraTrasferimento, TheFolderPopupGrowsWithAChosenFolderAndACancelledChooserChangesNothing) {
    W& f = aperta();
    const auto testi = [&] { return voci(*f.destination()); };
    ASSERT_EQ(testi(), (std::vector<QString>{"Orvanto/Received", testoVisteFT("ft.destination.desktop"),
                                             testoVisteFT("ft.destination.choose")}));
    EXPECT_EQ(f.destination()->currentIndex(), 0);

    f.destination()->setCurrentIndex(2);
    f.cambiaCartella();
    EXPECT_EQ(sceltePosteAlUtente, 1);
    EXPECT_EQ(f.destination()->currentIndex(), 0) << "a cancelled chooser";
    EXPECT_EQ(testi().size(), 3u);

    sceltaDellUtente = casa.path() / "Progetti";
    f.destination()->setCurrentIndex(2);
    f.cambiaCartella();
    EXPECT_TRUE(chiamato("impostaCartellaArrivo " + (casa.path() / "Progetti").string() + " personale"));
    ASSERT_EQ(testi().size(), 4u);
    EXPECT_EQ(testi()[2], "Progetti");
    EXPECT_EQ(f.destination()->currentIndex(), 2);

    f.destination()->setCurrentIndex(1);
    f.cambiaCartella();
    EXPECT_TRUE(chiamato("impostaCartellaArrivo " + motore->cartellaScrivania().string()));
    EXPECT_EQ(f.destination()->currentIndex(), 1);
    EXPECT_EQ(testi().size(), 4u) << "the personal folder stays offered";
    f.destination()->setCurrentIndex(2);
    f.cambiaCartella();
    EXPECT_EQ(motore->chiamate.back(), "impostaCartellaArrivo " + (casa.path() / "Progetti").string());
    EXPECT_EQ(f.destination()->currentIndex(), 2);

    f.reveal()->click();
    EXPECT_EQ(motore->chiamate.back(), "apriCartellaArrivo");
}

TEST_F(FinestraTrasferimento, AFolderInForceThatNoItemNamesGetsItsOwnItemSelected) {
    motore->cartellaPersonaleFinta = casa.path() / "Progetti";
    motore->cartellaArrivoFinta = casa.path() / "Scelta" / "Da un assistente";
    W& f = aperta();
    EXPECT_EQ(voci(*f.destination()),
              (std::vector<QString>{"Orvanto/Received", testoVisteFT("ft.destination.desktop"), "Progetti",
                                    "Da un assistente", testoVisteFT("ft.destination.choose")}));
    EXPECT_EQ(f.destination()->currentIndex(), 3) << "not the personal folder, where files do not arrive";
    f.cambiaCartella();
    EXPECT_EQ(motore->chiamate.back(),
              "impostaCartellaArrivo " + (casa.path() / "Scelta" / "Da un assistente").string());
    EXPECT_EQ(f.destination()->currentIndex(), 3);

    motore->cartellaArrivoFinta = casa.path() / "Progetti/";
    NotificationCenter::defaultCenter().post(AzioniAssistenti::impostazioniCambiateDaUnAssistente);
    EXPECT_TRUE(finche([&] { return f.destination()->count() == 4; }));
    EXPECT_EQ(f.destination()->currentIndex(), 2);
}

TEST_F(FinestraTrasferimento, TheBandListsRememberedPeersNewestFirstWithTheirKeysShortLabel) {
    Autorizzazioni::ricordaConsentito(chiave(0xa1), "Studio", "mac");
    Autorizzazioni::ricordaConsentito(chiave(0xb2), "iPad di Anna", "ipad");
    Autorizzazioni::ricordaBloccato(chiave(0xc3), "Sconosciuto", "iphone");
    // Dates: the blocked one newest, the two allowed on the same second.
    DepositoControllo::aggiornaDizionario(Autorizzazioni::chiaveDeposito, [](DefaultsDictionary& voci) {
        const std::vector<std::pair<std::string, double>> date = {
            {id(chiave(0xa1)), 1000}, {id(chiave(0xb2)), 1000}, {id(chiave(0xc3)), 2000}};
        for (const auto& [k, quando] : date)
            std::get<DefaultsDictionary>(voci[k])["quando"] = quando;
        return true;
    });
    W& f = aperta();
    const auto& d = f.decisioniPermessi();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].macName, "Sconosciuto");
    EXPECT_EQ(d[0].kind, PCDecision::Kind::denied);
    EXPECT_EQ(d[0].transport, "iPhone · C35A5A5A");
    EXPECT_EQ(d[1].id, id(chiave(0xa1))) << "equal dates keep the store's order";
    EXPECT_EQ(d[1].transport, "A15A5A5A");
    EXPECT_EQ(d[2].transport, "iPad · B25A5A5A");
    EXPECT_EQ(d[2].kind, PCDecision::Kind::allowedAlways);
    EXPECT_EQ(d[0].date, QDateTime::fromSecsSinceEpoch(2000));
}

TEST_F(FinestraTrasferimento, ManageOpensOneSheetAndForgettingAllEmptiesTheBandAtOnce) {
    Autorizzazioni::ricordaConsentito(chiave(0xa1), "Studio", "mac");
    Autorizzazioni::ricordaBloccato(chiave(0xc3), "Sconosciuto", "mac");
    W& f = aperta();
    ASSERT_EQ(f.decisioniPermessi().size(), 2u);
    f.decidedBand()->onManage();
    PCPermissionsSheetController* foglio = f.foglioPermessi();
    ASSERT_NE(foglio, nullptr);
    f.decidedBand()->onManage();
    EXPECT_EQ(f.foglioPermessi(), foglio);
    EXPECT_EQ(f.findChildren<PCPermissionsSheetController*>().size(), 1);
    EXPECT_EQ(foglio->windowModality(), Qt::WindowModal);
    EXPECT_EQ(foglio->decisions().size(), 2u);

    foglio->removeRow(0);
    EXPECT_TRUE(finche([&] { return f.decisioniPermessi().size() == 1; }));
    foglio->forgetAll();
    EXPECT_TRUE(finche([&] { return f.decisioniPermessi().empty(); })) << "through the notification, sheet still open";
    EXPECT_NE(f.foglioPermessi(), nullptr);
    EXPECT_TRUE(Autorizzazioni::consentiti().empty());
    EXPECT_TRUE(Autorizzazioni::bloccati().empty());
    foglio->chiudiFoglio();
    EXPECT_TRUE(finche([&] { return f.foglioPermessi() == nullptr; }));
}

// A receiver reinstalled shows another key: its pin alone is forgotten in
// the sheet, and the decisions and the other pins stay.
TEST_F(FinestraTrasferimento, TheSheetListsPinnedReceiversEachForgottenOnItsOwn) {
    Autorizzazioni::ricordaConsentito(chiave(0xa1), "Studio", "mac");
    DestinatariFile::ricorda("Studio._ft", chiave(0xa1), "Studio");
    DestinatariFile::ricorda("Ufficio._ft", chiave(0xd4), "Ufficio");
    W& f = aperta();
    EXPECT_EQ(f.decisioniPermessi().size(), 1u) << "the band counts answers only";
    f.decidedBand()->onManage();
    PCPermissionsSheetController* foglio = f.foglioPermessi();
    ASSERT_NE(foglio, nullptr);
    const auto& righe = foglio->decisions();
    ASSERT_EQ(righe.size(), 3u);
    EXPECT_EQ(righe[0].kind, PCDecision::Kind::allowedAlways);
    EXPECT_EQ(righe[1].kind, PCDecision::Kind::pinned);
    EXPECT_EQ(righe[2].kind, PCDecision::Kind::pinned);
    int ufficio = righe[1].macName == "Ufficio" ? 1 : 2;
    EXPECT_EQ(righe[static_cast<std::size_t>(ufficio)].transport, "D45A5A5A");

    foglio->removeRow(ufficio);
    EXPECT_FALSE(DestinatariFile::conosciuta(chiave(0xd4)));
    EXPECT_TRUE(DestinatariFile::conosciuta(chiave(0xa1)));
    EXPECT_TRUE(Autorizzazioni::consentitoSempre(chiave(0xa1)));
    foglio->removeRow(0);
    EXPECT_FALSE(Autorizzazioni::consentitoSempre(chiave(0xa1)));
    EXPECT_FALSE(DestinatariFile::conosciuta(chiave(0xa1))) << "a decision forgotten takes its pin along";
}

TEST_F(FinestraTrasferimento, AChooserThatReturnsIntoAClosedWindowStoresNothing) {
    W& f = aperta();
    sceltaDellUtente = casa.path() / "Progetti";
    // The window closes while the chooser runs its own loop.
    duranteLaScelta = [&] { f.close(); };
    f.destination()->setCurrentIndex(f.destination()->count() - 1);
    f.cambiaCartella();
    EXPECT_EQ(sceltePosteAlUtente, 1);
    EXPECT_FALSE(chiamato("impostaCartellaArrivo " + (casa.path() / "Progetti").string() + " personale"));
}

// Every control the user can reach, in each state of the panel.
TEST_F(FinestraTrasferimento, EveryControlHasAnAccessibleName) {
    motore->sospesoFinto = true;
    motore->dispositiviFinti = {{mac("Studio", "Studio._ft")}, std::nullopt, true};
    W& f = aperta();
    std::set<QWidget*> visti;
    const auto controlla = [&] {
        std::vector<QWidget*> controlli;
        for (auto* w : f.findChildren<QAbstractButton*>()) controlli.push_back(w);
        for (auto* w : f.findChildren<QComboBox*>()) controlli.push_back(w);
        for (QWidget* w : controlli) {
            if (!w->isVisibleTo(&f)) continue;
            visti.insert(w);
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(a, nullptr);
            EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->metaObject()->className();
        }
    };
    controlla();
    W::mostraInArrivo("Studio", "111111", 20, [](DecisioneFile) {});
    controlla();
    W::chiudiInArrivo();
    W::mostraInUscita("Studio", "111111");
    controlla();
    EXPECT_GE(visti.size(), 18u) << "switch, lock, help, check boxes, pop-ups, info, reveal, manage, the panel's";
    EXPECT_EQ(f.accessibleName(), testoVisteFT("ft.window.title"));
    EXPECT_EQ(f.windowTitle(), testoVisteFT("ft.window.title"));
}

} // namespace
} // namespace orvanto
