#include "diagnostics/ui/DiagnosticsWindow.hpp"

#include "diagnostics/DiagnosticsLogger.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/EtichettaACapo.hpp"
#include "foundation/ui/Interruttore.hpp"
#include "foundation/ui/Tinta.hpp"
#include "guide/ui/GDPulsanteInvio.hpp"
#include "guide/ui/GDTesti.hpp"
#include "platform/dispatch/WorkQueue.hpp"

#include <QBoxLayout>
#include <QFrame>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace orvanto {
namespace {

QLabel* etichetta(const QString& testo, const QFont& font, Colori::Ruolo ruolo) {
    auto* label = new QLabel(testo);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    Tinta::testo(label, ruolo);
    return label;
}

// A label that wraps and keeps all its lines, whatever the desktop's font.
QLabel* aCapo(const QString& testo, const QFont& font, Colori::Ruolo ruolo) {
    auto* label = new EtichettaACapo(testo);
    label->setFont(font);
    Tinta::testo(label, ruolo);
    return label;
}

QFrame* separatore() {
    auto* linea = new QFrame;
    linea->setFrameShape(QFrame::HLine);
    linea->setFrameShadow(QFrame::Sunken);
    return linea;
}

QString percorso(const std::filesystem::path& file) { return QString::fromStdString(file.string()); }

std::int64_t dimensione(const std::filesystem::path& file) {
    std::error_code errore;
    const auto byte = std::filesystem::file_size(file, errore);
    return errore ? 0 : static_cast<std::int64_t>(byte);
}

std::string unDecimale(double valore, const char* unita) {
    char testo[64];
    auto [fine, errore] = std::to_chars(testo, testo + sizeof testo, valore, std::chars_format::fixed, 1);
    return std::string(testo, errore == std::errc() ? fine : testo) + " " + unita;
}

} // namespace

QSize EtichettaPercorso::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void EtichettaPercorso::paintEvent(QPaintEvent*) {
    QPainter pittore(this);
    pittore.setPen(palette().color(foregroundRole()));
    pittore.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width()));
}

DiagnosticsWindow::DiagnosticsWindow(DiagnosticsLogger& logger, WorkQueue& coda, Adesso adesso)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), logger_(logger), coda_(coda), adesso_(std::move(adesso)),
      statusSwitch_(new Interruttore),
      statusLabel_(etichetta(L("diagnostics_panel.status.inactive_short"), Caratteri::sistema(12),
                             Colori::etichettaSecondaria)),
      pathLabel_(new EtichettaPercorso), sizeLabel_(etichetta({}, Caratteri::sistema(11), Colori::etichettaTerziaria)),
      durationLabel_(etichetta({}, Caratteri::sistema(11), Colori::etichettaTerziaria)) {
    setWindowTitle(QStringLiteral("Orvanto — ") + L("diagnostics_panel.title"));
    setAccessibleName(windowTitle());
    resize(540, 480);
    buildLayout();
    refresh();
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(1000);
    connect(refreshTimer_, &QTimer::timeout, this, [finestra = QPointer(this)] {
        if (finestra) finestra->refresh();
    });
    refreshTimer_->start();
}

