#include "peer/PostiPerFonte.hpp"

#include "platform/log/Log.hpp"

#include <utility>

namespace orvanto {

struct PostiPerFonte::Stato {
    struct Fonte {
        std::size_t occupati = 0;
        bool rifiutoAnnotato = false;
    };

    std::mutex serratura;
    std::map<std::string, Fonte> fonti; // only sources holding a place
    std::size_t occupati = 0;
    bool rifiutoAnnotato = false;
    std::uint64_t rifiutiTutti = 0;
    std::uint64_t rifiutiFonte = 0;
};

PostiPerFonte::PostiPerFonte(std::size_t totale, std::size_t perFonte)
    : totale(totale), perFonte(perFonte), stato_(std::make_shared<Stato>()) {}

std::variant<PostiPerFonte::Posto, PostiPerFonte::Rifiuto> PostiPerFonte::prendi(const std::string& fonte) {
    std::lock_guard lock(stato_->serratura);
    if (stato_->occupati >= totale) {
        ++stato_->rifiutiTutti;
        return Rifiuto{false, !std::exchange(stato_->rifiutoAnnotato, true)};
    }
    auto& propria = stato_->fonti[fonte];
    if (propria.occupati >= perFonte) {
        ++stato_->rifiutiFonte;
        return Rifiuto{true, !std::exchange(propria.rifiutoAnnotato, true)};
    }
    ++propria.occupati;
    ++stato_->occupati;
    return Posto(stato_, fonte);
}

PostiPerFonte::Conti PostiPerFonte::conti() const {
    std::lock_guard lock(stato_->serratura);
    return {stato_->occupati, stato_->rifiutiTutti, stato_->rifiutiFonte};
}

PostiPerFonte::Posto::Posto(std::shared_ptr<Stato> stato, std::string fonte)
    : stato_(std::move(stato)), fonte_(std::move(fonte)) {}

PostiPerFonte::Posto& PostiPerFonte::Posto::operator=(Posto&& altro) noexcept {
    if (this != &altro) {
        rendi();
        stato_ = std::move(altro.stato_);
        fonte_ = std::move(altro.fonte_);
    }
    return *this;
}

PostiPerFonte::Posto::~Posto() {
    rendi();
}

void PostiPerFonte::Posto::rendi() {
    const auto stato = std::move(stato_);
    if (!stato) return;
    std::lock_guard lock(stato->serratura);
    --stato->occupati;
    stato->rifiutoAnnotato = false;
    const auto propria = stato->fonti.find(fonte_);
    if (propria == stato->fonti.end()) return;
    propria->second.rifiutoAnnotato = false;
    if (--propria->second.occupati == 0) stato->fonti.erase(propria);
}

void PostiPerFonte::annota(std::string_view tag, const Rifiuto& rifiuto, std::string_view cosa,
                           const std::string& fonte) const {
    if (!rifiuto.primo) return;
    const std::string troppi = "⚠️ troppi " + std::string(cosa);
    if (rifiuto.perFonte)
        Log::line(tag, troppi + " da " + fonte + " (" + std::to_string(perFonte) +
                           "): chiudo i suoi nuovi finché uno finisce");
    else
        Log::line(tag,
                  troppi + " insieme (" + std::to_string(totale) + "): chiudo i nuovi finché uno finisce");
}

} // namespace orvanto
