#include "diagnostics/RiepilogoSessione.hpp"

#include "diagnostics/InfoMac.hpp"
#include "diagnostics/Riquadro.hpp"
#include "foundation/Testo.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace orvanto {

namespace {

using Riquadro::riempito;
using Riquadro::ripetuto;

std::string riga(std::string_view etichetta, std::string_view valore) {
    return "║  " + riempito(std::string(etichetta), 24) + std::string(valore) + "\n";
}

// "1.234.567"
std::string conPunti(std::int64_t numero) {
    std::string cifre = std::to_string(numero);
    const std::size_t inizio = cifre[0] == '-' ? 1 : 0;
    for (auto dove = cifre.size(); dove > inizio + 3;) {
        dove -= 3;
        cifre.insert(dove, ".");
    }
    return cifre;
}

// One decimal and a point whatever the process's locale.
std::string unDecimale(double valore) {
    char testo[64];
    const auto fine = std::to_chars(testo, testo + sizeof testo, valore, std::chars_format::fixed, 1).ptr;
    return std::string(testo, fine);
}

std::string durata(std::int64_t secondi) {
    if (secondi < 60) return std::to_string(secondi) + " s";
    return std::to_string(secondi / 60) + " min " + std::to_string(secondi % 60) + " s";
}

std::vector<std::string> parti(std::string_view testo) {
    constexpr std::string_view separatore = " · ";
    std::vector<std::string> pezzi;
    for (;;) {
        const auto dove = testo.find(separatore);
        pezzi.emplace_back(testo.substr(0, dove));
        if (dove == std::string_view::npos) return pezzi;
        testo.remove_prefix(dove + separatore.size());
    }
}

std::string unite(const std::vector<std::string>& pezzi, std::size_t da, std::size_t a) {
    std::string testo;
    for (std::size_t i = da; i < a; ++i) testo += (i == da ? "" : " · ") + pezzi[i];
    return testo;
}

// The other side on one row, or on two when it has more than two parts.
std::string altraParte(std::string_view etichetta, std::string_view descrizione) {
    const auto pezzi = parti(descrizione);
    if (pezzi.size() <= 2) return riga(etichetta, descrizione);
    return riga(etichetta, unite(pezzi, 0, 2)) + riga("", unite(pezzi, 2, pezzi.size()));
}

} // namespace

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

std::string RiepilogoSessione::rapporto() const {
    std::lock_guard guard(lock_);
    return rapporto(stato_, std::chrono::steady_clock::now());
}

std::string RiepilogoSessione::rapporto(const Istantanea& s, std::chrono::steady_clock::time_point adesso) {
    const std::string doppia = ripetuto("═", 67);
    std::string testo = "\n╔" + doppia + "\n║  RIEPILOGO SESSIONE\n╠" + doppia + "\n";
    testo += riga("Ruolo", s.ruolo);
    testo += riga("Durata", durata(std::chrono::duration_cast<std::chrono::seconds>(adesso - s.inizio).count()));
    testo += riga("Questo Mac", InfoMac::descrizioneBreve());
    testo += riga("", InfoMac::descrizione());
    if (s.altroMac)
        testo += altraParte("Altro Mac", *s.altroMac);
    else if (s.altroDispositivo)
        testo += altraParte("Altro dispositivo", *s.altroDispositivo);
    else if (s.ruolo.find("Mac-monitor") != std::string::npos)
        testo += riga("Altro Mac", "— (non disponibile da questo lato: chiedere il log dell'altro Mac)");
    else
        testo += riga("Altro Mac", "— (non dichiarato: app più vecchia o mai connesso)");
    if (s.percorso) testo += riga("Percorso", *s.percorso + (s.indirizzi ? "  ·  " + *s.indirizzi : ""));
    if (s.schermo) testo += riga("Schermo", *s.schermo);
    testo += riga("Connessioni", std::to_string(s.connessioniRiuscite) +
                                     (s.connessioniRiuscite == 1 ? " riuscita · " : " riuscite · ") +
                                     std::to_string(s.cadute) + (s.cadute == 1 ? " caduta" : " cadute"));
    if (s.pacchetti > 0) {
        testo += "╠══ RETE " + ripetuto("═", 59) + "\n";
        testo += riga("Inviati", conPunti(s.pacchetti) + " pacchetti · " + std::to_string(s.byte / 1048576) + " MB");
        if (s.kbpsCampioni > 0)
            testo += riga("Banda", "media " + unDecimale(s.kbpsSomma / static_cast<double>(s.kbpsCampioni) / 1000) +
                                       " Mbps · picco " + unDecimale(s.kbpsPicco / 1000) + " Mbps");
        testo += riga("Attese per rete satura", s.attese == 0 ? "0 — nessuna congestione" : std::to_string(s.attese));
        testo += riga("Pacchetti scartati",
                      s.scartati == 0 ? "0 — nessuna perdita" : "⚠️ " + std::to_string(s.scartati));
        if (s.erroriInvio > 0) testo += riga("Errori di invio", "⚠️ " + std::to_string(s.erroriInvio));
    }
    testo += "╠══ AVVISI " + ripetuto("═", 57) + "\n";
    if (s.avvisi.empty()) testo += "║  Nessuno. Sessione senza anomalie.\n";
    for (const auto& [codice, avviso] : s.avvisi) {
        std::string voce = "║  " + codice + (avviso.quante >= 2 ? " ×" + std::to_string(avviso.quante) : "");
        testo += riempito(std::move(voce), 22) + std::string(avviso.codice.logTitle()) + "\n";
        if (avviso.ultimoDettaglio && !avviso.ultimoDettaglio->empty())
            testo += "║      ↳ " + *avviso.ultimoDettaglio + "\n";
    }
    return testo + "╚" + doppia + "\n";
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
