#include "transfer/ui/FinestraWidgetInvio.hpp"

#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/StatiFinestraX.hpp"
#include "foundation/ui/Trasparenza.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/input/EventTap.hpp"
#include "platform/input/RawInput.hpp"
#include "platform/log/Log.hpp"
#include "transfer/Preferenze.hpp"
#include "transfer/ui/ElencoFileTrascinati.hpp"
#include "transfer/ui/FTColor.hpp"
#include "transfer/ui/OsservatoreTrascinamento.hpp"
#include "transfer/ui/PiazzamentoWidget.hpp"
#include "transfer/ui/TestoVisteFT.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace orvanto {
namespace {

constexpr int righeEtichetta = 3;

double raggioPer(int larghezza) {
    return std::min(0.16 * larghezza, 22.0);
}

// Root pixels as Qt's logical ones.
QPoint logico(QPoint punto) {
    const QScreen* principale = QGuiApplication::primaryScreen();
    const double rapporto = principale ? principale->devicePixelRatio() : 1.0;
    return QPoint(qRound(punto.x() / rapporto), qRound(punto.y() / rapporto));
}

} // namespace

// The drop view: the arrow and the destination's name on a rounded
// background, taking file URLs only.
class FinestraWidgetInvio::Vista final : public QWidget {
  public:
    std::function<void(const std::vector<std::filesystem::path>&)> alRilascio;
    std::function<void()> alUscire;

    explicit Vista(QWidget* genitore) : QWidget(genitore), simbolo_(new QLabel(this)), etichetta_(new QLabel(this)) {
        setAcceptDrops(true);
        simbolo_->setText(QStringLiteral("\u2197"));
        simbolo_->setAlignment(Qt::AlignCenter);
        etichetta_->setTextFormat(Qt::PlainText);
        etichetta_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        etichetta_->setWordWrap(true);
        simbolo_->setAttribute(Qt::WA_TransparentForMouseEvents);
        etichetta_->setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(testoVisteFT("ft.corner.info.title"));
        impostaSopra(false);
    }

    void impostaDestinazione(const std::string& nome) {
        const QString testo = daFuori(nome);
        etichetta_->setText(testo);
        setAccessibleDescription(testo);
        impagina();
    }

    // The resting look (false) or the hover look of a file drag.
    void impostaSopra(bool sopra) {
        sopra_ = sopra;
        const QColor simbolo = Colori::colore(sopra ? FTColor::accent : FTColor::secondaryText, palette());
        const QColor etichetta = Colori::colore(sopra ? FTColor::primaryText : FTColor::secondaryText, palette());
        simbolo_->setStyleSheet(QStringLiteral("color: %1").arg(simbolo.name(QColor::HexArgb)));
        etichetta_->setStyleSheet(QStringLiteral("color: %1").arg(etichetta.name(QColor::HexArgb)));
        update();
    }
    bool sopra() const { return sopra_; }

  protected:
    void resizeEvent(QResizeEvent*) override { impagina(); }

    void paintEvent(QPaintEvent*) override {
        QPainter pittore(this);
        pittore.setRenderHint(QPainter::Antialiasing);
        QColor fondo = palette().color(QPalette::Window);
        if (trasparenzaPossibile()) fondo.setAlphaF(0.86f);
        const QColor bordo = sopra_ ? Colori::colore(FTColor::accent, palette()) : QColor(255, 255, 255, 64);
        pittore.setPen(QPen(bordo, 1));
        pittore.setBrush(fondo);
        const double raggio = raggioPer(width());
        pittore.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), raggio, raggio);
    }

    // Dragged by its background.
    void mousePressEvent(QMouseEvent* evento) override {
        if (evento->button() != Qt::LeftButton) return;
        if (QWindow* finestra = window()->windowHandle()) finestra->startSystemMove();
    }

    void dragEnterEvent(QDragEnterEvent* evento) override {
        if (ElencoFileTrascinati::di(*evento->mimeData()).empty()) {
            evento->ignore();
            return;
        }
        impostaSopra(true);
        evento->setDropAction(Qt::CopyAction);
        evento->accept();
    }

    void dragLeaveEvent(QDragLeaveEvent*) override {
        impostaSopra(false);
        if (alUscire) alUscire();
    }

    void dropEvent(QDropEvent* evento) override {
        impostaSopra(false);
        const auto percorsi = ElencoFileTrascinati::di(*evento->mimeData());
        if (percorsi.empty()) {
            evento->ignore();
            return;
        }
        evento->setDropAction(Qt::CopyAction);
        evento->accept();
        if (alRilascio) alRilascio(percorsi);
    }

  private:
    void impagina() {
        const int w = width();
        simbolo_->setFont(Caratteri::sistema(std::max(0.26 * w, 20.0), QFont::Medium));
        etichetta_->setFont(Caratteri::sistema(std::max(0.082 * w, 9.0), QFont::DemiBold));
        const int altoSimbolo = simbolo_->sizeHint().height();
        const int centro = height() / 2 - 8;
        simbolo_->setGeometry(0, centro - altoSimbolo / 2, w, altoSimbolo);
        // Wraps 8 points in from each side, inside a label 7 in.
        etichetta_->setContentsMargins(1, 0, 1, 0);
        const int larghezza = std::max(w - 14, 1);
        const int righe = etichetta_->fontMetrics().lineSpacing() * righeEtichetta;
        const int alto = std::min(etichetta_->heightForWidth(larghezza), righe);
        etichetta_->setGeometry(7, simbolo_->geometry().bottom() + 1 + 2, larghezza, std::max(alto, 0));
    }

    QLabel* simbolo_;
    QLabel* etichetta_;
    bool sopra_ = false;
};

