#include "screen/ui/VistaBarraQt.hpp"

#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Tinta.hpp"
#include "platform/displays/Displays.hpp"
#include "screen/BarraCollegamento.hpp"
#include "screen/LineaCollegamento.hpp"
#include "foundation/L10n.hpp"
#include "screen/ui/PannelliSchermoBlocchi.hpp"

#include <QAccessible>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace orvanto {

namespace {

QString qBarra(const std::string& testo) { return QString::fromStdString(testo); }

} // namespace

// The thin track along the bar's bottom edge with its accent part.
class LineaDisegnata final : public QWidget {
public:
    explicit LineaDisegnata(QWidget* genitore) : QWidget(genitore) {
        setFixedHeight(3);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void imposta(double frazione) {
        frazione_ = frazione;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter pittore(this);
        pittore.fillRect(rect(), Colori::colore(Colori::separatore, palette()));
        if (const auto tratto = LineaCollegamento::tratto(frazione_, width(), layoutDirection() == Qt::RightToLeft))
            pittore.fillRect(QRect(tratto->x, 0, tratto->larghezza, height()), Colori::colore(Colori::accento, palette()));
    }

private:
    double frazione_ = 0;
};

VistaBarraQt::VistaBarraQt(std::function<std::vector<DisplayInfo>()> uscite)
    : uscite_(std::move(uscite)), finestra_(PannelliSchermo::pannello(BarraCollegamento::larghezza,
                                                                      BarraCollegamento::altezzaRiga)),
      linea_(new LineaDisegnata(finestra_)) {
    // Named apart from the start window, which bears the application's name.
    finestra_->setAccessibleName(qBarra(L10n::text("sc.barra.nome")));
    finestra_->setWindowTitle(finestra_->accessibleName());
    linea_->setGeometry(0, finestra_->height() - 3, finestra_->width(), 3);
    auto* invio = new QShortcut(QKeySequence(Qt::Key_Return), finestra_);
    auto* tastierino = new QShortcut(QKeySequence(Qt::Key_Enter), finestra_);
    for (auto* tasto : {invio, tastierino})
        QObject::connect(tasto, &QShortcut::activated, finestra_, [this] {
            if (predefinito_ && predefinito_->isEnabled()) predefinito_->click();
        });
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), finestra_);
    QObject::connect(esc, &QShortcut::activated, finestra_, [this] {
        if (croce_ && croce_->isEnabled() && croce_->isVisible()) croce_->click();
    });
}

VistaBarraQt::~VistaBarraQt() {
    // A bar may go from inside one of its own buttons' handlers.
    // After the application object, at the process's end, there is nothing left to close.
    if (!finestra_ || !QCoreApplication::instance()) return;
    finestra_->hide();
    finestra_->deleteLater();
}

QAbstractButton* VistaBarraQt::bottone(const QString& titolo, std::function<void()> azione, bool piccolo,
                                       QWidget* genitore) {
    auto* b = new QPushButton(titolo, genitore);
    b->setAccessibleName(titolo);
    b->setFocusPolicy(Qt::StrongFocus);
    if (piccolo) b->setFont(Caratteri::sistema(11));
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QObject::connect(b, &QPushButton::clicked, b, [azione = std::move(azione)] {
        if (azione) azione();
    });
    return b;
}

void VistaBarraQt::impostaTitolo(const std::string& titolo) { finestra_->setWindowTitle(qBarra(titolo)); }

void VistaBarraQt::impostaContenuto(QWidget* contenuto, int altezza) {
    if (contenuto_) contenuto_->deleteLater();
    contenuto_ = contenuto;
    contenuto->setFixedWidth(BarraCollegamento::larghezza);
    contenuto->setGeometry(0, 0, BarraCollegamento::larghezza, altezza);
    contenuto->show();
    linea_->raise();
}

