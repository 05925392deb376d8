#pragma once

// For tests only: the Tab stops of a shown, active window, found by pressing
// Tab (QTest) from its focused control until the focus comes round again.
// Each stop is described by what a user, or a screen reader, meets there:
// its name is the one the accessibility tree gives.
// Links Qt6::Test.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

namespace orvanto {

struct FermataTab {
    const QWidget* controllo;
    std::string classe;
    std::string nome;
    bool visibile;
};

inline std::vector<FermataTab> fermateTab(QWidget& finestra, int massimo = 80) {
    std::vector<FermataTab> fermate;
    QWidget* primo = QApplication::focusWidget();
    if (!primo || primo->window() != &finestra) return fermate;
    QWidget* qui = primo;
    for (int i = 0; i < massimo; ++i) {
        QAccessibleInterface* accessibile = QAccessible::queryAccessibleInterface(qui);
        const QString nome = accessibile ? accessibile->text(QAccessible::Name) : QString();
        fermate.push_back({qui, qui->metaObject()->className(), nome.toStdString(),
                           qui->isVisible() && !qui->visibleRegion().isEmpty()});
        QTest::keyClick(qui, Qt::Key_Tab);
        QWidget* dopo = QApplication::focusWidget();
        if (!dopo || dopo == primo || dopo == qui) break;
        qui = dopo;
    }
    return fermate;
}

// The stops in order, for a failure's message.
inline std::string elencoFermate(const std::vector<FermataTab>& fermate) {
    std::string testo;
    for (const FermataTab& f : fermate)
        testo += "\n  " + f.classe + " \"" + f.nome + "\"" + (f.visibile ? "" : " (out of sight)") + " tip \"" +
                 f.controllo->toolTip().toStdString() + "\"";
    return testo;
}

// Whether every stop is a control the user sees, with a name a screen
// reader reads; the whole list on a failure.
inline ::testing::AssertionResult visibiliENominate(const std::vector<FermataTab>& fermate) {
    for (const FermataTab& f : fermate) {
        if (!f.visibile)
            return ::testing::AssertionFailure() << f.classe << " \"" << f.nome << "\" is a Tab stop out of sight"
                                                 << elencoFermate(fermate);
        if (f.nome.empty())
            return ::testing::AssertionFailure() << "a " << f.classe << " without a name is a Tab stop"
                                                 << elencoFermate(fermate);
    }
    return ::testing::AssertionSuccess();
}

} // namespace orvanto
