#pragma once

#include <QMainWindow>
#include <functional>
#include <string>

class QAction;
class QLabel;

namespace orvanto {

class MotoreSchermo;
class SCRigaStato;
class Tindro;

// The receiver-only edition's one window: what the screen session shows of
// its state, and a menu to eject the stick it came from or quit. Closing it
// only hides it.
class FinestraTindro : public QMainWindow {
  public:
    // `esci` is the application's Quit.
    FinestraTindro(MotoreSchermo& motore, Tindro& tindro, std::function<void()> esci);
    ~FinestraTindro() override;

    // The window's steps for Tindro: built once and shown, shown again
    // centred when hidden.
    static void costruisci(MotoreSchermo& motore, Tindro& tindro, std::function<void()> esci);
    static void mostra();
    static FinestraTindro* corrente();

    void aggiorna();
    SCRigaStato* stato() const { return stato_; }
    QAction* espelli() const { return espelli_; }
    QAction* esci() const { return esci_; }

  private:
    MotoreSchermo& motore_;
    Tindro& tindro_;
    const std::string chiave_;
    SCRigaStato* stato_;
    QAction* espelli_;
    QAction* esci_;
};

} // namespace orvanto