void VistaBarraQt::mostraRiga(const Riga& r, bool) {
    auto* vista = new QWidget(finestra_);
    auto* fila = new QHBoxLayout(vista);
    fila->setContentsMargins(14, 0, 10, 0);
    fila->setSpacing(10);
    fila->addWidget(PannelliSchermo::iconaApp(28, vista));
    auto* testi = new QVBoxLayout;
    testi->setSpacing(1);
    auto* nome = PannelliSchermo::etichetta(qBarra(r.nome), Caratteri::sistema(13, QFont::DemiBold), Colori::etichetta,
                                            true, false, 0, vista);
    // A peer's name: tool tips would take it for markup.
    nome->setToolTip(Qt::convertFromPlainText(qBarra(r.nome), Qt::WhiteSpaceNormal));
    testi->addWidget(nome);
    auto* stato = new QHBoxLayout;
    stato->setSpacing(4);
    if (r.spunta) {
        auto* spunta = new QLabel(vista);
        Tinta::simbolo(spunta, Simbolo{"checkmark.circle.fill", 11, QFont::DemiBold, Colori::verde, {}});
        stato->addWidget(spunta);
    }
    riga_ = PannelliSchermo::etichetta(qBarra(r.testo), Caratteri::sistema(11.5), Colori::etichettaSecondaria, true, false,
                                       0, vista);
    riga_->setAccessibleName(qBarra(r.testo));
    stato->addWidget(riga_, 1);
    testi->addLayout(stato);
    fila->addLayout(testi, 1);
    predefinito_ = nullptr;
    if (r.bottone) {
        predefinito_ = bottone(qBarra(*r.bottone), r.suBottone, true, vista);
        fila->addWidget(predefinito_);
    }
    auto* croce = new QToolButton(vista);
    croce->setAutoRaise(true);
    croce->setFixedSize(28, 28);
    const QString annulla = qBarra(L10n::text("common.button.cancel"));
    Tinta::simbolo(croce, Simbolo{"xmark.circle.fill", 16, QFont::Normal, Colori::etichettaTerziaria, annulla});
    croce->setAccessibleName(annulla);
    croce->setToolTip(annulla);
    croce->setEnabled(r.croceAttiva);
    croce->setVisible(r.croceVisibile);
    QObject::connect(croce, &QToolButton::clicked, croce, [azione = r.suCroce] {
        if (azione) azione();
    });
    croce_ = croce;
    fila->addWidget(croce);
    impostaContenuto(vista, BarraCollegamento::altezzaRiga);
}

int VistaBarraQt::mostraScheda(const Scheda& s, bool) {
    riga_ = nullptr;
    croce_ = nullptr;
    predefinito_ = nullptr;
    auto* vista = new QWidget(finestra_);
    auto* fila = new QHBoxLayout(vista);
    fila->setContentsMargins(20, 20, 20, 18);
    fila->setSpacing(14);
    auto* icona = PannelliSchermo::iconaApp(44, vista);
    if (s.distintivo) {
        auto* distintivo = new QLabel(icona);
        distintivo->setFixedSize(20, 20);
        distintivo->setAlignment(Qt::AlignCenter);
        distintivo->setStyleSheet(QStringLiteral("background: white; border-radius: 10px;"));
        Tinta::simbolo(distintivo, Simbolo{"exclamationmark.circle.fill", 17, QFont::DemiBold, Colori::rosso, {}});
        distintivo->move(44 - 20, 44 - 20);
    }
    auto* colonnaIcona = new QVBoxLayout;
    colonnaIcona->addWidget(icona);
    colonnaIcona->addStretch();
    fila->addLayout(colonnaIcona);
    auto* colonna = new QVBoxLayout;
    colonna->setSpacing(3);
    colonna->addWidget(PannelliSchermo::etichetta(qBarra(s.titolo), Caratteri::sistema(14, QFont::DemiBold),
                                                  Colori::etichetta, false, false, 300, vista));
    if (s.dettaglio)
        colonna->addWidget(PannelliSchermo::etichetta(qBarra(*s.dettaglio), Caratteri::sistema(12), Colori::etichetta,
                                                      false, false, 302, vista));
    if (s.nota)
        colonna->addWidget(PannelliSchermo::etichetta(qBarra(*s.nota), Caratteri::sistema(11),
                                                      Colori::etichettaSecondaria, false, false, 302, vista));
    colonna->addSpacing(11);
    auto* comandi = new QHBoxLayout;
    comandi->setSpacing(8);
    if (s.laterale) comandi->addWidget(bottone(qBarra(s.laterale->titolo), s.laterale->azione, false, vista));
    comandi->addStretch();
    for (const auto& c : s.comandi) {
        auto* b = bottone(qBarra(c.titolo), c.azione, false, vista);
        if (c.predefinito) predefinito_ = b;
        comandi->addWidget(b);
    }
    colonna->addLayout(comandi);
    fila->addLayout(colonna, 1);
    vista->setFixedWidth(BarraCollegamento::larghezza);
    const int altezza = static_cast<int>(std::ceil(vista->heightForWidth(BarraCollegamento::larghezza) > 0
                                                       ? vista->heightForWidth(BarraCollegamento::larghezza)
                                                       : vista->sizeHint().height()));
    impostaContenuto(vista, altezza);
    return altezza;
}

