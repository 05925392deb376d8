#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvanto {

class Defaults;

// The streaming and network settings: one settings suite with an
// environment variable in front of every read, so that a tester can override
// a setting for one run without touching what is stored. Readers take the
// environment afresh on every call; the suite is chosen once per process.
// Safe from any thread.
namespace PreferencesStore {

// The variable when set and not empty, else a non-empty stored string, else
// the default.
std::string string(std::string_view env, std::string_view key, std::string_view defaultValue);
// The variable when it is a whole decimal number ("+42", "-7"; no spaces, no
// overflow), else the stored value's integer reading when the key holds any
// value (so a stored "abc" gives 0), else the default.
std::int64_t integer(std::string_view env, std::string_view key, std::int64_t defaultValue);
// The variable when set at all, even empty: true for "1" or "true" in any
// case, false otherwise; else the stored value's boolean reading when the key
// holds any value; else the default.
bool boolean(std::string_view env, std::string_view key, bool defaultValue);

// The setters never touch the environment: a value stored while its variable
// is set stays hidden behind the variable.
void setString(std::string_view value, std::string_view key);
void setBool(bool value, std::string_view key);
void remove(std::string_view key);

// ORVANTO_PREFERENZE_PROVA when present (even empty), else "local.orvanto.shared";
// read at the first use and kept for the life of the process.
const std::string& suiteName();
// The suite of that name; the standard suite when its folder cannot be made.
Defaults& defaults();

} // namespace PreferencesStore
} // namespace orvanto
