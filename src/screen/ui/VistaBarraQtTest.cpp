// The bar shows the other computer's name as that computer chose it: its
// tool tip included, which Qt would otherwise read as markup.
#include "screen/ui/VistaBarraQt.hpp"

#include "platform/displays/Displays.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/TestoSuggerimento.hpp"

#include <QLabel>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

class BarraNomi : public ::testing::TestWithParam<const char*> {};

TEST_P(BarraNomi, TheNamesToolTipShowsItAsItIs) {
    offscreenApplication();
    VistaBarraQt barra([] { return std::vector<DisplayInfo>{}; });
    VistaBarra::Riga riga;
    riga.nome = GetParam();
    riga.testo = "In collegamento";
    barra.mostraRiga(riga, false);

    const QString nome = QString::fromUtf8(GetParam());
    QLabel* etichetta = nullptr;
    for (auto* l : barra.finestra()->findChildren<QLabel*>())
        if (l->text() == nome) etichetta = l;
    ASSERT_NE(etichetta, nullptr);
    EXPECT_EQ(testoMostrato(etichetta->toolTip()).toStdString(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Nomi, BarraNomi,
                         ::testing::Values("<b>Studio</b>", "Studio <img src=\"file:///etc/hostname\">", "Studio &lt; 2",
                                           "<p>Un</p><p>Due</p>", "Mac di Anna"));

} // namespace
} // namespace orvanto
