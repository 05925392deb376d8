#pragma once

#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>

namespace orvanto {

// A borderless, see-through top-level window moved by dragging its
// background. Escape, Ctrl+W and the window manager's close ask `suChiusura`;
// `suChiave` hears it become and stop being the active window.
class FinestraSenzaBordi : public QWidget {
  public:
    FinestraSenzaBordi();

    std::function<void()> suChiusura;
    std::function<void(bool)> suChiave;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void chiedi();

    // Where the pointer took the window, while it follows the pointer.
    std::optional<QPoint> presa_;
};

} // namespace orvanto
