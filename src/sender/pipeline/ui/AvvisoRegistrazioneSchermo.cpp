#include "sender/pipeline/ui/AvvisoRegistrazioneSchermo.hpp"

#include "foundation/L10n.hpp"
#include "foundation/PermessoRegistrazione.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/SimboliDiRiservaImmagine.hpp"
#include "foundation/ui/SimboliDiSistema.hpp"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace orvanto {

namespace {

constexpr int altezzaMinima = 44;

// The message with the first occurrence of the phrase in semibold, as rich
// text whose pieces are escaped: the texts come from the string tables.
QString messaggio(const std::string& chiaveTesto, const std::string& chiaveGrassetto) {
    const std::string frase = L10n::text(chiaveGrassetto);
    const QString intero = QString::fromStdString(L10n::format(chiaveTesto, {frase}));
    const QString grassetto = QString::fromStdString(frase);
    const auto dove = grassetto.isEmpty() ? -1 : intero.indexOf(grassetto);
    if (dove < 0) return intero.toHtmlEscaped();
    return intero.left(dove).toHtmlEscaped() + "<span style=\"font-weight:600\">" + grassetto.toHtmlEscaped() +
           "</span>" + intero.mid(dove + grassetto.size()).toHtmlEscaped();
}

} // namespace

AvvisoRegistrazioneSchermo::AvvisoRegistrazioneSchermo(const std::string& chiaveTesto,
                                                       const std::string& chiaveGrassetto, bool centrato,
                                                       std::function<bool()> concesso, QWidget* parent)
    : QWidget(parent), testo_(new QLabel(this)),
      concesso_(concesso ? std::move(concesso) : std::function<bool()>([] { return PermessoRegistrazione::verifica(); })) {
    setObjectName("AvvisoRegistrazioneSchermo");
    testo_->setTextFormat(Qt::RichText);
    testo_->setText(messaggio(chiaveTesto, chiaveGrassetto));
    testo_->setFont(Caratteri::sistema(11.5));
    testo_->setWordWrap(true);
    testo_->setMaximumWidth(QWIDGETSIZE_MAX);
    testo_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    auto* icona = new QLabel(this);
    icona_ = icona;
    icona->setObjectName("icona");
    if (auto immagine = SimboliDiSistema::immagine("exclamationmark.circle", 12))
        simbolo_ = immagine->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    else if (auto riserva = SimboliDiRiserva::immagine("exclamationmark.circle", {}, 12, QFont::Medium))
        simbolo_ = riserva->image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    tingiIcona();
    icona->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* bottone = new QPushButton(QString::fromStdString(L10n::text("launchwindow.screenrec.open")), this);
    bottone->setObjectName("apri");
    bottone->setFont(Caratteri::sistema(11, QFont::Medium));
    bottone->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(bottone, &QPushButton::clicked, this, [this] { apriImpostazioni(); });

    auto* riga = new QHBoxLayout(this);
    riga->setContentsMargins(13, 9, 13, 9);
    riga->setSpacing(9);
    const Qt::Alignment verticale = centrato ? Qt::AlignVCenter : Qt::AlignTop;
    testo_->setAlignment(Qt::AlignLeft | verticale);
    riga->addWidget(icona, 0, verticale);
    riga->addWidget(testo_, 1, verticale);
    riga->addSpacing(2);
    riga->addWidget(bottone, 0, Qt::AlignVCenter);
    setMinimumHeight(altezzaMinima);
    if (centrato) setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // Once a second for the banner's life; skipped while hidden. The timer
    // is the banner's own, so it goes with it.
    controllo_.setInterval(1000);
    connect(&controllo_, &QTimer::timeout, this, [this] { tick(); });
    controllo_.start();
}

void AvvisoRegistrazioneSchermo::tingiIcona() {
    if (simbolo_.isNull()) return;
    QImage tinta = simbolo_;
    QPainter pittore(&tinta);
    pittore.setCompositionMode(QPainter::CompositionMode_SourceIn);
    pittore.fillRect(tinta.rect(), Colori::colore(Colori::rosso, palette()));
    pittore.end();
    icona_->setPixmap(QPixmap::fromImage(tinta));
}

void AvvisoRegistrazioneSchermo::tick() {
    if (isHidden()) return;
    if (concesso_() && suConcesso) suConcesso();
}

void AvvisoRegistrazioneSchermo::apriImpostazioni() {
    // The desktop has no privacy pane to open: the request is the whole action.
    PermessoRegistrazione::richiedi();
}

void AvvisoRegistrazioneSchermo::paintEvent(QPaintEvent*) {
    // Drawn from the palette at every paint, so the tint follows light and dark.
    QPainter pittore(this);
    pittore.setRenderHint(QPainter::Antialiasing);
    QPainterPath forma;
    forma.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 8, 8);
    pittore.fillPath(forma, Colori::colore(Colori::rosso, palette(), 0.12));
    pittore.setPen(QPen(Colori::colore(Colori::rosso, palette(), 0.34), 0.5));
    pittore.drawPath(forma);
}

void AvvisoRegistrazioneSchermo::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The label wraps to the room it really has.
    testo_->updateGeometry();
}

void AvvisoRegistrazioneSchermo::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange && event->type() != QEvent::StyleChange) return;
    // The icon's red, like the band's, is the one of light or dark.
    tingiIcona();
    update();
}

} // namespace orvanto
