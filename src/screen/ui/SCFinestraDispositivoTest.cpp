#include "screen/ui/SCFinestraDispositivo.hpp"

#include "audio/SceltaAudio.hpp"
#include "foundation/AppRole.hpp"
#include "foundation/L10n.hpp"
#include "mirror/MotoreSpecchio.hpp"
#include "platform/audio/FakeSystemAudioTap.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "screen/TestMotoreSchermo.hpp"
#include "screen/ui/SCFinestraSchermo.hpp"
#include "screen/ui/SCRiquadro.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/TemporaryFolder.hpp"
#include "virtualdisplay/GrandezzaSchermo.hpp"
#include "virtualdisplay/VirtualDisplayConfig.hpp"
#include "virtualdisplay/ui/SezioneSchermoVirtuale.hpp"

#include <QAccessible>
#include <QCheckBox>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using T = TipoCollegamento;

QString t(std::string_view chiave) { return QString::fromStdString(L10n::text(chiave)); }

class SCFinestraDispositivoTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        isolateSettings();
        offscreenApplication();
    }

    void SetUp() override {
        // None of the desktop's display panels: tests that want one put it here.
        ::setenv("PATH", percorso.path().c_str(), 1);
        ::unsetenv("ORVANTO_PROFILE_FPS");
        tap = std::make_shared<FakeSystemAudioTap>();
        disponibilita = std::make_unique<DisponibilitaAudio>(tap, coda);
        deposito = Defaults::suite("schermo", cartella.path());
        motore = std::make_unique<TestMotoreSchermo>(coda, *deposito);
        SCFinestraDispositivo::ambiente() = {motore.get(), &specchio, disponibilita.get(), &coda};
        SCFinestraSchermo::estensioneAttiva = [this] { return pipeline; };
        SCFinestraSchermo::cambiaFotogrammi = [this](int f) {
            azioni.push_back("fotogrammi " + std::to_string(f));
            return true;
        };
        SCFinestraSchermo::disconnetti = [this] { azioni.push_back("disconnetti"); };
        SCFinestraDispositivo::suSceltaAudio = [this](const std::string& id, bool altro) {
            azioni.push_back("audio " + id + (altro ? " altro" : " questo"));
        };
        SCFinestraDispositivo::capacitaAudio = [this](const DispositivoSchermo& d) {
            return std::pair{d.riproduceAudio, permesso};
        };
        coda.drain();
    }

    void TearDown() override {
        for (const auto& id : aperte) delete SCFinestraDispositivo::finestra(id);
        SCFinestraDispositivo::ambiente() = {};
        SCFinestraDispositivo::capacitaAudio = {};
        SCFinestraDispositivo::suSceltaAudio = {};
        SCFinestraSchermo::estensioneAttiva = {};
        SCFinestraSchermo::cambiaFotogrammi = {};
        SCFinestraSchermo::disconnetti = {};
        SezioneSchermoVirtuale::confermaModifica = &SezioneSchermoVirtuale::mostraConferma;
        SezioneSchermoVirtuale::impostaInSessione(nullptr);
        coda.drain();
    }

    static std::string unico(const std::string& base) {
        static int contatore = 0;
        return base + "-" + std::to_string(++contatore);
    }

    // A computer (or "ipad", "iphone") reached over `tipo`, with a code of its own.
    static DispositivoSchermo dispositivo(const std::string& tipo = "mac", T link = T::ethernet,
                                          std::string codice = unico("codice")) {
        DispositivoSchermo d;
        d.nome = "Studio di Anna";
        d.servizio = "Studio._orvanto";
        d.dispositivo = tipo;
        d.modello = tipo == "mac" ? "MacStudio" : "";
        d.codice = std::move(codice);
        d.percorso = Percorso{"", "", "", link, "10.0.0.7"};
        d.riproduceAudio = true;
        return d;
    }

    static DispositivoSchermo tablet(std::optional<int> scelte = 3, bool pannello = true) {
        auto d = dispositivo("ipad");
        if (pannello) d.pannello = std::pair{2732.0, 2048.0};
        d.scelteGrandezza = scelte;
        return d;
    }

    SCFinestraDispositivo& apri(const DispositivoSchermo& d) {
        SCFinestraDispositivo::mostra(d);
        return registrata(d.id());
    }

    SCFinestraDispositivo& apriUSB(const DispositivoUSB& usb) {
        SCFinestraDispositivo::mostraUSB(usb);
        return registrata("servizio-usb:" + usb.nome);
    }

    SCFinestraDispositivo& registrata(const std::string& id) {
        aperte.insert(id);
        auto* finestra = SCFinestraDispositivo::finestra(id);
        EXPECT_TRUE(finestra) << id;
        return *finestra;
    }

    // This computer extends onto `d` as sender, its pipeline running.
    void estendi(const DispositivoSchermo& d, std::optional<T> strada = T::ethernet) {
        pipeline = true;
        motore->ruoloAttuale = [] { return std::optional(AppRole::sender); };
        motore->impostaEsteso(d.dispositivo, d.nome, d.id(), std::nullopt);
        motore->impostaSessione(d.nome, true, strada);
        coda.drain();
    }

    void termina() {
        pipeline = false;
        motore->impostaStato(StatoSchermo{});
        motore->impostaEsteso(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        coda.drain();
    }

    template <typename W>
    static W* conNome(QWidget& w, const QString& nome) {
        for (auto* figlio : w.findChildren<W*>())
            if (figlio->accessibleName() == nome) return figlio;
        return nullptr;
    }

    static QToolButton* segmento(QWidget& w, const QString& nome) { return conNome<QToolButton>(w, nome); }
    static QComboBox* fotogrammi(QWidget& w) { return conNome<QComboBox>(w, t("launchwindow.virtual_display.fps.label")); }
    static QComboBox* grandezze(QWidget& w) { return conNome<QComboBox>(w, t("sc.dispositivo.ios.grandezza.label")); }
    static QLabel* collegamento(QWidget& w, const QString& testo) {
        for (auto* l : w.findChildren<QLabel*>())
            if (l->text() == testo) return l;
        return nullptr;
    }
    static bool mostrato(QWidget* w) { return w && w->isVisibleTo(w->window()); }
    // The permission banner, found by the phrase it sets in bold.
    static bool avvisoMostrato(QWidget& w) {
        for (auto* l : w.findChildren<QLabel*>())
            if (l->text().contains(t("sc.disp.audio.permesso.bold"))) return mostrato(l);
        return false;
    }
    static QPushButton* pannello(QWidget& w) { return conNome<QPushButton>(w, t("sc.disp.macos")); }

    MainQueue& coda = MainQueue::shared();
    TemporaryFolder cartella;
    TemporaryFolder percorso;
    std::shared_ptr<Defaults> deposito;
    std::shared_ptr<FakeSystemAudioTap> tap;
    std::unique_ptr<DisponibilitaAudio> disponibilita;
    std::unique_ptr<TestMotoreSchermo> motore;
    MotoreSpecchio specchio;
    std::set<std::string> aperte;
    std::vector<std::string> azioni;
    bool pipeline = false;
    PermessoAudio permesso = PermessoAudio::dato;
};

