#include "app/UpdateController.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "foundation/AppVersion.hpp"
#include "foundation/ErrorCode.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"

#include <chrono>

namespace orvanto {

UpdateController& UpdateController::shared() {
    static const std::shared_ptr<UpdateController> instance = make();
    return *instance;
}

std::shared_ptr<UpdateController> UpdateController::make() { return make(Ambiente{}); }

std::shared_ptr<UpdateController> UpdateController::make(Ambiente ambiente) {
    return std::shared_ptr<UpdateController>(new UpdateController(std::move(ambiente)));
}

UpdateController::UpdateController(Ambiente ambiente)
    : ambiente_(std::move(ambiente)), coda_(ambiente_.coda ? *ambiente_.coda : MainQueue::shared()) {}

UpdateController::~UpdateController() = default;

void UpdateController::start(std::shared_ptr<Updater::Driver> dialoghi) {
    if (controller) return;
    std::weak_ptr<UpdateController> weak = weak_from_this();
    Updater::Delegate delegate{
        [weak](const Updater::Item& item) {
            if (auto self = weak.lock()) self->finish(CheckResult::updateAvailable(item.displayVersion));
        },
        [weak] {
            if (auto self = weak.lock()) self->finish(CheckResult::upToDate());
        },
        [weak](const Updater::Error& error) {
            if (auto self = weak.lock()) self->handleAbort(error);
        },
    };
    controller = std::make_unique<Updater>(coda_, ambiente_.http, ambiente_.impostazioni,
                                           std::string(AppVersion::current), std::move(delegate), std::move(dialoghi));
    auto programmato = [weak] {
        if (auto self = weak.lock()) self->controlloProgrammato();
    };
    primoControllo_ = std::make_unique<DispatchTimer>(coda_, ambiente_.primoControllo, programmato,
                                                      DispatchTimer::Repeat::once);
    programmati_ = std::make_unique<DispatchTimer>(coda_, ambiente_.intervalloControlli, programmato);
}

void UpdateController::ferma() {
    primoControllo_.reset();
    programmati_.reset();
    if (watchdog) watchdog->cancel();
    watchdog.reset();
    pendingSilentCompletion = nullptr;
    controller.reset();
}

void UpdateController::controlloProgrammato() {
    // Without a feed there is nothing to ask, and nothing to record.
    if (controller && controller->canCheckForUpdates()) controller->checkInBackground();
}

void UpdateController::checkSilently(Completion completion) {
    if (!controller) {
        completion(CheckResult::error());
        return;
    }
    if (!controller->canCheckForUpdates()) {
        completion(CheckResult::noSource());
        return;
    }
    pendingSilentCompletion = std::move(completion);
    if (watchdog) watchdog->cancel();
    std::weak_ptr<UpdateController> weak = weak_from_this();
    watchdog = std::make_unique<DispatchTimer>(
        coda_, std::chrono::seconds(30),
        [weak] {
            if (auto self = weak.lock()) self->finish(CheckResult::error());
        },
        DispatchTimer::Repeat::once);
    controller->checkForUpdateInformation();
}

bool UpdateController::conFonte() const { return ambiente_.impostazioni().conFonte(); }

void UpdateController::checkNow() {
    if (controller) controller->checkForUpdates();
}

void UpdateController::handleAbort(const Updater::Error& error) {
    if (error.domain == Updater::errorDomain && error.code == Updater::nessunAggiornamento) {
        finish(CheckResult::upToDate());
        return;
    }
    const ErrorCode codice = error.domain == Updater::errorDomain && error.code == Updater::nonAutentico
                                 ? ErrorCode::aggiornamentoNonAutentico
                                 : ErrorCode::aggiornamentoNonScaricato;
    const std::string dettaglio = error.domain + " " + std::to_string(error.code);
    RiepilogoSessione::condiviso().registraAvviso(codice, dettaglio);
    Log::line("UpdateController",
              "⚠️ [" + std::string(codice.code()) + "] Controllo aggiornamenti non riuscito: " + dettaglio);
    finish(CheckResult::error());
}

void UpdateController::finish(CheckResult result) {
    if (coda_.isCurrent()) {
        deliver(result);
        return;
    }
    coda_.async([weak = weak_from_this(), result = std::move(result)] {
        if (auto self = weak.lock()) self->deliver(result);
    });
}

void UpdateController::deliver(const CheckResult& result) {
    if (watchdog) {
        watchdog->cancel();
        watchdog.reset();
    }
    if (!pendingSilentCompletion) return;
    Completion completion = std::move(pendingSilentCompletion);
    pendingSilentCompletion = nullptr;
    completion(result);
}

} // namespace orvanto
