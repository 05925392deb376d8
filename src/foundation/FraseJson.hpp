#pragma once

#include "foundation/Frase.hpp"

#include <nlohmann/json.hpp>

#include <optional>

namespace orvanto {

// The stored form of a phrase: {"chiave": key, "parti": [part, ...]}, both
// keys always written; a part is {"testo": {"_0": text}} or
// {"frase": {"_0": phrase}}.
nlohmann::json inJson(const Frase& frase);
// None when the shape is not that one anywhere in it: a missing or mistyped
// key, a part with neither or both cases. Never throws.
std::optional<Frase> fraseDaJson(const nlohmann::json& json);

} // namespace orvanto
