#include "app/ui/MasterAppDelegateServiziVeri.hpp"

#include "support/OffscreenApplication.hpp"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

// Presses `tasto` on the alert once it is open and notes what it showed.
struct Risposta {
    explicit Risposta(Qt::Key t) : tasto(t) {}
    Qt::Key tasto;
    Qt::TextFormat formato = Qt::AutoText;
    QString testo;
    QString predefinito;

    void arma() {
        QTimer::singleShot(0, [this] {
            auto* avviso = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(avviso, nullptr);
            formato = avviso->textFormat();
            testo = avviso->text();
            predefinito = avviso->defaultButton() ? avviso->defaultButton()->text() : QString();
            QTest::keyClick(avviso, tasto);
        });
    }
};

TEST(MasterAppDelegateServiziVeriTest, AlertConfirmsWithEnterAndCancelsWithEscape) {
    offscreenApplication();
    const std::string nome = "Mac <b>di</b> Anna";
    for (auto [tasto, atteso] : {std::pair{Qt::Key_Escape, false}, std::pair{Qt::Key_Return, true}}) {
        Risposta risposta(tasto);
        risposta.arma();
        EXPECT_EQ(chiediAvviso("Stai comandando " + nome, "Dettaglio", "Chiudi", "Annulla"), atteso);
        EXPECT_EQ(risposta.formato, Qt::PlainText);
        EXPECT_EQ(risposta.testo.toStdString(), "Stai comandando " + nome);
        EXPECT_EQ(risposta.predefinito, "Chiudi");
    }
}

} // namespace
} // namespace orvanto
