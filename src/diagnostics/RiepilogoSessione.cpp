#include "diagnostics/RiepilogoSessione.hpp"

#include "foundation/Testo.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace orvanto {

RiepilogoSessione::RiepilogoSessione() { stato_.inizio = std::chrono::steady_clock::now(); }

RiepilogoSessione& RiepilogoSessione::condiviso() {
    static RiepilogoSessione shared;
    return shared;
}

void RiepilogoSessione::azzera() {
    std::lock_guard guard(lock_);
    Istantanea fresco;
    fresco.inizio = std::chrono::steady_clock::now();
    fresco.ruolo = std::move(stato_.ruolo);
    stato_ = std::move(fresco);
}

void RiepilogoSessione::impostaRuolo(std::string ruolo) {
    std::lock_guard guard(lock_);
    stato_.ruolo = std::move(ruolo);
}

void RiepilogoSessione::registraPercorso(std::string percorso, std::string_view locale, std::string_view remoto) {
    std::lock_guard guard(lock_);
    stato_.percorso = std::move(percorso);
    stato_.indirizzi = std::string(locale) + " → " + std::string(remoto);
}

void RiepilogoSessione::impostaSchermo(std::string schermo) {
    std::lock_guard guard(lock_);
    stato_.schermo = std::move(schermo);
}

void RiepilogoSessione::impostaAltroMac(std::string altroMac) {
    std::lock_guard guard(lock_);
    stato_.altroMac = std::move(altroMac);
}

void RiepilogoSessione::impostaAltroDispositivo(std::string altroDispositivo) {
    std::lock_guard guard(lock_);
    stato_.altroDispositivo = std::move(altroDispositivo);
}

void RiepilogoSessione::contaConnessione() {
    std::lock_guard guard(lock_);
    ++stato_.connessioniRiuscite;
}

void RiepilogoSessione::contaCaduta() {
    std::lock_guard guard(lock_);
    ++stato_.cadute;
}

void RiepilogoSessione::registraTraffico(std::int64_t pacchetti, std::int64_t byte, std::uint64_t attese,
                                         std::uint64_t scartati, std::int64_t erroriInvio) {
    std::lock_guard guard(lock_);
    stato_.pacchetti = std::max(stato_.pacchetti, pacchetti);
    stato_.byte = std::max(stato_.byte, byte);
    stato_.attese = std::max(stato_.attese, attese);
    stato_.scartati = std::max(stato_.scartati, scartati);
    stato_.erroriInvio = std::max(stato_.erroriInvio, erroriInvio);
}

void RiepilogoSessione::registraBanda(double kbps) {
    if (!(kbps > 0)) return;
    std::lock_guard guard(lock_);
    stato_.kbpsPicco = std::max(stato_.kbpsPicco, kbps);
    stato_.kbpsSomma += kbps;
    ++stato_.kbpsCampioni;
}

void RiepilogoSessione::registraAvviso(ErrorCode codice, std::optional<std::string> dettaglio) {
    std::lock_guard guard(lock_);
    auto [voce, nuovo] = stato_.avvisi.try_emplace(std::string(codice.code()), Avviso{codice, 0, std::nullopt});
    ++voce->second.quante;
    if (dettaglio) voce->second.ultimoDettaglio = std::move(dettaglio);
}

RiepilogoSessione::Istantanea RiepilogoSessione::istantanea() const {
    std::lock_guard guard(lock_);
    return stato_;
}

std::string RiepilogoSessione::descriviDispositivo(std::optional<std::string_view> modello, std::string_view tipo,
                                                   std::optional<std::pair<double, double>> pannello,
                                                   std::optional<std::int64_t> grandezze) {
    const std::string tipoNome = tipo == "ipad" ? "iPad" : "iPhone";
    std::string nome;
    if (modello) {
        constexpr std::string_view spazi = " \t\n\r\v\f";
        const auto primo = modello->find_first_not_of(spazi);
        if (primo != std::string_view::npos)
            nome = std::string(modello->substr(primo, modello->find_last_not_of(spazi) - primo + 1));
        // The model is the device's own word and ends up in a log mailed to
        // support: one line, nothing that could steer a terminal.
        nome = Testo::senzaControlli(nome);
    }
    if (nome.empty()) nome = tipoNome;

    auto misura = [](double valore) {
        char text[64];
        if (std::isfinite(valore) && valore == std::trunc(valore) && std::fabs(valore) < 1e15)
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(valore));
        else
            std::snprintf(text, sizeof text, "%.1f", valore);
        return std::string(text);
    };

    std::string riga = nome + " · app Orvanto per iPhone e iPad · ";
    if (!pannello) return riga + "non dice il pannello: app iOS precedente alla build 14";
    riga += "pannello " + misura(pannello->first) + "×" + misura(pannello->second) + " pixel";
    if (grandezze) riga += " · " + std::to_string(*grandezze) + " grandezze";
    return riga;
}

} // namespace orvanto
