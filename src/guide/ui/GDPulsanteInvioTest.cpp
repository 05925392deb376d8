// Return presses the window's default button unless the user is typing.
#include "guide/ui/GDPulsanteInvio.hpp"

#include "support/OffscreenApplication.hpp"

#include <QBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <string>

namespace orvanto {
namespace {

template <class Vista>
QWidget* primo(QWidget& finestra) {
    return finestra.findChild<Vista*>();
}

struct Caso {
    std::string nome;
    QWidget* (*fuoco)(QWidget& finestra);
    bool abilitato;
    Qt::Key tasto;
    int premuto;
};

TEST(GDPulsanteInvio, ReturnPressesItOnlyWhileNoTextIsEdited) {
    offscreenApplication();
    const Caso casi[] = {
        {"a line edit", &primo<QLineEdit>, true, Qt::Key_Return, 0},
        {"a text edit", &primo<QTextEdit>, true, Qt::Key_Return, 0},
        {"a plain-text edit", &primo<QPlainTextEdit>, true, Qt::Key_Return, 0},
        {"a list", &primo<QListWidget>, true, Qt::Key_Return, 1},
        {"a list, keypad Enter", &primo<QListWidget>, true, Qt::Key_Enter, 1},
        {"a list, the button disabled", &primo<QListWidget>, false, Qt::Key_Return, 0},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        QWidget finestra;
        auto* colonna = new QVBoxLayout(&finestra);
        auto* riga = new QLineEdit;
        colonna->addWidget(riga);
        colonna->addWidget(new QTextEdit);
        colonna->addWidget(new QPlainTextEdit);
        auto* elenco = new QListWidget;
        new QListWidgetItem(QStringLiteral("uno"), elenco);
        colonna->addWidget(elenco);
        int premuto = 0;
        auto* pulsante = new GDPulsanteInvio(QStringLiteral("Invia"), [&] { ++premuto; });
        pulsante->setEnabled(caso.abilitato);
        colonna->addWidget(pulsante);
        int invioNellaRiga = 0;
        QObject::connect(riga, &QLineEdit::returnPressed, [&] { ++invioNellaRiga; });
        finestra.show();
        finestra.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&finestra));
        QWidget* fuoco = caso.fuoco(finestra);
        fuoco->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == fuoco; }, 10'000));
        QTest::keyClick(fuoco, caso.tasto);
        EXPECT_EQ(premuto, caso.premuto);
        // The field the user types in keeps its own Return.
        if (fuoco == riga) EXPECT_EQ(invioNellaRiga, 1);
    }
}

} // namespace
} // namespace orvanto
