#pragma once

#include <filesystem>
#include <optional>

namespace orvanto::CartelleUtente {

// The environment variable's folder when it names an absolute one; the
// desktop ignores a relative one.
std::optional<std::filesystem::path> daAmbiente(const char* variabile);

} // namespace orvanto::CartelleUtente
