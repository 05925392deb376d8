#include "platform/presence/UserPresence.hpp"

#include "platform/displays/Displays.hpp"
#include "platform/input/ActiveWindow.hpp"
#include "platform/input/RawInput.hpp"
#include "platform/presence/X11ScreenSaverState.hpp"

#include <atomic>
#include <ctime>
#include <limits>

namespace orvanto {

namespace {

UserPresence::AppDavanti appDi(const std::optional<FrontWindow>& finestra) {
    UserPresence::AppDavanti app;
    if (!finestra) return app;
    if (finestra->pid > 0) app.pid = finestra->pid;
    if (!finestra->className.empty()) app.classe = finestra->className;
    return app;
}

class OsservazioneFinestra final : public UserPresence::Osservazione {
public:
    explicit OsservazioneFinestra(std::unique_ptr<ActiveWindow::Observation> osservazione)
        : osservazione_(std::move(osservazione)) {}

private:
    std::unique_ptr<ActiveWindow::Observation> osservazione_;
};

} // namespace

// Written by the raw reader's thread, read by any other.
struct UserPresence::Stato {
    std::atomic<double> ultimoGesto{-std::numeric_limits<double>::infinity()};
    std::unique_ptr<RawInput::Subscription> iscrizione;
};

UserPresence::UserPresence(std::shared_ptr<RawInput> inputGrezzo, std::shared_ptr<ActiveWindow> finestraAttiva,
                           std::shared_ptr<Displays> schermi, std::function<bool()> saverAttivo)
    : stato_(std::make_shared<Stato>()), finestraAttiva_(std::move(finestraAttiva)), schermi_(std::move(schermi)),
      saverAttivo_(std::move(saverAttivo)) {
    if (!inputGrezzo) return;
    // Held weakly: the subscription, which the state owns, outlives no handler run.
    std::weak_ptr<Stato> debole = stato_;
    stato_->iscrizione = inputGrezzo->subscribe([debole](const RawEvent& evento) {
        // Wheel steps come as button presses, emulated from smooth scrolling too.
        if (evento.kind != RawEvent::Kind::keyPress && evento.kind != RawEvent::Kind::buttonPress) return;
        if (auto stato = debole.lock()) stato->ultimoGesto.store(orologio());
    });
}

UserPresence::~UserPresence() = default;

std::shared_ptr<UserPresence> UserPresence::x11(std::string display) {
    return std::make_shared<UserPresence>(RawInput::x11(display), ActiveWindow::x11(display),
                                          Displays::x11(display),
                                          [display] { return X11ScreenSaverState::attivo(display); });
}

double UserPresence::secondiDallUltimoGesto() const { return orologio() - stato_->ultimoGesto.load(); }

UserPresence::AppDavanti UserPresence::appDavantiAdesso() {
    return finestraAttiva_ ? appDi(finestraAttiva_->current()) : AppDavanti{};
}

bool UserPresence::schermiSvegli() {
    const bool accesi = !schermi_ || schermi_->awake();
    return accesi && !(saverAttivo_ && saverAttivo_());
}

std::unique_ptr<UserPresence::Osservazione> UserPresence::osservaAttivazioni(WorkQueue& coda,
                                                                             SuAttivazione suAttivazione) {
    if (!finestraAttiva_) return nullptr;
    auto osservazione = finestraAttiva_->observe(
        coda, [suAttivazione = std::move(suAttivazione)](const std::optional<FrontWindow>& finestra) {
            if (suAttivazione) suAttivazione(appDi(finestra));
        });
    if (!osservazione) return nullptr;
    return std::make_unique<OsservazioneFinestra>(std::move(osservazione));
}

double UserPresence::orologio() {
    timespec adesso{};
    ::clock_gettime(CLOCK_BOOTTIME, &adesso);
    return static_cast<double>(adesso.tv_sec) + static_cast<double>(adesso.tv_nsec) / 1e9;
}

} // namespace orvanto
