#include "screen/ui/FinestraAttesa.hpp"

#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "platform/resources/Resources.hpp"
#include "screen/ui/TastoDisegnato.hpp"
#include "screen/ui/TondoChiusura.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace orvanto {

namespace {

QPointer<FinestraAttesa>& mostrata() {
    static QPointer<FinestraAttesa> finestra;
    return finestra;
}

QString qs(const std::string& testo) { return QString::fromStdString(testo); }

QLabel* etichetta(QWidget* parent, int dimensione, QFont::Weight peso, double alfa) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    QFont carattere = label->font();
    carattere.setPixelSize(dimensione);
    carattere.setWeight(peso);
    label->setFont(carattere);
    QPalette tavolozza = label->palette();
    tavolozza.setColor(QPalette::WindowText, QColor(255, 255, 255, qRound(alfa * 255)));
    label->setPalette(tavolozza);
    return label;
}

// A label keeps its whole text in a property and shows it cut to the width.
void scrivi(QLabel* label, const QString& testo) {
    label->setProperty("testoIntero", testo);
    label->setAccessibleName(testo);
}

void adatta(QLabel* label, int larghezza) {
    const QString intero = label->property("testoIntero").toString();
    label->setText(label->fontMetrics().elidedText(intero, Qt::ElideRight, larghezza));
}

QPixmap iconaApplicazione() {
    QIcon icona = QApplication::windowIcon();
    if (icona.isNull()) icona = QIcon(QString::fromStdString((Resources::root() / "icons" / "orvanto.png").string()));
    const int lato = FinestraAttesa::Misure::latoIcona;
    return icona.pixmap(QSize(lato, lato));
}

QPropertyAnimation* animazione(QObject* oggetto, const char* proprieta, const QVariant& fine,
                               std::chrono::milliseconds durata) {
    auto* animazione = new QPropertyAnimation(oggetto, proprieta, oggetto);
    animazione->setEndValue(fine);
    animazione->setDuration(static_cast<int>(durata.count()));
    return animazione;
}

} // namespace

FinestraAttesa::Durate FinestraAttesa::durate;
std::function<void()> FinestraAttesa::suUscita;

FinestraAttesa::Durate FinestraAttesa::Durate::scalate(double fattore) const {
    auto per = [fattore](std::chrono::milliseconds durata) {
        return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(durata.count()) * fattore));
    };
    return {per(comparsa),     per(tondo),           per(accensioneTondo),
            per(spegnimentoTondo), per(spostamento), per(animazioneSpostamento),
            per(attenuazione), per(animazioneAttenuazione)};
}

FinestraAttesa::FinestraAttesa() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FinestraAttesa"));
    setAutoFillBackground(true);
    QPalette nero = palette();
    nero.setColor(QPalette::Window, Qt::black);
    setPalette(nero);
    setFocusPolicy(Qt::StrongFocus);

    vista_ = new QWidget(this);
    alfaVista_ = new QGraphicsOpacityEffect(vista_);
    alfaVista_->setOpacity(1);
    vista_->setGraphicsEffect(alfaVista_);

    gruppo_ = new QWidget(vista_);
    auto* colonna = new QVBoxLayout(gruppo_);
    colonna->setContentsMargins(0, 0, 0, 0);
    colonna->setSpacing(0);
    icona_ = new QLabel(gruppo_);
    icona_->setFixedSize(Misure::latoIcona, Misure::latoIcona);
    icona_->setAlignment(Qt::AlignCenter);
    titolo_ = etichetta(gruppo_, 30, QFont::DemiBold, 0.92);
    sottotitolo_ = etichetta(gruppo_, 15, QFont::Normal, 0.55);
    colonna->addWidget(icona_, 0, Qt::AlignHCenter);
    colonna->addSpacing(Misure::spazioDopoIcona);
    colonna->addWidget(titolo_, 0, Qt::AlignHCenter);
    colonna->addSpacing(Misure::spazioGruppo);
    colonna->addWidget(sottotitolo_, 0, Qt::AlignHCenter);

    suggerimento_ = new QWidget(vista_);
    auto* riga = new QHBoxLayout(suggerimento_);
    riga->setContentsMargins(0, 0, 0, 0);
    riga->setSpacing(8);
    tastoEsc_ = new TastoDisegnato(qs(L10n::text("sc.attesa.schermata.esc")), suggerimento_);
    uscire_ = etichetta(suggerimento_, 13, QFont::Normal, 0.45);
    scrivi(uscire_, qs(L10n::text("sc.attesa.schermata.uscire")));
    riga->addWidget(tastoEsc_, 0, Qt::AlignVCenter);
    riga->addWidget(uscire_, 0, Qt::AlignVCenter);

    // Above the content, so that dimming the content leaves it alone.
    tondo_ = new TondoChiusura(this);
    tondo_->setGeometry(Misure::margineTondo, Misure::margineTondo, Misure::latoTondo, Misure::latoTondo);
    alfaTondo_ = new QGraphicsOpacityEffect(tondo_);
    alfaTondo_->setOpacity(0);
    tondo_->setGraphicsEffect(alfaTondo_);
    connect(tondo_, &QAbstractButton::clicked, this, [this] { esci(); });

    // Coarse timers may fire 5 % early: the disc would go before its time
    // and the dimming tick come before two minutes.
    orologio_ = new QTimer(this);
    orologio_->setTimerType(Qt::PreciseTimer);
    connect(orologio_, &QTimer::timeout, this, [this] { battito(); });
    orologioTondo_ = new QTimer(this);
    orologioTondo_->setSingleShot(true);
    orologioTondo_->setTimerType(Qt::PreciseTimer);
    connect(orologioTondo_, &QTimer::timeout, this, [this] { nascondiTondo(); });

    // Every motion over the window, whichever child is under the pointer.
    create();
    windowHandle()->installEventFilter(this);
}

