#include "foundation/ui/LockdownAiutante.hpp"

#include "foundation/ui/LockdownLucchetto.hpp"

#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace orvanto::Lockdown {
namespace {

constexpr int distanza = 4;

// Under the anchor, centred on it, kept on the anchor's screen.
QPoint posizione(const QWidget& ancora, QSize misura) {
    const QPoint basso = ancora.mapToGlobal(QPoint(ancora.width() / 2, ancora.height()));
    QPoint punto(basso.x() - misura.width() / 2, basso.y() + distanza);
    if (const QScreen* screen = ancora.screen()) {
        const QRect area = screen->availableGeometry();
        punto.setX(
            std::clamp(punto.x(), area.left(), std::max(area.left(), area.right() + 1 - misura.width())));
        punto.setY(
            std::clamp(punto.y(), area.top(), std::max(area.top(), area.bottom() + 1 - misura.height())));
    }
    return punto;
}

} // namespace

Aiutante& Aiutante::condiviso() {
    static Aiutante aiutante;
    return aiutante;
}

void Aiutante::mostra(QWidget* ancora, std::unique_ptr<Tendina> contenuto) {
    if (tendina_) tendina_->close();
    // A child of the anchor's window, so that it goes when that window goes.
    auto* popover = new QFrame(ancora->window(), Qt::Popup);
    popover->setObjectName(QStringLiteral("tendina"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(contenuto.release());
    popover->adjustSize();
    popover->move(posizione(*ancora, popover->size()));
    popover->show();
    tendina_ = popover;
}

void Aiutante::premuto(QWidget* mittente) {
    if (auto* lucchetto = dynamic_cast<Lucchetto*>(mittente)) {
        mostra(mittente, std::make_unique<Tendina>(lucchetto->chiaveTitolo(), lucchetto->chiaveCorpo(),
                                                   "lock.fill", lucchetto->tinta()));
        return;
    }
    mostra(mittente, tendinaPredefinita());
}

void Aiutante::premutaInfo(QWidget* mittente) {
    mostra(mittente, tendinaInfo());
}

} // namespace orvanto::Lockdown
