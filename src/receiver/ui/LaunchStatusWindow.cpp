#include "receiver/ui/LaunchStatusWindow.hpp"

#include "foundation/L10n.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Nuvoletta.hpp"
#include "foundation/ui/PulsanteSimbolo.hpp"
#include "foundation/ui/Tinta.hpp"
#include "receiver/pipeline/LaunchStatusSetting.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace orvanto {

namespace {

QString qsAvvio(const std::string& text) { return QString::fromStdString(text); }

QFont carattereAvvio(double punti, QFont::Weight peso = QFont::Normal, bool corsivo = false) {
    QFont font = Caratteri::sistema(punti, peso);
    font.setItalic(corsivo);
    return font;
}

QLabel* etichetta(const QString& testo, double punti, QFont::Weight peso, Colori::Ruolo colore, int larghezza = 0) {
    auto* label = new QLabel(testo);
    label->setTextFormat(Qt::PlainText);
    label->setFont(carattereAvvio(punti, peso));
    Tinta::testo(label, colore);
    if (larghezza > 0) {
        label->setWordWrap(true);
        label->setMaximumWidth(larghezza);
    }
    return label;
}

struct Aspetto {
    std::optional<Simbolo> icona;
    bool rotella;
    Colori::Ruolo dettaglio;
};

Aspetto aspetto(DiagnosticResult::Status status) {
    using S = DiagnosticResult::Status;
    switch (status) {
    case S::pending: return {Simbolo{"circle", 14, QFont::Normal, Colori::etichettaTerziaria, {}}, false, Colori::etichettaSecondaria};
    case S::running: return {std::nullopt, true, Colori::etichettaSecondaria};
    case S::pass:
        return {Simbolo{"checkmark.circle.fill", 14, QFont::Normal, Colori::verde, {}}, false, Colori::etichettaSecondaria};
    case S::warning:
        return {Simbolo{"exclamationmark.triangle.fill", 14, QFont::Normal, Colori::arancione, {}}, false, Colori::arancione};
    case S::fail: return {Simbolo{"xmark.circle.fill", 14, QFont::Normal, Colori::rosso, {}}, false, Colori::rosso};
    }
    return {std::nullopt, false, Colori::etichettaSecondaria};
}

} // namespace

bool LaunchStatusWindow::preventStandbyEnabled() { return LaunchStatusSetting::preventStandbyEnabled(); }

