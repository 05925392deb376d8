#include "app/ui/NoteVersioneWindow.hpp"

#include "app/BuildInfo.hpp"
#include "foundation/ui/ChiusuraDaTastiera.hpp"
#include "app/ui/Collegamento.hpp"
#include "foundation/ui/MostraDavanti.hpp"
#include "foundation/ui/Tinta.hpp"
#include "app/ui/FunzioniDisponibili.hpp"
#include "foundation/L10n.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Colori.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QScrollArea>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

namespace orvanto {
namespace {

constexpr int larghezzaPagina = 460;
constexpr int larghezzaColonna = 408;
constexpr int altezzaFinestra = 580;

QString qsNote(const std::string& text) { return QString::fromStdString(text); }
QString testoDi(const std::string& key) { return qsNote(L10n::text(key)); }

QPointer<NoteVersioneWindow>& aperta() {
    static QPointer<NoteVersioneWindow> window;
    return window;
}

QLabel* etichetta(const QString& testo, double punti, QFont::Weight peso, Colori::Ruolo colore) {
    auto* label = new QLabel(testo);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setFont(Caratteri::sistema(punti, peso));
    Tinta::testo(label, colore);
    return label;
}

// Under what describes a feature not built yet.
QLabel* nonAncora() {
    QLabel* nota = etichetta(testoDi("common.not_available_yet"), 11, QFont::DemiBold, Colori::etichettaTerziaria);
    nota->setObjectName(QStringLiteral("nonAncora"));
    return nota;
}

// The custom gap after the last element of the page so far.
void spazioDopo(QVBoxLayout* pila, int punti) {
    if (pila->count() > 0) {
        if (QSpacerItem* spacer = pila->itemAt(pila->count() - 1)->spacerItem()) {
            spacer->changeSize(0, punti, QSizePolicy::Minimum, QSizePolicy::Fixed);
            pila->invalidate();
            return;
        }
    }
    pila->addSpacing(punti);
}

void aggiungi(QVBoxLayout* pila, QWidget* elemento, int spazio) {
    pila->addWidget(elemento, 0, Qt::AlignLeft);
    spazioDopo(pila, spazio);
}

// A widget that paints shapes in colours resolved for its palette at each paint.
class Disegno : public QWidget {
public:
    using Pittore = std::function<void(QPainter&, const QWidget&)>;
    explicit Disegno(Pittore pittore) : pittore_(std::move(pittore)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        pittore_(painter, *this);
    }

private:
    Pittore pittore_;
};

// The footer rebuilds its link whenever the palette changes, so that the
// link's colour follows light and dark.
class Piede : public QLabel {
public:
    Piede(QString testo, QString indirizzo) : testo_(std::move(testo)), indirizzo_(std::move(indirizzo)) {
        setWordWrap(true);
        setFont(Caratteri::sistema(11));
        setFixedWidth(larghezzaColonna);
        Tinta::testo(this, Colori::etichettaTerziaria);
        const QUrl link(QStringLiteral("mailto:") + indirizzo_, QUrl::StrictMode);
        posizione_ = indirizzo_.isEmpty() || !link.isValid() ? -1 : testo_.indexOf(indirizzo_);
        if (posizione_ < 0) {
            setTextFormat(Qt::PlainText);
            setText(testo_);
            setTextInteractionFlags(Qt::TextSelectableByMouse);
            return;
        }
        setTextFormat(Qt::RichText);
        setTextInteractionFlags(Qt::TextBrowserInteraction);
        setOpenExternalLinks(false);
        connect(this, &QLabel::linkActivated, this, [](const QString& href) { Collegamento::apri(QUrl(href)); });
        componi();
    }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange && posizione_ >= 0) componi();
    }

private:
    void componi() {
        const QString colore = NoteVersioneWindow::coloreBlu.per(palette()).name(QColor::HexRgb);
        const QUrl link(QStringLiteral("mailto:") + indirizzo_, QUrl::StrictMode);
        const QString html = testo_.left(posizione_).toHtmlEscaped() + QStringLiteral("<a href=\"") +
                             link.toString(QUrl::FullyEncoded).toHtmlEscaped() + QStringLiteral("\" style=\"color:") +
                             colore + QStringLiteral("; text-decoration: underline;\">") + indirizzo_.toHtmlEscaped() +
                             QStringLiteral("</a>") + testo_.mid(posizione_ + indirizzo_.size()).toHtmlEscaped();
        if (html != text()) setText(html);
    }

    QString testo_;
    QString indirizzo_;
    qsizetype posizione_ = -1;
};

} // namespace

const NoteVersioneWindow::Accento NoteVersioneWindow::coloreBlu{QColor::fromRgbF(0.353f, 0.663f, 1.0f),
                                                                QColor::fromRgbF(0.122f, 0.435f, 0.922f)};
