#pragma once

#include "foundation/AppLanguage.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanto::LanguageManager {

// The argument a relaunched copy receives.
inline constexpr std::string_view restartArgument = "--dopo-cambio-lingua";
// Italian is the language the application is written in: its table is
// complete and backs every other.
inline constexpr std::string_view developmentLocalization = "it";
// Where the choice is kept in the standard settings suite.
inline constexpr std::string_view choiceKey = "orvanto.lingua";
// Where earlier versions kept it, under the name macOS gives the setting; a
// value found there moves to choiceKey the first time the choice is read.
inline constexpr std::string_view formerChoiceKey = "AppleLanguages";

// A resource folder: its localisations (the tables in "l10n/"), the language
// it was written in, and the localised resources under "localized/<folder>/".
struct Bundle {
    std::filesystem::path root;
    std::vector<std::string> localizations;
    std::string developmentLocalization;

    // The folder's tables, with Italian as the development language.
    static Bundle at(const std::filesystem::path& root);
    // The application's own resources (Resources::root()).
    static const Bundle& main();
};

// The rows of AppLanguage::all() that the bundle has a table for, in table order.
std::vector<AppLanguage> available(const Bundle& bundle = Bundle::main());

// The language chosen for this application, if any.
std::optional<AppLanguage> override();
// The language of this process, fixed at its first use.
const AppLanguage& current();
// The language the system's own order gives.
AppLanguage systemLanguage();

// The row for a preference order: the first preference that the bundle has,
// by exact tag and then by language, else the development language; English
// (UK) when even that is missing.
AppLanguage match(const std::vector<std::string>& preferences, const Bundle& bundle = Bundle::main());

// The system's order of languages, from LANGUAGE and then the first set of
// LC_ALL, LC_MESSAGES and LANG; ["en"] when none is set.
std::vector<std::string> systemOrder();
// "pt_BR.UTF-8" -> "pt-BR", "zh_TW" -> "zh-Hant", "C" -> "en"; "" for "".
std::string tagFromLocale(std::string_view locale);

// Store the choice, or remove it, and relaunch: the running application keeps
// its language until then.
void choose(const AppLanguage& language);
void reset();

// The localised copy of "<name>.<type>" for a language (Italian resources live
// in "Base"; any other language falls back to English), or none.
std::optional<std::filesystem::path> resourcePath(std::string_view name, std::string_view type,
                                                  const Bundle& bundle = Bundle::main(),
                                                  const AppLanguage& language = current());

// How a relaunch starts the new copy and ends this one. spawn returns an
// error text on failure; end terminates this process after the delay.
struct Relaunch {
    std::function<std::optional<std::string>(const std::filesystem::path& executable,
                                              const std::vector<std::string>& arguments)>
        spawn;
    std::function<void(std::chrono::milliseconds delay)> end;
};
// Replaces the relaunch hooks; an empty member keeps the built-in one
// (posix_spawn, and std::exit(0) on the main queue after the delay).
void setRelaunch(Relaunch relaunch);

// Starts a new copy of this executable with restartArgument, then ends this
// one after 0.3 s; if the copy cannot start, logs why and ends at once.
void restart();

} // namespace orvanto::LanguageManager