LaunchStatusWindow::LaunchStatusWindow(bool tindro) : QWidget(nullptr, Qt::Window) {
    setObjectName("LaunchStatusWindow");
    setWindowTitle(qsAvvio(L10n::text("lsw.window_title")));
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setAutoFillBackground(true);

    auto* esterno = new QVBoxLayout(this);
    esterno->setContentsMargins(30, 30, 30, 30);
    diagnosticsView_ = new QWidget(this);
    esterno->addWidget(diagnosticsView_);
    auto* pila = new QVBoxLayout(diagnosticsView_);
    pila->setContentsMargins(0, 0, 0, 0);
    pila->setSpacing(12);

    auto* testata = new QHBoxLayout;
    testata->setSpacing(12);
    auto* iconaTestata = new QLabel;
    Tinta::simbolo(iconaTestata, Simbolo{"stethoscope", 36, QFont::Normal, Colori::accento, {}});
    testata->addWidget(iconaTestata, 0, Qt::AlignVCenter);
    auto* titoli = new QVBoxLayout;
    titoli->setSpacing(2);
    titoli->addWidget(etichetta(qsAvvio(L10n::text("lsw.diagnostics.title")), 22, QFont::DemiBold, Colori::etichetta));
    auto* sottotitolo =
        etichetta(qsAvvio(L10n::text("lsw.diagnostics.subtitle")), 12, QFont::Normal, Colori::etichettaSecondaria, 460);
    titoli->addWidget(sottotitolo);
    testata->addLayout(titoli, 1);
    pila->addLayout(testata);

    auto* separatore = new QFrame;
    separatore->setFrameShape(QFrame::HLine);
    separatore->setFrameShadow(QFrame::Sunken);
    pila->addWidget(separatore);

    diagnosticsRowsStack_ = new QVBoxLayout;
    diagnosticsRowsStack_->setSpacing(10);
    pila->addLayout(diagnosticsRowsStack_);

    diagnosticsSummaryLabel_ = etichetta({}, 12, QFont::Medium, Colori::etichetta, 460);
    pila->addWidget(diagnosticsSummaryLabel_);

    auto* pulsanti = new QHBoxLayout;
    pulsanti->setSpacing(10);
    diagnosticsBackButton_ = new QPushButton(qsAvvio(L10n::text("lsw.button.back")));
    diagnosticsBackButton_->setFont(carattereAvvio(14));
    diagnosticsRetryButton_ = new QPushButton(qsAvvio(L10n::text("lsw.button.retry_connection")));
    diagnosticsRetryButton_->setFont(carattereAvvio(14, QFont::DemiBold));
    diagnosticsRetryButton_->setDefault(true);
    diagnosticsRetryButton_->setAutoDefault(true);
    if (!tindro) {
        pulsanti->addWidget(diagnosticsBackButton_);
    } else {
        diagnosticsBackButton_->setParent(this);
        diagnosticsBackButton_->hide();
    }
    pulsanti->addStretch(1);
    pulsanti->addWidget(diagnosticsRetryButton_);
    pila->addLayout(pulsanti);
    pila->addStretch(1);

    for (auto tasto : {Qt::Key_Return, Qt::Key_Enter})
        connect(new QShortcut(QKeySequence(tasto), this), &QShortcut::activated, diagnosticsRetryButton_,
                &QPushButton::animateClick);
    connect(diagnosticsRetryButton_, &QPushButton::clicked, this, [this] {
        if (onDiagnosticsRetry) onDiagnosticsRetry();
    });
    connect(diagnosticsBackButton_, &QPushButton::clicked, this, [this] {
        if (onDiagnosticsBack) onDiagnosticsBack();
    });
    fitToContent();
}

void LaunchStatusWindow::prepareDiagnostics(const std::vector<DiagnosticResult>& results) {
    for (auto& riga : diagnosticsRows_) {
        if (auto* contenitore = riga.title->parentWidget()) contenitore->deleteLater();
    }
    while (auto* elemento = diagnosticsRowsStack_->takeAt(0)) delete elemento;
    diagnosticsRows_.clear();
    for (const auto& result : results) {
        auto* vista = new QWidget;
        auto* riga = new QHBoxLayout(vista);
        riga->setContentsMargins(0, 0, 0, 0);
        riga->setSpacing(10);
        auto* angolo = new QWidget;
        angolo->setFixedSize(16, 16);
        auto* icona = new QLabel(angolo);
        icona->setFixedSize(16, 16);
        icona->setAlignment(Qt::AlignCenter);
        Tinta::simbolo(icona, *aspetto(DiagnosticResult::Status::pending).icona);
        auto* rotella = new QProgressBar(angolo);
        rotella->setRange(0, 0);
        rotella->setTextVisible(false);
        rotella->setFixedSize(16, 6);
        rotella->move(0, 5);
        rotella->hide();
        riga->addWidget(angolo, 0, Qt::AlignTop);
        auto* testi = new QVBoxLayout;
        testi->setSpacing(2);
        auto* rigaTitolo = new QHBoxLayout;
        rigaTitolo->setSpacing(6);
        auto* titolo = etichetta(qsAvvio(result.title), 13, QFont::Medium, Colori::etichetta);
        rigaTitolo->addWidget(titolo);
        auto* info = new PulsanteSimbolo(Simbolo{"info.circle", 13, QFont::Normal, Colori::etichettaSecondaria,
                                                 qsAvvio(L10n::text("lsw.diagnostics.info_button_a11y"))},
                                        {});
        info->hide();
        connect(info, &QPushButton::clicked, this, [this, info] { diagnosticInfoButtonClicked(info); });
        rigaTitolo->addWidget(info);
        rigaTitolo->addStretch(1);
        testi->addLayout(rigaTitolo);
        auto* dettaglio = etichetta(qsAvvio(result.detail), 11, QFont::Normal, Colori::etichettaSecondaria, 410);
        testi->addWidget(dettaglio);
        auto* rimedio = etichetta({}, 11, QFont::Normal, Colori::etichettaTerziaria, 410);
        rimedio->setFont(carattereAvvio(11, QFont::Normal, true));
        rimedio->hide();
        testi->addWidget(rimedio);
        riga->addLayout(testi, 1);
        diagnosticsRowsStack_->addWidget(vista);
        diagnosticsRows_.push_back({result.id, icona, rotella, titolo, dettaglio, rimedio, info});
    }
    diagnosticsSummaryLabel_->clear();
    diagnosticsRetryButton_->setText(qsAvvio(L10n::text("lsw.button.retry_connection")));
    diagnosticsRetryButton_->setEnabled(false);
}

