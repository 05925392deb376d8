#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanto {

// Where the sound of a device's extended screen plays, stored per device in
// the standard settings suite.
class SceltaAudio {
public:
    enum Valore : std::uint8_t { questoMac, altroMac };

    constexpr SceltaAudio(Valore valore) : valore_(valore) {}
    constexpr operator Valore() const { return valore_; }

    // "questoMac" or "altroMac"; any other text gives none.
    static std::optional<SceltaAudio> daTesto(std::string_view testo);
    const char* testo() const;

    // The id is encoded, so that no id reaches another key.
    static std::string chiave(std::string_view dispositivo);
    // `altroMac` only when the stored text is exactly "altroMac".
    static SceltaAudio suonaSullAltroMac(std::string_view dispositivo);
    static void salva(SceltaAudio scelta, std::string_view dispositivo);

private:
    Valore valore_;
};

} // namespace orvanto
