#include "peer/Raffreddamento.hpp"

#include <algorithm>

namespace orvanto {

Raffreddamento::Raffreddamento(Durata base, Durata massimo, Durata memoria)
    : base_(base), massimo_(massimo), memoria_(std::max(memoria, massimo)) {}

void Raffreddamento::avvia(const std::string& fonte, Istante adesso) {
    std::lock_guard lock(serratura_);
    avviaSenzaSerratura(fonte, adesso);
}

bool Raffreddamento::attivo(const std::string& fonte, Istante adesso) const {
    std::lock_guard lock(serratura_);
    const auto voce = fonti_.find(fonte);
    return voce != fonti_.end() && adesso < voce->second.ultimo + voce->second.durata;
}

bool Raffreddamento::avviaSeSpento(const std::string& fonte, Istante adesso) {
    std::lock_guard lock(serratura_);
    const auto voce = fonti_.find(fonte);
    if (voce != fonti_.end() && adesso < voce->second.ultimo + voce->second.durata) return false;
    avviaSenzaSerratura(fonte, adesso);
    return true;
}

void Raffreddamento::dimentica(const std::string& fonte) {
    std::lock_guard lock(serratura_);
    fonti_.erase(fonte);
}

void Raffreddamento::avviaSenzaSerratura(const std::string& fonte, Istante adesso) {
    // What is past its memory counts as never seen.
    std::erase_if(fonti_, [&](const auto& voce) { return adesso - voce.second.ultimo > memoria_; });
    const auto voce = fonti_.find(fonte);
    if (voce != fonti_.end()) {
        voce->second = {adesso, std::min<Durata>(voce->second.durata * 2, massimo_)};
        return;
    }
    if (fonti_.size() >= massimoFonti)
        fonti_.erase(std::min_element(fonti_.begin(), fonti_.end(), [](const auto& a, const auto& b) {
            return a.second.ultimo < b.second.ultimo;
        }));
    fonti_.emplace(fonte, Voce{adesso, base_});
}

} // namespace orvanto