TEST_F(SCFinestraDispositivoTest, OneWindowPerIdFrontedInPlaceCentredWhenReopened) {
    const auto d = dispositivo();
    auto& finestra = apri(d);
    EXPECT_TRUE(finestra.isVisible());
    const QPoint centrata = finestra.pos();
    const QRect schermo = finestra.screen()->availableGeometry();
    EXPECT_NEAR(finestra.geometry().center().x(), schermo.center().x(), 2);
    EXPECT_NEAR(finestra.geometry().center().y(), schermo.center().y(), 2);
    finestra.move(30, 40);
    EXPECT_EQ(&apri(d), &finestra);
    EXPECT_EQ(finestra.pos(), QPoint(30, 40)) << "a visible window keeps its place";
    finestra.hide();
    EXPECT_EQ(&apri(d), &finestra);
    EXPECT_EQ(finestra.pos(), centrata);
    EXPECT_EQ(finestra.width(), 660);
}

TEST_F(SCFinestraDispositivoTest, HeightIsTheContentWith18AboveAnd16Below) {
    for (const auto& d : {dispositivo(), tablet()}) {
        auto& finestra = apri(d);
        int alto = finestra.height(), basso = 0;
        for (auto* figlio : finestra.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (figlio->isVisibleTo(&finestra)) {
                alto = std::min(alto, figlio->geometry().top());
                basso = std::max(basso, figlio->geometry().bottom() + 1);
            }
        EXPECT_EQ(alto, 18);
        EXPECT_EQ(finestra.height(), basso + 16) << d.dispositivo;
    }
}

TEST_F(SCFinestraDispositivoTest, AComputersSectionIsBoundToItsIdATabletHasNone) {
    const auto d = dispositivo();
    auto* sezione = apri(d).findChild<SezioneSchermoVirtuale*>();
    ASSERT_TRUE(sezione);
    EXPECT_EQ(sezione->dispositivo(), d.id());
    EXPECT_FALSE(apri(tablet()).findChild<SezioneSchermoVirtuale*>());

    // Its requests reach the screen window's hooks; it runs only while extending onto it.
    EXPECT_FALSE(sezione->isPipelineActiveChecker());
    estendi(d);
    EXPECT_TRUE(sezione->isPipelineActiveChecker());
    EXPECT_TRUE(sezione->onFrameRateChangeRequested(30));
    sezione->onDisconnectRequested();
    EXPECT_EQ(azioni, (std::vector<std::string>{"fotogrammi 30", "disconnetti"}));
    SCFinestraSchermo::disconnetti = {};
    SCFinestraSchermo::cambiaFotogrammi = {};
    sezione->onDisconnectRequested();
    EXPECT_FALSE(sezione->onFrameRateChangeRequested(60)) << "no hook: nothing applied";
}

TEST_F(SCFinestraDispositivoTest, SizeChoicesFollowThePanelAndTheNumberAnnounced) {
    auto& tre = apri(tablet(3));
    ASSERT_TRUE(grandezze(tre));
    EXPECT_EQ(grandezze(tre)->count(), 3);
    EXPECT_TRUE(tre.notaGrandezzaVisibile());
    EXPECT_EQ(tre.testoNotaGrandezza(), t("sc.dispositivo.ios.grandezza.nota"));
    auto& due = apri(tablet(std::nullopt));
    EXPECT_EQ(grandezze(due)->count(), 2);
    EXPECT_EQ(due.testoNotaGrandezza(), t("sc.dispositivo.ios.grandezza.nota.iphone"));
    auto& senza = apri(tablet(3, false));
    EXPECT_FALSE(senza.notaGrandezzaVisibile());
    EXPECT_FALSE(mostrato(grandezze(senza)));
}

TEST_F(SCFinestraDispositivoTest, FrameRatePopupByLinkProfileAndStoredRate) {
    struct Caso {
        const char* nome;
        T link;
        const char* profilo;
        std::optional<std::int64_t> salvato;
        QString mostrato;
        bool attivo;
        const char* nota;
    };
    const Caso casi[] = {
        {"cable, nothing stored", T::ethernet, "60", std::nullopt, "60", true, "sc.dispositivo.ios.fps.hint"},
        {"stored 30", T::ethernet, "60", 30, "30", true, "sc.dispositivo.ios.fps.hint"},
        {"stored 45 reads as 60", T::ethernet, "60", 45, "60", true, "sc.dispositivo.ios.fps.hint"},
        {"Wi-Fi", T::wifi, "60", 30, "30", false, "launchwindow.virtual_display.fps.wifi"},
        {"30 fps profile", T::ethernet, "30", 60, "30", false, "launchwindow.virtual_display.fps.fermo"},
    };
    for (const auto& caso : casi) {
        // The wired profile's rate: 30 holds the popup.
        ::setenv("ORVANTO_PROFILE_FPS", caso.profilo, 1);
        auto d = dispositivo("iphone", caso.link);
        if (caso.salvato) Defaults::standard().set(VirtualDisplayConfig::chiave("virtualDisplay.fotogrammi", d.id()), *caso.salvato);
        auto& finestra = apri(d);
        ASSERT_TRUE(fotogrammi(finestra));
        EXPECT_EQ(fotogrammi(finestra)->currentText(), caso.mostrato) << caso.nome;
        EXPECT_EQ(fotogrammi(finestra)->isEnabled(), caso.attivo) << caso.nome;
        EXPECT_EQ(finestra.testoNotaFotogrammi(), t(caso.nota)) << caso.nome;
    }
}

TEST_F(SCFinestraDispositivoTest, ARateChosenReachesTheSenderOnlyWhileExtendingHere) {
    const auto d = dispositivo("ipad");
    auto& finestra = apri(d);
    auto* popup = fotogrammi(finestra);
    popup->setCurrentIndex(popup->findText("30"));
    finestra.fotogrammiIOSCambiati();
    EXPECT_EQ(VirtualDisplayConfig::load(d.id()).fotogrammi, 30);
    EXPECT_TRUE(azioni.empty());
    estendi(d);
    popup->setCurrentIndex(popup->findText("60"));
    finestra.fotogrammiIOSCambiati();
    EXPECT_EQ(VirtualDisplayConfig::load(d.id()).fotogrammi, 60);
    EXPECT_EQ(azioni, std::vector<std::string>{"fotogrammi 60"});
}

TEST_F(SCFinestraDispositivoTest, ASizeChangeInSessionAsksFirst) {
    struct Caso {
        const char* nome;
        bool risposta;
        bool terminaPrima; // the session ends while the question is open
        GrandezzaSchermo salvata;
        std::vector<std::string> azioni;
    };
    const Caso casi[] = {
        {"close", false, false, GrandezzaSchermo::normale, {}},
        {"disconnect", true, false, GrandezzaSchermo::moltoGrande, {"disconnetti"}},
        {"disconnect after the session ended", true, true, GrandezzaSchermo::moltoGrande, {}},
    };
    for (const auto& caso : casi) {
        azioni.clear();
        const auto d = tablet(3);
        GrandezzaSchermo::salva(GrandezzaSchermo::normale, d.id());
        auto& finestra = apri(d);
        estendi(d);
        int domande = 0;
        SezioneSchermoVirtuale::confermaModifica = [&] {
            ++domande;
            if (caso.terminaPrima) termina();
            return caso.risposta;
        };
        grandezze(finestra)->setCurrentIndex(2);
        finestra.grandezzaIOSCambiata();
        EXPECT_EQ(domande, 1) << caso.nome;
        EXPECT_EQ(GrandezzaSchermo::salvata(d.id(), 3), caso.salvata) << caso.nome;
        EXPECT_EQ(grandezze(finestra)->currentIndex(), caso.salvata == GrandezzaSchermo::normale ? 0 : 2) << caso.nome;
        EXPECT_EQ(azioni, caso.azioni) << caso.nome;
        termina();
    }
}

TEST_F(SCFinestraDispositivoTest, OutOfSessionASizeIsStoredWithoutAsking) {
    const auto d = tablet(3);
    auto& finestra = apri(d);
    SezioneSchermoVirtuale::confermaModifica = [] {
        ADD_FAILURE() << "asked";
        return false;
    };
    grandezze(finestra)->setCurrentIndex(1);
    finestra.grandezzaIOSCambiata();
    EXPECT_EQ(GrandezzaSchermo::salvata(d.id(), 3), GrandezzaSchermo::grande);
}

TEST_F(SCFinestraDispositivoTest, TheLinkLineFollowsTheSessionAndAVanishedDeviceKeepsItsName) {
    auto d = dispositivo("mac", T::wifi);
    motore->impostaTrovati({d});
    coda.drain();
    auto& finestra = apri(d);
    const auto raggiungibile = [](T tipo) {
        return QString::fromStdString(L10n::format("sc.dispositivo.raggiungibile", {tipo.nomeDaMostrare()}));
    };
    EXPECT_TRUE(collegamento(finestra, raggiungibile(T::wifi)));
    estendi(d, T::thunderbolt);
    EXPECT_TRUE(collegamento(
        finestra, QString::fromStdString(L10n::format("sc.dispositivo.collegato", {T(T::thunderbolt).nomeDaMostrare()}))));
    termina();
    auto rinominato = d;
    rinominato.nome = "Studio nuovo";
    motore->impostaTrovati({rinominato});
    coda.drain();
    EXPECT_EQ(finestra.windowTitle(), "Studio nuovo");
    motore->impostaTrovati({});
    coda.drain();
    EXPECT_EQ(finestra.windowTitle(), "Studio nuovo");
    EXPECT_TRUE(collegamento(finestra, raggiungibile(T::wifi)));
}

TEST_F(SCFinestraDispositivoTest, InUseSizeShowsWhileExtendingOntoATablet) {
    const auto d = tablet();
    auto& finestra = apri(d);
    SezioneSchermoVirtuale inCorso;
    inCorso.setSchermoAltroMacPixel(std::pair{2732, 2048});
    estendi(d);
    SezioneSchermoVirtuale::impostaInSessione(&inCorso);
    coda.drain();
    const QString atteso =
        QString::fromStdString(L10n::format("sc.dispositivo.ios.in.uso", {std::string("2732 \u00D7 2048")}));
    EXPECT_TRUE(mostrato(collegamento(finestra, atteso)));
    termina();
    EXPECT_FALSE(collegamento(finestra, atteso));
}

TEST_F(SCFinestraDispositivoTest, AComputersSectionTakesTheRunningStateOnceAndReloadsAfter) {
    const auto d = dispositivo();
    auto& finestra = apri(d);
    auto* sezione = finestra.findChild<SezioneSchermoVirtuale*>();
    SezioneSchermoVirtuale inCorso;
    inCorso.setSchermoAltroMacPixel(std::pair{3024, 1964});
    SezioneSchermoVirtuale::impostaInSessione(&inCorso);
    coda.drain();
    EXPECT_FALSE(sezione->schermoAltroMacPixel()) << "not extending onto it yet";
    estendi(d);
    EXPECT_EQ(sezione->schermoAltroMacPixel(), (std::pair{3024, 1964}));
    // Later refreshes leave it; the notification copies again.
    inCorso.setSchermoAltroMacPixel(std::pair{1512, 982});
    motore->impostaRitmo(false, std::nullopt);
    coda.drain();
    EXPECT_EQ(sezione->schermoAltroMacPixel(), (std::pair{3024, 1964}));
    SezioneSchermoVirtuale::impostaInSessione(&inCorso);
    coda.drain();
    EXPECT_EQ(sezione->schermoAltroMacPixel(), (std::pair{1512, 982}));
    termina();
    EXPECT_FALSE(sezione->schermoAltroMacPixel()) << "reloaded from the stored settings";
}

TEST_F(SCFinestraDispositivoTest, DisplaysPaneOnlyAsSenderInSessionAndOnlyWhenInstalled) {
    const auto d = dispositivo();
    auto& finestra = apri(d);
    estendi(d);
    EXPECT_FALSE(mostrato(pannello(finestra))) << "no panel installed";
    termina();

    const auto registro = percorso.path() / "argomenti";
    const auto arandr = percorso.path() / "arandr";
    std::ofstream(arandr) << "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" >> '" << registro.string() << "'\n";
    std::filesystem::permissions(arandr, std::filesystem::perms::owner_all);
    EXPECT_FALSE(mostrato(pannello(finestra))) << "out of session";
    motore->ruoloAttuale = [] { return std::optional(AppRole::receiver); };
    motore->impostaSessione(d.nome, false, T::ethernet);
    motore->impostaEsteso(d.dispositivo, d.nome, d.id(), std::nullopt);
    coda.drain();
    EXPECT_FALSE(mostrato(pannello(finestra))) << "as the screen";
    termina();
    estendi(d);
    ASSERT_TRUE(mostrato(pannello(finestra)));
    pannello(finestra)->click();
    const auto limite = std::chrono::steady_clock::now() + 10s;
    std::string letto;
    while (letto.empty() && std::chrono::steady_clock::now() < limite) {
        std::ifstream in(registro);
        std::getline(in, letto);
        if (letto.empty()) std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(letto, arandr.string() + "|");
}

// Each display-settings program installed is tried in turn, and the window
// says so when none starts.
TEST_F(SCFinestraDispositivoTest, TheDisplaySettingsTryEachProgramAndSayWhenNoneStarts) {
    const auto d = dispositivo();
    auto& finestra = apri(d);
    const auto registro = percorso.path() / "avviati";
    // A program that starts writes its name down; one that cannot has no interpreter.
    const auto installa = [&](const char* nome, bool parte) {
        const auto file = percorso.path() / nome;
        std::ofstream(file) << (parte ? "#!/bin/sh\nprintf '%s\\n' \"$0\" >> '" + registro.string() + "'\n"
                                      : std::string("#!/nessun/interprete\n"));
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    };
    const auto avviati = [&] {
        std::vector<std::string> righe;
        std::ifstream in(registro);
        for (std::string riga; std::getline(in, riga);)
            righe.push_back(riga);
        return righe;
    };
    const auto errore = [&] { return mostrato(collegamento(finestra, t("sc.disp.macos.fallito"))); };

    installa("xfce4-display-settings", false);
    installa("arandr", true);
    estendi(d);
    ASSERT_TRUE(mostrato(pannello(finestra)));
    struct Caso {
        const char* cosa;
        std::function<void()> prepara;
        std::vector<std::string> avviati;
        bool errore;
    };
    const std::string arandr = (percorso.path() / "arandr").string();
    const Caso casi[] = {
        {"the first missing, the second failing, the third starting", [] {}, {arandr}, false},
        {"none starting", [&] { installa("arandr", false); }, {arandr}, true},
        {"none left",
         [&] {
             std::filesystem::remove(percorso.path() / "arandr");
             std::filesystem::remove(percorso.path() / "xfce4-display-settings");
         },
         {arandr},
         true},
        {"one again",
         [&] { installa("gnome-control-center", true); },
         {arandr, (percorso.path() / "gnome-control-center").string()},
         false},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        c.prepara();
        pannello(finestra)->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return avviati() == c.avviati; }, 10000));
        EXPECT_EQ(errore(), c.errore);
    }
}

