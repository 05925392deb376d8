#include "transfer/ui/FTReceivedLogView.hpp"

#include "control/ui/PCLabel.hpp"
#include "foundation/ui/AspettoDellaVista.hpp"
#include "foundation/ui/Tinta.hpp"
#include "transfer/ui/FTColor.hpp"
#include "transfer/ui/FTFont.hpp"
#include "transfer/ui/FTLabel.hpp"
#include "transfer/ui/FTMaterialeView.hpp"
#include "transfer/ui/FTMetrics.hpp"
#include "transfer/ui/TestoVisteFT.hpp"

#include <QAbstractListModel>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <cmath>

namespace orvanto {
namespace {

constexpr double margine = 11;
constexpr double latoIcona = 14;
constexpr double spazio = 10;

// The name as the row shows it whole: a failure says why after it.
QString nomeIntero(const FTReceivedLogView::Entry& voce) {
    QString nome = daFuori(voce.name);
    if (voce.kind == FTReceivedLogView::Entry::Kind::failed && !voce.reason.empty())
        nome += QStringLiteral(" — ") + daFuori(voce.reason);
    return nome;
}

QString dettaglioDi(const FTReceivedLogView::Entry& voce) {
    if (voce.kind == FTReceivedLogView::Entry::Kind::failed) return {};
    return testoVisteFT("ft.log.meta.done", {voce.size, std::to_string(voce.mbs)});
}

} // namespace

FTReceivedLogView::Vista::Riga FTReceivedLogView::Vista::Riga::di(const Entry& voce, const QRectF& area) {
    const bool riuscito = voce.kind == Entry::Kind::done;
    Riga riga{riuscito ? "checkmark" : "exclamationmark",
              riuscito ? FTColor::good : FTColor::bad,
              {},
              riuscito ? FTColor::primaryText : FTColor::bad,
              dettaglioDi(voce),
              {},
              {},
              {}};
    riga.icona = QRectF(area.left() + margine, area.top(), latoIcona, area.height());
    const double larghezzaDettaglio =
        std::ceil(QFontMetricsF(FTFont::figures()).horizontalAdvance(riga.dettaglio));
    riga.areaDettaglio =
        QRectF(area.right() - margine - larghezzaDettaglio, area.top(), larghezzaDettaglio, area.height());
    const double inizioNome = riga.icona.right() + spazio;
    const double fineNome =
        riga.dettaglio.isEmpty() ? area.right() - margine : riga.areaDettaglio.left() - spazio;
    riga.areaNome = QRectF(inizioNome, area.top(), std::max(0.0, fineNome - inizioNome), area.height());
    // The detail stays whole; a long name gives way in its middle, so that
    // its beginning and its extension both show.
    riga.nome =
        QFontMetricsF(FTFont::logName()).elidedText(nomeIntero(voce), Qt::ElideMiddle, riga.areaNome.width());
    return riga;
}

// The entries as the list's rows; a row reads to assistive technology as
// its name and detail.
class FTReceivedLogView::Vista::Modello : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;

    void imposta(std::vector<Entry> voci) {
        beginResetModel();
        voci_ = std::move(voci);
        endResetModel();
    }
    const std::vector<Entry>& voci() const { return voci_; }
    const Entry* voce(const QModelIndex& indice) const {
        if (!indice.isValid() || indice.row() < 0 || static_cast<std::size_t>(indice.row()) >= voci_.size())
            return nullptr;
        return &voci_[static_cast<std::size_t>(indice.row())];
    }

    int rowCount(const QModelIndex& genitore) const override {
        return genitore.isValid() ? 0 : static_cast<int>(voci_.size());
    }