// Frameless, above the others, never taking the focus; tells its moves.
class FinestraWidgetInvio::Finestra final : public QWidget {
  public:
    std::function<void()> spostata;

    Finestra()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11NetWmWindowTypeUtility);
        trasparente_ = trasparenzaPossibile();
        if (trasparente_) setAttribute(Qt::WA_TranslucentBackground);
        setAccessibleName(testoVisteFT("ft.corner.info.title"));
    }

  protected:
    void moveEvent(QMoveEvent*) override {
        if (spostata) spostata();
    }
    void resizeEvent(QResizeEvent*) override {
        for (QWidget* figlio : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            figlio->setGeometry(rect());
        if (trasparente_) return;
        // No compositor: the corners cut away instead.
        QPainterPath bordo;
        const double raggio = raggioPer(width());
        bordo.addRoundedRect(QRectF(rect()), raggio, raggio);
        setMask(QRegion(bordo.toFillPolygon().toPolygon()));
    }

  private:
    bool trasparente_ = false;
};

FinestraWidgetInvio::Ambiente FinestraWidgetInvio::Ambiente::vero() {
    // The process's one raw reader, never destroyed.
    return {std::shared_ptr<RawInput>(std::shared_ptr<RawInput>{}, &RawInput::shared()), EventTap::x11(),
            &MainQueue::shared()};
}

FinestraWidgetInvio::FinestraWidgetInvio(Ambiente ambiente)
    : ambiente_(std::move(ambiente)), finestra_(std::make_unique<Finestra>()) {
    const int lato = PiazzamentoWidget::lato(misura_);
    finestra_->resize(lato, lato);
    vista_ = new Vista(finestra_.get());
    vista_->setGeometry(finestra_->rect());
    QPointer<FinestraWidgetInvio> io = this;
    finestra_->spostata = [io] {
        if (io) io->finestraSpostata();
    };
    vista_->alUscire = [io] {
        if (io) io->nascondiInAngolo();
    };
    vista_->alRilascio = [io](const std::vector<std::filesystem::path>& percorsi) {
        if (io) io->rilasciati(percorsi);
    };
}

FinestraWidgetInvio::~FinestraWidgetInvio() = default;

QWidget& FinestraWidgetInvio::finestra() const {
    return *finestra_;
}

void FinestraWidgetInvio::impostaAngolo(AngoloWidget angolo) {
    angolo_ = angolo;
    posiziona();
}

void FinestraWidgetInvio::impostaMisura(MisuraWidget misura) {
    misura_ = misura;
    const int lato = PiazzamentoWidget::lato(misura);
    finestra_->resize(lato, lato);
    posiziona();
}

void FinestraWidgetInvio::impostaPosizioneLibera(std::optional<Punto> posizione) {
    posizioneLibera_ = posizione ? std::optional(QPoint(qRound(posizione->x), qRound(posizione->y))) : std::nullopt;
}

void FinestraWidgetInvio::impostaModo(ModoWidget modo) {
    modo_ = modo;
    posiziona();
    aggiornaVisibilita();
}

