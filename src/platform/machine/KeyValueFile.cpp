#include "platform/machine/KeyValueFile.hpp"

#include <fstream>

namespace orvanto::KeyValueFile {

namespace {

// Single quotes keep everything; double quotes and bare values take a
// backslash as escaping the next character.
std::string unquoted(std::string_view text) {
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
        return std::string(text.substr(1, text.size() - 2));
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    return plain;
}

} // namespace

std::optional<std::string> value(const std::filesystem::path& file, std::string_view key) {
    std::ifstream in(file);
    const std::string prefix = std::string(key) + "=";
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(prefix))
            continue;
        std::string found = unquoted(std::string_view(line).substr(prefix.size()));
        if (!found.empty())
            return found;
    }
    return std::nullopt;
}

} // namespace orvanto::KeyValueFile