void VistaBarraQt::impostaTestoRiga(const std::string& testo) {
    if (!riga_) return;
    riga_->setText(qBarra(testo));
    riga_->setAccessibleName(qBarra(testo));
}

void VistaBarraQt::impostaCroce(bool attiva) {
    if (croce_) croce_->setEnabled(attiva);
}

void VistaBarraQt::lineaVisibile(bool visibile) { linea_->setVisible(visibile); }

void VistaBarraQt::disegnaLinea(double frazione) { linea_->imposta(frazione); }

std::vector<SchermoVisibile> VistaBarraQt::schermi() const {
    auto elenco = QGuiApplication::screens();
    if (auto* primario = QGuiApplication::primaryScreen()) {
        elenco.removeOne(primario);
        elenco.prepend(primario);
    }
    const auto uscite = uscite_ ? uscite_() : std::vector<DisplayInfo>{};
    std::vector<SchermoVisibile> schermi;
    for (const QScreen* schermo : elenco) {
        std::uint32_t numero = 0;
        for (const auto& uscita : uscite)
            if (qBarra(uscita.name) == schermo->name()) numero = uscita.id;
        const QRect v = schermo->availableGeometry();
        schermi.push_back({numero, {double(v.x()), double(v.y()), double(v.width()), double(v.height())}});
    }
    return schermi;
}

Rettangolo VistaBarraQt::cornice() const {
    const QRect g = finestra_->geometry();
    return {double(g.x()), double(g.y()), double(g.width()), double(g.height())};
}

void VistaBarraQt::impostaCornice(const Rettangolo& c, bool animato) {
    const QRect meta(int(c.x), int(c.y), int(c.larghezza), int(c.altezza));
    linea_->setGeometry(0, meta.height() - 3, meta.width(), 3);
    if (!animato) {
        finestra_->setGeometry(meta);
        return;
    }
    auto* scivola = new QPropertyAnimation(finestra_, "geometry", finestra_);
    scivola->setDuration(250);
    scivola->setEndValue(meta);
    scivola->start(QAbstractAnimation::DeleteWhenStopped);
}

bool VistaBarraQt::visibile() const { return finestra_->isVisible(); }

void VistaBarraQt::porta(bool attiva) {
    // Left running, a fade would take the panel shown again back to nothing.
    if (dissolvenza_) dissolvenza_->stop();
    finestra_->setWindowOpacity(1.0);
    finestra_->show();
    finestra_->raise();
    if (!attiva) return;
    finestra_->activateWindow();
    if (predefinito_) predefinito_->setFocus(Qt::ActiveWindowFocusReason);
}

void VistaBarraQt::nascondi() { finestra_->hide(); }

void VistaBarraQt::dissolvi(double secondi, std::function<void()> fine) {
    if (dissolvenza_) dissolvenza_->stop();
    auto* svanisce = new QPropertyAnimation(finestra_, "windowOpacity", finestra_);
    dissolvenza_ = svanisce;
    svanisce->setDuration(static_cast<int>(secondi * 1000));
    svanisce->setEndValue(0.0);
    QObject::connect(svanisce, &QPropertyAnimation::finished, finestra_, [fine = std::move(fine)] {
        if (fine) fine();
    });
    svanisce->start(QAbstractAnimation::DeleteWhenStopped);
}

void VistaBarraQt::annuncia(const std::string& testo, bool) {
    // Qt's bridge drops alerts: the text becomes the panel's description,
    // whose change screen readers speak.
    finestra_->setAccessibleDescription(qBarra(testo));
    QAccessibleEvent descrizione(finestra_, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&descrizione);
    if (riga_) {
        QAccessibleEvent nome(riga_.data(), QAccessible::NameChanged);
        QAccessible::updateAccessibility(&nome);
    }
}

} // namespace orvanto
