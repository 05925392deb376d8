#include "mirror/ui/SPRolePickerRow.hpp"

#include "control/ui/PCPermessoTendinaController.hpp"
#include "foundation/Frase.hpp"
#include "foundation/L10n.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/PulsanteInfo.hpp"
#include "foundation/ui/PulsanteSimbolo.hpp"
#include "foundation/ui/TendinaAperta.hpp"
#include "mirror/FinestraSenzaSchermo.hpp"
#include "mirror/ui/SPRigaDispositivo.hpp"
#include "platform/audio/FakeSystemAudioTap.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "screen/TestMotoreSchermo.hpp"
#include "screen/ui/CorniceElenco.hpp"
#include "screen/ui/SCFinestraDispositivo.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/RispostaAvviso.hpp"
#include "support/TemporaryFolder.hpp"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Permesso = MotoreSpecchio::PermessoMancante;

std::string testo(const char* chiave) {
    return L10n::text(chiave);
}

std::vector<DispositivoUSB> dispositivi(int quanti) {
    std::vector<DispositivoUSB> elenco;
    for (int i = 0; i < quanti; ++i)
        elenco.push_back({"usb-" + std::to_string(i), "iPhone " + std::to_string(i)});
    return elenco;
}

// The colour the symbol is drawn in: that of its most opaque pixel.
QColor tintaDi(const QAbstractButton& pulsante) {
    const QImage immagine = pulsante.icon().pixmap(QSize(32, 32)).toImage();
    QColor migliore(Qt::transparent);
    for (int y = 0; y < immagine.height(); ++y)
        for (int x = 0; x < immagine.width(); ++x)
            if (const QColor c = immagine.pixelColor(x, y); c.alpha() > migliore.alpha()) migliore = c;
    return migliore;
}

QPushButton* pulsanteDi(QMessageBox& avviso, const char* chiave) {
    for (QAbstractButton* b : avviso.buttons())
        if (b->text().toStdString() == testo(chiave)) return qobject_cast<QPushButton*>(b);
    return nullptr;
}

class SPRolePickerRowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        isolateSettings();
        offscreenApplication();
    }
    void SetUp() override {
        specchio.sorgenteCollegati = [this] { return collegati; };
        specchio.creaFinestra = [this](const DispositivoUSB& d) {
            aperti.push_back(d.id);
            return std::make_shared<FinestraSenzaSchermo>(d);
        };
        tap = std::make_shared<FakeSystemAudioTap>();
        disponibilita = std::make_unique<DisponibilitaAudio>(tap, principale);
        SCFinestraDispositivo::ambiente() = {&schermo, &specchio, disponibilita.get(), &principale};
        principale.drain();
    }
    void TearDown() override {
        fascia.reset();
        TendinaAperta::chiudi();
        for (const DispositivoUSB& d : collegati)
            delete SCFinestraDispositivo::finestra("servizio-usb:" + d.nome);
        SCFinestraDispositivo::ambiente() = {};
        principale.drain();
    }

    SPRolePickerRow& nuova(QWidget* ospite = nullptr) {
        SPRolePickerRow::Ambiente a;
        a.specchio = &specchio;
        a.schermo = &schermo;
        a.principale = &principale;
        a.permessoMancante = [this] { return permesso; };
        fascia = std::make_unique<SPRolePickerRow>(std::move(a));
        fascia->suCambioAltezza = [this] { ++cambiAltezza; };
        fascia->resize(560, fascia->sizeHint().height());
        if (ospite) {
            fascia->setParent(ospite);
            ospite->resize(560, 400);
            ospite->show();
        }
        fascia->show();
        scorri();
        return *fascia;
    }

    void collega(std::vector<DispositivoUSB> elenco) {
        collegati = std::move(elenco);
        specchio.aggiorna();
        scorri();
    }

    void scorri(Clock::Duration quanto = {}) {
        orologio.advance(quanto);
        principale.drain();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // This machine extends its desktop onto the iPad over the cable.
    void estendiSullIPad(const std::string& nome) {
        schermo.impostaEsteso("ipad", nome, std::nullopt, std::nullopt);
        schermo.impostaSessione(nome, true, TipoCollegamento::ethernet);
        ASSERT_EQ(schermo.dispositivoIOSViaCavo(), nome);
    }

    long fermate() const { return std::count(schermo.azioni.begin(), schermo.azioni.end(), "ferma"); }

    ManualClock orologio;
    MainQueue principale{orologio};
    TemporaryFolder cartella;
    std::shared_ptr<Defaults> deposito = Defaults::suite("schermo", cartella.path());
    TestMotoreSchermo schermo{principale, *deposito};
    MotoreSpecchio specchio{principale};
    std::shared_ptr<FakeSystemAudioTap> tap;
    std::unique_ptr<DisponibilitaAudio> disponibilita;
    std::vector<DispositivoUSB> collegati;
    std::vector<std::string> aperti;
    Permesso permesso = Permesso::nessuno;
    int cambiAltezza = 0;
    std::unique_ptr<SPRolePickerRow> fascia;
};

