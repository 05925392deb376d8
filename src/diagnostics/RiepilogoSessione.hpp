#pragma once

#include "foundation/ErrorCode.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvanto {

// What happened in the screen sessions of one period (role, path, the other
// side, traffic, bandwidth, warnings), noted by the engines from their own
// threads and read back for the diagnostic log. One shared instance; every
// operation holds its lock for its whole body, so any thread may call.
class RiepilogoSessione {
public:
    struct Avviso {
        ErrorCode codice;
        std::int64_t quante = 0;
        std::optional<std::string> ultimoDettaglio;
        bool operator==(const Avviso&) const = default;
    };

    // The fields at one moment, taken under the lock.
    struct Istantanea {
        std::chrono::steady_clock::time_point inizio;
        std::string ruolo = "—";
        std::optional<std::string> percorso;
        std::optional<std::string> indirizzi;
        std::optional<std::string> schermo;
        std::optional<std::string> altroMac;
        std::optional<std::string> altroDispositivo;
        std::int64_t connessioniRiuscite = 0;
        std::int64_t cadute = 0;
        std::int64_t pacchetti = 0;
        std::int64_t byte = 0;
        std::uint64_t attese = 0;
        std::uint64_t scartati = 0;
        std::int64_t erroriInvio = 0;
        double kbpsPicco = 0;
        double kbpsSomma = 0;
        std::int64_t kbpsCampioni = 0;
        // Keyed by the code's text, so warnings list in the order of their codes.
        std::map<std::string, Avviso, std::less<>> avvisi;
    };

    static RiepilogoSessione& condiviso();

    RiepilogoSessione(const RiepilogoSessione&) = delete;
    RiepilogoSessione& operator=(const RiepilogoSessione&) = delete;

    // Starts a new period; the role stays.
    void azzera();
    void impostaRuolo(std::string ruolo);
    // The addresses read "local → peer".
    void registraPercorso(std::string percorso, std::string_view locale, std::string_view remoto);
    void impostaSchermo(std::string schermo);
    void impostaAltroMac(std::string altroMac);
    void impostaAltroDispositivo(std::string altroDispositivo);
    void contaConnessione();
    void contaCaduta();
    // Running totals of the sender: each kept value only ever grows, so an
    // owner that resets its own counters never makes the summary go back.
    void registraTraffico(std::int64_t pacchetti, std::int64_t byte, std::uint64_t attese, std::uint64_t scartati,
                          std::int64_t erroriInvio);
    // Samples of 0 or less are no measurement and are ignored.
    void registraBanda(double kbps);
    // A call without a detail keeps the detail of an earlier call.
    void registraAvviso(ErrorCode codice, std::optional<std::string> dettaglio = std::nullopt);

    Istantanea istantanea() const;

    // The boxed plain-text report of the period, from one snapshot taken
    // under the lock; its texts are fixed Italian ones.
    std::string rapporto() const;
    // The report of `stato` as it reads at `adesso`.
    static std::string rapporto(const Istantanea& stato, std::chrono::steady_clock::time_point adesso);

    // The line about a peer iPhone or iPad, from what it announced.
    static std::string descriviDispositivo(std::optional<std::string_view> modello, std::string_view tipo,
                                           std::optional<std::pair<double, double>> pannello,
                                           std::optional<std::int64_t> grandezze);

private:
    RiepilogoSessione();

    mutable std::mutex lock_;
    Istantanea stato_;
};

} // namespace orvanto
