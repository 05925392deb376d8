#include "control/ui/PCLogView.hpp"

#include "control/ui/PCCardView.hpp"
#include "control/ui/PCColor.hpp"
#include "control/ui/PCFont.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/PCMetrics.hpp"
#include "control/ui/TestoPC.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Tinta.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvanto {
namespace {

constexpr int altezzaRigaPercento = 145;

// The engine's window lines begin "HH:mm:ss" and two spaces; only a stamp at
// the very start counts, so a message quoting a time keeps its own.
std::optional<QTime> timbro(std::string_view riga) {
    if (riga.size() < 10 || riga.substr(8, 2) != "  " || riga[2] != ':' || riga[5] != ':')
        return std::nullopt;
    auto due = [&](std::size_t da) -> int {
        const char a = riga[da], b = riga[da + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
        return (a - '0') * 10 + (b - '0');
    };
    const QTime ora(due(0), due(3), due(6));
    if (!ora.isValid()) return std::nullopt;
    return ora;
}

// The attention dot: a small circle in the error red of its palette.
class PuntoRosso : public QWidget {
  public:
    explicit PuntoRosso(QWidget* parent) : QWidget(parent) { setFixedSize(6, 6); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Colori::colore(PCColor::bad, palette()));
        painter.drawEllipse(QRectF(rect()));
    }
};

} // namespace

PCLogView::PCLogView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PCLogView"));
    const QString titolo = testoPC("pc.log.title");

    triangle_ = new QToolButton(this);
    triangle_->setObjectName(QStringLiteral("triangle"));
    triangle_->setAutoRaise(true);
    triangle_->setFixedWidth(11 + 4);
    connect(triangle_, &QToolButton::clicked, this, [this] { toggle(); });

    titleLabel_ = makeLabel(titolo.toUpper(), PCFont::sectionHeader(), PCColor::secondaryText);
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    countLabel_ = makeLabel({}, PCFont::hint(), PCColor::tertiaryText);
    countLabel_->setObjectName(QStringLiteral("countLabel"));
    redDot_ = new PuntoRosso(this);
    redDot_->setObjectName(QStringLiteral("redDot"));
    redDot_->hide();

    clearButton_ = new QPushButton(testoPC("pc.log.clear"), this);
    clearButton_->setObjectName(QStringLiteral("clearButton"));
    clearButton_->setFont(Caratteri::sistema(11));
    clearButton_->setAutoDefault(false);
    connect(clearButton_, &QPushButton::clicked, this, [this] { clear(); });

    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(7);
    head->addWidget(triangle_);
    head->addWidget(titleLabel_);
    head->addWidget(countLabel_);
    head->addWidget(redDot_);
    head->addStretch(1);
    head->addWidget(clearButton_);

    bg_ = PCCardView::make(PCMetrics::rowCardRadius, this);
    bg_->setObjectName(QStringLiteral("bg"));
    text_ = new QTextEdit(bg_);
    text_->setObjectName(QStringLiteral("text"));
    text_->setReadOnly(true);
    text_->setAccessibleName(titolo);
    text_->setFrameShape(QFrame::NoFrame);
    text_->viewport()->setAutoFillBackground(false);
    text_->setAutoFillBackground(false);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setLineWrapMode(QTextEdit::WidgetWidth);
    text_->setUndoRedoEnabled(false);
    auto* dentro = new QVBoxLayout(bg_);
    dentro->setContentsMargins(1, 1, 1, 1);
    dentro->addWidget(text_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(PCMetrics::logHeaderGap);
    layout->addLayout(head);
    layout->addWidget(bg_, 1);
    // Closed, the header stays at the top of whatever room the host gives.
    layout->addStretch(0);

    // Nobody listens yet.
    setExpanded(false);
}

