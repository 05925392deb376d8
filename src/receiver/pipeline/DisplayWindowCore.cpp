#include "receiver/pipeline/DisplayWindowCore.hpp"

#include "platform/dispatch/WorkQueue.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace orvanto {
namespace {

// Main thread only, like the windows.
std::vector<std::shared_ptr<DisplayWindowCore>>& chiusure() {
    static std::vector<std::shared_ptr<DisplayWindowCore>> windows;
    return windows;
}

std::vector<std::function<void()>>& attesePendenti() {
    static std::vector<std::function<void()>> callbacks;
    return callbacks;
}

} // namespace

void DisplayWindowCore::transizione(Transizione transizione) {
    animazione_ = transizione == Transizione::willEnter || transizione == Transizione::willExit;
    if (!chiusura_ || chiusura_->fatta) return;
    if (transizione == Transizione::didExit) {
        concludiChiusura(false);
    } else if (transizione == Transizione::didEnter) {
        // Still entering when the close came: leave as soon as it got there.
        main_.async(perQuestaChiusura(&DisplayWindowCore::provaUscita));
    }
}

bool DisplayWindowCore::richiestaDiChiusura() {
    if (!onChiusuraRichiesta) return true;
    onChiusuraRichiesta();
    return false;
}

std::function<void()> DisplayWindowCore::perQuestaChiusura(void (DisplayWindowCore::*step)()) {
    return [weak = weak_from_this(), chiusura = std::weak_ptr<Chiusura>(chiusura_), step] {
        auto self = weak.lock();
        if (self && self->chiusura_ == chiusura.lock()) (self.get()->*step)();
    };
}

void DisplayWindowCore::chiudiUscendoDalTuttoSchermo(Clock::Duration attesa) {
    onChiusuraRichiesta = nullptr;
    if (chiusura_ && !chiusura_->fatta) return;
    if (!animazione_ && !inTuttoSchermo()) {
        ordinaFuoriEChiudi();
        return;
    }
    chiusure().push_back(shared_from_this());
    chiusura_ = std::make_shared<Chiusura>();

    provaUscita();
    main_.async(perQuestaChiusura(&DisplayWindowCore::provaUscita));
    main_.asyncAfter(std::chrono::seconds(1), perQuestaChiusura(&DisplayWindowCore::provaUscita));
    main_.asyncAfter(std::chrono::seconds(2), perQuestaChiusura(&DisplayWindowCore::provaUscita));
    main_.asyncAfter(attesa, [weak = weak_from_this(), chiusura = std::weak_ptr<Chiusura>(chiusura_)] {
        auto self = weak.lock();
        if (self && self->chiusura_ == chiusura.lock()) self->concludiChiusura(true);
    });
}

void DisplayWindowCore::provaUscita() {
    if (chiusura_ && !chiusura_->fatta && !animazione_ && inTuttoSchermo()) alternaTuttoSchermo();
}

void DisplayWindowCore::concludiChiusura(bool scaduto) {
    if (!chiusura_ || chiusura_->fatta) return;
    chiusura_->fatta = true;
    // The list may hold the last reference.
    auto self = shared_from_this();
    if (scaduto)
        Log::untimed("DisplayWindow",
                     "⚠️ chiusa allo scadere del tempo: il gestore delle finestre non ha "
                     "avvisato l'uscita dal tutto schermo");
    ordinaFuoriEChiudi();
    auto& windows = chiusure();
    windows.erase(std::remove(windows.begin(), windows.end(), self), windows.end());
    if (!windows.empty()) return;
    auto callbacks = std::exchange(attesePendenti(), {});
    for (auto& callback : callbacks)
        callback();
}

void DisplayWindowCore::whenClosingDone(std::function<void()> callback) {
    if (chiusure().empty())
        callback();
    else
        attesePendenti().push_back(std::move(callback));
}

std::size_t DisplayWindowCore::chiusureInCorso() {
    return chiusure().size();
}

} // namespace orvanto
