#pragma once

#include <cstdint>

namespace orvanto {

// The connector's standing in one AI client.
enum class StatoCollegamento : std::uint8_t {
    // No entry for the connector, or a configuration that cannot be read.
    no,
    // The entry names exactly this application's helper.
    si,
    // The connector's own entry, pointing at another copy of the helper.
    daAggiornare,
    // A server under the connector's name that was not written here: never changed.
    altro,
};

} // namespace orvanto
