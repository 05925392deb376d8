#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>

class QGraphicsOpacityEffect;

namespace orvanto {

// A rounded card that holds one row and can act as a large button. The card
// is enabled and disabled as a widget (setEnabled); a disabled card is drawn
// faint and takes no clicks.
class ClickableCardView : public QWidget {
    Q_OBJECT

  public:
    enum class Stile { scheda, fascia };
    using Azione = std::function<void(ClickableCardView&)>;

    explicit ClickableCardView(QWidget* parent = nullptr);

    Stile stile() const { return stile_; }
    void setStile(Stile stile);
    // The action runs on a click that ends inside the card, only while
    // `target` still exists.
    void setAzione(QObject* target, Azione azione);
    bool reagisceAlClick() const { return reagisceAlClick_; }
    void setReagisceAlClick(bool reagisce) { reagisceAlClick_ = reagisce; }
    bool isHovered() const { return isHovered_; }
    bool isPressed() const { return isPressed_; }

    // The colours of the card's background and border for its state.
    QColor sfondo() const;
    QColor bordo() const;

  protected:
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    bool attiva() const { return isEnabled() && reagisceAlClick_; }
    void aggiornaAspetto() { update(); }

    Stile stile_ = Stile::scheda;
    QPointer<QObject> target_;
    Azione azione_;
    bool reagisceAlClick_ = true;
    bool isHovered_ = false;
    bool isPressed_ = false;
    QGraphicsOpacityEffect* velo_ = nullptr;
};

} // namespace orvanto
