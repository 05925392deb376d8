#include "control/ui/PCPairPanelView.hpp"

#include "control/ui/PCColor.hpp"
#include "control/ui/PCDigitView.hpp"
#include "control/ui/PCPulsanteBlocca.hpp"
#include "foundation/L10n.hpp"
#include "foundation/ui/Rotella.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/Pixels.hpp"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace orvanto {
namespace {

class PCPairPanelViewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        isolateSettings();
        offscreenApplication();
    }
    void SetUp() override {
        pannello.resize(560, 420);
        pannello.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pannello));
    }
    QLabel* etichetta(const char* nome) { return pannello.findChild<QLabel*>(nome); }
    // The panel's controls that show, by name.
    std::vector<std::string> visibili() {
        std::vector<std::string> nomi;
        for (const char* nome : {"denyButton", "onceButton", "alwaysButton", "blockButton", "cancelButton",
                                 "waitLabel", "scadenza", "footnote"})
            if (pannello.findChild<QWidget*>(nome)->isVisible()) nomi.emplace_back(nome);
        if (pannello.findChild<Rotella*>()->gira()) nomi.emplace_back("spinner");
        return nomi;
    }

    PCPairPanelView pannello;
};

TEST_F(PCPairPanelViewTest, ANewPanelAnswersWithSixZeros) {
    for (PCDigitView* cifra : pannello.digitViews())
        EXPECT_EQ(cifra->digit(), QStringLiteral("0"));
    EXPECT_EQ(visibili(), (std::vector<std::string>{"denyButton", "onceButton", "alwaysButton", "blockButton",
                                                    "footnote"}));
}

TEST_F(PCPairPanelViewTest, CodesAndModesShowTheirDigitsNamesAndControls) {
    const std::string combinato = "1\xCC\x81"
                                  "23456"; // 1 with a combining acute, then five digits
    const std::vector<std::pair<std::string, std::vector<QString>>> codici{
        {"", {"0", "0", "0", "0", "0", "0"}},
        {"12", {"1", "2", "0", "0", "0", "0"}},
        {"123456", {"1", "2", "3", "4", "5", "6"}},
        {"1234567", {"1", "2", "3", "4", "5", "6"}},
        {combinato, {QString::fromUtf8("1\xCC\x81"), "2", "3", "4", "5", "6"}},
    };
    struct Modo {
        const char* nome;
        PCPairPanelView::Mode modo;
        bool annulla;
        std::vector<std::string> controlli;
    };
    const std::vector<Modo> modi{
        {"answering",
         PCPairPanelView::Answering{},
         true,
         {"denyButton", "onceButton", "alwaysButton", "blockButton", "footnote"}},
        {"waiting with cancel",
         PCPairPanelView::Waiting{"<b>Studio</b> di Anna"},
         true,
         {"cancelButton", "waitLabel", "spinner"}},
        {"waiting without cancel", PCPairPanelView::Waiting{"Studio"}, false, {"waitLabel", "spinner"}},
    };
    for (const Modo& modo : modi) {
        for (const auto& [codice, cifre] : codici) {
            SCOPED_TRACE(std::string(modo.nome) + " / \"" + codice + "\"");
            pannello.onCancel = modo.annulla ? std::function<void()>([] {}) : nullptr;
            pannello.configure(codice, modo.modo);
            QString riga;
            for (std::size_t i = 0; i < cifre.size(); ++i) {
                EXPECT_EQ(pannello.digitViews()[i]->digit(), cifre[i]) << i;
                EXPECT_EQ(pannello.digitViews()[i]->accessibleName(), cifre[i]) << i;
                EXPECT_EQ(pannello.digitViews()[i]->findChild<QLabel*>()->text(), cifre[i]) << i;
                riga += cifre[i];
            }
            EXPECT_EQ(pannello.findChild<QWidget*>("digitsRow")->accessibleName(), riga);
            EXPECT_EQ(visibili(), modo.controlli);
            if (auto* attesa = std::get_if<PCPairPanelView::Waiting>(&modo.modo)) {
                EXPECT_EQ(etichetta("waitLabel")->text().toStdString(),
                          L10n::format("pc.pair.waiting", {attesa->otherMac}));
                EXPECT_EQ(etichetta("waitLabel")->textFormat(), Qt::PlainText);
            }
        }
    }
}

