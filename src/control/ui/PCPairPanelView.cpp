#include "control/ui/PCPairPanelView.hpp"

#include "control/ui/PCColor.hpp"
#include "control/ui/PCDigitView.hpp"
#include "control/ui/PCFont.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/PCMetrics.hpp"
#include "control/ui/PCPulsanteBlocca.hpp"
#include "control/ui/Riquadro.hpp"
#include "control/ui/TestoPC.hpp"
#include "foundation/L10n.hpp"
#include "foundation/ui/AspettoDellaVista.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Rotella.hpp"
#include "foundation/ui/Tinta.hpp"
#include "peer/Grafemi.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

namespace orvanto {
namespace {

QString testo(std::string_view chiave) {
    return testoPC(chiave);
}

// The two centred lines of explanation, with their bold phrases. Built with
// character formats over plain strings, so a translation's text is never
// read as markup.
class Nota : public QWidget {
  public:
    explicit Nota(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("note"));
        QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Preferred);
        politica.setHeightForWidth(true);
        setSizePolicy(politica);
        componi();
    }

    QSize sizeHint() const override {
        documento_.setTextWidth(-1);
        return documento_.size().toSize();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int larghezza) const override {
        documento_.setTextWidth(larghezza);
        return static_cast<int>(std::ceil(documento_.size().height()));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        documento_.setTextWidth(width());
        documento_.drawContents(&painter);
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange) componi();
    }

  private:
    void componi() {
        const QString grassetto1 = testo("pc.pair.note1.bold");
        const QString grassetto2 = testo("pc.pair.note2.bold");
        const QString righe[] = {
            QString::fromStdString(L10n::format("pc.pair.note1", {grassetto1.toStdString()})),
            QString::fromStdString(L10n::format("pc.pair.note2", {grassetto2.toStdString()}))};
        documento_.clear();
        documento_.setDocumentMargin(0);
        QTextCharFormat base;
        base.setFont(Caratteri::sistema(12));
        base.setForeground(Colori::colore(PCColor::primaryText, palette()));
        QTextBlockFormat blocco;
        blocco.setAlignment(Qt::AlignHCenter);
        blocco.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
        QTextCursor cursore(&documento_);
        cursore.setBlockFormat(blocco);
        cursore.insertText(righe[0], base);
        cursore.insertBlock(blocco);
        cursore.insertText(righe[1], base);
        // The first occurrence in the whole text; a phrase the translation
        // leaves out stays unmarked.
        const QString tutto = documento_.toPlainText();
        QTextCharFormat forte;
        forte.setFontWeight(QFont::DemiBold);
        for (const QString& frase : {grassetto1, grassetto2}) {
            const qsizetype dove = frase.isEmpty() ? -1 : tutto.indexOf(frase);
            if (dove < 0) continue;
            QTextCursor segno(&documento_);
            segno.setPosition(static_cast<int>(dove));
            segno.setPosition(static_cast<int>(dove + frase.size()), QTextCursor::KeepAnchor);
            segno.mergeCharFormat(forte);
        }
        setAccessibleName(righe[0] + QLatin1Char('\n') + righe[1]);
        updateGeometry();
        update();
    }

    mutable QTextDocument documento_;
};

} // namespace

