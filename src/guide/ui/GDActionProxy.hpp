#pragma once

#include <QObject>

#include <functional>

class QAbstractButton;

namespace orvanto {

// Runs a closure when a button is clicked; the button owns it, so the
// closure lives as long as the button does.
class GDActionProxy final : public QObject {
  public:
    static GDActionProxy* collega(QAbstractButton& pulsante, std::function<void()> azione);

    void fire() const;

  private:
    GDActionProxy(QAbstractButton& pulsante, std::function<void()> azione);
    std::function<void()> azione_;
};

} // namespace orvanto