TEST_F(PCPairPanelViewTest, TheDigitsAreNoKeyboardStopsAndTheButtonsGoInVisualOrder) {
    for (PCDigitView* cifra : pannello.digitViews())
        EXPECT_EQ(cifra->focusPolicy(), Qt::NoFocus);
    std::vector<QWidget*> ordine;
    QWidget* passo = pannello.denyButton();
    for (int i = 0; i < 4; ++i, passo = passo->nextInFocusChain()) {
        while (!passo->isVisible() || !(passo->focusPolicy() & Qt::TabFocus))
            passo = passo->nextInFocusChain();
        ordine.push_back(passo);
    }
    EXPECT_EQ(ordine, (std::vector<QWidget*>{pannello.denyButton(), pannello.onceButton(),
                                             pannello.alwaysButton(), pannello.blockButton()}));
    for (QPushButton* b : pannello.findChildren<QPushButton*>()) {
        EXPECT_FALSE(b->autoDefault()) << b->objectName().toStdString();
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
    }
}

TEST_F(PCPairPanelViewTest, BlockStaysAtLeastAsWideAsDenyHoweverOftenAnsweringComes) {
    // A translation with a long refusal.
    pannello.denyButton()->setText(QStringLiteral("Rifiuta questa richiesta di collegamento"));
    for (int volta = 0; volta < 3; ++volta) {
        pannello.configure("123456", PCPairPanelView::Answering{});
        QCoreApplication::processEvents();
        EXPECT_GE(pannello.blockButton()->width(), pannello.denyButton()->width()) << volta;
        pannello.configure("123456", PCPairPanelView::Waiting{"Studio"});
    }
}

TEST_F(PCPairPanelViewTest, CancelSetAfterConfiguringShowsAtTheNextConfiguration) {
    pannello.configure("123456", PCPairPanelView::Waiting{"Studio"});
    int annullate = 0;
    pannello.onCancel = [&] { ++annullate; };
    EXPECT_FALSE(pannello.cancelButton()->isVisible());
    pannello.configure("123456", PCPairPanelView::Waiting{"Studio"});
    EXPECT_TRUE(pannello.cancelButton()->isVisible());
    pannello.cancelButton()->click();
    EXPECT_EQ(annullate, 1);
}

TEST_F(PCPairPanelViewTest, TheExpiryLineReadsNoLessThanZeroAndOutlivesConfigurations) {
    struct Caso {
        std::optional<int> secondi;
        std::optional<int> letti;
    };
    for (const Caso& caso :
         std::vector<Caso>{{42, 42}, {0, 0}, {-3, 0}, {std::nullopt, std::nullopt}, {7, 7}}) {
        pannello.showExpiry(caso.secondi);
        for (const PCPairPanelView::Mode& modo : {PCPairPanelView::Mode{PCPairPanelView::Waiting{"Studio"}},
                                                  PCPairPanelView::Mode{PCPairPanelView::Answering{}}}) {
            pannello.configure("654321", modo);
            QLabel* scadenza = etichetta("scadenza");
            ASSERT_EQ(scadenza->isVisible(), caso.letti.has_value());
            if (caso.letti) {
                EXPECT_EQ(scadenza->text().toStdString(), L10n::format("pc.pair.expires", {*caso.letti}));
            }
        }
    }
}

