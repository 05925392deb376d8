#include "receiver/ui/HUDOverlay.hpp"

#include "foundation/L10n.hpp"

#include <QFontDatabase>
#include <QMetaObject>
#include <QResizeEvent>

namespace orvanto {

namespace {

// Keeps the panel in the host's top-right corner, 16 points in.
class Angolo final : public QObject {
public:
    Angolo(QWidget* label, QWidget* host) : QObject(label), label_(label), host_(host) {
        host->installEventFilter(this);
        posiziona();
    }
    void posiziona() {
        label_->adjustSize();
        label_->move(host_->width() - 16 - label_->width(), 16);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) posiziona();
        return false;
    }

private:
    QWidget* label_;
    QWidget* host_;
};

} // namespace

HUDOverlay::HUDOverlay() = default;

HUDOverlay::~HUDOverlay() { *vivo_ = false; }

void HUDOverlay::attach(QWidget* host) {
    auto* label = new RiquadroHUD(host);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(14);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->hide();
    new Angolo(label, host);
    hostView_ = host;
    textField_ = label;
}

void HUDOverlay::toggle() {
    visible_ = !visible_;
    if (textField_) {
        textField_->setVisible(visible_);
        if (visible_) textField_->raise();
    }
    updateTimer_.reset();
    if (!visible_) return;
    updateTimer_ = std::make_unique<QTimer>();
    updateTimer_->setInterval(500);
    QObject::connect(updateTimer_.get(), &QTimer::timeout, [this, vivo = std::weak_ptr<bool>(vivo_)] {
        QMetaObject::invokeMethod(
            updateTimer_.get(),
            [this, vivo] {
                if (auto v = vivo.lock(); v && *v) refresh();
            },
            Qt::QueuedConnection);
    });
    updateTimer_->start();
}

void HUDOverlay::refresh() {
    if (statsProvider) stats_ = statsProvider();
    if (!textField_) return;
    textField_->mostra(stats_, QString::fromStdString(L10n::text("hud.hint.toggle")));
    textField_->adjustSize();
    if (hostView_) textField_->move(hostView_->width() - 16 - textField_->width(), 16);
}

} // namespace orvanto
