// The guide window driven as its openers and its user drive it, offscreen.
#include "guide/ui/GDWindowController.hpp"

#include "foundation/L10n.hpp"
#include "guide/GDAvvio.hpp"
#include "guide/ui/GDGuidaDiProva.hpp"
#include "guide/ui/GDPagina.hpp"
#include "platform/defaults/Defaults.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvanto {
namespace {

QString testo(const char* chiave) { return QString::fromStdString(L10n::text(chiave)); }

class GDWindowControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        isolateSettings();
        offscreenApplication();
        Defaults::standard().remove(GDAvvio::chiaveMostrata);
        Defaults::standard().remove(GDAvvio::chiavePasso);
        usaGuidaDiProva();
        GDCollegamenti::diagnostica = [this] { chiamate.push_back("diagnostica"); };
        GDCollegamenti::assistenti = [this] { chiamate.push_back("assistenti"); };
    }
    void TearDown() override {
        GDCollegamenti::diagnostica = nullptr;
        GDCollegamenti::assistenti = nullptr;
        GDCollegamenti::feedback = nullptr;
        GDSearchIndex::impostaVoci({});
    }

    static QAbstractButton* pulsante(QWidget& finestra, const char* chiave) {
        for (auto* p : finestra.findChildren<QAbstractButton*>())
            if (p->isVisible() && p->accessibleName() == testo(chiave)) return p;
        ADD_FAILURE() << "no button " << chiave << " shows";
        return nullptr;
    }
    static void clicca(QWidget& finestra, const char* chiave) {
        if (QAbstractButton* p = pulsante(finestra, chiave)) QTest::mouseClick(p, Qt::LeftButton);
    }
    static GDPagina* paginaMostrata(QWidget& finestra) {
        for (auto* p : finestra.findChildren<GDPagina*>())
            if (p->isVisible()) return p;
        return nullptr;
    }
    // Whether a label reading `scritta` lies whole in the visible part of the page shown.
    static bool inVista(QWidget& finestra, const QString& scritta) {
        GDPagina* pagina = paginaMostrata(finestra);
        if (!pagina) return false;
        QCoreApplication::processEvents();
        for (auto* etichetta : pagina->findChildren<QLabel*>())
            if (etichetta->text() == scritta)
                return pagina->viewport()->rect().contains(
                    QRect(etichetta->mapTo(pagina->viewport(), QPoint()), etichetta->size()));
        return false;
    }
    static QString passo(QWidget& finestra, int di) {
        const QString fine = QStringLiteral(" %1").arg(di);
        for (auto* etichetta : finestra.findChildren<QLabel*>())
            if (etichetta->isVisible() && etichetta->text().endsWith(fine)) return etichetta->text();
        return {};
    }

    std::vector<std::string> chiamate;
};

TEST_F(GDWindowControllerTest, ASectionOpensWithItsTopicInViewAndASecondOpenRaisesTheSameWindow) {
    GDWindowController guida(GDSection::fileTransfer, "iosFiles");
    int chiusure = 0;
    guida.onClose = [&] { ++chiusure; };
    guida.showWindow();
    QWidget& finestra = guida.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&finestra));
    EXPECT_TRUE(QTest::qWaitFor([&] { return inVista(finestra, QStringLiteral("File con iPhone e iPad")); }, 10'000));
    EXPECT_FALSE(inVista(finestra, QStringLiteral("Argomento 0"))) << "the page opens at its topic, not its start";

    guida.showSection(GDSection::control, std::nullopt);
    guida.showWindow();
    EXPECT_EQ(&guida.window(), &finestra);
    ASSERT_NE(paginaMostrata(finestra), nullptr);
    EXPECT_EQ(paginaMostrata(finestra)->sezione(), GDSection::control);

    guida.close();
    guida.close();
    EXPECT_EQ(chiusure, 1) << "a window already closed does not close again";
    guida.showWindow();
    finestra.close();
    EXPECT_EQ(chiusure, 2);
}

TEST_F(GDWindowControllerTest, TheSearchListsResultsAndOneOpensAtItsAnchor) {
    GDWindowController guida(GDSection::control, std::nullopt);
    guida.showWindow();
    QWidget& finestra = guida.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&finestra));
    auto* campo = finestra.findChild<QLineEdit*>();
    ASSERT_NE(campo, nullptr);
    QTest::keyClicks(campo, QStringLiteral("iphone"));
    QListWidget* risultati = nullptr;
    for (auto* elenco : finestra.findChildren<QListWidget*>())
        if (elenco->isVisible() && elenco->accessibleName() == testo("guide.window.results")) risultati = elenco;
    ASSERT_NE(risultati, nullptr) << "the results show in place of the page";
    ASSERT_EQ(risultati->count(), 1);
    EXPECT_EQ(risultati->item(0)->text().toStdString(),
              L10n::format("guide.window.result",
                           {"File con iPhone e iPad", L10n::text(gdSectionTitleKey(GDSection::fileTransfer))}))
        << "a topic's result names its section";
    QTest::mouseClick(risultati->viewport(), Qt::LeftButton, {}, risultati->visualItemRect(risultati->item(0)).center());
    ASSERT_NE(paginaMostrata(finestra), nullptr);
    EXPECT_EQ(paginaMostrata(finestra)->sezione(), GDSection::fileTransfer);
    EXPECT_TRUE(QTest::qWaitFor([&] { return inVista(finestra, QStringLiteral("File con iPhone e iPad")); }, 10'000));

    QTest::keyClicks(campo, QStringLiteral("mouse"));
    ASSERT_EQ(risultati->count(), 1);
    EXPECT_EQ(risultati->item(0)->text(), QStringLiteral("Mouse e tastiera")) << "a section's result is its title";

    campo->clear();
    QTest::keyClicks(campo, QStringLiteral("zzzzqq"));
    EXPECT_EQ(risultati->count(), 0);
    bool detto = false;
    for (auto* etichetta : finestra.findChildren<QLabel*>())
        detto |= etichetta->isVisible() && etichetta->text() == testo("guide.window.noresults");
    EXPECT_TRUE(detto) << "an empty search says so";
}

TEST_F(GDWindowControllerTest, TheWizardStepsBackAndForthAndItsCloseIsStored) {
    GDWindowController guida(1);
    guida.showWindow();
    QWidget& finestra = guida.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&finestra));
    EXPECT_EQ(passo(finestra, 3), L10n::format("guide.wizard.step", {"2", "3"}).c_str());
    clicca(finestra, "guide.wizard.next");
    EXPECT_EQ(passo(finestra, 3), L10n::format("guide.wizard.step", {"3", "3"}).c_str());
    EXPECT_FALSE(pulsante(finestra, "guide.wizard.next")->isEnabled()) << "no step past the last";
    clicca(finestra, "guide.wizard.back");
    clicca(finestra, "guide.wizard.back");
    EXPECT_EQ(passo(finestra, 3), L10n::format("guide.wizard.step", {"1", "3"}).c_str());
    EXPECT_FALSE(pulsante(finestra, "guide.wizard.back")->isEnabled());
    clicca(finestra, "guide.wizard.next");
    EXPECT_FALSE(GDAvvio::giaMostrata());
    guida.close();
    EXPECT_EQ(GDAvvio::decidi().passo, 1);
    EXPECT_TRUE(GDAvvio::giaMostrata());

    GDWindowController poi;
    poi.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&poi.window()));
    EXPECT_TRUE(passo(poi.window(), 3).isEmpty()) << "once shown, the guide opens on its manual";
}