const NoteVersioneWindow::Accento NoteVersioneWindow::coloreNotte{QColor::fromRgbF(0.353f, 0.569f, 0.78f),
                                                                  QColor::fromRgbF(0.039f, 0.145f, 0.251f)};
const NoteVersioneWindow::Accento NoteVersioneWindow::coloreVerde{QColor::fromRgbF(0.239f, 0.835f, 0.596f),
                                                                  QColor::fromRgbF(0.071f, 0.522f, 0.357f)};
const NoteVersioneWindow::Accento NoteVersioneWindow::coloreArancio{QColor::fromRgbF(1.0f, 0.71f, 0.439f),
                                                                    QColor::fromRgbF(0.706f, 0.325f, 0.039f)};

QColor NoteVersioneWindow::Accento::per(const QPalette& palette) const {
    return Colori::scuro(palette) ? scuro : chiaro;
}

QWidget* NoteVersioneWindow::targhetta(const QString& testo) {
    auto* badge = new Disegno([](QPainter& p, const QWidget& w) {
        p.setBrush(coloreNotte.per(w.palette()));
        p.drawRoundedRect(QRectF(w.rect()), 9, 9);
    });
    badge->setObjectName(QStringLiteral("targhetta"));
    auto* layout = new QVBoxLayout(badge);
    layout->setContentsMargins(10, 4, 10, 4);
    auto* label = new QLabel(testo);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Caratteri::sistema(10, QFont::Bold));
    QPalette bianco = label->palette();
    bianco.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(bianco);
    layout->addWidget(label);
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return badge;
}

QWidget* NoteVersioneWindow::riquadro(const QString& testo, const Accento& accento, bool disponibile) {
    auto* box = new Disegno([&accento](QPainter& p, const QWidget& w) {
        p.setBrush(Colori::colore(Colori::etichetta, w.palette(), 0.045));
        p.drawRoundedRect(QRectF(w.rect()), 9, 9);
        p.setBrush(accento.per(w.palette()));
        p.drawRoundedRect(QRectF(12, 12, 3, w.height() - 24), 1.5, 1.5);
    });
    box->setObjectName(QStringLiteral("riquadro"));
    box->setFixedWidth(larghezzaColonna);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12 + 3 + 12, 12, 14, 12);
    layout->addWidget(etichetta(testo, 12, QFont::Normal, Colori::etichetta));
    if (!disponibile) layout->addWidget(nonAncora());
    return box;
}

QWidget* NoteVersioneWindow::riga(const QString& titolo, const QString& corpo, const Accento& accento,
                                  bool separatore, bool disponibile) {
    auto* row = new Disegno([&accento](QPainter& p, const QWidget& w) {
        p.setBrush(accento.per(w.palette()));
        p.drawRoundedRect(QRectF(2, 13, 7, 7), 3.5, 3.5);
    });
    row->setObjectName(QStringLiteral("riga"));
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, separatore ? 0 : 8);
    layout->setSpacing(0);
    auto* testi = new QVBoxLayout;
    testi->setContentsMargins(20, 0, 0, 0);
    testi->setSpacing(2);
    testi->addWidget(etichetta(titolo, 13, QFont::DemiBold, Colori::etichetta));
    testi->addWidget(etichetta(corpo, 12, QFont::Normal, Colori::etichettaSecondaria));
    if (!disponibile) testi->addWidget(nonAncora());
    layout->addLayout(testi);
    if (separatore) {
        layout->addSpacing(9);
        auto* linea = new Disegno([](QPainter& p, const QWidget& w) {
            p.fillRect(w.rect(), Colori::colore(Colori::separatore, w.palette()));
        });
        linea->setObjectName(QStringLiteral("separatore"));
        linea->setFixedHeight(1);
        layout->addWidget(linea);
    }
    return row;
}

void NoteVersioneWindow::sezione(QVBoxLayout* pila, const QString& titolo, const Accento& accento,
                                 const std::vector<std::string>& voci) {
    QLabel* intestazione = etichetta(titolo.toUpper(), 10, QFont::Bold, Colori::etichettaTerziaria);
    intestazione->setObjectName(QStringLiteral("intestazione"));
    // A heading reads on one line: wrapped, a larger font would break it in two.
    intestazione->setWordWrap(false);
    aggiungi(pila, intestazione, 8);
    for (std::size_t i = 0; i < voci.size(); ++i) {
        QWidget* row = riga(testoDi(voci[i] + ".title"), testoDi(voci[i] + ".body"), accento, i + 1 < voci.size(),
                            FunzioniDisponibili::voceDisponibile(voci[i]));
        row->setFixedWidth(larghezzaColonna);
        pila->addWidget(row, 0, Qt::AlignLeft);
    }
    spazioDopo(pila, 20);
}