TEST_F(PCPairPanelViewTest, EachButtonCallsItsOwnCallbackAndAnUnsetOneNothing) {
    pannello.onCancel = [] {};
    pannello.configure("123456", PCPairPanelView::Waiting{"Studio"});
    pannello.onCancel = nullptr;
    pannello.cancelButton()->click();
    pannello.configure("123456", PCPairPanelView::Answering{});
    const std::vector<QAbstractButton*> bottoni{pannello.denyButton(), pannello.onceButton(),
                                                pannello.alwaysButton(), pannello.blockButton()};
    for (QAbstractButton* b : bottoni)
        b->click();
    EXPECT_TRUE(pannello.isVisible());

    std::map<std::string, int> chiamate;
    pannello.onDeny = [&] { ++chiamate["deny"]; };
    pannello.onAllowOnce = [&] { ++chiamate["once"]; };
    pannello.onAllowAlways = [&] { ++chiamate["always"]; };
    pannello.onBlock = [&] { ++chiamate["block"]; };
    for (QAbstractButton* b : bottoni)
        b->click();
    EXPECT_EQ(chiamate, (std::map<std::string, int>{{"always", 1}, {"block", 1}, {"deny", 1}, {"once", 1}}));
    // A press changes nothing of the panel.
    EXPECT_EQ(visibili(), (std::vector<std::string>{"denyButton", "onceButton", "alwaysButton", "blockButton",
                                                    "footnote"}));
}

TEST_F(PCPairPanelViewTest, CardEdgeDigitBoxesAndBlockFillFollowLightAndDark) {
    for (bool buio : {false, true, false}) {
        SCOPED_TRACE(buio ? "dark" : "light");
        pannello.setPalette(Colori::palette(buio));
        QCoreApplication::processEvents();
        const QPalette& p = pannello.palette();

        // The accent edge over the card's base, inside its top edge (device row 1 at 2x).
        const QColor base = Colori::colore(Colori::sfondoControllo, p);
        const QColor accento = Colori::colore(PCColor::accent, p);
        auto misto = [](int sotto, int sopra) {
            return static_cast<int>(std::lround(sotto * 0.7 + sopra * 0.3));
        };
        const QColor bordo(misto(base.red(), accento.red()), misto(base.green(), accento.green()),
                           misto(base.blue(), accento.blue()));
        const QImage carta = drawnAlone(pannello);
        EXPECT_TRUE(paintedAs(premultipliedAt(carta, carta.width() / 2, 1), bordo, 3));
        EXPECT_TRUE(paintedAs(premultipliedAt(carta, carta.width() / 2, 10), base));

        PCDigitView* cifra = pannello.digitViews()[0];
        const QImage scatola = drawnAlone(*cifra);
        EXPECT_TRUE(paintedAs(premultipliedAt(scatola, 8, scatola.height() / 2), PCColor::capFill(p)));

        PCPulsanteBlocca* blocca = pannello.blockButton();
        const QColor rosso = Colori::colore(PCColor::bad, p);
        for (auto [premuto, alpha] : {std::pair{false, 0.13}, std::pair{true, 0.24}}) {
            blocca->setDown(premuto);
            QColor atteso = rosso;
            atteso.setAlphaF(static_cast<float>(alpha));
            const QImage fondo = drawnAlone(*blocca);
            EXPECT_TRUE(paintedAs(premultipliedAt(fondo, 6, fondo.height() / 2), atteso)) << premuto;
        }
        blocca->setDown(false);
        EXPECT_EQ(blocca->palette().color(QPalette::ButtonText), rosso);
    }
}

TEST_F(PCPairPanelViewTest, TheDigitsCannotBeSelectedOrCopied) {
    for (PCDigitView* cifra : pannello.digitViews()) {
        auto* etichetta = cifra->findChild<QLabel*>();
        EXPECT_EQ(etichetta->textInteractionFlags() &
                      (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard),
                  Qt::TextInteractionFlags());
    }
}

TEST_F(PCPairPanelViewTest, TheNoteReadsBothLinesWithTheirPhrases) {
    const std::string riga1 = L10n::format("pc.pair.note1", {L10n::text("pc.pair.note1.bold")});
    const std::string riga2 = L10n::format("pc.pair.note2", {L10n::text("pc.pair.note2.bold")});
    EXPECT_EQ(pannello.findChild<QWidget*>("note")->accessibleName().toStdString(), riga1 + "\n" + riga2);
}

} // namespace
} // namespace orvanto
