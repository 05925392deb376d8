#pragma once

#include "app/Updater.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanto {

class DispatchTimer;
class WorkQueue;

// The application's side of its update checks: a quiet check whose result
// the start window shows, bounded by 30 seconds, and a check the user asks
// for, with dialogs. Failures become warnings of the session summary.
// Main queue only.
class UpdateController : public std::enable_shared_from_this<UpdateController> {
public:
    struct CheckResult {
        enum class Kind { updateAvailable, upToDate, error };
        Kind kind;
        std::string version; // the display version, for updateAvailable
        // For error: no update source is configured, so nothing was asked.
        bool senzaFonte = false;

        static CheckResult updateAvailable(std::string version) { return {Kind::updateAvailable, std::move(version)}; }
        static CheckResult upToDate() { return {Kind::upToDate, {}}; }
        static CheckResult error() { return {Kind::error, {}}; }
        static CheckResult noSource() { return {Kind::error, {}, true}; }
        bool operator==(const CheckResult&) const = default;
    };
    using Completion = std::function<void(const CheckResult&)>;

    struct Ambiente {
        WorkQueue* coda = nullptr; // the main queue; MainQueue::shared() when none
        // Read as each check starts.
        std::function<Updater::Impostazioni()> impostazioni = Updater::Impostazioni::lette;
        Http::Options http;
        // The scheduled checks, while a feed is set: the first a little
        // after start, then once a day.
        std::chrono::milliseconds primoControllo = std::chrono::minutes(1);
        std::chrono::milliseconds intervalloControlli = std::chrono::hours(24);
    };

    static UpdateController& shared();
    static std::shared_ptr<UpdateController> make();
    static std::shared_ptr<UpdateController> make(Ambiente ambiente);
    ~UpdateController();

    // Creates the updater once, with the dialogs that checkNow and the
    // scheduled checks show, and schedules the checks; later calls do
    // nothing.
    void start(std::shared_ptr<Updater::Driver> dialoghi);
    // Lets go of the updater, its dialogs and its schedule; pending checks
    // are dropped unanswered. For the application's shutdown.
    void ferma();
    // Calls `completion` once on the main queue, unless a later quiet check
    // replaces it first.
    void checkSilently(Completion completion);
    void checkNow();
    // Whether an update source is set now, with or without the updater.
    bool conFonte() const;

private:
    explicit UpdateController(Ambiente ambiente);

    void controlloProgrammato();
    void finish(CheckResult result);
    void deliver(const CheckResult& result);
    void handleAbort(const Updater::Error& error);

    Ambiente ambiente_;
    WorkQueue& coda_;
    std::unique_ptr<Updater> controller;
    Completion pendingSilentCompletion;
    std::unique_ptr<DispatchTimer> watchdog;
    std::unique_ptr<DispatchTimer> primoControllo_;
    std::unique_ptr<DispatchTimer> programmati_;
};

} // namespace orvanto