TEST_F(SPRolePickerRowTest, WithNoDeviceTheEmptyTextShowsAndTheFrameIsHidden) {
    SPRolePickerRow& f = nuova();
    EXPECT_TRUE(f.vuoto()->isVisible());
    EXPECT_EQ(f.vuoto()->text().toStdString(), testo("sp.vuoto"));
    EXPECT_FALSE(f.cornice()->isVisible());
    EXPECT_EQ(f.cornice()->height(), 0);
    EXPECT_TRUE(f.righe().empty());
    EXPECT_FALSE(f.spiaPermesso()->isVisible());
    EXPECT_EQ(f.info()->chiaveTitolo(), "sp.fascia.info.titolo");
    EXPECT_EQ(f.info()->chiaveCorpo(), "sp.fascia.info.corpo");
    EXPECT_EQ(f.info()->simbolo(), PulsanteInfo::simboloPredefinito);
    EXPECT_EQ(specchio.suCambiamento.count(f.chiaveOsservatore()), 1u);
}

TEST_F(SPRolePickerRowTest, ThreeDevicesMakeAListOf142WithoutALineUnderTheLast) {
    collegati = dispositivi(3);
    specchio.aggiorna();
    SPRolePickerRow& f = nuova();
    EXPECT_FALSE(f.vuoto()->isVisible());
    EXPECT_TRUE(f.cornice()->isVisible());
    EXPECT_EQ(f.cornice()->height(), 3 * 46 + 4);
    const auto righe = f.righe();
    ASSERT_EQ(righe.size(), 3u);
    for (std::size_t i = 0; i < righe.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(righe[i]->id(), collegati[i].id);
        EXPECT_EQ(righe[i]->nome()->text().toStdString(), collegati[i].nome);
        EXPECT_EQ(righe[i]->height(), SPRigaDispositivo::altezza);
        EXPECT_EQ(righe[i]->width(), f.cornice()->width());
        EXPECT_EQ(righe[i]->separatore() != nullptr, i + 1 < righe.size());
    }
    // The band's own height grows with the list: 2 more rows, 92 more.
    const int conTre = f.sizeHint().height();
    collega(dispositivi(1));
    EXPECT_EQ(conTre - f.sizeHint().height(), 2 * 46);
}

TEST_F(SPRolePickerRowTest, TheHeightIsReportedOnlyWhenTheNumberOfRowsChanges) {
    collegati = dispositivi(2);
    specchio.aggiorna();
    nuova();
    struct Passo {
        int dispositivi;
        int cambi;
    };
    // The first build reported nothing; a new list of the same length nothing either.
    const Passo passi[] = {{2, 0}, {3, 1}, {3, 1}, {0, 2}, {0, 2}, {1, 3}};
    int giro = 0;
    for (const Passo& p : passi) {
        SCOPED_TRACE(p.dispositivi);
        auto elenco = dispositivi(p.dispositivi);
        // Other names each time: the engine tells every change.
        for (auto& d : elenco)
            d.nome += " " + std::to_string(giro);
        ++giro;
        collega(elenco);
        EXPECT_EQ(fascia->righe().size(), static_cast<std::size_t>(p.dispositivi));
        EXPECT_EQ(cambiAltezza, p.cambi);
    }
}

TEST_F(SPRolePickerRowTest, ARowsSymbolFollowsTheDevicesFamily) {
    const std::pair<const char*, const char*> casi[] = {
        {"iPad di Anna", "ipad.landscape"},
        {"IPAD", "ipad.landscape"},
        {"iPhone di Luca", "iphone"},
        {"Anna's iPad", "iphone"},
        {"", "iphone"},
    };
    for (const auto& [nome, simbolo] : casi) {
        SCOPED_TRACE(nome);
        EXPECT_EQ(SPRigaDispositivo("id", nome, false, true).simbolo(), simbolo);
    }
}

