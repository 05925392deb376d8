#pragma once

#include "app/Updater.hpp"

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

        static CheckResult updateAvailable(std::string version) { return {Kind::updateAvailable, std::move(version)}; }
        static CheckResult upToDate() { return {Kind::upToDate, {}}; }
        static CheckResult error() { return {Kind::error, {}}; }
        bool operator==(const CheckResult&) const = default;
    };
    using Completion = std::function<void(const CheckResult&)>;

    struct Ambiente {
        WorkQueue* coda = nullptr; // the main queue; MainQueue::shared() when none
        std::function<Updater::Impostazioni()> impostazioni = Updater::Impostazioni::lette; // read by start
        Http::Options http;
    };

    static UpdateController& shared();
    static std::shared_ptr<UpdateController> make();
    static std::shared_ptr<UpdateController> make(Ambiente ambiente);
    ~UpdateController();

    // Creates the updater once, with the dialogs that checkNow shows; later
    // calls do nothing.
    void start(std::shared_ptr<Updater::Driver> dialoghi);
    // Calls `completion` once on the main queue, unless a later quiet check
    // replaces it first.
    void checkSilently(Completion completion);
    void checkNow();

private:
    explicit UpdateController(Ambiente ambiente);

    void finish(CheckResult result);
    void deliver(const CheckResult& result);
    void handleAbort(const Updater::Error& error);

    Ambiente ambiente_;
    WorkQueue& coda_;
    std::unique_ptr<Updater> controller;
    Completion pendingSilentCompletion;
    std::unique_ptr<DispatchTimer> watchdog;
};

} // namespace orvanto