FinestraAttesa::~FinestraAttesa() = default;

void FinestraAttesa::mostra(const std::string& nome) {
    QScreen* schermo = QGuiApplication::primaryScreen();
    if (!schermo && !QGuiApplication::screens().isEmpty()) schermo = QGuiApplication::screens().first();
    if (!schermo) return;
    auto& finestra = mostrata();
    if (!finestra) finestra = new FinestraAttesa;
    finestra->setScreen(schermo);
    finestra->setGeometry(schermo->geometry());
    finestra->impostaTesti(nome);
    finestra->presenta();
}

void FinestraAttesa::chiudi() {
    auto& finestra = mostrata();
    if (!finestra) return;
    finestra->nascondi();
    finestra->deleteLater();
    finestra = nullptr;
}

FinestraAttesa* FinestraAttesa::attuale() { return mostrata(); }

void FinestraAttesa::impostaTesti(const std::string& nome) {
    icona_->setPixmap(iconaApplicazione());
    titoloIntero_ = qs(L10n::format("sc.attesa.schermata.titolo", {Testo::perMostrare(nome)}));
    scrivi(titolo_, titoloIntero_);
    scrivi(sottotitolo_, qs(L10n::text("sc.attesa.schermata.sottotitolo")));
    setWindowTitle(titoloIntero_);
    adattaTesti();
}

void FinestraAttesa::adattaTesti() {
    const int larghezza = std::max(0, width() - 2 * Misure::margineTesti);
    for (QLabel* label : {titolo_, sottotitolo_, uscire_}) adatta(label, larghezza);
    gruppo_->adjustSize();
    suggerimento_->adjustSize();
}

void FinestraAttesa::presenta() {
    uscito_ = false;
    attenuata_ = false;
    passo_ = 0;
    for (auto* animazione : findChildren<QAbstractAnimation*>()) animazione->stop();
    sposta(false);
    alfaVista_->setOpacity(1);
    alfaTondo_->setOpacity(0);
    orologioTondo_->stop();
    setCursor(Qt::BlankCursor);
    puntatore_ = QCursor::pos();
    setWindowOpacity(0);
    showFullScreen();
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
    auto* comparsa = animazione(this, "windowOpacity", 1.0, durate.comparsa);
    comparsa->start(QAbstractAnimation::DeleteWhenStopped);
    mostrataDa_ = std::chrono::steady_clock::now();
    orologio_->start(durate.spostamento);
}

void FinestraAttesa::nascondi() {
    orologio_->stop();
    orologioTondo_->stop();
    hide();
}

void FinestraAttesa::esci() {
    if (uscito_) return;
    uscito_ = true;
    nascondi();
    auto& finestra = mostrata();
    if (finestra == this) {
        finestra = nullptr;
        deleteLater();
    }
    // The owner may show a new window from here, and set a new callback.
    if (auto avvisa = suUscita) avvisa();
}

