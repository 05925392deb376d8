#include "app/ui/AboutPanel.hpp"

#include "app/BuildInfo.hpp"
#include "foundation/ui/ChiusuraDaTastiera.hpp"
#include "foundation/ui/MostraDavanti.hpp"
#include "app/ui/FinestraInformazioni.hpp"
#include "app/ui/FunzioniDisponibili.hpp"
#include "foundation/L10n.hpp"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace orvanto::AboutPanel {
namespace {

QPointer<QWidget>& finestra() {
    static QPointer<QWidget> kept;
    return kept;
}

// The features, and those of them not built yet.
std::string descrizione() {
    std::string testo = L10n::text("about.features.description");
    std::string elenco;
    for (const std::string& nome : FunzioniDisponibili::mancanti()) elenco += (elenco.empty() ? "" : ", ") + nome;
    if (!elenco.empty()) testo += "\n\n" + L10n::format("about.features.not_yet", {elenco});
    return testo;
}

QWidget* costruisci() {
    // Only a close button: no minimise, no zoom, no resizing.
    auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                            Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("AboutPanel"));
    window->setWindowTitle(QString::fromUtf8(BuildInfo::nome.data(), static_cast<qsizetype>(BuildInfo::nome.size())));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(FinestraInformazioni::contenuto(QString::fromStdString(descrizione())));
    window->adjustSize();
    chiudiDaTastiera(*window);
    return window;
}

} // namespace

void mostra() {
    QPointer<QWidget>& kept = finestra();
    if (!kept) {
        kept = costruisci();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            kept->move(screen->availableGeometry().center() - kept->rect().center());
    }
    mostraDavanti(*kept);
}

} // namespace orvanto::AboutPanel
