#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace orvanto {

class PCLabel;
class Rotella;
class SCTabellaScelta;

// What the quick pickers share: a floating panel with a header (a tinted
// symbol, the title, a status line), a list of one column with its empty
// state laid over it (a spinner, a note, a switch-on button), and a row of
// buttons (the gear, cancel and the picker's own). Return, keypad Enter
// and a double click confirm, Escape cancels, from the list or anywhere in
// the panel; closing the panel cancels it too. A picker adds rows of its
// own between the list and the buttons. Main thread only.
class PannelloScelta final : public QObject {
  public:
    struct Testi {
        QString titolo;
        std::string simbolo; // of the header
        QString accendi;
        QString annulla;
        QString conferma;
        QString impostazioni; // the gear's name and tooltip
    };
    // What the controls do; run while the panel lives.
    struct Azioni {
        std::function<void()> conferma;
        std::function<void()> annulla;
        std::function<void()> chiudi;
        std::function<void()> accendi;
        std::function<void()> impostazioni;
        std::function<void()> selezione;
    };

    PannelloScelta(int larghezza, int altezza, const Testi& testi, Azioni azioni);
    ~PannelloScelta() override;

    QWidget* pannello() const { return pannello_; }
    PCLabel* stato() const { return stato_; }
    QLabel* titolo() const { return titolo_; }
    SCTabellaScelta* tabella() const { return tabella_; }
    QStandardItemModel* modello() const { return modello_; }
    QWidget* contenitoreVuoto() const { return contenitoreVuoto_; }
    QLabel* vuoto() const { return vuoto_; }
    Rotella* rotella() const { return rotella_; }
    QPushButton* accendi() const { return accendi_; }
    QPushButton* annulla() const { return annulla_; }
    QPushButton* conferma() const { return conferma_; }
    QToolButton* impostazioni() const { return impostazioni_; }
    // Between the list and the buttons; empty until the picker fills it.
    QVBoxLayout* sopraPulsanti() const { return sopraPulsanti_; }

    // The selected row when it is one of the first `righe`.
    std::optional<int> rigaScelta(std::size_t righe) const;
    // Selects `riga` alone, scrolled into view unless `scorri` is false.
    void selezionaRiga(int riga, bool scorri = true);
    // Sized `larghezza` wide, as tall as its content, on the pointer's
    // monitor (else the primary one), centred across with its middle 38 %
    // of the way down the usable area; then shown with the keyboard in its
    // list, the application's other windows left where they are.
    void apri(int larghezza);
    // Brought to the front with the keyboard, where it is.
    void davanti();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void tingiIntestazione();

    Azioni azioni_;
    std::string nomeSimbolo_;
    QWidget* pannello_;
    QLabel* simbolo_;
    QLabel* titolo_;
    PCLabel* stato_;
    SCTabellaScelta* tabella_;
    QStandardItemModel* modello_;
    QWidget* contenitoreVuoto_;
    QLabel* vuoto_;
    Rotella* rotella_;
    QPushButton* accendi_;
    QPushButton* annulla_;
    QPushButton* conferma_;
    QToolButton* impostazioni_;
    QVBoxLayout* sopraPulsanti_;
};

} // namespace orvanto
