#include "connector/mcp/Attrezzi.hpp"

namespace orvanto {

void Attrezzi::chiama(const std::string& nome, const nlohmann::json& argomenti, const std::string&,
                      Completamento completamento) {
    completamento(rispondi(nome, argomenti));
}

} // namespace orvanto
