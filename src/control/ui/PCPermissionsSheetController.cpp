#include "control/ui/PCPermissionsSheetController.hpp"

#include "control/ui/PCCardView.hpp"
#include "control/ui/PCColor.hpp"
#include "control/ui/PCFont.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/PCMetrics.hpp"
#include "control/ui/PCPillView.hpp"
#include "control/ui/TestoPC.hpp"
#include "foundation/L10n.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Tinta.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvanto {
namespace {

constexpr int altezzaRiga = 44;

QString testoPermessi(std::string_view chiave) {
    return testoPC(chiave);
}

// The hairline along the bottom of a row.
class Separatore : public QWidget {
  public:
    explicit Separatore(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("separator"));
        setFixedHeight(1);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Colori::colore(PCColor::separator, palette()));
    }
};

// transport, then the date in the user's long form; a decision the store
// kept without a time shows its transport alone.
std::string dettaglio(const PCDecision& decisione) {
    if (!decisione.date) return decisione.transport;
    const std::string data = QLocale().toString(decisione.date->date(), QLocale::LongFormat).toStdString();
    const char* chiave = decisione.kind == PCDecision::Kind::allowedAlways ? "pc.decided.rowAllowed"
                         : decisione.kind == PCDecision::Kind::denied      ? "pc.decided.rowDenied"
                                                                           : "pc.decided.rowPinned";
    return L10n::format(chiave, {decisione.transport, data});
}

} // namespace