void LaunchStatusWindow::showDiagnostics() {
    diagnosticsView_->show();
    fitToContent();
}

void LaunchStatusWindow::updateDiagnostic(int index, const DiagnosticResult& result) {
    if (index < 0 || index >= static_cast<int>(diagnosticsRows_.size())) return;
    auto& riga = diagnosticsRows_[static_cast<std::size_t>(index)];
    const auto a = aspetto(result.status);
    Tinta::simbolo(riga.icon, a.icona);
    riga.icon->setVisible(a.icona.has_value());
    riga.spinner->setVisible(a.rotella);
    riga.title->setText(qsAvvio(result.title));
    riga.detail->setText(qsAvvio(result.detail));
    Tinta::testo(riga.detail, a.dettaglio);
    if (result.remediation && result.status != DiagnosticResult::Status::pass) {
        riga.remediation->setText(qsAvvio(*result.remediation));
        riga.remediation->show();
    } else {
        riga.remediation->clear();
        riga.remediation->hide();
    }
    if (result.extendedHelp && !result.extendedHelp->empty()) {
        riga.infoButton->setToolTip(qsAvvio(*result.extendedHelp));
        const auto tinta = result.status == DiagnosticResult::Status::warning ? Colori::arancione
                           : result.status == DiagnosticResult::Status::fail  ? Colori::rosso
                                                                              : Colori::etichettaSecondaria;
        Tinta::simbolo(riga.infoButton, Simbolo{"info.circle", 13, QFont::Normal, tinta,
                                                qsAvvio(L10n::text("lsw.diagnostics.info_button_a11y"))});
        riga.infoButton->show();
    } else {
        riga.infoButton->setToolTip({});
        riga.infoButton->hide();
    }
}

void LaunchStatusWindow::finishDiagnostics(const QString& title, const QString& body, bool healthy) {
    sano_ = healthy;
    diagnosticsSummaryLabel_->setText(title + "\n\n" + body);
    Tinta::testo(diagnosticsSummaryLabel_, healthy ? Colori::verde : Colori::etichetta);
    diagnosticsRetryButton_->setEnabled(true);
    fitToContent();
}

void LaunchStatusWindow::fitToContent() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            diagnosticsView_->adjustSize();
            const QSize adatta = diagnosticsView_->sizeHint();
            const QSize misura(std::max(420, adatta.width() + 60), std::max(280, adatta.height() + 80));
            setMinimumSize(misura);
            resize(misura);
            if (auto* schermo = screen()) move(schermo->availableGeometry().center() - rect().center());
        },
        Qt::QueuedConnection);
}

void LaunchStatusWindow::diagnosticInfoButtonClicked(QPushButton* sender) {
    const QString testo = sender->toolTip();
    if (testo.isEmpty()) return;
    if (activePopover_) activePopover_->close();
    auto* contenuto = new QWidget;
    auto* margini = new QVBoxLayout(contenuto);
    margini->setContentsMargins(14, 14, 14, 14);
    auto* label = new QLabel(testo);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(carattereAvvio(12));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFixedWidth(352);
    margini->addWidget(label);
    auto* nuvoletta = new Nuvoletta(sender, contenuto);
    activePopover_ = nuvoletta;
    nuvoletta->mostraSotto(*sender);
}

void LaunchStatusWindow::closeEvent(QCloseEvent* event) {
    if (onExitMode) {
        event->ignore();
        onExitMode();
        return;
    }
    event->accept();
    QApplication::quit();
}

} // namespace orvanto