void FinestraWidgetInvio::impostaDestinazione(const std::string& nome) {
    vista_->impostaDestinazione(nome);
}

void FinestraWidgetInvio::accendi() {
    if (acceso_) return;
    acceso_ = true;
    QPointer<FinestraWidgetInvio> io = this;
    osservatore_ = OsservatoreTrascinamento::installa(
        *ambiente_.input, ambiente_.puntatore, *ambiente_.principale,
        [io](OsservatoreTrascinamento::Gesto gesto, QPoint punto) {
            if (!io) return;
            if (gesto == OsservatoreTrascinamento::Gesto::trascinato)
                io->mouseTrascinato(logico(punto));
            else
                io->mouseGiuSu(logico(punto));
        });
    if (!osservatore_ && !senzaInputGrezzo_)
        Log::line("Trasferimento", "XInput 2.2 non disponibile: il riquadro di invio resta sempre visibile");
    senzaInputGrezzo_ = !osservatore_;
    aggiornaVisibilita();
}

void FinestraWidgetInvio::spegni() {
    acceso_ = false;
    osservatore_.reset();
    if (visibile_) nascondi();
}

bool FinestraWidgetInvio::sempreVisibile() const {
    return modo_ == ModoWidget::sempre || senzaInputGrezzo_;
}

void FinestraWidgetInvio::posiziona() {
    const QScreen* principale = QGuiApplication::primaryScreen();
    if (!principale) return;
    QList<QRect> aree;
    for (const QScreen* schermo : QGuiApplication::screens())
        aree.append(schermo->availableGeometry());
    const auto libera = modo_ == ModoWidget::sempre ? posizioneLibera_ : std::nullopt;
    finestra_->move(PiazzamentoWidget::origine(angolo_, misura_, libera, aree, principale->availableGeometry()));
}

void FinestraWidgetInvio::aggiornaVisibilita() {
    if (acceso_ && sempreVisibile())
        mostra();
    else if (visibile_)
        nascondi();
}

void FinestraWidgetInvio::mostra() {
    posiziona();
    vista_->impostaSopra(false);
    const bool mostrata = finestra_->isVisible();
    const std::initializer_list<const char*> stati{"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                                                       "_NET_WM_STATE_SKIP_PAGER"};
    if (!mostrata) statiSuOgniDesktop(*finestra_, stati);
    finestra_->show();
    if (!mostrata) chiediStatiSuOgniDesktop(*finestra_, stati);
    finestra_->raise();
    visibile_ = true;
}

void FinestraWidgetInvio::nascondi() {
    finestra_->hide();
    visibile_ = false;
}

void FinestraWidgetInvio::nascondiInAngolo() {
    if (modo_ == ModoWidget::angolo && !senzaInputGrezzo_ && visibile_) nascondi();
}

void FinestraWidgetInvio::mouseGiuSu(QPoint punto) {
    // Raw events come from every client, ours too: a press on the widget is the user's own.
    if (visibile_ && finestra_->frameGeometry().contains(punto)) return;
    nascondiInAngolo();
}

void FinestraWidgetInvio::mouseTrascinato(QPoint punto) {
    if (!acceso_ || modo_ != ModoWidget::angolo || visibile_) return;
    // A drag in a window of ours is no other application's.
    if (QGuiApplication::topLevelAt(punto)) return;
    const QScreen* sotto = nullptr;
    for (const QScreen* schermo : QGuiApplication::screens()) {
        if (schermo->geometry().contains(punto)) {
            sotto = schermo;
            break;
        }
    }
    if (!sotto) sotto = QGuiApplication::primaryScreen();
    if (!sotto) return;
    if (PiazzamentoWidget::vicinoAllAngolo(sotto->geometry(), angolo_, punto)) mostra();
}

void FinestraWidgetInvio::finestraSpostata() {
    if (modo_ != ModoWidget::sempre || !visibile_) return;
    const QPoint origine = finestra_->pos();
    posizioneLibera_ = origine;
    Preferenze::impostaPosizioneWidget(Preferenze::Punto{double(origine.x()), double(origine.y())});
}

void FinestraWidgetInvio::rilasciati(const std::vector<std::filesystem::path>& percorsi) {
    nascondiInAngolo();
    if (alRilascio) alRilascio(percorsi);
}

} // namespace orvanto
