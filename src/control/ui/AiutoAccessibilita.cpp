#include "control/ui/AiutoAccessibilita.hpp"

#include "control/ui/TestoPC.hpp"

#include <QMessageBox>
#include <QPointer>

namespace orvanto {

void mostraAiutoAccessibilita(QWidget* sopra) {
    static QPointer<QMessageBox> aperto;
    if (aperto) {
        aperto->raise();
        aperto->activateWindow();
        return;
    }
    auto* avviso = new QMessageBox(QMessageBox::Information, testoPC("pc.ax.help.title"), testoPC("pc.ax.help.title"),
                                   QMessageBox::Ok, sopra ? sopra->window() : nullptr);
    avviso->setTextFormat(Qt::PlainText);
    avviso->setInformativeText(testoPC("pc.ax.help.body"));
    avviso->setAttribute(Qt::WA_DeleteOnClose);
    aperto = avviso;
    if (sopra)
        avviso->open();
    else
        avviso->show();
}

} // namespace orvanto