TEST_F(GDWindowControllerTest, AFirstGuideResumesTheWizardWhereItWasLeft) {
    Defaults::standard().set(GDAvvio::chiavePasso, 2);
    GDWindowController guida;
    guida.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&guida.window()));
    EXPECT_EQ(passo(guida.window(), 3), L10n::format("guide.wizard.step", {"3", "3"}).c_str());
    Defaults::standard().set(GDAvvio::chiavePasso, 40);
    GDWindowController oltre(40);
    oltre.showWindow();
    EXPECT_EQ(passo(oltre.window(), 3), L10n::format("guide.wizard.step", {"3", "3"}).c_str())
        << "a step past the last is the last";
}

TEST_F(GDWindowControllerTest, TheFootBarAndTheAssistantsPageCallTheirTargets) {
    GDWindowController guida(GDSection::assistants, std::nullopt);
    guida.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&guida.window()));
    clicca(guida.window(), "guide.window.diagnostics");
    clicca(guida.window(), "guide.window.assistants");
    EXPECT_EQ(chiamate, (std::vector<std::string>{"diagnostica", "assistenti"}));

    GDCollegamenti::assistenti = nullptr;
    GDWindowController senza(GDSection::assistants, std::nullopt);
    senza.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&senza.window()));
    QAbstractButton* apri = pulsante(senza.window(), "guide.window.assistants");
    ASSERT_NE(apri, nullptr);
    EXPECT_FALSE(apri->isEnabled()) << "no assistants window to open yet";
}

TEST_F(GDWindowControllerTest, TheFeedbackPageHostsWhatItsFactoryMakes) {
    int fatte = 0;
    GDCollegamenti::feedback = [&] {
        ++fatte;
        return new QLabel(QStringLiteral("modulo"));
    };
    GDWindowController guida(GDSection::feedback, std::nullopt);
    guida.showSection(GDSection::control, std::nullopt);
    guida.showSection(GDSection::feedback, std::nullopt);
    guida.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&guida.window()));
    EXPECT_TRUE(inVista(guida.window(), QStringLiteral("modulo")));
    EXPECT_EQ(fatte, 1);
}

TEST_F(GDWindowControllerTest, EveryControlHasAnAccessibleName) {
    std::unique_ptr<GDWindowController> guide[] = {
        std::make_unique<GDWindowController>(0),
        std::make_unique<GDWindowController>(GDSection::assistants, std::nullopt)};
    for (const auto& guida : guide) {
        guida->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&guida->window()));
        std::vector<QAccessibleInterface*> daVedere{QAccessible::queryAccessibleInterface(&guida->window())};
        int controlli = 0;
        while (!daVedere.empty()) {
            QAccessibleInterface* nodo = daVedere.back();
            daVedere.pop_back();
            if (!nodo || nodo->state().invisible) continue;
            const auto ruolo = nodo->role();
            if (ruolo == QAccessible::PushButton || ruolo == QAccessible::EditableText || ruolo == QAccessible::List) {
                ++controlli;
                EXPECT_FALSE(nodo->text(QAccessible::Name).isEmpty()) << "a control of role " << ruolo << " has no name";
            }
            for (int i = 0; i < nodo->childCount(); ++i)
                daVedere.push_back(nodo->child(i));
        }
        EXPECT_GE(controlli, 3);
    }
}

} // namespace
} // namespace orvanto
