#include "receiver/ui/FinestreRicevitoreQt.hpp"

#include "platform/displays/Displays.hpp"
#include "platform/renderer/gl/GlRenderer.hpp"
#include "receiver/pipeline/MetalRenderer.hpp"
#include "receiver/ui/DisconnectOverlay.hpp"
#include "receiver/ui/DisplayLinkController.hpp"
#include "receiver/ui/DisplayWindow.hpp"
#include "receiver/ui/HUDOverlay.hpp"
#include "receiver/ui/LaunchStatusWindow.hpp"
#include "receiver/ui/ReceiverStatusBarController.hpp"
#include "receiver/ui/VistaOspite.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QShortcut>

namespace orvanto {

namespace {

QString qsFinestre(const std::string& text) { return QString::fromStdString(text); }

// The engine lets its windows go from inside their own handlers (a menu
// entry, a window's closing): they are deleted once that call has returned,
// as one of Qt's deferred deletions, which the application also runs when
// its loop has ended under them (a quit while the role runs).
struct PiuTardi {
    template <class T>
    void operator()(T* oggetto) const {
        auto* tramite = new QObject;
        QObject::connect(tramite, &QObject::destroyed, [oggetto] { delete oggetto; });
        tramite->deleteLater();
    }
};

// Keeps a child the size of its parent.
class Bordi final : public QObject {
public:
    Bordi(QWidget* figlio, QWidget* padre) : QObject(figlio), figlio_(figlio) {
        padre->installEventFilter(this);
        figlio->setGeometry(padre->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) figlio_->setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }

private:
    QWidget* figlio_;
};

class SchermoQt final : public FinestreRicevitore::Schermo {
public:
    explicit SchermoQt(std::shared_ptr<DisplayWindow> window) : window_(std::move(window)) {}
    ~SchermoQt() override = default;

    std::uint32_t displayID() const override { return window_->displayID(); }
    void mostraDavanti() override {
        window_->mostra();
        window_->raise();
        window_->activateWindow();
    }
    bool visibile() const override { return window_->visibile(); }
    bool inTuttoSchermo() const override { return window_->inTuttoSchermo(); }
    void alternaTuttoSchermo() override { window_->alternaTuttoSchermo(); }
    void chiudi(Clock::Duration riserva) override { window_->chiudiUscendoDalTuttoSchermo(riserva); }
    void suChiusuraRichiesta(std::function<void()> azione) override { window_->onChiusuraRichiesta = std::move(azione); }
    void suRiallineamento(std::function<void()> azione) override { window_->vista().suRiallineamento = std::move(azione); }
    RenderSurface& superficie() override { return window_->metalLayer(); }
    CursorOverlay* cursorOverlay() override { return window_->cursorOverlay(); }

