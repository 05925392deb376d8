#pragma once

#include "platform/defaults/Defaults.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanto::TestiConnettore {

// The user's languages: LANGUAGE's list, else the first of LC_ALL,
// LC_MESSAGES and LANG, as tags ("it_IT.UTF-8" gives "it_IT").
std::vector<std::string> lingueUtente();

// Whether the built-in texts are Italian: the first of the user's languages
// begins with "it".
bool italiano(const std::vector<std::string>& lingue);

// The application's table for its language: the choice stored in its
// settings ("orvanto.lingua", then the former "AppleLanguages"), else the
// user's languages, else English; read from the first of `cartelle` that
// holds tables. Empty when none does.
std::map<std::string, std::string> tabella(const std::vector<std::filesystem::path>& cartelle,
                                           const DefaultsDictionary& impostazioni,
                                           const std::vector<std::string>& lingue);

// The folders that may hold the application's tables: beside the installed
// program ("../../share/orvanto/l10n"), the source tree's in a build, then
// beside the program "connettore.percorsoApp" names.
std::vector<std::filesystem::path> cartelleTabelle(const std::filesystem::path& programma,
                                                   const DefaultsDictionary& impostazioni);

// The "version" file beside the tables of the first of `cartelle` that has
// one, else "connector".
std::string versione(const std::vector<std::filesystem::path>& cartelle);

// The table's text for `chiave`, else the built-in one of the user's language.
std::string testo(const std::map<std::string, std::string>& tabella, bool italiano, std::string_view chiave,
                  std::string_view it, std::string_view en);

} // namespace orvanto::TestiConnettore
