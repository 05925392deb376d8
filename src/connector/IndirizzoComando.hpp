#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanto {

// A link split as its parts name it: "schema:[//host]percorso[?query][#...]".
// The host and path come percent-decoded, as do the query items' names and
// values; "+" stays "+".
struct IndirizzoComando {
    struct Voce {
        std::string nome;
        // None when the item has no "=".
        std::optional<std::string> valore;
    };

    std::string schema;
    std::string host;
    std::string percorso;
    // None when the link has no "?".
    std::optional<std::vector<Voce>> query;

    // None without a scheme (letters first, then letters, digits, "+", "-",
    // "."), or with a "%" that is not followed by two hex digits.
    static std::optional<IndirizzoComando> leggi(std::string_view testo);
};

} // namespace orvanto
