#include "sender/ui/FinestreDelMittente.hpp"

#include "diagnostics/DiagnosticsCoordinator.hpp"
#include "sender/ui/LaunchWindow.hpp"
#include "sender/ui/StatusBarController.hpp"

namespace orvanto::FinestreDelMittente {

SenderEngine::Ambiente ambiente(MenuCondivisi condivisi, std::function<void()> mostraAbout,
                                std::function<void()> mostraGuida) {
    SenderEngine::Ambiente a;
    a.creaBarra = [condivisi] { return std::make_unique<StatusBarController>(condivisi); };
    a.creaFinestra = [] { return std::make_unique<LaunchWindow>(); };
    a.avviso = [](const SenderEngine::Avviso& avviso) {
        LaunchWindow::chiediConMessageBox({avviso.titolo, avviso.messaggio, {avviso.bottone}});
    };
    a.installaMenuApp = condivisi.installaMenuApp;
    a.mostraAbout = std::move(mostraAbout);
    a.mostraDiagnostica = [] { DiagnosticsCoordinator::mostra(); };
    a.mostraGuida = std::move(mostraGuida);
    return a;
}

} // namespace orvanto::FinestreDelMittente
