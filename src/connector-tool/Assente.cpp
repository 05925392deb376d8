#include "connector-tool/Assente.hpp"

#include "connector/mcp/SessioneMCP.hpp"

namespace orvanto {

std::optional<RispostaAttrezzo> Assente::rispondi(const std::string& nome, const nlohmann::json&) {
    for (const auto& attrezzo : SessioneMCP::attrezziInSolaLettura())
        if (attrezzo.value("name", "") == nome)
            return RispostaAttrezzo{frase, {{"available", false}}, true};
    return std::nullopt;
}

} // namespace orvanto
