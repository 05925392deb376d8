#pragma once

#include "connector/mcp/Attrezzi.hpp"

#include <string>

namespace orvanto {

// The tools while the application does not answer: a read tool says so,
// every other name is not a tool here.
class Assente : public Attrezzi {
public:
    explicit Assente(std::string frase) : frase(std::move(frase)) {}

    std::optional<RispostaAttrezzo> rispondi(const std::string& nome, const nlohmann::json& argomenti) override;

    const std::string frase;
};

} // namespace orvanto