TEST_F(SCFinestraDispositivoTest, USBWindowsMirrorSettingsByName) {
    specchio.collegati = {{"usb-1", "iPad di Anna"}};
    auto& finestra = apriUSB({"usb-1", "iPad di Anna"});
    EXPECT_TRUE(collegamento(finestra, t("sc.dispositivo.cavo")));
    EXPECT_FALSE(finestra.findChild<SezioneSchermoVirtuale*>());
    EXPECT_FALSE(segmento(finestra, t("sc.disp.audio.questo")));
    for (auto* riquadro : finestra.findChildren<SCRiquadro*>())
        if (!riquadro->findChild<QCheckBox*>()) {
            EXPECT_FALSE(mostrato(riquadro)) << "only the mirroring box";
        }
    EXPECT_EQ(&apriUSB({"usb-2", "iPad di Anna"}), &finestra) << "one window per name";

    // Absent, 0.5 and 0.7 select large, small and medium.
    EXPECT_TRUE(segmento(finestra, t("sc.specchio.grande"))->isChecked());
    const std::pair<double, const char*> misure[] = {{0.5, "sc.specchio.piccolo"}, {0.7, "sc.specchio.medio"}};
    for (const auto& [valore, chiave] : misure) {
        specchio.impostaGrandezza("iPad di Anna", valore);
        EXPECT_TRUE(segmento(finestra, t(chiave))->isChecked()) << valore;
    }
    // A hidden window follows a change made elsewhere at once.
    finestra.hide();
    specchio.impostaMuto(true, "iPad di Anna");
    EXPECT_TRUE(segmento(finestra, t("sc.specchio.muto"))->isChecked());

    segmento(finestra, t("sc.specchio.grande"))->click();
    EXPECT_DOUBLE_EQ(specchio.grandezza("iPad di Anna"), 0.85);
    finestra.findChild<QCheckBox*>()->click();
    EXPECT_TRUE(specchio.automatico("iPad di Anna"));

    // Plugged in again under a new id: followed by its name.
    specchio.collegati = {{"usb-9", "iPad di Anna"}};
    specchio.impostaAutomatico(false, "iPad di Anna");
    EXPECT_FALSE(finestra.findChild<QCheckBox*>()->isChecked());
}

