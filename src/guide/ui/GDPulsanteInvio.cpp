#include "guide/ui/GDPulsanteInvio.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>

namespace orvanto {
namespace {

bool siScrive(const QWidget* fuoco) {
    return qobject_cast<const QLineEdit*>(fuoco) || qobject_cast<const QTextEdit*>(fuoco) ||
           qobject_cast<const QPlainTextEdit*>(fuoco);
}

} // namespace

GDPulsanteInvio::GDPulsanteInvio(const QString& titolo, std::function<void()> azione, QWidget* parent)
    : QPushButton(titolo, parent), scorciatoia_(new QShortcut(this)) {
    if (azione) connect(this, &QPushButton::clicked, this, [azione = std::move(azione)] { azione(); });
    // Qt takes the shortcut only while this button shows, is enabled and is
    // in the active window; the field being typed in is left to us. Turned
    // off there rather than declined when it fires, so the field keeps Return.
    scorciatoia_->setKeys({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    scorciatoia_->setContext(Qt::WindowShortcut);
    connect(scorciatoia_, &QShortcut::activated, this, [this] {
        if (isVisible() && isEnabled() && !siScrive(QApplication::focusWidget())) click();
    });
    connect(qApp, &QApplication::focusChanged, this, [this] { aggiorna(); });
    aggiorna();
}

void GDPulsanteInvio::aggiorna() { scorciatoia_->setEnabled(!siScrive(QApplication::focusWidget())); }

} // namespace orvanto
