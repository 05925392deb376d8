#pragma once

#include "platform/notifications/NotificationCenter.hpp"

#include <QWidget>

class QLabel;

namespace orvanto {
class Interruttore;
}

namespace orvanto::Lockdown {

// The Lockdown banner: padlock, name, state and the one switch that turns
// Lockdown on and off. Every banner follows Lockdown::cambiata, so a flip
// made in one shows in all.
class Fascia : public QWidget {
    Q_OBJECT

  public:
    explicit Fascia(QWidget* parent = nullptr);

    // Reads Lockdown::attivo() into the switch, the icon and the state text.
    void mostraStato();

    QLabel* icona() const { return icona_; }
    QLabel* titolo() const { return titolo_; }
    QLabel* sotto() const { return sotto_; }
    Interruttore* interruttore() const { return interruttore_; }

  private:
    void girato();

    QLabel* icona_;
    QLabel* titolo_;
    QLabel* sotto_;
    Interruttore* interruttore_;
    NotificationCenter::Registration osservatore_;
};

} // namespace orvanto::Lockdown