// A screen reader picks through a control's accessible actions, with no
// click: each setting follows its control all the same.
TEST_F(SCFinestraDispositivoTest, SettingsFollowControlsToggledByTheirAccessibleActions) {
    const std::string nome = "iPad di Eva";
    specchio.collegati = {{"usb-7", nome}};
    auto& usb = apriUSB({"usb-7", nome});
    const auto d = dispositivo();
    auto& mac = apri(d);
    struct Caso {
        const char* cosa;
        QAbstractButton* controllo;
        std::function<bool()> fatto;
    };
    const Caso casi[] = {
        {"the sound's side", segmento(mac, t("sc.disp.audio.altro")),
         [&] { return SceltaAudio::suonaSullAltroMac(d.id()) == SceltaAudio::altroMac; }},
        {"the mirror opening by itself", usb.findChild<QCheckBox*>(),
         [&] { return specchio.automatico(nome); }},
        {"the mirror's size", segmento(usb, t("sc.specchio.piccolo")),
         [&] { return specchio.grandezza(nome) == 0.45; }},
        {"the mirror's sound", segmento(usb, t("sc.specchio.muto")), [&] { return specchio.muto(nome); }},
    };
    for (const QString& azione :
         {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
        SceltaAudio::salva(SceltaAudio::questoMac, d.id());
        mac.aggiornaAudio();
        specchio.impostaAutomatico(false, nome);
        specchio.impostaGrandezza(nome, 0.85);
        specchio.impostaMuto(false, nome);
        azioni.clear();
        for (const Caso& c : casi) {
            SCOPED_TRACE(std::string(c.cosa) + " " + azione.toStdString());
            ASSERT_TRUE(c.controllo);
            ASSERT_FALSE(c.controllo->isChecked());
            QAccessibleInterface* letto = QAccessible::queryAccessibleInterface(c.controllo);
            ASSERT_TRUE(letto && letto->actionInterface());
            letto->actionInterface()->doAction(azione);
            // A press animates its click before it lands.
            EXPECT_TRUE(QTest::qWaitFor(c.fatto));
            EXPECT_TRUE(c.controllo->isChecked());
        }
        EXPECT_EQ(azioni, std::vector<std::string>{"audio " + d.id() + " altro"});
    }
}

TEST_F(SCFinestraDispositivoTest, NoSegmentSelectedStoresTheSmallSize) {
    auto& finestra = apriUSB({"usb-3", "iPhone di Bea"});
    QList<QToolButton*> segmenti;
    for (const char* chiave : {"sc.specchio.piccolo", "sc.specchio.medio", "sc.specchio.grande"})
        segmenti << segmento(finestra, t(chiave));
    auto* gruppo = segmenti.front()->group();
    gruppo->setExclusive(false);
    for (auto* s : segmenti) s->setChecked(false);
    finestra.cambiaMisuraSpecchio();
    EXPECT_DOUBLE_EQ(specchio.grandezza("iPhone di Bea"), 0.45);
}

TEST_F(SCFinestraDispositivoTest, NascondiTutteHidesEveryWindow) {
    SCFinestraDispositivo::nascondiTutte();
    auto& uno = apri(dispositivo());
    auto& due = apri(tablet());
    SCFinestraDispositivo::nascondiTutte();
    EXPECT_FALSE(uno.isVisible());
    EXPECT_FALSE(due.isVisible());
    EXPECT_EQ(SCFinestraDispositivo::finestra(uno.dispositivo().id()), &uno) << "still registered";
}

struct CasoAudio {
    const char* nome;
    bool disponibile;
    bool riproduce;
    PermessoAudio permesso;
    bool altroSalvato;
    bool attivo;
    const char* mostrato;
    std::optional<const char*> nota;
    bool avviso;
};

TEST_F(SCFinestraDispositivoTest, AudioBoxShowsTheFiveStates) {
    const CasoAudio casi[] = {
        {"no sound server", false, true, PermessoAudio::dato, true, false, "sc.disp.audio.questo",
         "sc.disp.audio.nota.macos", false},
        {"plays no sound", true, false, PermessoAudio::dato, true, false, "sc.disp.audio.questo",
         "sc.disp.audio.nota.vecchioAltro", false},
        {"denied", true, true, PermessoAudio::negato, true, true, "sc.disp.audio.questo", std::nullopt, true},
        {"other stored", true, true, PermessoAudio::dato, true, true, "sc.disp.audio.altro", "sc.disp.audio.nota.attivo",
         false},
        {"this machine", true, true, PermessoAudio::nonChiesto, false, true, "sc.disp.audio.questo", std::nullopt,
         false},
    };
    for (const auto& caso : casi) {
        if (caso.disponibile)
            tap->ritrovaConnessione();
        else
            tap->perdiConnessione();
        coda.drain();
        permesso = caso.permesso;
        auto d = dispositivo();
        d.riproduceAudio = caso.riproduce;
        if (caso.altroSalvato) SceltaAudio::salva(SceltaAudio::altroMac, d.id());
        auto& finestra = apri(d);
        auto* scelto = segmento(finestra, t(caso.mostrato));
        ASSERT_TRUE(scelto) << caso.nome;
        EXPECT_TRUE(scelto->isChecked()) << caso.nome;
        EXPECT_EQ(scelto->isEnabled(), caso.attivo) << caso.nome;
        EXPECT_EQ(finestra.testoNotaAudio(), caso.nota ? std::optional(t(*caso.nota)) : std::nullopt) << caso.nome;
        EXPECT_EQ(avvisoMostrato(finestra), caso.avviso) << caso.nome;
    }
}

TEST_F(SCFinestraDispositivoTest, PickingTheOtherDeviceStoresAndTellsTheSession) {
    const auto d = dispositivo("iphone");
    auto& finestra = apri(d);
    segmento(finestra, t("sc.disp.audio.altro.iphone"))->click();
    EXPECT_EQ(SceltaAudio::suonaSullAltroMac(d.id()), SceltaAudio::altroMac);
    EXPECT_EQ(finestra.testoNotaAudio(), t("sc.disp.audio.nota.attivo"));
    EXPECT_EQ(azioni, std::vector<std::string>{"audio " + d.id() + " altro"});
    segmento(finestra, t("sc.disp.audio.questo"))->click();
    EXPECT_EQ(SceltaAudio::suonaSullAltroMac(d.id()), SceltaAudio::questoMac);
    EXPECT_EQ(finestra.testoNotaAudio(), std::nullopt);
}

TEST_F(SCFinestraDispositivoTest, DeniedWithTheOtherStoredTellsWithoutStoring) {
    permesso = PermessoAudio::negato;
    const auto d = dispositivo();
    SceltaAudio::salva(SceltaAudio::altroMac, d.id());
    auto& finestra = apri(d);
    EXPECT_TRUE(segmento(finestra, t("sc.disp.audio.questo"))->isChecked());
    segmento(finestra, t("sc.disp.audio.altro"))->click();
    EXPECT_EQ(azioni, std::vector<std::string>{"audio " + d.id() + " altro"});
    EXPECT_EQ(SceltaAudio::suonaSullAltroMac(d.id()), SceltaAudio::altroMac);
    EXPECT_TRUE(segmento(finestra, t("sc.disp.audio.questo"))->isChecked()) << "the state still shows this machine";
}

TEST_F(SCFinestraDispositivoTest, TheSoundServerComingBackEnablesTheChoiceAtOnce) {
    tap->perdiConnessione();
    coda.drain();
    auto& finestra = apri(dispositivo());
    EXPECT_FALSE(segmento(finestra, t("sc.disp.audio.altro"))->isEnabled());
    tap->ritrovaConnessione();
    coda.drain();
    EXPECT_TRUE(segmento(finestra, t("sc.disp.audio.altro"))->isEnabled());
}

TEST_F(SCFinestraDispositivoTest, EveryControlHasAnAccessibleName) {
    const auto d = dispositivo();
    estendi(d);
    // A panel installed, so that the display-settings box shows too.
    const auto arandr = percorso.path() / "arandr";
    std::ofstream(arandr) << "#!/bin/sh\n";
    std::filesystem::permissions(arandr, std::filesystem::perms::owner_all);
    for (QWidget* finestra : {static_cast<QWidget*>(&apri(d)), static_cast<QWidget*>(&apri(tablet())),
                              static_cast<QWidget*>(&apriUSB({"u", "iPad di Anna"}))}) {
        // The custom size, so that its fields show too.
        if (auto* sezione = finestra->findChild<SezioneSchermoVirtuale*>()) {
            VirtualDisplayConfig config = sezione->displayConfig();
            config.preset = VirtualDisplayConfig::Preset::custom;
            sezione->applica(config);
        }
        for (auto* controllo : finestra->findChildren<QWidget*>()) {
            const bool comando = qobject_cast<QAbstractButton*>(controllo) || qobject_cast<QComboBox*>(controllo) ||
                                 qobject_cast<QLineEdit*>(controllo);
            if (!comando || !controllo->isVisibleTo(finestra)) continue;
            const auto* pulsante = qobject_cast<QAbstractButton*>(controllo);
            EXPECT_FALSE(controllo->accessibleName().isEmpty() && (!pulsante || pulsante->text().isEmpty()))
                << finestra->windowTitle().toStdString() << ": " << controllo->metaObject()->className() << " "
                << controllo->objectName().toStdString();
        }
    }
}

// The keys the standard suite holds on disk.
std::set<std::string> chiaviSalvate() {
    std::ifstream in(Defaults::standard().path());
    std::set<std::string> chiavi;
    const auto json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_object())
        for (const auto& [chiave, valore] : json.items()) chiavi.insert(chiave);
    return chiavi;
}

