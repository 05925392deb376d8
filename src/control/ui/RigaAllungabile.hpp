#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;

namespace orvanto {

class ManigliaAllunga;

// Lets the user drag a row taller, through a grip in its corner, until its
// one-line texts show whole, wrapped; dragged back, or when the window
// closes, the row returns to its height at rest and the texts to one line.
//
// The host row owns it and:
//  1. calls `aggiornaLarghezza` from its `resizeEvent`, after the base class;
//  2. calls `osservaFinestra(window())` when first shown and on each
//     QEvent::ParentChange;
//  3. may set `suCambio` to follow the row's height;
//  4. calls `seguiContenuto` after it changes what it shows.
// The row's height is fixed by the controller (`setFixedHeight`).
class RigaAllungabile : public QObject {
  public:
    RigaAllungabile(QWidget* riga, QWidget* pila, std::vector<QLabel*> testi,
                    std::function<double()> larghezzaTesti, double base);
    ~RigaAllungabile() override;

    // Run after every height change with the change (negative on shrinking).
    std::function<void(double)> suCambio;

    // A drag step `distanza` points down from where the drag started.
    void trascina(double distanza);
    void imposta(double altezza);
    void riduci();
    // The height at which every text shows whole, wrapped; `base` at least.
    double massima();
    void applica(bool aCapo);
    void aggiornaLarghezza();
    void osservaFinestra(QWidget* finestra);
    // The height at rest becomes what the row's layout needs for what it
    // shows at the desktop's font, the row's base at least: a larger font
    // makes the row taller rather than cutting its lines.
    void seguiContenuto();

    bool allungata() const;
    double altezza() const { return altezza_; }
    double base() const { return base_; }
    double larghezzaACapo() const { return larghezzaACapo_; }
    ManigliaAllunga* maniglia() const { return maniglia_; }

    // The width left to the texts in `contenitore`: its width less 28, the
    // widest of the shown trailing views and the text stack's x.
    static double misuraVisibili(const QWidget& contenitore, const QWidget& pila,
                                 const std::vector<QWidget*>& inCoda);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A label's settings at creation, given back at rest.
    struct ComeEra {
        bool aCapo;
        int larghezzaMassima;
    };

    double altezzaPila() const;

    const double minima_;
    double base_;
    double altezza_;
    ManigliaAllunga* maniglia_;
    QPointer<QWidget> riga_;
    QPointer<QWidget> pila_;
    std::vector<QPointer<QLabel>> testi_;
    std::function<double()> larghezzaTesti_;
    double allInizio_ = 0;
    double larghezzaACapo_ = 0;
    QPointer<QWidget> finestra_;
    std::vector<ComeEra> comeErano_;
};

} // namespace orvanto
