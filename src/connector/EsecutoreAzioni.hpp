#pragma once

#include "connector/mcp/RispostaAttrezzo.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace orvanto {

class Anonimato;

// Runs the action tools assistants call. Main thread only.
class EsecutoreAzioni {
public:
    using Completamento = std::function<void(RispostaAttrezzo)>;

    virtual ~EsecutoreAzioni() = default;

    // `azione` is one of the catalogue's action tools; names in the answer's
    // texts go through `anonimato`. Calls `completamento` exactly once, on
    // the main thread, before it returns or much later (after the user's
    // confirmation).
    virtual void esegui(const std::string& azione, const nlohmann::json& argomenti, const std::string& cliente,
                        Anonimato& anonimato, Completamento completamento) = 0;
};

} // namespace orvanto