TEST_F(SPRolePickerRowTest, TheMainButtonMirrorsOrStopsAsTheRowWasMade) {
    struct Caso {
        bool inCorso;
        const char* titolo;
        QFont::Weight peso;
        const char* atteso;
    };
    const Caso casi[] = {{false, "sc.riga.specchia", QFont::Medium, "specchia"},
                         {true, "sc.riga.ferma.specchio", QFont::Normal, "ferma"}};
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.titolo);
        std::vector<std::string> chiamate;
        SPRigaDispositivo riga("id", "iPhone", c.inCorso, true);
        EXPECT_EQ(riga.pulsante()->text().toStdString(), testo(c.titolo));
        EXPECT_EQ(riga.pulsante()->accessibleName(), riga.pulsante()->text());
        EXPECT_EQ(riga.pulsante()->font().weight(), c.peso);
        // Unset, a press does nothing.
        riga.premuto();
        riga.premutoIngranaggio();
        riga.suSpecchia = [&] { chiamate.push_back("specchia"); };
        riga.suFerma = [&] { chiamate.push_back("ferma"); };
        riga.suImpostazioni = [&] { chiamate.push_back("impostazioni"); };
        QTest::mouseClick(riga.pulsante(), Qt::LeftButton);
        riga.premutoIngranaggio();
        EXPECT_EQ(chiamate, (std::vector<std::string>{c.atteso, "impostazioni"}));
        EXPECT_EQ(riga.ingranaggio()->accessibleName().toStdString(), testo("sc.dispositivo.impostazioni"));
        EXPECT_EQ(riga.ingranaggio()->toolTip().toStdString(), testo("sc.dispositivo.impostazioni"));
    }
}

TEST_F(SPRolePickerRowTest, PressingARowMirrorsItsDeviceOnceThenStopsIt) {
    collegati = dispositivi(2);
    specchio.aggiorna();
    SPRolePickerRow& f = nuova();
    // The press makes the engine change, which rebuilds the rows under the click.
    QTest::mouseClick(f.righe()[1]->pulsante(), Qt::LeftButton);
    scorri();
    EXPECT_EQ(aperti, std::vector<std::string>{"usb-1"});
    ASSERT_EQ(f.righe().size(), 2u);
    EXPECT_FALSE(f.righe()[0]->inCorso());
    ASSERT_TRUE(f.righe()[1]->inCorso());
    EXPECT_EQ(f.righe()[1]->pulsante()->text().toStdString(), testo("sc.riga.ferma.specchio"));

    // The row made while it runs stops it.
    SPRigaDispositivo* fatta = f.righe()[1];
    fatta->suSpecchia = [] { ADD_FAILURE() << "mirrored again"; };
    fatta->premuto();
    scorri();
    EXPECT_FALSE(specchio.staSpecchiando("usb-1"));
    EXPECT_FALSE(f.righe()[1]->inCorso());
    EXPECT_EQ(aperti.size(), 1u);
}

TEST_F(SPRolePickerRowTest, TheGearOpensTheDevicesSettingsWindow) {
    collegati = {{"usb-a", "iPad di Anna"}};
    specchio.aggiorna();
    SPRolePickerRow& f = nuova();
    QTest::mouseClick(f.righe()[0]->ingranaggio(), Qt::LeftButton);
    SCFinestraDispositivo* finestra = SCFinestraDispositivo::finestra("servizio-usb:iPad di Anna");
    ASSERT_NE(finestra, nullptr);
    EXPECT_TRUE(finestra->isVisible());
    EXPECT_TRUE(finestra->usbFinestra());
    EXPECT_EQ(finestra->dispositivo().nome, "iPad di Anna");
}

TEST_F(SPRolePickerRowTest, ANameIsShownAsPlainTextWithoutInvisibleCharacters) {
    collegati = {{"usb-a", "<b>iPhone</b>\u202E di Anna"}};
    specchio.aggiorna();
    SPRolePickerRow& f = nuova();
    QLabel* nome = f.righe()[0]->nome();
    EXPECT_EQ(nome->textFormat(), Qt::PlainText);
    EXPECT_EQ(nome->text().toStdString(), "<b>iPhone</b> di Anna");
    EXPECT_EQ(nome->toolTip(), Qt::convertFromPlainText(nome->text(), Qt::WhiteSpaceNormal));
}

