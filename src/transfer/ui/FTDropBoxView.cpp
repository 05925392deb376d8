#include "transfer/ui/FTDropBoxView.hpp"

#include "control/ui/PCLabel.hpp"
#include "foundation/Testo.hpp"
#include "foundation/ui/AspettoDellaVista.hpp"
#include "foundation/ui/Tinta.hpp"
#include "transfer/TestoByte.hpp"
#include "transfer/ui/ElencoFileTrascinati.hpp"
#include "transfer/ui/FTColor.hpp"
#include "transfer/ui/FTFont.hpp"
#include "transfer/ui/FTLabel.hpp"
#include "transfer/ui/FTMetrics.hpp"
#include "transfer/ui/TestoVisteFT.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace orvanto {
namespace {

namespace fs = std::filesystem;

// How a state draws its card.
struct Aspetto {
    QColor bordo;
    QColor fondo;
    bool tratteggiato;
};

Aspetto aspetto(const FTDropBoxView::State& stato, const QPalette& palette) {
    if (std::holds_alternative<FTDropBoxView::Ready>(stato))
        return {Colori::colore(FTColor::tertiaryText, palette, 0.42),
                Colori::colore(Colori::etichettaQuaternaria, palette, 0.045), true};
    if (std::holds_alternative<FTDropBoxView::Hovering>(stato))
        return {Colori::colore(FTColor::accent, palette), Colori::colore(FTColor::accent, palette, 0.10),
                false};
    return {Colori::colore(FTColor::tertiaryText, palette, 0.24), Qt::transparent, true};
}

} // namespace

FTDropBoxView::FTDropBoxView(QWidget* parent)
    : QWidget(parent), icon_(new QLabel), title_(makeFTLabel({}, FTFont::dropTitle(), FTColor::primaryText)),
      subtitle_(makeFTLabel({}, FTFont::small(), FTColor::secondaryText)) {
    // Drags always reach the box; whether it takes them is its state's.
    setAcceptDrops(true);
    icon_->setFixedSize(30, 30);
    icon_->setAlignment(Qt::AlignCenter);
    title_->setAlignment(Qt::AlignCenter);
    subtitle_->setAlignment(Qt::AlignCenter);
    subtitle_->setWordWrap(true);
    subtitle_->setMaximumHeight(
        static_cast<int>(std::ceil(2 * QFontMetricsF(FTFont::small()).lineSpacing())));

    auto* pila = new QVBoxLayout(this);
    pila->setContentsMargins(16, 16, 16, 16);
    pila->setSpacing(9);
    pila->addStretch(1);
    pila->addWidget(icon_, 0, Qt::AlignHCenter);
    pila->addWidget(title_);
    pila->addWidget(subtitle_);
    pila->addStretch(1);
    setMinimumHeight(FTMetrics::panelMinHeight);
    disegna();
}

void FTDropBoxView::setState(State state) {
    state_ = std::move(state);
    disegna();
}

void FTDropBoxView::disegna() {
    Colori::Ruolo simbolo = FTColor::accent;
    Colori::Ruolo titolo = FTColor::primaryText;
    Colori::Ruolo sottotitolo = FTColor::secondaryText;
    if (const auto* pronto = std::get_if<Ready>(&state_)) {
        acceptsDrops_ = true;
        title_->setText(testoVisteFT("ft.drop.ready.title"));
        subtitle_->setText(testoVisteFT("ft.drop.ready.subtitle", {Testo::perMostrare(pronto->recipient)}));
    } else if (const auto* sopra = std::get_if<Hovering>(&state_)) {
        acceptsDrops_ = true;
        titolo = FTColor::accent;
        title_->setText(testoVisteFT("ft.drop.hover.title"));
        subtitle_->setText(sopra->count == 1
                               ? testoVisteFT("ft.drop.hover.subtitle.one", {sopra->size})
                               : testoVisteFT("ft.drop.hover.subtitle", {sopra->count, sopra->size}));
    } else {
        acceptsDrops_ = false;
        simbolo = titolo = sottotitolo = FTColor::tertiaryText;
        title_->setText(testoVisteFT("ft.drop.disabled.title"));
        subtitle_->setText(testoVisteFT("ft.drop.disabled.subtitle"));
    }
    Tinta::simbolo(icon_, Simbolo{"square.and.arrow.down", 30, QFont::Normal, simbolo, {}});
    Tinta::testo(title_, titolo);
    Tinta::testo(subtitle_, sottotitolo);
    setAccessibleName(title_->text());
    setAccessibleDescription(subtitle_->text());
    update();
}

void FTDropBoxView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    eseguiConAspettoDellaVista(*this, [&](const QPalette& palette) {
        const Aspetto a = aspetto(state_, palette);
        QPainterPath fondo;
        fondo.addRoundedRect(QRectF(rect()), FTMetrics::cardRadius, FTMetrics::cardRadius);
        painter.fillPath(fondo, a.fondo);
        QPen tratto(a.bordo, 2);
        // Flat ends, so each dash is as long as its pattern says.
        tratto.setCapStyle(Qt::FlatCap);
        // Qt counts dashes in pen widths: 6 points on, 4 off.
        if (a.tratteggiato) tratto.setDashPattern({3, 2});
        painter.setPen(tratto);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), FTMetrics::cardRadius,
                                FTMetrics::cardRadius);
    });
}

std::vector<fs::path> FTDropBoxView::urlDiFile(const QMimeData& dati) {
    return ElencoFileTrascinati::di(dati);
}

std::string FTDropBoxView::misuraTotale(const std::vector<fs::path>& percorsi) {
    std::uintmax_t totale = 0;
    for (const fs::path& percorso : percorsi) {
        std::error_code errore;
        if (!fs::is_regular_file(fs::status(percorso, errore))) continue;
        const std::uintmax_t misura = fs::file_size(percorso, errore);
        if (!errore) totale += misura;
    }
    return testoByte(static_cast<std::int64_t>(std::min<std::uintmax_t>(totale, INT64_MAX)));
}

void FTDropBoxView::ripristina() {
    if (!restoreState_) return;
    State prima = std::move(*restoreState_);
    restoreState_.reset();
    setState(std::move(prima));
}

void FTDropBoxView::dragEnterEvent(QDragEnterEvent* event) {
    const auto percorsi = acceptsDrops_ ? urlDiFile(*event->mimeData()) : std::vector<fs::path>{};
    // Text, web links and a box that takes nothing: no hover look.
    if (percorsi.empty()) {
        event->ignore();
        return;
    }
    restoreState_ = state_;
    setState(Hovering{percorsi.size(), misuraTotale(percorsi)});
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void FTDropBoxView::dragLeaveEvent(QDragLeaveEvent* event) {
    ripristina();
    event->accept();
}

void FTDropBoxView::dropEvent(QDropEvent* event) {
    if (!acceptsDrops_) {
        event->ignore();
        return;
    }
    const auto percorsi = urlDiFile(*event->mimeData());
    ripristina();
    if (percorsi.empty()) {
        event->ignore();
        return;
    }
    if (onDrop) onDrop(percorsi);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace orvanto
