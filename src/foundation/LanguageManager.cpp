#include "foundation/LanguageManager.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"
#include "platform/resources/Resources.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>


namespace orvanto::LanguageManager {
namespace {

constexpr std::chrono::milliseconds restartDelay{300};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
}

bool sameTag(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view languageOf(std::string_view tag) {
    return tag.substr(0, tag.find('-'));
}

// The platform's choice among the bundle's localisations: the first
// preference it has, by exact tag, then by the preference's language alone,
// then by any localisation of that language.
std::optional<std::string> preferredLocalization(const std::vector<std::string>& localizations,
                                                 const std::vector<std::string>& preferences) {
    for (const auto& preference : preferences) {
        std::string_view language = languageOf(preference);
        for (const auto& l : localizations)
            if (sameTag(l, preference)) return l;
        for (const auto& l : localizations)
            if (sameTag(l, language)) return l;
        for (const auto& l : localizations)
            if (sameTag(languageOf(l), language)) return l;
    }
    return std::nullopt;
}

const AppLanguage& rowForFolder(std::string_view cartella) {
    const auto& all = AppLanguage::all();
    auto found = std::find_if(all.begin(), all.end(), [&](const AppLanguage& l) { return l.cartella == cartella; });
    if (found != all.end()) return *found;
    return *std::find_if(all.begin(), all.end(), [](const AppLanguage& l) { return l.cartella == "en"; });
}

std::optional<std::string> spawnCopy(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{executable.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int error = ::posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) return std::error_code(error, std::generic_category()).message();
    return std::nullopt;
}

// The application ends on its main queue, where nothing else is running then.
void endAfter(std::chrono::milliseconds delay) {
    MainQueue::shared().asyncAfter(delay, [] { std::exit(0); });
}

std::mutex& relaunchLock() {
    static std::mutex mutex;
    return mutex;
}

Relaunch& relaunchHooks() {
    static Relaunch hooks{spawnCopy, endAfter};
    return hooks;
}

// A choice under the former key moves once; one already under ours wins.
void moveFormerChoice(Defaults& defaults) {
    auto former = defaults.object(formerChoiceKey);
    if (!former) return;
    if (!defaults.object(choiceKey)) defaults.set(choiceKey, std::move(*former));
    defaults.remove(formerChoiceKey);
}

} // namespace

Bundle Bundle::at(const std::filesystem::path& root) {
    Bundle bundle{root, {}, std::string(LanguageManager::developmentLocalization)};
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root / "l10n", error)) {
        if (entry.path().extension() == ".json" && entry.is_regular_file(error))
            bundle.localizations.push_back(entry.path().stem().string());
    }
    std::sort(bundle.localizations.begin(), bundle.localizations.end());
    return bundle;
}

const Bundle& Bundle::main() {
    static const Bundle bundle = at(Resources::root());
    return bundle;
}

std::vector<AppLanguage> available(const Bundle& bundle) {
    std::vector<AppLanguage> rows;
    for (const auto& language : AppLanguage::all()) {
        if (std::find(bundle.localizations.begin(), bundle.localizations.end(), language.cartella) !=
            bundle.localizations.end())
            rows.push_back(language);
    }
    return rows;
}

AppLanguage match(const std::vector<std::string>& preferences, const Bundle& bundle) {
    std::vector<std::string> order = preferences;
    order.push_back(bundle.developmentLocalization.empty() ? "en" : bundle.developmentLocalization);
    return rowForFolder(preferredLocalization(bundle.localizations, order).value_or("en"));
}

std::optional<AppLanguage> override() {
    Defaults& defaults = Defaults::standard();
    moveFormerChoice(defaults);
    auto chosen = defaults.stringList(choiceKey);
    if (!chosen || chosen->empty()) return std::nullopt;
    return match(*chosen);
}

const AppLanguage& current() {
    static const AppLanguage language = [] {
        auto chosen = override();
        return chosen ? *chosen : systemLanguage();
    }();
    return language;
}

AppLanguage systemLanguage() {
    return match(systemOrder());
}

std::string tagFromLocale(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX") return "en";
    std::string_view language = locale.substr(0, locale.find('_'));
    std::string_view region = language.size() < locale.size() ? locale.substr(language.size() + 1) : std::string_view{};
    std::string tag;
    std::transform(language.begin(), language.end(), std::back_inserter(tag), lower);
    std::string territory;
    std::transform(region.begin(), region.end(), std::back_inserter(territory), upper);
    if (tag == "zh" && (territory == "CN" || territory == "SG")) return "zh-Hans";
    if (tag == "zh" && (territory == "TW" || territory == "HK")) return "zh-Hant";
    if (!territory.empty()) tag += "-" + territory;
    return tag;
}

std::vector<std::string> systemOrder() {
    std::vector<std::string> order;
    auto add = [&](std::string_view locale) {
        std::string tag = tagFromLocale(locale);
        if (!tag.empty() && std::find(order.begin(), order.end(), tag) == order.end()) order.push_back(tag);
    };
    auto variable = [](const char* name) -> std::string_view {
        const char* value = std::getenv(name);
        return value ? value : "";
    };
    std::string_view list = variable("LANGUAGE");
    while (!list.empty()) {
        std::size_t colon = list.find(':');
        add(list.substr(0, colon));
        list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (std::string_view locale = variable(name); !locale.empty()) {
            add(locale);
            break;
        }
    }
    if (order.empty()) order.emplace_back("en");
    return order;
}

void choose(const AppLanguage& language) {
    Defaults::standard().set(choiceKey, DefaultsList{DefaultsValue(language.codice)});
    restart();
}

void reset() {
    Defaults::standard().remove(choiceKey);
    restart();
}

std::optional<std::filesystem::path> resourcePath(std::string_view name, std::string_view type, const Bundle& bundle,
                                                  const AppLanguage& language) {
    std::vector<std::string> folders;
    if (language.cartella == developmentLocalization) {
        folders = {"Base"};
    } else {
        folders = {language.cartella};
        if (language.cartella != "en") folders.emplace_back("en");
    }
    std::string file(name);
    if (!type.empty()) file += "." + std::string(type);
    for (const auto& folder : folders) {
        auto path = bundle.root / "localized" / folder / file;
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error)) return path;
    }
    return std::nullopt;
}

void setRelaunch(Relaunch relaunch) {
    if (!relaunch.spawn) relaunch.spawn = spawnCopy;
    if (!relaunch.end) relaunch.end = endAfter;
    std::lock_guard guard(relaunchLock());
    relaunchHooks() = std::move(relaunch);
}

void restart() {
    Relaunch hooks;
    {
        std::lock_guard guard(relaunchLock());
        hooks = relaunchHooks();
    }
    auto error = hooks.spawn(Resources::executablePath(), {std::string(restartArgument)});
    if (!error) {
        hooks.end(restartDelay);
        return;
    }
    Log::line("LanguageManager", "❌ Restart app fallito: " + *error + ". Quit semplice.");
    hooks.end(std::chrono::milliseconds{0});
}

} // namespace orvanto::LanguageManager