QWidget* NoteVersioneWindow::piede() {
    const std::string indirizzo(BuildInfo::indirizzoAssistenza);
    return piede(qsNote(L10n::format("versionnotes.foot", {indirizzo})), qsNote(indirizzo));
}

QWidget* NoteVersioneWindow::piede(const QString& testo, const QString& indirizzo) {
    auto* label = new Piede(testo, indirizzo);
    label->setObjectName(QStringLiteral("piede"));
    return label;
}

NoteVersioneWindow::NoteVersioneWindow() : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("NoteVersioneWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(qsNote(L10n::text("versionnotes.window.title")));
    // Close and minimise only: the size is fixed.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    chiudiDaTastiera(*this);

    auto* pagina = new QWidget;
    auto* pila = new QVBoxLayout(pagina);
    pila->setContentsMargins(26, 24, 26, 26);
    pila->setSpacing(0);

    aggiungi(pila, targhetta(qsNote(L10n::format("versionnotes.badge", {"4.0"}))), 12);
    QLabel* titolo = etichetta(qsNote(L10n::text("versionnotes.headline")), 19, QFont::DemiBold, Colori::etichetta);
    titolo->setFixedWidth(larghezzaColonna);
    aggiungi(pila, titolo, 4);
    QLabel* sottotitolo = etichetta(qsNote(L10n::text("versionnotes.subtitle")), 12, QFont::Normal, Colori::etichettaSecondaria);
    sottotitolo->setFixedWidth(larghezzaColonna);
    aggiungi(pila, sottotitolo, 18);
    aggiungi(pila, riquadro(qsNote(L10n::text("versionnotes.hero")), coloreBlu), 22);
    auto voci = [](const std::string& sezione, int quante) {
        std::vector<std::string> keys;
        for (int i = 1; i <= quante; ++i) keys.push_back("versionnotes.40." + sezione + "." + std::to_string(i));
        return keys;
    };
    sezione(pila, qsNote(L10n::text("versionnotes.40.s1.title")), coloreBlu, voci("s1", 3));
    sezione(pila, qsNote(L10n::text("versionnotes.40.s2.title")), coloreVerde, voci("s2", 3));
    sezione(pila, qsNote(L10n::text("versionnotes.40.s3.title")), coloreArancio, voci("s3", 3));
    sezione(pila, qsNote(L10n::text("versionnotes.40.s4.title")), coloreNotte, voci("s4", 3));
    spazioDopo(pila, 22);
    aggiungi(pila,
             riquadro(qsNote(L10n::text("versionnotes.tip")), coloreVerde,
                      FunzioniDisponibili::voceDisponibile("versionnotes.tip")),
             22);
    sezione(pila, qsNote(L10n::text("versionnotes.40.s5.title")), coloreNotte, voci("s5", 1));
    spazioDopo(pila, 26);
    aggiungi(pila, targhetta(qsNote(L10n::format("versionnotes.badge", {"4.0.1"}))), 10);
    // The fifth change matters most, so it leads.
    const char* correzioni[] = {"versionnotes.401.s1.5", "versionnotes.401.s1.1", "versionnotes.401.s1.2",
                                "versionnotes.401.s1.3", "versionnotes.401.s1.4"};
    for (std::size_t i = 0; i < std::size(correzioni); ++i) {
        const std::string key = correzioni[i];
        QWidget* row = riga(testoDi(key + ".title"), testoDi(key + ".body"), coloreBlu, i + 1 < std::size(correzioni));
        row->setFixedWidth(larghezzaColonna);
        pila->addWidget(row, 0, Qt::AlignLeft);
    }
    spazioDopo(pila, 22);
    pila->addWidget(piede(), 0, Qt::AlignLeft);

    auto* scorrimento = new QScrollArea;
    scorrimento->setFrameShape(QFrame::NoFrame);
    scorrimento->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scorrimento->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scorrimento->setWidgetResizable(true);
    scorrimento->setWidget(pagina);
    scorrimento->viewport()->setAutoFillBackground(false);
    pagina->setAutoFillBackground(false);
    // The page keeps its whole width: a scroller that the page needs is
    // added beside it, not taken from it.
    const bool lunga = pagina->sizeHint().height() > altezzaFinestra;
    const int barra = lunga ? scorrimento->verticalScrollBar()->sizeHint().width() : 0;
    scorrimento->setFixedSize(larghezzaPagina + barra, altezzaFinestra);
    auto* contenuto = new QVBoxLayout(this);
    contenuto->setContentsMargins(0, 0, 0, 0);
    contenuto->setSizeConstraint(QLayout::SetFixedSize);
    contenuto->addWidget(scorrimento);
    contenuto->activate();
}

void NoteVersioneWindow::mostra() {
    QPointer<NoteVersioneWindow>& window = aperta();
    if (!window) {
        window = new NoteVersioneWindow;
        if (QScreen* screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
    }
    mostraDavanti(*window);
}

} // namespace orvanto