TEST_F(SPRolePickerRowTest, TheLightFollowsTheMissingPermissionAtTheTwoSecondTick) {
    SPRolePickerRow& f = nuova();
    struct Passo {
        Permesso permesso;
        bool accesa;
        Colori::Ruolo tinta;
        const char* suggerimento;
    };
    const Passo passi[] = {
        {Permesso::fotocamera, true, Colori::rosso, "sc.specchio.permesso.titolo"},
        {Permesso::microfono, true, Colori::arancione, "sp.permesso.audio.titolo"},
        {Permesso::fotocamera, true, Colori::rosso, "sc.specchio.permesso.titolo"},
        {Permesso::nessuno, false, Colori::rosso, nullptr},
    };
    for (const Passo& p : passi) {
        SCOPED_TRACE(static_cast<int>(p.permesso));
        const bool prima = f.spiaPermesso()->isVisible();
        const Permesso mostrato = f.permessoMostrato();
        permesso = p.permesso;
        // Not before the tick.
        scorri(1900ms);
        EXPECT_EQ(f.spiaPermesso()->isVisible(), prima);
        EXPECT_EQ(f.permessoMostrato(), mostrato);
        scorri(100ms);
        EXPECT_EQ(f.permessoMostrato(), p.permesso);
        ASSERT_EQ(f.spiaPermesso()->isVisible(), p.accesa);
        if (!p.accesa) continue;
        EXPECT_EQ(f.spiaPermesso()->toolTip().toStdString(), testo(p.suggerimento));
        EXPECT_EQ(f.spiaPermesso()->accessibleName().toStdString(), testo(p.suggerimento));
        const QColor attesa = Colori::colore(p.tinta, f.spiaPermesso()->palette());
        const QColor tinta = tintaDi(*f.spiaPermesso());
        EXPECT_NEAR(tinta.hueF(), attesa.hueF(), 0.02) << tinta.name().toStdString();
    }
}

TEST_F(SPRolePickerRowTest, ThePopoverExplainsTheGroupsAndClosesWhenTheLightGoes) {
    struct Caso {
        Permesso permesso;
        const char* titolo;
        const char* corpo;
        const char* gruppo;
    };
    const Caso casi[] = {
        {Permesso::fotocamera, "sc.specchio.permesso.titolo", "sp.permesso.corpo", "video"},
        {Permesso::microfono, "sp.permesso.audio.titolo", "sp.permesso.audio.corpo", "audio"},
    };
    SPRolePickerRow& f = nuova();
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.titolo);
        permesso = c.permesso;
        scorri(2s);
        ASSERT_TRUE(f.spiaPermesso()->isVisible());
        QTest::mouseClick(f.spiaPermesso(), Qt::LeftButton);
        ASSERT_NE(f.tendina(), nullptr);
        EXPECT_TRUE(f.tendina()->isVisible());
        EXPECT_TRUE(f.tendina()->windowFlags() & Qt::Popup);
        auto* contenuto = f.tendina()->findChild<PCPermessoTendinaController*>();
        ASSERT_NE(contenuto, nullptr);
        EXPECT_EQ(contenuto->chiaveTitolo(), c.titolo);
        EXPECT_EQ(contenuto->chiaveCorpo(), c.corpo);
        EXPECT_TRUE(contenuto->findChildren<QPushButton*>().isEmpty()) << "nothing here opens the permission";
        EXPECT_NE(testo(c.corpo).find(c.gruppo), std::string::npos);

        // Granted: the light and its popover go at the next tick.
        QPointer<QWidget> aperta = f.tendina();
        permesso = Permesso::nessuno;
        scorri(2s);
        EXPECT_FALSE(f.spiaPermesso()->isVisible());
        EXPECT_EQ(f.tendina(), nullptr);
        EXPECT_TRUE(!aperta || !aperta->isVisible());
    }
}

TEST_F(SPRolePickerRowTest, MirroringTheExtendedIPadAsksFirstAndCancelChangesNothing) {
    collegati = {{"usb-a", "iPad <i>di</i> Anna"}};
    specchio.aggiorna();
    estendiSullIPad("iPad <i>di</i> Anna");
    SPRolePickerRow& f = nuova();
    std::string titolo, informativo;
    Qt::TextFormat formato = Qt::AutoText;
    rispondiQuandoAppare([&](QMessageBox& avviso) {
        titolo = avviso.text().toStdString();
        informativo = avviso.informativeText().toStdString();
        formato = avviso.textFormat();
        ASSERT_NE(pulsanteDi(avviso, "sp.chiude.schermo.continua"), nullptr);
        QTest::mouseClick(pulsanteDi(avviso, "common.button.cancel"), Qt::LeftButton);
    });
    QTest::mouseClick(f.righe()[0]->pulsante(), Qt::LeftButton);
    scorri();
    EXPECT_EQ(titolo, L10n::format("sp.chiude.schermo.titolo", {citazione("iPad <i>di</i> Anna")}));
    EXPECT_EQ(informativo, testo("sp.chiude.schermo.testo"));
    EXPECT_EQ(formato, Qt::PlainText);
    scorri(1s);
    EXPECT_EQ(fermate(), 0);
    EXPECT_TRUE(aperti.empty());
}

