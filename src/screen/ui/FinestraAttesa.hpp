#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

class QAbstractAnimation;
class QGraphicsOpacityEffect;
class QLabel;
class QTimer;

namespace orvanto {

class TastoDisegnato;
class TondoChiusura;

// The black full-screen window the screen machine shows while it waits for
// its sleeping main machine. The text drifts every minute so that nothing
// burns into the panel, dims after two minutes, and the pointer stays hidden
// until the mouse moves. At most one is shown; its owner hears only of the
// user leaving it.
class FinestraAttesa : public QWidget {
public:
    struct Misure {
        static constexpr int latoIcona = 140;
        static constexpr double posizioneVerticale = 0.46;
        static constexpr int correzioneVerticale = 14;
        static constexpr int spazioDopoIcona = 28;
        static constexpr int spazioGruppo = 10;
        static constexpr int distanzaSuggerimento = 56;
        static constexpr int latoTondo = 28;
        static constexpr int margineTondo = 20;
        static constexpr double alfaAttenuata = 0.7;
        static constexpr int margineTesti = 80;
        static constexpr std::array<QPoint, 8> spostamenti{QPoint(0, 0),  QPoint(8, -6),  QPoint(-6, 8),
                                                          QPoint(10, 4), QPoint(-8, -8), QPoint(4, 10),
                                                          QPoint(-10, 2), QPoint(6, -10)};
    };

    // Every time the window keeps; tests run them faster.
    struct Durate {
        std::chrono::milliseconds comparsa{600};
        std::chrono::milliseconds tondo{3000};
        std::chrono::milliseconds accensioneTondo{200};
        std::chrono::milliseconds spegnimentoTondo{400};
        std::chrono::milliseconds spostamento{60'000};
        std::chrono::milliseconds animazioneSpostamento{4000};
        // Tested at each tick, so that the second minute's tick dims.
        std::chrono::milliseconds attenuazione{119'000};
        std::chrono::milliseconds animazioneAttenuazione{3000};

        Durate scalate(double fattore) const;
    };
    static Durate durate;

    // Shows the window on the primary screen, or presents the shown one
    // again from the start; nothing without a screen.
    static void mostra(const std::string& nome);
    // Hides the window without telling the owner.
    static void chiudi();
    static FinestraAttesa* attuale();
    // Run once each time the user leaves, after the window is hidden; set by
    // the owner before every `mostra`.
    static std::function<void()> suUscita;

    ~FinestraAttesa() override;

    // Where the text group and the hint row are now, in the window.
    QRect gruppo() const;
    QRect suggerimento() const;
    QRect tondo() const;
    long long passo() const { return passo_; }
    // The content's opacity (1, or dimmed); the close disc's.
    double alfaContenuto() const;
    double alfaTondo() const;

    // What a mouse move does: the close disc and the pointer, for 3 s.
    void mostraTondo();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FinestraAttesa();

    void impostaTesti(const std::string& nome);
    void presenta();
    void nascondi();
    void esci();
    void sposta(bool animato);
    void battito();
    void nascondiTondo();
    void adattaTesti();
    QRect posizioneGruppo() const;
    QRect posizioneSuggerimento() const;

    QWidget* vista_;
    QGraphicsOpacityEffect* alfaVista_;
    QWidget* gruppo_;
    QLabel* icona_;
    QLabel* titolo_;
    QLabel* sottotitolo_;
    QWidget* suggerimento_;
    TastoDisegnato* tastoEsc_;
    QLabel* uscire_;
    TondoChiusura* tondo_;
    QGraphicsOpacityEffect* alfaTondo_;
    QTimer* orologio_;
    QTimer* orologioTondo_;

    QString titoloIntero_;
    long long passo_ = 0;
    QPoint spostamento_;
    QPoint puntatore_;
    std::optional<std::chrono::steady_clock::time_point> mostrataDa_;
    bool uscito_ = false;
    bool attenuata_ = false;
    QPointer<QAbstractAnimation> movimento_;
    QPointer<QAbstractAnimation> tondoInArrivo_;
};

} // namespace orvanto