QRect FinestraAttesa::posizioneGruppo() const {
    const QSize misura = gruppo_->size();
    const int centroX = width() / 2 + spostamento_.x();
    const int centroY = qRound(height() * Misure::posizioneVerticale) - Misure::correzioneVerticale + spostamento_.y();
    return QRect(QPoint(centroX - misura.width() / 2, centroY - misura.height() / 2), misura);
}

QRect FinestraAttesa::posizioneSuggerimento() const {
    const QSize misura = suggerimento_->size();
    const int centroX = width() / 2 + spostamento_.x();
    const int basso = height() - Misure::distanzaSuggerimento + spostamento_.y();
    return QRect(QPoint(centroX - misura.width() / 2, basso - misura.height()), misura);
}

void FinestraAttesa::sposta(bool animato) {
    spostamento_ = Misure::spostamenti[static_cast<std::size_t>(passo_ % Misure::spostamenti.size())];
    if (movimento_) movimento_->stop();
    if (!animato) {
        gruppo_->move(posizioneGruppo().topLeft());
        suggerimento_->move(posizioneSuggerimento().topLeft());
        return;
    }
    auto* gruppo = new QParallelAnimationGroup(this);
    gruppo->addAnimation(animazione(gruppo_, "pos", posizioneGruppo().topLeft(), durate.animazioneSpostamento));
    gruppo->addAnimation(
        animazione(suggerimento_, "pos", posizioneSuggerimento().topLeft(), durate.animazioneSpostamento));
    movimento_ = gruppo;
    gruppo->start(QAbstractAnimation::DeleteWhenStopped);
}

void FinestraAttesa::battito() {
    ++passo_;
    sposta(true);
    if (attenuata_ || !mostrataDa_ || std::chrono::steady_clock::now() - *mostrataDa_ < durate.attenuazione) return;
    attenuata_ = true;
    animazione(alfaVista_, "opacity", Misure::alfaAttenuata, durate.animazioneAttenuazione)
        ->start(QAbstractAnimation::DeleteWhenStopped);
}

void FinestraAttesa::mostraTondo() {
    unsetCursor();
    if (alfaTondo_->opacity() < 1 && !tondoInArrivo_) {
        tondoInArrivo_ = animazione(alfaTondo_, "opacity", 1.0, durate.accensioneTondo);
        tondoInArrivo_->start(QAbstractAnimation::DeleteWhenStopped);
    }
    orologioTondo_->start(durate.tondo);
}

void FinestraAttesa::nascondiTondo() {
    if (tondoInArrivo_) tondoInArrivo_->stop();
    animazione(alfaTondo_, "opacity", 0.0, durate.spegnimentoTondo)->start(QAbstractAnimation::DeleteWhenStopped);
    setCursor(Qt::BlankCursor);
}

QRect FinestraAttesa::gruppo() const { return gruppo_->geometry(); }
QRect FinestraAttesa::suggerimento() const { return suggerimento_->geometry(); }
QRect FinestraAttesa::tondo() const { return tondo_->geometry(); }
double FinestraAttesa::alfaContenuto() const { return alfaVista_->opacity(); }
double FinestraAttesa::alfaTondo() const { return alfaTondo_->opacity(); }

void FinestraAttesa::keyPressEvent(QKeyEvent* event) {
    const bool esc = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
    const bool ctrlPunto = event->key() == Qt::Key_Period && event->modifiers() == Qt::ControlModifier;
    if (esc || ctrlPunto) {
        esci();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The window manager's close leaves like Esc; the window stays ours to hide.
void FinestraAttesa::closeEvent(QCloseEvent* event) {
    event->ignore();
    esci();
}

void FinestraAttesa::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    vista_->setGeometry(rect());
    adattaTesti();
    // A new screen size keeps the group at its share of the height, at once.
    sposta(false);
}

// Qt also reports moves when the window appears or settles under a still
// pointer: only a change of the pointer's real place is the user's motion.
bool FinestraAttesa::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::MouseMove && isVisible()) {
        const QPoint posizione = QCursor::pos();
        if (posizione != puntatore_) {
            puntatore_ = posizione;
            mostraTondo();
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orvanto
