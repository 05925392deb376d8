#pragma once

// For tests only: a notifier that records each notice and answers what the
// test sets. Link orvanto_notifications_testing.

#include "platform/notifications/Notifier.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace orvanto {

class NotifierRegistrato final : public Notifier {
public:
    struct Avviso {
        std::string titolo;
        std::string corpo;
        bool operator==(const Avviso&) const = default;
    };

    explicit NotifierRegistrato(Esito esito = Esito::desktop) : esito_(esito) {}

    Esito avvisa(const std::string& titolo, const std::string& corpo) override {
        std::lock_guard lock(mutex_);
        avvisi_.push_back({titolo, corpo});
        return esito_;
    }

    std::vector<Avviso> avvisi() const {
        std::lock_guard lock(mutex_);
        return avvisi_;
    }

private:
    const Esito esito_;
    mutable std::mutex mutex_;
    std::vector<Avviso> avvisi_;
};

} // namespace orvanto