PCPairPanelView::PCPairPanelView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PCPairPanelView"));

    footnote_ = makeLabel(testo("pc.pair.footnote"), PCFont::hint(), PCColor::secondaryText, this);
    footnote_->setObjectName(QStringLiteral("footnote"));
    footnote_->setWordWrap(true);
    footnote_->setIntero(true);
    footnote_->setAlignment(Qt::AlignHCenter);
    waitLabel_ = makeLabel({}, PCFont::hint(), PCColor::secondaryText, this);
    waitLabel_->setObjectName(QStringLiteral("waitLabel"));
    scadenza_ = makeLabel({}, PCFont::hint(), PCColor::secondaryText, this);
    scadenza_->setObjectName(QStringLiteral("scadenza"));
    scadenza_->hide();
    richiedente_ = makeLabel({}, PCFont::body(), PCColor::primaryText, this);
    richiedente_->setObjectName(QStringLiteral("richiedente"));
    richiedente_->setWordWrap(true);
    richiedente_->setIntero(true);
    richiedente_->setAlignment(Qt::AlignHCenter);
    richiedente_->hide();

    denyButton_ = pulsante("pc.pair.deny", &PCPairPanelView::onDeny);
    denyButton_->setObjectName(QStringLiteral("denyButton"));
    onceButton_ = pulsante("pc.pair.once", &PCPairPanelView::onAllowOnce);
    onceButton_->setObjectName(QStringLiteral("onceButton"));
    alwaysButton_ = pulsante("pc.pair.always", &PCPairPanelView::onAllowAlways);
    alwaysButton_->setObjectName(QStringLiteral("alwaysButton"));
    blockButton_ = new PCPulsanteBlocca(testo("pc.pair.block"), this);
    blockButton_->setObjectName(QStringLiteral("blockButton"));
    blockButton_->setToolTip(testo("pc.pair.block.tip"));
    connect(blockButton_, &QPushButton::clicked, this, [this] {
        if (onBlock) onBlock();
    });
    cancelButton_ = pulsante("common.button.cancel", &PCPairPanelView::onCancel);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setFont(Caratteri::sistema(11));
    cancelButton_->hide();

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));
    auto* lucchetto = new QLabel(header);
    Tinta::simbolo(lucchetto, Simbolo{"lock", 11, QFont::DemiBold, PCColor::accent, {}});
    QLabel* intestazione =
        makeLabel(testo("pc.pair.header").toUpper(), PCFont::sectionHeader(), PCColor::accent, header);
    auto* testa = new QHBoxLayout(header);
    testa->setContentsMargins(0, 0, 0, 0);
    testa->setSpacing(7);
    testa->addWidget(lucchetto, 0, Qt::AlignVCenter);
    testa->addWidget(intestazione, 0, Qt::AlignVCenter);

    digitsRow_ = new QWidget(this);
    digitsRow_->setObjectName(QStringLiteral("digitsRow"));
    // The code reads left to right in every language.
    digitsRow_->setLayoutDirection(Qt::LeftToRight);
    auto* cifre = new QHBoxLayout(digitsRow_);
    cifre->setContentsMargins(0, 0, 0, 0);
    cifre->setSpacing(PCMetrics::digitSpacing);
    for (auto& cifra : digitViews_) {
        cifra = new PCDigitView(digitsRow_);
        cifre->addWidget(cifra);
    }

    buttons_ = new QWidget(this);
    buttons_->setObjectName(QStringLiteral("buttons"));
    spinner_ = new Rotella(buttons_);
    auto* fila = new QHBoxLayout(buttons_);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->setSpacing(9);
    for (QWidget* w :
         std::initializer_list<QWidget*>{denyButton_, onceButton_, alwaysButton_, spinner_, waitLabel_})
        fila->addWidget(w, 0, Qt::AlignVCenter);

    auto* nota = new Nota(this);

    // Keyboard order follows the eye; the digits are no stop.
    setTabOrder(denyButton_, onceButton_);
    setTabOrder(onceButton_, alwaysButton_);
    setTabOrder(alwaysButton_, blockButton_);
    setTabOrder(blockButton_, cancelButton_);

    pila_ = {{header, 12},       {richiedente_, 12},  {digitsRow_, 12},    {nota, 12},      {buttons_, 9},
             {blockButton_, 10}, {cancelButton_, 10}, {scadenza_, 12}, {footnote_, 0}};
    auto* contenuto = new QVBoxLayout;
    contenuto->setContentsMargins(18, 14, 18, 14);
    contenuto->setSpacing(0);
    for (auto& [vista, dopo] : pila_) {
        contenuto->addWidget(vista, 0,
                             vista == nota || vista == footnote_ || vista == richiedente_ ? Qt::Alignment()
                                                                                         : Qt::AlignHCenter);
        auto* spazio = new QSpacerItem(0, dopo, QSizePolicy::Minimum, QSizePolicy::Fixed);
        contenuto->addItem(spazio);
        spazi_.push_back(spazio);
    }
    setLayout(contenuto);

    configure("000000", Answering{});
}

