#include "sender/ui/FinestreDelMittente.hpp"

#include "diagnostics/ui/DiagnosticsCoordinator.hpp"
#include "sender/ui/LaunchWindow.hpp"
#include "sender/ui/StatusBarController.hpp"

#include <QMessageBox>

namespace orvanto::FinestreDelMittente {

SenderEngine::Ambiente ambiente(MenuCondivisi condivisi, std::function<void()> mostraAbout,
                                std::function<void()> mostraGuida) {
    SenderEngine::Ambiente a;
    a.creaBarra = [condivisi] { return std::make_unique<StatusBarController>(condivisi); };
    a.creaFinestra = [] { return std::make_unique<LaunchWindow>(); };
    a.avviso = [](const SenderEngine::Avviso& avviso, std::function<void()> chiuso) {
        // The title is the alert's message, as on every alert of the role; the
        // window carries it too, for the desktop's window list.
        const QString titolo = QString::fromStdString(avviso.titolo);
        auto* finestra = new QMessageBox(QMessageBox::Warning, titolo, titolo);
        finestra->setTextFormat(Qt::PlainText);
        finestra->setInformativeText(QString::fromStdString(avviso.messaggio));
        finestra->addButton(QString::fromStdString(avviso.bottone), QMessageBox::AcceptRole);
        finestra->setWindowModality(Qt::ApplicationModal);
        finestra->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(finestra, &QMessageBox::finished, [chiuso = std::move(chiuso)] {
            if (chiuso) chiuso();
        });
        finestra->open();
    };
    a.installaMenuApp = condivisi.installaMenuApp;
    a.mostraAbout = std::move(mostraAbout);
    a.mostraDiagnostica = [] { DiagnosticsCoordinator::mostra(); };
    a.mostraGuida = std::move(mostraGuida);
    return a;
}

} // namespace orvanto::FinestreDelMittente
