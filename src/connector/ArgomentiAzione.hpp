#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the actions read what an assistant passed them.
namespace orvanto::argomenti_azione {

// Each name quoted, joined by ", ".
std::string citati(const std::vector<std::string>& nomi);
// The value of `chiave` when it is a string; anything else counts as absent.
std::optional<std::string> stringa(const nlohmann::json& argomenti, std::string_view chiave);
// Without the white space and line ends at both ends.
std::string senzaSpaziAiLati(std::string testo);
// `stringa` trimmed; blank counts as absent.
std::optional<std::string> nomeDato(const nlohmann::json& argomenti, std::string_view chiave);

} // namespace orvanto::argomenti_azione
