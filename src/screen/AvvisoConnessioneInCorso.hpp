#pragma once

#include "platform/dispatch/DispatchTimer.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanto {

class WorkQueue;

// What the notice draws, as the windowing layer implements it.
class VistaAvviso {
public:
    struct Contenuto {
        std::string titolo;
        std::string corpo;
        std::function<void()> suAnnulla;
        std::function<void()> suChiudi;
    };
    virtual ~VistaAvviso() = default;
    virtual void costruisci(const Contenuto& contenuto) = 0;
    // The countdown as text and as a bar from `totale` down to 0.
    virtual void aggiorna(const std::string& sottotitolo, double valore, int totale) = 0;
    // Shows the panel centred near the top of the first screen and gives it the focus.
    virtual void mostra() = 0;
    virtual void nascondi() = 0;
    virtual bool visibile() const = 0;
};

// The notice shown when another feature's link is in progress as a screen
// request arrives: keep that link (cancel, or the end of the count) or close
// it and go on. Once it has acted or was closed it never acts again.
class AvvisoConnessioneInCorso {
public:
    AvvisoConnessioneInCorso(const std::string& nome, const std::optional<std::string>& altro, int secondi,
                             std::function<void()> suAnnulla, std::function<void()> suChiudi,
                             std::unique_ptr<VistaAvviso> vista, WorkQueue& coda);
    ~AvvisoConnessioneInCorso();
    AvvisoConnessioneInCorso(const AvvisoConnessioneInCorso&) = delete;
    AvvisoConnessioneInCorso& operator=(const AvvisoConnessioneInCorso&) = delete;

    void mostra();
    void chiudi();
    void premutoAnnulla();
    void premutoChiudi();
    bool visibile() const { return vista_->visibile(); }
    bool finito() const { return finito_; }
    int totale() const { return totale_; }
    const VistaAvviso& vista() const { return *vista_; }

private:
    void aggiorna();
    void passaTempo();

    std::unique_ptr<VistaAvviso> vista_;
    WorkQueue& coda_;
    std::function<void()> suAnnulla_;
    std::function<void()> suChiudi_;
    int totale_;
    double trascorsi_ = 0;
    bool finito_ = false;
    std::optional<DispatchTimer> orologio_;
    std::shared_ptr<AvvisoConnessioneInCorso*> vivo_;
};

} // namespace orvanto
