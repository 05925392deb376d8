#pragma once

#include "foundation/ui/Colori.hpp"

#include <QWidget>

#include <string>
#include <variant>

class QLabel;

namespace orvanto {

// A status row's round indicator: a coloured dot, with or without a halo,
// or a tinted symbol. Colours are roles, resolved for the palette at each
// paint, so light and dark follow without a new kind.
class PCIndicatorView : public QWidget {
  public:
    struct Dot {
        Colori::Ruolo color;
        bool halo = false;
        bool operator==(const Dot&) const = default;
    };
    struct Symbol {
        std::string name;
        Colori::Ruolo tint;
        bool operator==(const Symbol&) const = default;
    };
    using Kind = std::variant<Dot, Symbol>;

    explicit PCIndicatorView(QWidget* parent = nullptr);

    const Kind& current() const { return current_; }
    // Shows the kind at once.
    void setCurrent(Kind kind);

    QLabel* image() const { return image_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* image_;
    Kind current_;
};

} // namespace orvanto