    DisplayWindow& window() { return *window_; }

private:
    std::shared_ptr<DisplayWindow> window_;
};

class BattitoQt final : public FinestreRicevitore::Battito {
public:
    explicit BattitoQt(std::unique_ptr<DisplayLinkController> link) : link_(std::move(link)) {}
    void start() override { link_->start(); }
    void stop() override { link_->stop(); }
    std::function<void()> sveglia() override { return link_->sveglia(); }

private:
    std::unique_ptr<DisplayLinkController> link_;
};

class HUDQt final : public FinestreRicevitore::HUD {
public:
    void attach(FinestreRicevitore::Schermo& schermo) override { hud_.attach(&static_cast<SchermoQt&>(schermo).window()); }
    void toggle() override { hud_.toggle(); }
    void impostaStatsProvider(std::function<HUDStats()> provider) override { hud_.statsProvider = std::move(provider); }

private:
    HUDOverlay hud_;
};

class CopertinaQt final : public FinestreRicevitore::Copertina {
public:
    explicit CopertinaQt(QWidget* padre) : overlay_(new DisconnectOverlay(padre)) { new Bordi(overlay_, padre); }
    ~CopertinaQt() override {
        if (overlay_) overlay_->deleteLater();
    }
    void show() override {
        if (overlay_) overlay_->show();
    }
    void hide() override {
        if (overlay_) overlay_->hide();
    }
    void showFailure(const std::string& t, const std::string& m, const std::string& b) override {
        if (overlay_) overlay_->showFailure(qsFinestre(t), qsFinestre(m), qsFinestre(b));
    }
    void suPulsante(std::function<void()> azione) override {
        if (overlay_) overlay_->onReconnectRequested = std::move(azione);
    }

private:
    QPointer<DisconnectOverlay> overlay_;
};

class DiagnosticaQt final : public FinestreRicevitore::Diagnostica {
public:
    explicit DiagnosticaQt(bool tindro) : window_(new LaunchStatusWindow(tindro)) {
        // The window may outlive this wrapper by a turn of the event loop:
        // its handlers then find the wrapper gone.
        std::weak_ptr<bool> vivo = vivo_;
        window_->onDiagnosticsRetry = [this, vivo] {
            if (!vivo.lock()) return;
            // A copy: the call may let this wrapper go.
            if (auto azione = onDiagnosticsRetry) azione();
        };
        window_->onDiagnosticsBack = [this, vivo] {
            if (!vivo.lock()) return;
            // A copy: the call may let this wrapper go.
            if (auto azione = onDiagnosticsBack) azione();
        };
        window_->onExitMode = [this, vivo] {
            if (!vivo.lock()) return;
            // A copy: the call may let this wrapper go.
            if (auto azione = onExitMode) azione();
        };
    }
    ~DiagnosticaQt() override { window_->hide(); }
    void prepareDiagnostics(const std::vector<DiagnosticResult>& r) override { window_->prepareDiagnostics(r); }
    void showDiagnostics() override { window_->showDiagnostics(); }
    void updateDiagnostic(int i, const DiagnosticResult& r) override { window_->updateDiagnostic(i, r); }
    void finishDiagnostics(const std::string& t, const std::string& b, bool h) override {
        window_->finishDiagnostics(qsFinestre(t), qsFinestre(b), h);
    }
    void mostraDavanti() override {
        window_->show();
        window_->raise();
        window_->activateWindow();
    }
    void ordinaFuori() override { window_->hide(); }

private:
    std::shared_ptr<bool> vivo_ = std::make_shared<bool>(true);
    std::unique_ptr<LaunchStatusWindow, PiuTardi> window_;
};

class IconaQt final : public FinestreRicevitore::Icona {
public:
    IconaQt(bool tindro, const MenuCondivisi& condivisi) : controller_(new ReceiverStatusBarController(tindro, condivisi)) {
        std::weak_ptr<bool> vivo = vivo_;
        controller_->disconnectHandler = [this, vivo] {
            if (!vivo.lock()) return;
            // A copy: the call may let this wrapper go.
            if (auto azione = disconnectHandler) azione();
        };
    }
    void setStatus(const std::string& testo) override { controller_->setStatus(qsFinestre(testo)); }
    void remove() override { controller_->remove(); }

private:
    std::shared_ptr<bool> vivo_ = std::make_shared<bool>(true);
    std::unique_ptr<ReceiverStatusBarController, PiuTardi> controller_;
};

// Ctrl+Alt+H in any window of the application.
class TastoHUD final : public QObject {
public:
    explicit TastoHUD(std::function<void()> azione) : azione_(std::move(azione)) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* tasto = static_cast<QKeyEvent*>(event);
        const auto modificatori = tasto->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
        if (tasto->key() != Qt::Key_H || modificatori != (Qt::ControlModifier | Qt::AltModifier)) return false;
        QMetaObject::invokeMethod(this, [this] { azione_(); }, Qt::QueuedConnection);
        return true;
    }

private:
    std::function<void()> azione_;
};

class FinestreQt final : public FinestreRicevitore {
public:
    FinestreQt(MenuCondivisi condivisi, bool tindro, std::shared_ptr<Displays> displays)
        : condivisi_(std::move(condivisi)), tindro_(tindro), displays_(std::move(displays)) {}

