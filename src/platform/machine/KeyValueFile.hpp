#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Files of shell-style assignments, one "KEY=value" a line, the value
// optionally quoted: os-release, machine-info.
namespace orvanto::KeyValueFile {

// The first non-empty value of `key`, unquoted; none when the file cannot be
// read or holds no such value.
std::optional<std::string> value(const std::filesystem::path& file, std::string_view key);

} // namespace orvanto::KeyValueFile
