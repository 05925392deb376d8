#pragma once

#include "connector/mcp/Attrezzi.hpp"
#include "foundation/AppRole.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace orvanto {

// The tools the connector offers assistants. Not built yet: it knows no
// tool. The role slot is filled at launch.
class AttrezziOrvanto : public Attrezzi {
public:
    // Never released: sessions hold it weakly.
    static std::shared_ptr<AttrezziOrvanto> condiviso();

    std::optional<RispostaAttrezzo> rispondi(const std::string& nome, const nlohmann::json& argomenti) override;

    std::function<std::optional<AppRole>()> ruolo;
};

} // namespace orvanto
