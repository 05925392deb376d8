#include "guide/ui/GDActionProxy.hpp"

#include <QAbstractButton>

namespace orvanto {

GDActionProxy::GDActionProxy(QAbstractButton& pulsante, std::function<void()> azione)
    : QObject(&pulsante), azione_(std::move(azione)) {
    connect(&pulsante, &QAbstractButton::clicked, this, [this] { fire(); });
}

GDActionProxy* GDActionProxy::collega(QAbstractButton& pulsante, std::function<void()> azione) {
    return new GDActionProxy(pulsante, std::move(azione));
}

void GDActionProxy::fire() const {
    if (azione_) azione_();
}

} // namespace orvanto
