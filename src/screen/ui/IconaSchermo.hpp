#pragma once

#include <QLabel>
#include <string>

namespace orvanto {

// A feature's 24-point symbol in the screen features' own tint, which no
// named colour holds: drawn again whenever the palette changes.
class IconaSchermo : public QLabel {
  public:
    IconaSchermo(std::string simbolo, const QString& accessibilita);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void disegna();

    std::string simbolo_;
};

} // namespace orvanto
