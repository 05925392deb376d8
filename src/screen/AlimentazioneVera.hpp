#pragma once

#include "screen/AlimentazioneAttesa.hpp"

#include "platform/session/LoginSession.hpp"
#include "platform/session/PowerAssertion.hpp"

#include <map>
#include <memory>
#include <variant>

namespace orvanto {

// The holds of the login manager and the desktop, and what the login session
// says of the screen, for the parts that wait while nobody can see it.
// Used on one thread.
class AlimentazioneVera final : public AlimentazioneAttesa {
public:
    // Either may be none: its holds are then never asked.
    AlimentazioneVera(std::shared_ptr<LoginSession> sessione, std::shared_ptr<PowerAssertion> schermo);
    // logind on the system bus, the desktop and the X server of DISPLAY.
    static std::shared_ptr<AlimentazioneVera> sistema();

    // The machine's sleep: a logind "sleep" inhibitor in block mode. The
    // display too: the stay-awake hold of logind's idle inhibitor, the
    // desktop's screen saver and the X server's timers.
    std::optional<std::uint32_t> prendiBlocco(bool schermo, const std::string& motivo, WorkQueue& coda,
                                              SuRisposta risposta) override;
    void lasciaBlocco(std::uint32_t id) override;

    // Whether this user's session is locked; false when the login manager
    // says nothing (no bus, no session, not read yet).
    static bool schermoBloccato();
    static bool schermoBloccato(LoginSession& sessione);
    // Seconds on a clock that keeps counting while the machine sleeps, so
    // that waits and deadlines include the time spent asleep.
    static double orologio();

private:
    using Tenuta = std::variant<std::unique_ptr<LoginSession::Inhibitor>, std::unique_ptr<PowerAssertion::Tenuta>>;

    std::shared_ptr<LoginSession> sessione_;
    std::shared_ptr<PowerAssertion> schermo_;
    std::map<std::uint32_t, Tenuta> tenute_;
    std::uint32_t ultimo_ = 0;
};

} // namespace orvanto
