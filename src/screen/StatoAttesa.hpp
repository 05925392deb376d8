#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanto {

// How long the screen machine stays awake for its sleeping main machine; the
// raw value is the number of hours, -1 without a limit.
class DurataAttesa {
public:
    enum Case : std::int8_t { mai = 0, ore1 = 1, ore2 = 2, ore3 = 3, ore6 = 6, ore12 = 12, sempre = -1 };

    static constexpr std::string_view chiavePreferenza = "receiver.attesa.durata";

    constexpr DurataAttesa(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // In the order of the duration menu.
    static const std::array<DurataAttesa, 7>& allCases();
    // Exactly -1, 0, 1, 2, 3, 6 or 12.
    static std::optional<DurataAttesa> fromRawValue(std::int64_t rawValue);
    int rawValue() const { return value_; }

    // None for `sempre`: a wait that never expires by itself.
    std::optional<double> secondi() const;
    std::string_view chiaveTesto() const;
    // How log lines name it: "durata «Mai»", "senza limite", "per 6 h".
    std::string descrizione() const;

    // Only a stored integer of the accepted set counts; anything else is `mai`.
    static DurataAttesa salvata();
    static void salva(DurataAttesa durata);

private:
    Case value_;
};

// How the screen machine stays awake while it waits.
class ModoAttesa {
public:
    enum Case : std::uint8_t { schermoAcceso, inSicurezza };

    static constexpr std::string_view chiavePreferenza = "receiver.attesa.modo";

    constexpr ModoAttesa(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // In the order of the mode control's segments.
    static const std::array<ModoAttesa, 2>& allCases();
    std::string_view rawValue() const;
    std::string_view chiaveTesto() const;
    // "schermo acceso" or "in sicurezza".
    std::string_view descrizione() const;

    // `inSicurezza` only for exactly its raw value; anything else is `schermoAcceso`.
    static ModoAttesa salvato();
    static void salva(ModoAttesa modo);

private:
    Case value_;
};

// What the waiting controls of the screen window show.
struct StatoAttesa {
    enum class Nota : std::uint8_t { mai, schermoAcceso, inSicurezza };
    static std::string_view chiaveTesto(Nota nota);

    bool durataAttiva = false;
    bool modoAttivo = false;
    DurataAttesa durataMostrata = DurataAttesa::mai;
    ModoAttesa modoMostrato = ModoAttesa::schermoAcceso;
    Nota nota = Nota::mai;

    // From the stay-awake switch and the two stored settings.
    static StatoAttesa deriva(bool restaSveglio, DurataAttesa durata, ModoAttesa modo);

    friend bool operator==(const StatoAttesa&, const StatoAttesa&) = default;
};

} // namespace orvanto
