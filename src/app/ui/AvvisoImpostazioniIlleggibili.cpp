#include "app/ui/AvvisoImpostazioniIlleggibili.hpp"

#include "foundation/L10n.hpp"
#include "foundation/ui/MostraDavanti.hpp"

#include <QMessageBox>

namespace orvanto::AvvisoImpostazioniIlleggibili {

void mostra(const std::filesystem::path& copia) {
    // No desktop notifier yet: a window of the application's own, which
    // leaves the start and the role picker free meanwhile.
    const QString titolo = QString::fromStdString(L10n::text("lockdown.illeggibili.titolo"));
    auto* finestra = new QMessageBox(QMessageBox::Warning, titolo, titolo);
    finestra->setTextFormat(Qt::PlainText);
    finestra->setInformativeText(QString::fromStdString(L10n::format("lockdown.illeggibili.testo", {copia.string()})));
    finestra->setStandardButtons(QMessageBox::Ok);
    finestra->setAccessibleName(titolo);
    finestra->setWindowModality(Qt::NonModal);
    finestra->setAttribute(Qt::WA_DeleteOnClose);
    segnaDomanda(*finestra, true);
    mostraDavanti(*finestra);
}

} // namespace orvanto::AvvisoImpostazioniIlleggibili
