#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <string>



namespace orvanto {

// A picker's cell: a symbol, the name and a detail line, whose colours
// follow the row's background (white on the focused selection). It lets
// the mouse through to its list.
class SCCellaScelta : public QWidget {
    Q_OBJECT

  public:
    SCCellaScelta(const std::string& simbolo, const QString& nome, const QString& dettaglio,
                  QWidget* parent = nullptr);

    // Re-colours the cell for the focused selection or a plain background.
    void aggiornaColori(bool enfatizzata);
    bool enfatizzata() const { return enfatizzata_; }

    QLabel* nome() const { return nome_; }
    QLabel* dettaglio() const { return dettaglio_; }
    QLabel* immagine() const { return immagine_; }

    // The symbol `simbolo` at 18 points in `colore`, for `per`'s screen.
    static QPixmap simboloTinto(const std::string& simbolo, const QColor& colore, const QWidget& per);

  protected:
    void changeEvent(QEvent* event) override;
    // Colours the cell's parts for `enfatizzata()`; a cell with more parts
    // colours them too.
    virtual void applicaColori();

  private:

    std::string simbolo_;
    QLabel* immagine_;
    QLabel* nome_;
    QPointer<QLabel> dettaglio_;
    bool enfatizzata_ = false;
};

} // namespace orvanto
