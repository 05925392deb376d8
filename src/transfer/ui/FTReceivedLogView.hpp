#pragma once

#include "foundation/ui/Colori.hpp"
#include "transfer/SchermoTrasferimento.hpp"

#include <QRectF>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

class QAbstractItemModel;
class QListView;

namespace orvanto {

class FTMaterialeView;
class PCLabel;

// The card of the transfer window that lists the latest transfers, one row
// each, in the order given: a green check mark with the name, size and
// speed of one that completed, a red exclamation mark with the name and why
// for one that failed. It only shows the list it was last given; each row
// is drawn with the colours of the palette it is painted in.
class FTReceivedLogView::Vista : public QWidget {
  public:
    // One row laid out in `area`: its symbol, its texts as drawn (the name
    // cut in its middle where the row is narrow, the detail whole) and where.
    struct Riga {
        std::string simbolo;
        Colori::Ruolo tinta;
        QString nome;
        Colori::Ruolo coloreNome;
        QString dettaglio;
        QRectF icona;
        QRectF areaNome;
        QRectF areaDettaglio;

        static Riga di(const Entry& voce, const QRectF& area);
    };

    explicit Vista(QWidget* parent = nullptr);
    ~Vista() override;

    void mostra(std::vector<Entry> entries);

    const std::vector<Entry>& entries() const;
    QListView* table() const { return table_; }
    PCLabel* emptyLabel() const { return emptyLabel_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    class Modello;
    class Disegno;

    FTMaterialeView* bg_;
    QListView* table_;
    PCLabel* emptyLabel_;
    Modello* modello_;
};

} // namespace orvanto