PCPermissionsSheetController::PCPermissionsSheetController(std::vector<PCDecision> decisions,
                                                           std::optional<std::string> sottotitolo,
                                                           std::optional<std::string> notaInFondo,
                                                           std::optional<std::string> titolo, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      decisions_(std::move(decisions)) {
    setObjectName(QStringLiteral("PCPermissionsSheetController"));
    const QString titoloTesto = titolo ? QString::fromStdString(*titolo) : testoPermessi("pc.decided.title");
    setWindowTitle(titoloTesto);
    // Its size, or more where the desktop's font needs it for the rows.
    resize(560, 340);

    QLabel* intestazione =
        makeLabel(titoloTesto, Caratteri::sistema(17, QFont::DemiBold), PCColor::primaryText, this);
    intestazione->setObjectName(QStringLiteral("title"));
    QLabel* sotto =
        makeLabel(sottotitolo ? QString::fromStdString(*sottotitolo) : testoPermessi("pc.decided.sheetSub"),
                  PCFont::body(), PCColor::secondaryText, this);
    sotto->setObjectName(QStringLiteral("subtitle"));
    sotto->setWordWrap(true);

    // Past the card's room the list scrolls; rows are as wide as the card.
    auto* carta = PCCardView::make(PCMetrics::rowCardRadius, this);
    carta->setObjectName(QStringLiteral("listCard"));
    scorri_ = new QScrollArea(carta);
    QScrollArea* scorri = scorri_;
    scorri->setObjectName(QStringLiteral("scroll"));
    scorri->setFrameShape(QFrame::NoFrame);
    scorri->setWidgetResizable(true);
    scorri->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scorri->viewport()->setAutoFillBackground(false);
    lista_ = new QWidget;
    lista_->setObjectName(QStringLiteral("listStack"));
    lista_->setAutoFillBackground(false);
    listStack_ = new QVBoxLayout(lista_);
    listStack_->setContentsMargins(0, 0, 0, 0);
    listStack_->setSpacing(0);
    listStack_->addStretch(1);
    scorri->setWidget(lista_);
    auto* dentro = new QVBoxLayout(carta);
    dentro->setContentsMargins(1, 1, 1, 1);
    dentro->addWidget(scorri);

    QLabel* nota =
        makeLabel(notaInFondo ? QString::fromStdString(*notaInFondo) : testoPermessi("pc.decided.footnote"),
                  PCFont::detail(), PCColor::secondaryText, this);
    nota->setObjectName(QStringLiteral("footnote"));
    nota->setWordWrap(true);

    auto* dimentica = new QPushButton(testoPermessi("pc.decided.forgetAll"), this);
    dimentica->setObjectName(QStringLiteral("forgetAll"));
    // Return closes the sheet wherever the focus is; it never forgets.
    dimentica->setAutoDefault(false);
    dimentica->setFont(PCFont::button());
    connect(dimentica, &QPushButton::clicked, this, [this] { forgetAll(); });
    auto* fatto = new QPushButton(testoPermessi("pc.decided.done"), this);
    fatto->setObjectName(QStringLiteral("done"));
    fatto->setFont(PCFont::button());
    fatto->setDefault(true);
    connect(fatto, &QPushButton::clicked, this, [this] { chiudiFoglio(); });
    auto* pulsanti = new QHBoxLayout;
    pulsanti->setSpacing(9);
    pulsanti->addWidget(dimentica);
    pulsanti->addStretch(1);
    pulsanti->addWidget(fatto);

    auto* pila = new QVBoxLayout(this);
    pila->setContentsMargins(20, 18, 20, 16);
    pila->setSpacing(0);
    pila->addWidget(intestazione);
    pila->addSpacing(3);
    pila->addWidget(sotto);
    pila->addSpacing(14);
    pila->addWidget(carta, 1);
    pila->addSpacing(10);
    pila->addWidget(nota);
    pila->addSpacing(14);
    pila->addLayout(pulsanti);

    rebuild();
}

QWidget* PCPermissionsSheetController::riga(const PCDecision& decisione, int indice) {
    auto* riga = new QWidget;
    riga->setObjectName(QStringLiteral("row"));
    riga->setFixedHeight(altezzaRiga);

    QLabel* nome = makeLabel(QString::fromStdString(decisione.macName), Caratteri::sistema(12.5),
                             PCColor::primaryText, riga);
    nome->setObjectName(QStringLiteral("name"));
    PCLabel* dettagli = makeLabel(QString::fromStdString(dettaglio(decisione)), Caratteri::sistema(10.5),
                                 PCColor::tertiaryText, riga);
    dettagli->setObjectName(QStringLiteral("detail"));
    // The computer's name gives way; the line of ours reads whole.
    dettagli->setIntero(true);
    auto* testi = new QVBoxLayout;
    testi->setSpacing(1);
    testi->addWidget(nome);
    testi->addWidget(dettagli);

    PCPillView* pillola = nullptr;
    switch (decisione.kind) {
    case PCDecision::Kind::allowedAlways:
        pillola = new PCPillView(testoPermessi("pc.decided.allowed"), PCPillView::Kind::allowed);
        break;
    case PCDecision::Kind::denied:
        pillola = new PCPillView(testoPermessi("pc.decided.denied"), PCPillView::Kind::denied);
        break;
    case PCDecision::Kind::pinned:
        pillola = new PCPillView(testoPermessi("pc.decided.pinned"), PCPillView::Kind::neutral);
        break;
    }
    auto* togli = new QToolButton(riga);
    togli->setObjectName(QStringLiteral("remove"));
    togli->setAutoRaise(true);
    togli->setFixedSize(20, 20);
    Tinta::simbolo(
        togli, Simbolo{"xmark", 9, QFont::DemiBold, PCColor::secondaryText, testoPermessi("pc.decided.remove.a11y")});
    connect(togli, &QToolButton::clicked, this, [this, indice] { removeRow(indice); });

    auto* fila = new QHBoxLayout;
    fila->setContentsMargins(13, 0, 13, 0);
    fila->setSpacing(0);
    fila->addLayout(testi);
    fila->setAlignment(testi, Qt::AlignVCenter);
    fila->addSpacing(11);
    fila->addStretch(1);
    fila->addWidget(pillola, 0, Qt::AlignVCenter);
    fila->addSpacing(11);
    fila->addWidget(togli, 0, Qt::AlignVCenter);
    auto* colonna = new QVBoxLayout(riga);
    colonna->setContentsMargins(0, 0, 0, 0);
    colonna->setSpacing(0);
    colonna->addLayout(fila, 1);
    auto* linea = new Separatore(riga);
    linea->setVisible(indice + 1 != static_cast<int>(decisions_.size()));
    colonna->addWidget(linea);
    return riga;
}

void PCPermissionsSheetController::rebuild() {
    while (listStack_->count() > 1) {
        QLayoutItem* vecchia = listStack_->takeAt(0);
        // The row may hold the button whose press runs this: it goes later.
        QWidget* riga = vecchia->widget();
        riga->hide();
        riga->setParent(nullptr);
        riga->deleteLater();
        delete vecchia;
    }
    for (std::size_t i = 0; i < decisions_.size(); ++i)
        listStack_->insertWidget(static_cast<int>(i), riga(decisions_[i], static_cast<int>(i)));
    // The list scrolls down, never across: the card is as wide as its rows.
    scorri_->setMinimumWidth(lista_->minimumSizeHint().width() +
                             scorri_->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    if (onChange) onChange(decisions_);
}

void PCPermissionsSheetController::removeRow(int tag) {
    if (tag < 0 || tag >= static_cast<int>(decisions_.size())) return;
    const std::string id = decisions_[static_cast<std::size_t>(tag)].id;
    decisions_.erase(decisions_.begin() + tag);
    if (onRemove) onRemove(id);
    rebuild();
}

void PCPermissionsSheetController::forgetAll() {
    decisions_.clear();
    if (onForgetAll) onForgetAll();
    rebuild();
}

void PCPermissionsSheetController::chiudiFoglio() {
    accept();
}

} // namespace orvanto
