#include "foundation/network/CodiceSchermo.hpp"

#include "foundation/PreferencesStore.hpp"
#include "platform/crypto/Crypto.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/log/Log.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace orvanto::CodiceSchermo {

namespace {

constexpr std::string_view variabile = "ORVANTO_CODICE_SCHERMO";

std::string nuovoCodice() {
    std::array<std::uint8_t, 16> byte{};
    if (!Crypto::randomBytes(byte)) {
        std::fputs("Orvanto: the system's secure random source failed\n", stderr);
        std::abort();
    }
    byte[6] = static_cast<std::uint8_t>((byte[6] & 0x0F) | 0x40); // version 4
    byte[8] = static_cast<std::uint8_t>((byte[8] & 0x3F) | 0x80); // RFC 4122 variant
    char testo[37] = {};
    std::snprintf(testo, sizeof testo, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", byte[0],
                  byte[1], byte[2], byte[3], byte[4], byte[5], byte[6], byte[7], byte[8], byte[9], byte[10], byte[11],
                  byte[12], byte[13], byte[14], byte[15]);
    return testo;
}

std::string calcola() {
    const char* daAmbiente = std::getenv(variabile.data());
    if (daAmbiente && *daAmbiente) {
        if (valido(daAmbiente))
            return daAmbiente;
        Log::line("CodiceSchermo", "ORVANTO_CODICE_SCHERMO non è un codice schermo valido: uso quello salvato");
    }
    const auto salvato = PreferencesStore::defaults().string(chiavePreferenza);
    if (salvato && valido(*salvato))
        return *salvato;
    std::string codice = nuovoCodice();
    PreferencesStore::setString(codice, chiavePreferenza);
    Log::line("CodiceSchermo", "Nuovo codice schermo: " + codice);
    return codice;
}

std::uint32_t parola(const Crypto::Digest& digest, std::size_t inizio) {
    return std::uint32_t{digest[inizio]} << 24 | std::uint32_t{digest[inizio + 1]} << 16 |
           std::uint32_t{digest[inizio + 2]} << 8 | std::uint32_t{digest[inizio + 3]};
}

} // namespace

const std::string& corrente() {
    static const std::string codice = calcola();
    return codice;
}

bool valido(std::string_view testo) {
    if (testo.size() != 36)
        return false;
    for (std::size_t i = 0; i < testo.size(); ++i) {
        const char c = testo[i];
        const bool trattino = i == 8 || i == 13 || i == 18 || i == 23;
        const bool esadecimale = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (trattino ? c != '-' : !esadecimale)
            return false;
    }
    return true;
}

Identita identitaSchermo(std::string_view codice) {
    const auto digest = Crypto::sha256({reinterpret_cast<const std::uint8_t*>(codice.data()), codice.size()});
    const std::uint32_t w2 = parola(digest, 8);
    return {0xF000u + parola(digest, 0) % 4095u, parola(digest, 4) % 65534u + 1u, w2 == 0 ? 1u : w2};
}

} // namespace orvanto::CodiceSchermo
