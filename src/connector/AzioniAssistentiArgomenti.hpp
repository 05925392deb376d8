#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// How the action preparations read an assistant's arguments.
namespace orvanto::argomenti_azione {

// The value of `chiave` when it is a string; anything else counts as absent.
std::optional<std::string> stringa(const nlohmann::json& argomenti, std::string_view chiave);
// Without spaces and line ends at either end.
std::string senzaSpaziAiLati(std::string testo);

} // namespace orvanto::argomenti_azione