    QVariant data(const QModelIndex& indice, int ruolo) const override {
        const Entry* v = voce(indice);
        if (!v) return {};
        if (ruolo == Qt::DisplayRole) return nomeIntero(*v);
        if (ruolo == Qt::AccessibleTextRole) {
            const QString altro = dettaglioDi(*v);
            return altro.isEmpty() ? nomeIntero(*v) : nomeIntero(*v) + QStringLiteral(", ") + altro;
        }
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& indice) const override {
        return indice.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

  private:
    std::vector<Entry> voci_;
};

// Draws each row anew, with the palette the list is painted in.
class FTReceivedLogView::Vista::Disegno : public QStyledItemDelegate {
  public:
    Disegno(const Modello& modello, QObject* genitore) : QStyledItemDelegate(genitore), modello_(modello) {}

    QSize sizeHint(const QStyleOptionViewItem& opzione, const QModelIndex&) const override {
        return {opzione.rect.width(), FTMetrics::logRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& opzione,
               const QModelIndex& indice) const override {
        const Entry* voce = modello_.voce(indice);
        if (!voce || !opzione.widget) return;
        const Riga riga = Riga::di(*voce, QRectF(opzione.rect));
        painter->save();
        eseguiConAspettoDellaVista(*opzione.widget, [&](const QPalette& palette) {
            // The grid line between rows; the card's edge closes the last.
            if (indice.row() + 1 < modello_.rowCount({}))
                painter->fillRect(QRectF(opzione.rect.left(), opzione.rect.bottom(), opzione.rect.width(), 1),
                                  Colori::colore(FTColor::separator, palette));
            const QPixmap simbolo =
                Tinta::immagine(Simbolo{riga.simbolo, 11, QFont::DemiBold, riga.tinta, {}}, palette,
                                painter->device()->devicePixelRatioF());
            if (!simbolo.isNull()) {
                const QSizeF lato = simbolo.deviceIndependentSize();
                painter->drawPixmap(QPointF(riga.icona.center().x() - lato.width() / 2,
                                            riga.icona.center().y() - lato.height() / 2),
                                    simbolo);
            }
            painter->setFont(FTFont::logName());
            painter->setPen(Colori::colore(riga.coloreNome, palette));
            painter->drawText(riga.areaNome, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              riga.nome);
            painter->setFont(FTFont::figures());
            painter->setPen(Colori::colore(FTColor::secondaryText, palette));
            painter->drawText(riga.areaDettaglio, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                              riga.dettaglio);
        });
        painter->restore();
    }

  private:
    const Modello& modello_;
};

FTReceivedLogView::Vista::Vista(QWidget* parent)
    : QWidget(parent), bg_(new FTMaterialeView(FTMetrics::cardRadius, this)), table_(new QListView),
      emptyLabel_(makeFTLabel(testoVisteFT("ft.log.empty"), FTFont::small(), FTColor::tertiaryText)),
      modello_(new Modello(this)) {
    table_->setModel(modello_);
    table_->setItemDelegate(new Disegno(*modello_, table_));
    table_->setUniformItemSizes(true);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The card shows through.
    table_->setAutoFillBackground(false);
    table_->viewport()->setAutoFillBackground(false);
    table_->setAccessibleName(testoVisteFT("ft.log.title"));

    auto* griglia = new QGridLayout(this);
    // The card's edge stays in sight around the rows.
    griglia->setContentsMargins(1, 1, 1, 1);
    griglia->addWidget(table_, 0, 0);
    griglia->addWidget(emptyLabel_, 0, 0, Qt::AlignCenter);
    bg_->lower();
    setMinimumHeight(FTMetrics::panelMinHeight);
    mostra({});
}

FTReceivedLogView::Vista::~Vista() = default;

const std::vector<FTReceivedLogView::Entry>& FTReceivedLogView::Vista::entries() const {
    return modello_->voci();
}

void FTReceivedLogView::Vista::mostra(std::vector<Entry> entries) {
    const bool vuoto = entries.empty();
    modello_->imposta(std::move(entries));
    emptyLabel_->setVisible(vuoto);
    table_->setVisible(!vuoto);
}

void FTReceivedLogView::Vista::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    bg_->setGeometry(rect());
}

} // namespace orvanto