    std::unique_ptr<MetalRenderer> creaRenderer() override { return MetalRenderer::init(&GlRenderer::create); }

    double scala(const DisplayInfo& monitor) override {
        const QScreen* schermo = schermoDi(monitor);
        return schermo ? schermo->devicePixelRatio() : 1;
    }

    std::unique_ptr<FinestreRicevitore::Schermo> apriSchermo(const DisplayInfo& monitor, const MetalRenderer& renderer,
                                                             bool windowed, int larghezza, int altezza) override {
        QScreen* schermo = schermoDi(monitor);
        if (!schermo) return nullptr;
        DisplayWindow::Ambiente ambiente;
        ambiente.displays = displays_;
        auto window = DisplayWindow::make(schermo, renderer.device(), windowed, QSize(larghezza, altezza), ambiente);
        ultima_ = window.get();
        if (soloEsci_) {
            auto* esci = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window.get());
            QObject::connect(esci, &QShortcut::activated, qApp, &QApplication::quit);
        }
        return std::make_unique<SchermoQt>(std::move(window));
    }

    std::unique_ptr<FinestreRicevitore::Battito> creaBattito(FinestreRicevitore::Schermo& schermo,
                                                             std::function<void()> tick) override {
        auto& window = static_cast<SchermoQt&>(schermo).window();
        auto link = DisplayLinkController::init(window.displayID(), window.vista(), std::move(tick), *displays_);
        if (!link) return nullptr;
        return std::make_unique<BattitoQt>(std::move(link));
    }

    std::unique_ptr<FinestreRicevitore::Copertina> creaCopertina(FinestreRicevitore::Schermo& schermo) override {
        return std::make_unique<CopertinaQt>(&static_cast<SchermoQt&>(schermo).window());
    }
    std::unique_ptr<FinestreRicevitore::HUD> creaHUD() override { return std::make_unique<HUDQt>(); }
    std::unique_ptr<FinestreRicevitore::Diagnostica> creaDiagnostica() override {
        return std::make_unique<DiagnosticaQt>(tindro_);
    }
    std::unique_ptr<FinestreRicevitore::Icona> creaIcona() override { return std::make_unique<IconaQt>(tindro_, condivisi_); }
    std::shared_ptr<void> tastoHUD(std::function<void()> azione) override {
        return std::make_shared<TastoHUD>(std::move(azione));
    }
    void attivaApplicazione() override {
        if (ultima_) ultima_->activateWindow();
    }
    void menuSoloEsci() override { soloEsci_ = true; }
    void togliMenu() override { soloEsci_ = false; }

private:
    // The Qt screen of a RandR monitor, by its origin in device pixels; the
    // primary screen when none matches.
    static QScreen* schermoDi(const DisplayInfo& monitor) {
        QScreen* schermo = QGuiApplication::primaryScreen();
        for (QScreen* s : QGuiApplication::screens()) {
            const QRect g = s->geometry();
            const qreal r = s->devicePixelRatio();
            if (qRound(g.x() * r) == monitor.x && qRound(g.y() * r) == monitor.y) schermo = s;
        }
        return schermo;
    }

    MenuCondivisi condivisi_;
    bool tindro_;
    std::shared_ptr<Displays> displays_;
    QPointer<QWidget> ultima_;
    bool soloEsci_ = false;
};

} // namespace

std::shared_ptr<FinestreRicevitore> creaFinestreRicevitoreQt(MenuCondivisi condivisi, bool tindro,
                                                             std::shared_ptr<Displays> displays) {
    return std::make_shared<FinestreQt>(std::move(condivisi), tindro, std::move(displays));
}

} // namespace orvanto