void DiagnosticsWindow::buildLayout() {
    auto* pila = new QVBoxLayout(this);
    // Never smaller than its texts: a larger desktop font makes the window larger.
    pila->setSizeConstraint(QLayout::SetMinimumSize);
    pila->setContentsMargins(30, 30, 30, 30);
    pila->setSpacing(14);

    auto* intestazione = new QHBoxLayout;
    intestazione->setSpacing(12);
    auto* icona = new QLabel;
    Tinta::simbolo(icona, Simbolo{"stethoscope", 36, QFont::Normal, Colori::blu, L("diagnostics_panel.title")});
    intestazione->addWidget(icona);
    auto* titoli = new QVBoxLayout;
    titoli->setSpacing(2);
    titoli->addWidget(etichetta(L("diagnostics_panel.title"), Caratteri::sistema(22, QFont::DemiBold), Colori::etichetta));
    titoli->addWidget(aCapo(L("diagnostics_panel.subtitle"), Caratteri::sistema(12), Colori::etichettaSecondaria));
    intestazione->addLayout(titoli, 1);
    pila->addLayout(intestazione);
    pila->addWidget(separatore());

    auto* rigaInterruttore = new QHBoxLayout;
    rigaInterruttore->addWidget(
        etichetta(L("diagnostics_panel.switch_label"), Caratteri::sistema(13, QFont::DemiBold), Colori::etichetta));
    rigaInterruttore->addStretch(1);
    statusSwitch_->setAccessibleName(L("diagnostics_panel.switch_label"));
    connect(statusSwitch_, &QAbstractButton::clicked, this, [this] { toggleDiagnostics(); });
    rigaInterruttore->addWidget(statusSwitch_);
    pila->addLayout(rigaInterruttore);
    pila->addWidget(statusLabel_);
    pila->addWidget(separatore());

    pila->addWidget(etichetta(L("diagnostics_panel.current_session"), Caratteri::sistema(13, QFont::DemiBold),
                              Colori::etichetta));
    pathLabel_->setFont(Caratteri::fisso(11));
    pathLabel_->setTextFormat(Qt::PlainText);
    Tinta::testo(pathLabel_, Colori::etichettaTerziaria);
    pila->addWidget(pathLabel_);
    auto* informazioni = new QHBoxLayout;
    informazioni->setSpacing(16);
    informazioni->addWidget(durationLabel_);
    informazioni->addWidget(sizeLabel_);
    informazioni->addStretch(1);
    pila->addLayout(informazioni);

    auto* pulsanti = new QHBoxLayout;
    pulsanti->setSpacing(8);
    auto* copia = new QPushButton(L("diagnostics_panel.button.copy_path"));
    connect(copia, &QPushButton::clicked, this, [this] { copyPath(); });
    auto* cartella = new QPushButton(L("diagnostics_panel.button.open_logs_dir"));
    connect(cartella, &QPushButton::clicked, this, [this] { logger_.apriCartellaLog(); });
    pulsanti->addWidget(copia);
    pulsanti->addWidget(cartella);
    pulsanti->addStretch(1);
    pila->addLayout(pulsanti);
    pila->addWidget(separatore());

    auto* nota = new QVBoxLayout;
    nota->setSpacing(4);
    nota->addWidget(etichetta(L("diagnostics_panel.privacy.title"), Caratteri::sistema(12, QFont::DemiBold),
                              Colori::etichettaSecondaria));
    nota->addWidget(aCapo(L("diagnostics_panel.privacy.text"), Caratteri::sistema(11), Colori::etichettaTerziaria));
    pila->addLayout(nota);
    pila->addStretch(1);

    auto* fondo = new QHBoxLayout;
    fondo->addStretch(1);
    fondo->addWidget(new GDPulsanteInvio(L("common.button.close"), [this] { hide(); }));
    pila->addLayout(fondo);
}

std::string DiagnosticsWindow::formatSize(std::int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    if (bytes < 1024 * 1024) return unDecimale(static_cast<double>(bytes) / 1024, "KB");
    return unDecimale(static_cast<double>(bytes) / 1024 / 1024, "MB");
}

void DiagnosticsWindow::refresh() {
    const bool attivo = logger_.isActive();
    statusSwitch_->setChecked(attivo);
    const auto dimensioneTesto = [](std::int64_t byte) {
        return Lf("diagnostics_panel.label.size_prefix", {formatSize(byte)});
    };
    const auto& corrente = logger_.currentLogURL();
    if (attivo) {
        statusLabel_->setText(L("diagnostics_panel.status.capture_active"));
        Tinta::testo(statusLabel_, Colori::verde);
        pathLabel_->setText(corrente ? percorso(*corrente) : L("diagnostics_panel.label.file_unavailable"));
        sizeLabel_->setText(dimensioneTesto(logger_.dimensioneLogCorrente()));
        if (const auto& inizio = logger_.sessionStartedAt()) {
            const auto secondi = std::chrono::duration_cast<std::chrono::seconds>(adesso_() - *inizio).count();
            durationLabel_->setText(Lf("diagnostics_panel.label.duration_prefix",
                                       {std::to_string(secondi / 60), std::to_string(secondi % 60)}));
        } else {
            durationLabel_->clear();
        }
        return;
    }
    statusLabel_->setText(L("diagnostics_panel.status.inactive_long"));
    Tinta::testo(statusLabel_, Colori::etichettaSecondaria);
    if (corrente) {
        pathLabel_->setText(Lf("diagnostics_panel.label.last_session_prefix", {corrente->string()}));
        sizeLabel_->setText(dimensioneTesto(logger_.dimensioneLogCorrente()));
    } else if (const auto elenco = DiagnosticsLogger::elencoLog(); !elenco.empty()) {
        pathLabel_->setText(Lf("diagnostics_panel.label.last_log_prefix", {elenco.front().string()}));
        sizeLabel_->setText(dimensioneTesto(dimensione(elenco.front())));
    } else {
        pathLabel_->setText(L("diagnostics_panel.label.no_log"));
        sizeLabel_->clear();
    }
    durationLabel_->clear();
}

void DiagnosticsWindow::toggleDiagnostics() {
    if (statusSwitch_->isChecked())
        logger_.avvia();
    else
        logger_.ferma();
    refresh();
}

void DiagnosticsWindow::copyPath() {
    if (!logger_.copiaPercorso()) return;
    const QString ricordato = pathLabel_->text();
    pathLabel_->setText(L("diagnostics_panel.label.path_copied"));
    Tinta::testo(pathLabel_, Colori::verde);
    coda_.asyncAfter(std::chrono::milliseconds(1500), [finestra = QPointer(this), ricordato] {
        if (!finestra) return;
        finestra->pathLabel_->setText(ricordato);
        Tinta::testo(finestra->pathLabel_, Colori::etichettaTerziaria);
    });
}

} // namespace orvanto