void PCLogView::append(std::string_view text, PCLogTone tone) {
    const std::string pulito = Testo::senzaControlli(text);
    Line riga;
    std::string_view messaggio = pulito;
    if (auto ora = timbro(pulito)) {
        riga.time = *ora;
        messaggio.remove_prefix(10);
    } else {
        riga.time = QTime::currentTime();
    }
    riga.message = QString::fromUtf8(messaggio.data(), static_cast<qsizetype>(messaggio.size()));
    // One line, one paragraph of the text: the oldest is taken out by paragraph.
    riga.message.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    riga.tone = tone;
    lines_.push_back(std::move(riga));
    const bool oltre = lines_.size() > massimoRighe;
    if (oltre) lines_.pop_front();

    if (tone == PCLogTone::bad && !isExpanded_) {
        if (!didAutoExpandOnce_) {
            didAutoExpandOnce_ = true;
            // Opening builds the whole text, this line included.
            setExpanded(true);
            return;
        }
        redDot_->show();
    }
    aggiornaConto();
    if (!isExpanded_) return;
    // Only the new line is written, and the oldest taken out: the text is
    // never rebuilt as lines go by.
    QTextDocument* documento = text_->document();
    QTextCursor cursore(documento);
    if (oltre) {
        cursore.movePosition(QTextCursor::Start);
        cursore.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        cursore.removeSelectedText();
    }
    // The new line in one edit, laid out once rather than once per step.
    // (The removal above stays apart: in the same edit the change would
    // span the whole text, and all of it would be laid out again.)
    cursore.beginEditBlock();
    cursore.movePosition(QTextCursor::End);
    if (!documento->isEmpty()) cursore.insertBlock();
    scrivi(cursore, lines_.back());
    cursore.endEditBlock();
}

void PCLogView::setExpanded(bool expanded) {
    isExpanded_ = expanded;
    bg_->setVisible(expanded);
    clearButton_->setVisible(expanded);
    if (expanded) redDot_->hide();
    Tinta::simbolo(triangle_, Simbolo{expanded ? "chevron.down" : "chevron.right", 9, QFont::DemiBold,
                                      PCColor::secondaryText, testoPC("pc.log.title")});
    rebuild();
    if (onToggle) onToggle(expanded);
}

void PCLogView::toggle() {
    setExpanded(!isExpanded_);
}

void PCLogView::clear() {
    lines_.clear();
    rebuild();
}

void PCLogView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The tones are fixed colours per light and dark: written again.
    if (event->type() == QEvent::PaletteChange) rebuild();
}

void PCLogView::aggiornaConto() {
    const std::size_t n = lines_.size();
    countLabel_->setText(n == 0   ? testoPC("pc.log.empty")
                         : n == 1 ? testoPC("pc.log.lines.one")
                                  : QString::fromStdString(L10n::format("pc.log.lines", {n})));
}

void PCLogView::rebuild() {
    aggiornaConto();
    if (!isExpanded_) return;
    QTextDocument* documento = text_->document();
    QScrollBar* barra = text_->verticalScrollBar();
    const int posto = barra->value();
    documento->clear();
    // The text's inset, 13 at the sides and 3 above and below.
    QTextFrameFormat margini = documento->rootFrame()->frameFormat();
    margini.setMargin(0);
    margini.setLeftMargin(13);
    margini.setRightMargin(13);
    margini.setTopMargin(3);
    margini.setBottomMargin(3);
    documento->rootFrame()->setFrameFormat(margini);
    QTextCursor cursore(documento);
    bool prima = true;
    for (const Line& riga : lines_) {
        if (!prima) cursore.insertBlock();
        prima = false;
        scrivi(cursore, riga);
    }
    // The reader's cursor back at the top, where lines appended at the end
    // never move it: the view does not scroll by itself, not even when it
    // first shows, and stays where the reader had it.
    text_->setTextCursor(QTextCursor(documento));
    barra->setValue(posto);
}

void PCLogView::scrivi(QTextCursor& cursore, const Line& riga) const {
    QTextBlockFormat blocco;
    blocco.setLineHeight(altezzaRigaPercento, QTextBlockFormat::ProportionalHeight);
    cursore.setBlockFormat(blocco);
    QTextCharFormat ora;
    ora.setFont(PCFont::log());
    ora.setForeground(Colori::colore(PCColor::tertiaryText, palette()));
    cursore.insertText(riga.time.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  "), ora);
    QTextCharFormat messaggio = ora;
    messaggio.setForeground(color(riga.tone, palette()));
    cursore.insertText(riga.message, messaggio);
}

} // namespace orvanto
