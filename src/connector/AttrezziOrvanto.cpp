#include "connector/AttrezziOrvanto.hpp"

namespace orvanto {

std::shared_ptr<AttrezziOrvanto> AttrezziOrvanto::condiviso() {
    // Kept past the static destructors, for sessions still ending at exit.
    static const auto* attrezzi = new std::shared_ptr<AttrezziOrvanto>(std::make_shared<AttrezziOrvanto>());
    return *attrezzi;
}

std::optional<RispostaAttrezzo> AttrezziOrvanto::rispondi(const std::string&, const nlohmann::json&) {
    return std::nullopt;
}

} // namespace orvanto
