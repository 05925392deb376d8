#pragma once

#include "connector/mcp/RispostaAttrezzo.hpp"

#include <functional>
#include <optional>
#include <string>

namespace orvanto {

// A tool provider behind an MCP session. No answer means the name is not one
// of its tools. Main thread only.
class Attrezzi {
public:
    using Completamento = std::function<void(std::optional<RispostaAttrezzo>)>;

    virtual ~Attrezzi() = default;

    virtual std::optional<RispostaAttrezzo> rispondi(const std::string& nome, const nlohmann::json& argomenti) = 0;

    // Calls `completamento` exactly once, on the main thread, before it
    // returns or later. By default it answers at once with `rispondi`.
    virtual void chiama(const std::string& nome, const nlohmann::json& argomenti, const std::string& cliente,
                        Completamento completamento);
};

} // namespace orvanto
