#include "screen/ui/SCRigaDispositivo.hpp"

#include "foundation/L10n.hpp"
#include "foundation/ui/Colori.hpp"
#include "screen/ui/CorniceElenco.hpp"
#include "screen/ui/FondoRigaInUso.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/Pixels.hpp"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using S = SCRigaDispositivo::Stato;

class SCRigaDispositivoTest : public ::testing::Test {
  protected:
    void SetUp() override { offscreenApplication(); }

    static DispositivoSchermo studio() {
        DispositivoSchermo d;
        d.nome = "Studio";
        d.servizio = "Studio._orvanto";
        d.modello = "MacStudio";
        return d;
    }

    static std::unique_ptr<SCRigaDispositivo> riga(S stato, bool puo = true, bool ultima = false) {
        auto r = std::make_unique<SCRigaDispositivo>(studio(), "Studio", stato, puo, ultima);
        r->resize(420, SCRigaDispositivo::altezza);
        return r;
    }

    static QToolButton* ingranaggio(QWidget& w) { return w.findChild<QToolButton*>(); }
    static QPushButton* pulsante(QWidget& w) { return w.findChild<QPushButton*>(); }
};

QString t(const char* chiave) { return QString::fromStdString(L10n::text(chiave)); }

TEST_F(SCRigaDispositivoTest, ButtonAndGearByStateAndWhetherThisMachineCanExtend) {
    struct Caso {
        S stato;
        bool puo;
        QString titolo;
        bool abilitato;
        QString suggerimento;
        bool ingranaggio;
        std::string azione;
    };
    const Caso casi[] = {
        {S::libero, true, t("sc.riga.estendi"), true, {}, true, "estendi"},
        {S::libero, false, t("sc.riga.estendi"), false, t("sc.riga.solo.schermo"), false, "estendi"},
        {S::inCorso, true, t("common.button.cancel"), true, {}, true, "annulla"},
        {S::inUso, false, t("sc.riga.ferma"), true, {}, false, "ferma"},
        {S::occupato, true, t("sc.riga.estendi"), false, {}, true, ""},
    };
    for (const auto& caso : casi) {
        auto r = riga(caso.stato, caso.puo);
        std::vector<std::string> chiamate;
        r->suEstendi = [&] { chiamate.push_back("estendi"); };
        r->suAnnulla = [&] { chiamate.push_back("annulla"); };
        r->suFerma = [&] { chiamate.push_back("ferma"); };
        r->suImpostazioni = [&] { chiamate.push_back("impostazioni"); };
        r->show();
        auto* p = pulsante(*r);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->text(), caso.titolo);
        EXPECT_EQ(p->isEnabled(), caso.abilitato);
        EXPECT_EQ(p->toolTip(), caso.suggerimento);
        EXPECT_FALSE(p->accessibleName().isEmpty());
        EXPECT_EQ(ingranaggio(*r)->isVisible(), caso.ingranaggio);
        EXPECT_EQ(ingranaggio(*r)->accessibleName(), t("sc.dispositivo.impostazioni"));
        p->click();
        // The row's own action, also for a disabled button (the occupied row does nothing).
        r->premuto();
        const std::vector<std::string> attese =
            caso.azione.empty() ? std::vector<std::string>{}
                                : std::vector<std::string>(caso.abilitato ? 2 : 1, caso.azione);
        EXPECT_EQ(chiamate, attese) << static_cast<int>(caso.stato);
        chiamate.clear();
        if (caso.ingranaggio) {
            ingranaggio(*r)->click();
            EXPECT_EQ(chiamate, std::vector<std::string>{"impostazioni"});
        }
    }
}

TEST_F(SCRigaDispositivoTest, UnsetCallbacksAreSkipped) {
    auto r = riga(S::libero);
    r->premuto();
    r->premutoIngranaggio();
}

TEST_F(SCRigaDispositivoTest, DetailShowsFamilyAndLinkAndTheLastRowHasNoSeparator) {
    auto r = riga(S::libero, true, false);
    bool famiglia = false;
    for (auto* l : r->findChildren<QLabel*>()) famiglia |= l->text().startsWith(QStringLiteral("Mac Studio \u00B7 "));
    EXPECT_TRUE(famiglia);
    auto separatori = [](QWidget& w) {
        int n = 0;
        for (auto* f : w.findChildren<QFrame*>()) n += f->frameShape() == QFrame::HLine;
        return n;
    };
    EXPECT_EQ(separatori(*r), 1);
    EXPECT_EQ(separatori(*riga(S::libero, true, true)), 0);
}

TEST_F(SCRigaDispositivoTest, OnlyTheRowInUseHasTheGreenBackground) {
    EXPECT_TRUE(riga(S::inUso)->findChild<FondoRigaInUso*>());
    for (S s : {S::libero, S::inCorso, S::occupato}) EXPECT_FALSE(riga(s)->findChild<FondoRigaInUso*>());
}

// Premultiplied pixel of a widget drawn alone, at a point.
QRgb pixel(QWidget& w, QPoint punto) { return premultipliedAt(drawnAlone(w, 1.0), punto.x(), punto.y()); }

TEST_F(SCRigaDispositivoTest, APaletteSwitchRecoloursTheSameWidgets) {
    CorniceElenco cornice;
    cornice.resize(200, 100);
    auto r = riga(S::inUso);
    r->show();
    auto* fondo = r->findChild<FondoRigaInUso*>();
    QLabel* icona = nullptr;
    for (auto* l : r->findChildren<QLabel*>())
        if (!l->pixmap().isNull()) icona = l;
    ASSERT_TRUE(fondo && icona);
    fondo->resize(100, 40);

    auto colori = [&](bool scuro) {
        const QPalette palette = Colori::palette(scuro);
        cornice.setPalette(palette);
        r->setPalette(palette);
        QImage immagine = icona->pixmap().toImage();
        // The most opaque pixel of the symbol: its tint.
        QRgb inchiostro = 0;
        for (int y = 0; y < immagine.height(); ++y)
            for (int x = 0; x < immagine.width(); ++x)
                if (qAlpha(immagine.pixel(x, y)) > qAlpha(inchiostro)) inchiostro = immagine.pixel(x, y);
        return std::vector<QRgb>{pixel(cornice, {100, 50}), pixel(cornice, {100, 0}), pixel(*fondo, {50, 20}),
                                 inchiostro};
    };
    const auto chiari = colori(false);
    const auto scuri = colori(true);
    EXPECT_EQ(r->findChild<FondoRigaInUso*>(), fondo);
    for (std::size_t i = 0; i < chiari.size(); ++i) EXPECT_NE(chiari[i], scuri[i]) << i;

    const QPalette scura = Colori::palette(true);
    QColor verde = Colori::colore(Colori::verde, scura, 0.22);
    EXPECT_TRUE(paintedAs(scuri[2], verde));
    QColor sfondo = scura.color(QPalette::Base);
    sfondo.setAlphaF(0.55f);
    EXPECT_TRUE(paintedAs(scuri[0], sfondo));
    EXPECT_TRUE(paintedAs(chiari[2], Colori::colore(Colori::verde, Colori::palette(false), 0.14)));
}

TEST_F(SCRigaDispositivoTest, IconTintFollowsThePalette) {
    EXPECT_EQ(coloreIconaSchermo(Colori::palette(false)), QColor(10, 37, 64));
    EXPECT_EQ(coloreIconaSchermo(Colori::palette(true)), QColor(90, 145, 199));
}

} // namespace
} // namespace orvanto
