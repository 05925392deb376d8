// The window a notice falls back to shows its texts as they are, markup
// included, and every control has a name.
#include "app/ui/FinestraAvvisoIndipendente.hpp"

#include "support/OffscreenApplication.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(FinestraAvvisoIndipendente, ShowsTitleAndBodyAsPlainTextWithANamedOk) {
    offscreenApplication();
    const AvvisoIndipendente::Richiesta avviso{"Connessione <b>persa</b>",
                                               "Nessun pacchetto da «Studio &lt; <img src=x>» da 4 secondi"};
    auto finestra = FinestraAvvisoIndipendente::crea(avviso);

    EXPECT_EQ(finestra->textFormat(), Qt::PlainText);
    EXPECT_EQ(finestra->text().toStdString(), avviso.corpo);
    for (auto* etichetta : finestra->findChildren<QLabel*>())
        if (!etichetta->text().isEmpty()) EXPECT_EQ(etichetta->textFormat(), Qt::PlainText) << etichetta->text().toStdString();
    EXPECT_EQ(finestra->windowTitle().toStdString(), avviso.titolo);
    EXPECT_EQ(finestra->accessibleName().toStdString(), avviso.titolo);
    const auto pulsanti = finestra->findChildren<QPushButton*>();
    ASSERT_EQ(pulsanti.size(), 1);
    EXPECT_FALSE(pulsanti[0]->accessibleName().isEmpty());
}

} // namespace
} // namespace orvanto
