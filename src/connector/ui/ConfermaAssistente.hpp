#pragma once

#include "connector/AzioniAssistenti.hpp"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class QDialog;
class QTimer;

namespace orvanto {

// The one question put to the user for an assistant's action: a window above
// the others on every desktop that blocks nothing and answers exactly once,
// through a button, Escape (the last button), the window manager's close
// (the same), the time-out (`nessuna`) or chiudi from outside. Main thread only.
class ConfermaAssistente : public QObject {
public:
    using Risposta = AzioniAssistenti::Risposta;
    using Pulsanti = AzioniAssistenti::Pulsanti;

    ~ConfermaAssistente() override;

    // Returns at once. A question still pending ends first with `nessuna`.
    void mostra(const std::string& titolo, const std::string& testo, const Pulsanti& pulsanti,
                std::chrono::milliseconds scadenza, std::function<void(Risposta)> fine);
    // Ends the pending question with that answer; nothing when none is pending.
    void chiudi(Risposta risposta);
    void premuto(int indice);

    // The window on screen, none when nothing is pending.
    QDialog* finestra() const { return avviso_; }

private:
    QPointer<QDialog> avviso_;
    QPointer<QTimer> timer_;
    std::function<void(Risposta)> fine_;
    std::vector<Risposta> risposte_;
};

} // namespace orvanto
