#pragma once

#include <string>
#include <vector>

namespace orvanto {

// A language the application knows by name: the code stored as the user's
// choice, the localisation folder that serves it, and its own name for menus.
struct AppLanguage {
    std::string codice;
    std::string cartella;
    std::string nome;

    bool operator==(const AppLanguage&) const = default;

    // Every known language, in the order of the language menu.
    static const std::vector<AppLanguage>& all();
};

} // namespace orvanto
