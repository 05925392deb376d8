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
    return resto(fonte, adesso).has_value();
}

std::optional<Raffreddamento::Durata> Raffreddamento::resto(const std::string& fonte, Istante adesso) const {
    std::lock_guard lock(serratura_);
    return restoSenzaSerratura(fonte, adesso);
}

bool Raffreddamento::avviaSeSpento(const std::string& fonte, Istante adesso) {
    std::lock_guard lock(serratura_);
    if (restoSenzaSerratura(fonte, adesso)) return false;
    avviaSenzaSerratura(fonte, adesso);
    return true;
}

void Raffreddamento::dimentica(const std::string& fonte) {
    std::lock_guard lock(serratura_);
    fonti_.erase(fonte);
}

std::size_t Raffreddamento::ricordate() const {
    std::lock_guard lock(serratura_);
    return fonti_.size();
}

std::optional<Raffreddamento::Durata> Raffreddamento::restoSenzaSerratura(const std::string& fonte,
                                                                          Istante adesso) const {
    const auto voce = fonti_.find(fonte);
    if (voce != fonti_.end()) {
        if (adesso < voce->second.fine()) return voce->second.fine() - adesso;
        return std::nullopt;
    }
    if (fonti_.size() < massimoFonti) return std::nullopt;
    // A full memory with no time ended: an unknown source waits for the first end.
    std::optional<Durata> primo;
    for (const auto& [_, altra] : fonti_) {
        if (adesso >= altra.fine()) return std::nullopt;
        primo = std::min(primo.value_or(altra.fine() - adesso), altra.fine() - adesso);
    }
    return primo;
}

void Raffreddamento::avviaSenzaSerratura(const std::string& fonte, Istante adesso) {
    // What is past its memory counts as never seen.
    std::erase_if(fonti_, [&](const auto& voce) { return adesso - voce.second.ultimo > memoria_; });
    const auto voce = fonti_.find(fonte);
    if (voce != fonti_.end()) {
        voce->second = {adesso, std::min<Durata>(voce->second.durata * 2, massimo_)};
        return;
    }
    if (fonti_.size() >= massimoFonti) {
        // Room comes only from a source whose time has ended, the longest ago first.
        const auto finita = std::min_element(fonti_.begin(), fonti_.end(), [](const auto& a, const auto& b) {
            return a.second.fine() < b.second.fine();
        });
        if (adesso < finita->second.fine()) return; // held back anyway while the memory is full
        fonti_.erase(finita);
    }
    fonti_.emplace(fonte, Voce{adesso, base_});
}

} // namespace orvanto
