#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvanto {
struct Messaggio;
}

namespace orvanto::SalutoSchermo {

// What a screen that cannot decode the video reports in a `decodifica` signal.
struct DecodificaFerma {
    std::string formato;
    std::int32_t stato = 0; // the decoder's status
    int larghezza = 0;
    int altezza = 0;

    // From the received record: any codec number, size and status is shown, never refused.
    static DecodificaFerma da(const Messaggio& segnale);
    // The log line naming the peer (its name cleaned of control characters).
    std::string descrizione(std::string_view nomeAltrui) const;

    bool operator==(const DecodificaFerma&) const = default;
};

} // namespace orvanto::SalutoSchermo
