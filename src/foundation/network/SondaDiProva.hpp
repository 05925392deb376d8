#pragma once

// For tests only: a scripted probe for route races.

#include "foundation/network/Candidato.hpp"
#include "foundation/network/InterfacciaCavo.hpp"
#include "foundation/network/Percorsi.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace orvanto {

// Which probes of a route check answer: a peer address listed for checks of
// that length, from an own interface in its subnet. Probes may be held
// until released. Called on the race's threads.
class Copione {
public:
    void raggiungibili(std::set<std::string> brevi, std::set<std::string> lunghe) {
        std::lock_guard lock(mutex_);
        brevi_ = std::move(brevi);
        lunghe_ = std::move(lunghe);
    }
    void raggiungibili(const std::set<std::string>& tutte) { raggiungibili(tutte, tutte); }
    void blocca() {
        std::lock_guard lock(mutex_);
        bloccato_ = true;
    }
    void sblocca() {
        {
            std::lock_guard lock(mutex_);
            bloccato_ = false;
        }
        sbloccato_.notify_all();
    }
    // Waits until at least `quante` probes are held by blocca(); false when
    // the time-out passes first. The race threads do not wake the main queue.
    bool aspettaTrattenute(int quante, std::chrono::milliseconds limite = std::chrono::seconds(15)) {
        std::unique_lock lock(mutex_);
        return trattenuta_.wait_for(lock, limite, [&] { return trattenute_ >= quante; });
    }
    int prove(const std::string& propria, const std::string& delPari) const {
        std::lock_guard lock(mutex_);
        const auto voce = prove_.find({propria, delPari});
        return voce == prove_.end() ? 0 : voce->second;
    }
    int lunghe() const {
        std::lock_guard lock(mutex_);
        return proveLunghe_;
    }

    bool sonda(const InterfacciaCavo& propria, const Candidato& candidato, std::int32_t attesaMs) {
        std::unique_lock lock(mutex_);
        ++prove_[{propria.ip, candidato.ip}];
        const bool lunga = attesaMs == Percorsi::attesaLungaMs;
        proveLunghe_ += lunga ? 1 : 0;
        ++trattenute_;
        trattenuta_.notify_all();
        sbloccato_.wait(lock, [&] { return !bloccato_; });
        --trattenute_;
        const auto& elenco = lunga ? lunghe_ : brevi_;
        return elenco.count(candidato.ip) && Percorsi::stessaSottorete(propria.ip, candidato.ip);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable sbloccato_;
    std::condition_variable trattenuta_;
    int trattenute_ = 0;
    bool bloccato_ = false;
    std::set<std::string> brevi_, lunghe_;
    std::map<std::pair<std::string, std::string>, int> prove_;
    int proveLunghe_ = 0;
};

} // namespace orvanto
