#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace orvanto::L10n {

// One value for a placeholder of a localised text: text, a whole number or a
// real number. Whole numbers of any width are kept as 64-bit signed values;
// an unsigned value beyond that range is kept as the largest one.
struct Argument {
    std::variant<std::string, std::int64_t, double> value;

    Argument(std::string text) : value(std::move(text)) {}
    Argument(std::string_view text) : value(std::string(text)) {}
    Argument(const char* text) : value(std::string(text)) {}
    Argument(double number) : value(number) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Argument(T number) : value(clamped(number)) {}

private:
    template <std::integral T>
    static std::int64_t clamped(T number) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            if (number > static_cast<T>(std::numeric_limits<std::int64_t>::max()))
                return std::numeric_limits<std::int64_t>::max();
        }
        return static_cast<std::int64_t>(number);
    }
};

using Arguments = std::vector<Argument>;

// The text of a key in the language of this process; the key itself when no
// table has it.
std::string text(std::string_view key);
// The text of a key with its placeholders filled from the arguments.
std::string format(std::string_view key, const Arguments& arguments);
// The date pattern of log views.
std::string logDateFormat();

// Fills the printf-style placeholders of a pattern ("%@", "%d", "%ld", "%u",
// "%s", "%.1f", "%1$@", "%%", with flags and width) from typed arguments.
// Arguments are only ever written, never read as patterns. An argument of
// another kind than its placeholder is written as near as it can be; a
// placeholder without an argument is dropped, and one this filler does not
// know is kept as it stands.
std::string fill(std::string_view pattern, const Arguments& arguments);

// The texts of one language over those of the development language, loaded
// from the "<cartella>.json" tables of a folder (flat maps from key to text).
class Tables {
public:
    static Tables load(const std::filesystem::path& folder, std::string_view cartella);
    // The tables `text` and `format` read.
    static const Tables& current();

    std::string text(std::string_view key) const;
    std::string format(std::string_view key, const Arguments& arguments) const;
    std::string logDateFormat() const;

private:
    using Map = std::map<std::string, std::string, std::less<>>;
    Map chosen_;
    Map base_;
};

} // namespace orvanto::L10n