QPushButton* PCPairPanelView::pulsante(const char* chiave, std::function<void()> PCPairPanelView::*callback) {
    auto* bottone = new QPushButton(testo(chiave), this);
    bottone->setFont(PCFont::button());
    bottone->setAccessibleName(bottone->text());
    // No default button: Return and Escape must not answer a request.
    bottone->setAutoDefault(false);
    bottone->setDefault(false);
    connect(bottone, &QPushButton::clicked, this, [this, callback] {
        if (const auto& chiamata = this->*callback) chiamata();
    });
    return bottone;
}

void PCPairPanelView::configure(std::string_view code, const Mode& mode) {
    const std::string primi = Grafemi::primi(code, digitViews_.size());
    QString tutte;
    for (std::size_t i = 0; i < digitViews_.size(); ++i) {
        // Cluster i is what the first i + 1 add to the first i.
        const std::string fin = Grafemi::primi(primi, i + 1);
        const std::string prima = Grafemi::primi(primi, i);
        const QString cifra = fin.size() > prima.size() ? QString::fromStdString(fin.substr(prima.size()))
                                                        : QStringLiteral("0");
        digitViews_[i]->setDigit(cifra);
        tutte += cifra;
    }
    digitsRow_->setAccessibleName(tutte);

    const auto* attesa = std::get_if<Waiting>(&mode);
    denyButton_->setVisible(!attesa);
    onceButton_->setVisible(!attesa);
    alwaysButton_->setVisible(!attesa);
    blockButton_->setVisible(!attesa);
    footnote_->setVisible(!attesa);
    waitLabel_->setVisible(attesa);
    cancelButton_->setVisible(attesa && onCancel);
    const auto* risposta = std::get_if<Answering>(&mode);
    richiedente_->setVisible(risposta && !risposta->otherMac.empty());
    if (risposta) {
        richiedente_->setText(QString::fromStdString(L10n::format("pc.pair.from", {risposta->otherMac})));
        richiedente_->setAccessibleName(richiedente_->text());
    }
    if (attesa) {
        waitLabel_->setText(QString::fromStdString(L10n::format("pc.pair.waiting", {attesa->otherMac})));
        spinner_->avvia();
    } else {
        spinner_->ferma();
        // Never narrower than Deny, however often answering is entered.
        blockButton_->setMinimumWidth(denyButton_->sizeHint().width());
    }
    distanzia();
}

bool PCPairPanelView::rispondiEsc() {
    if (isHidden() || denyButton_->isHidden() || !onDeny) return false;
    onDeny();
    return true;
}

void PCPairPanelView::showExpiry(std::optional<int> seconds) {
    scadenza_->setVisible(seconds.has_value());
    if (seconds)
        scadenza_->setText(QString::fromStdString(L10n::format("pc.pair.expires", {std::max(*seconds, 0)})));
    distanzia();
}

void PCPairPanelView::paintEvent(QPaintEvent*) {
    // The kit's larger card, edged in a faint accent.
    QPainter painter(this);
    eseguiConAspettoDellaVista(*this, [&](const QPalette& colori) {
        dipingiRiquadro(painter, rect(), PCMetrics::cardRadius,
                        Colori::colore(Colori::sfondoControllo, colori),
                        Colori::colore(PCColor::separator, colori));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Colori::colore(PCColor::accent, colori, 0.3), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), PCMetrics::cardRadius - 0.5,
                                PCMetrics::cardRadius - 0.5);
    });
}

void PCPairPanelView::distanzia() {
    // The room after a view holds only while it shows and something follows.
    bool seguito = false;
    for (std::size_t i = pila_.size(); i-- > 0;) {
        const bool mostra = !pila_[i].first->isHidden();
        spazi_[i]->changeSize(0, mostra && seguito ? pila_[i].second : 0, QSizePolicy::Minimum,
                              QSizePolicy::Fixed);
        seguito = seguito || mostra;
    }
    if (layout()) layout()->invalidate();
}

} // namespace orvanto