TEST_F(SPRolePickerRowTest, ContinuingStopsTheScreenThenMirrorsAFewTenthsLater) {
    collegati = {{"usb-a", "iPad di Anna"}};
    specchio.aggiorna();
    estendiSullIPad("iPad di Anna");
    SPRolePickerRow& f = nuova();
    rispondiQuandoAppare([&](QMessageBox& avviso) {
        QTest::mouseClick(pulsanteDi(avviso, "sp.chiude.schermo.continua"), Qt::LeftButton);
    });
    QTest::mouseClick(f.righe()[0]->pulsante(), Qt::LeftButton);
    scorri();
    EXPECT_EQ(fermate(), 1);
    scorri(299ms);
    EXPECT_TRUE(aperti.empty());
    scorri(1ms);
    EXPECT_EQ(aperti, std::vector<std::string>{"usb-a"});
}

TEST_F(SPRolePickerRowTest, WithTwoDevicesItMirrorsAtOnce) {
    collegati = {{"usb-a", "iPad di Anna"}, {"usb-b", "iPhone di Luca"}};
    specchio.aggiorna();
    estendiSullIPad("iPad di Anna");
    SPRolePickerRow& f = nuova();
    f.specchia("usb-a", "iPad di Anna");
    EXPECT_EQ(aperti, std::vector<std::string>{"usb-a"});
    EXPECT_EQ(fermate(), 0);
}

TEST_F(SPRolePickerRowTest, WhatHappensDuringTheAlertCancelsTheAnswer) {
    struct Caso {
        const char* cosa;
        std::function<void()> intanto;
    };
    const Caso casi[] = {
        {"the band goes", [&] { fascia.reset(); }},
        {"the device is unplugged",
         [&] {
             collega({{"usb-z", "iPad di Zoe"}});
         }},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        collega({{"usb-a", "iPad di Anna"}});
        estendiSullIPad("iPad di Anna");
        // In a window of its own, as in the start window: the alert outlives the band.
        QWidget ospite;
        SPRolePickerRow& f = nuova(&ospite);
        rispondiQuandoAppare([&](QMessageBox& avviso) {
            c.intanto();
            QTest::mouseClick(pulsanteDi(avviso, "sp.chiude.schermo.continua"), Qt::LeftButton);
        });
        f.specchia("usb-a", "iPad di Anna");
        scorri(1s);
        EXPECT_EQ(fermate(), 0);
        EXPECT_TRUE(aperti.empty());
        fascia.reset();
    }
}

TEST_F(SPRolePickerRowTest, TheDelayedMirrorActsOnlyWhileTheBandLives) {
    collegati = {{"usb-a", "iPad di Anna"}};
    specchio.aggiorna();
    estendiSullIPad("iPad di Anna");
    SPRolePickerRow& f = nuova();
    rispondiQuandoAppare([&](QMessageBox& avviso) {
        QTest::mouseClick(pulsanteDi(avviso, "sp.chiude.schermo.continua"), Qt::LeftButton);
    });
    f.specchia("usb-a", "iPad di Anna");
    scorri();
    EXPECT_EQ(fermate(), 1);
    fascia.reset();
    scorri(1s);
    EXPECT_TRUE(aperti.empty());
}

TEST_F(SPRolePickerRowTest, GoingAwayLeavesTheEngineAndTheClock) {
    std::string chiave;
    {
        SPRolePickerRow& f = nuova();
        chiave = f.chiaveOsservatore();
        EXPECT_TRUE(chiave.starts_with("rolepicker-specchio-"));
        fascia.reset();
    }
    EXPECT_EQ(specchio.suCambiamento.count(chiave), 0u);
    permesso = Permesso::fotocamera;
    collega(dispositivi(2));
    scorri(4s);
    EXPECT_EQ(cambiAltezza, 0);
}

} // namespace
} // namespace orvanto