TEST_F(SCFinestraDispositivoTest, OutsideIdsAndNamesMakeOneEncodedKeyPerSetting) {
    const std::string strano = "a.b/../%2E\x01z";
    const auto prima = chiaviSalvate();
    auto d = tablet(3);
    d.codice = strano;
    auto& finestra = apri(d);
    fotogrammi(finestra)->setCurrentIndex(1);
    finestra.fotogrammiIOSCambiati();
    grandezze(finestra)->setCurrentIndex(2);
    finestra.grandezzaIOSCambiata();
    segmento(finestra, t("sc.disp.audio.altro.ipad"))->click();

    auto& usb = apriUSB({"u", strano});
    segmento(usb, t("sc.specchio.piccolo"))->click();
    segmento(usb, t("sc.specchio.muto"))->click();
    usb.findChild<QCheckBox*>()->click();

    std::set<std::string> nuove;
    for (const auto& chiave : chiaviSalvate())
        if (!prima.contains(chiave)) nuove.insert(chiave);
    const std::string codificato = Defaults::percentEncoded(strano);
    EXPECT_EQ(nuove, (std::set<std::string>{"virtualDisplay.fotogrammi." + codificato,
                                            "virtualDisplay.grandezza." + codificato,
                                            "virtualDisplay.audio." + codificato, "specchio.grandezza." + codificato,
                                            "specchio.muto." + codificato, "specchio.automatico." + codificato}));
}

} // namespace
} // namespace orvanto
