#include "foundation/PreferencesStore.hpp"

#include "platform/defaults/Defaults.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

namespace orvanto::PreferencesStore {
namespace {

// Taken afresh on every read, so a variable changed while the process runs
// counts from the next read on.
std::optional<std::string_view> environment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string_view(value);
}

bool isTrueWord(std::string_view value) {
    constexpr std::string_view word = "true";
    return value == "1" || std::equal(value.begin(), value.end(), word.begin(), word.end(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

} // namespace

const std::string& suiteName() {
    static const std::string name = [] {
        const char* chosen = std::getenv("ORVANTO_PREFERENZE_PROVA");
        return std::string(chosen ? chosen : "local.orvanto.shared");
    }();
    return name;
}

Defaults& defaults() {
    static Defaults& chosen = []() -> Defaults& {
        static const std::shared_ptr<Defaults> suite = Defaults::suite(suiteName());
        return suite->persistent() ? *suite : Defaults::standard();
    }();
    return chosen;
}

std::string string(std::string_view env, std::string_view key, std::string_view defaultValue) {
    if (auto value = environment(env); value && !value->empty()) return std::string(*value);
    if (auto stored = defaults().string(key); stored && !stored->empty()) return *stored;
    return std::string(defaultValue);
}

std::int64_t integer(std::string_view env, std::string_view key, std::int64_t defaultValue) {
    if (auto value = environment(env); value && !value->empty())
        if (auto number = Defaults::decimalInteger(*value)) return *number;
    if (auto stored = defaults().object(key)) return Defaults::integerOf(*stored);
    return defaultValue;
}

bool boolean(std::string_view env, std::string_view key, bool defaultValue) {
    if (auto value = environment(env)) return isTrueWord(*value);
    if (auto stored = defaults().object(key)) return Defaults::booleanOf(*stored);
    return defaultValue;
}

void setString(std::string_view value, std::string_view key) {
    defaults().set(key, std::string(value));
}

void setBool(bool value, std::string_view key) {
    defaults().set(key, value);
}

void remove(std::string_view key) {
    defaults().remove(key);
}

} // namespace orvanto::PreferencesStore
