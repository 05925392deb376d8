#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace orvanto {

// The answer of one tool call: the sentence for the user, already in the
// user's language, and the data for the assistant.
struct RispostaAttrezzo {
    std::string frase;
    nlohmann::json dati = nlohmann::json::object();
    bool errore = false;
};

} // namespace orvanto
