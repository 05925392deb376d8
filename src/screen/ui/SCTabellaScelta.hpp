#pragma once

#include <QTableView>

#include <functional>

namespace orvanto {

// A picker's list: Return and keypad Enter go to `suInvio`, Escape to
// `suEsc`, and are swallowed while those are unset; every other key (the
// arrows) keeps the view's own handling. The keys win over the window's
// shortcuts while the list has the focus, which its ring shows.
class SCTabellaScelta : public QTableView {
  public:
    explicit SCTabellaScelta(QWidget* parent = nullptr);

    std::function<void()> suInvio;
    std::function<void()> suEsc;

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace orvanto
