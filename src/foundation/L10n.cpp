#include "foundation/L10n.hpp"

#include "foundation/LanguageManager.hpp"
#include "platform/resources/Resources.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>

namespace orvanto::L10n {
namespace {

// Bounds on what a pattern may ask for, so a slip in a table such as
// "%999999999d" cannot make a huge string.
constexpr std::size_t maxWidth = 1024;
constexpr int maxPrecision = 100;

struct Placeholder {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool zero = false;
    std::size_t width = 0;
    int precision = -1;
    char conversion = 0;
};

std::string shortest(double number) {
    std::array<char, 64> buffer{};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    return error == std::errc{} ? std::string(buffer.data(), end) : std::string{};
}

std::string real(double number, char conversion, int precision) {
    std::chars_format style = std::chars_format::fixed;
    char lower = static_cast<char>(conversion | 0x20);
    if (lower == 'e') style = std::chars_format::scientific;
    if (lower == 'g') style = std::chars_format::general;
    std::array<char, 512> buffer{};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, style,
                                      precision < 0 ? 6 : precision);
    std::string out = error == std::errc{} ? std::string(buffer.data(), end) : shortest(number);
    if (conversion != lower) std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
    });
    return out;
}

std::int64_t truncated(double number) {
    constexpr double limit = 9223372036854775807.0;
    if (number >= limit) return std::numeric_limits<std::int64_t>::max();
    if (number <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(number);
}

bool isNumber(const Argument& argument) {
    return !std::holds_alternative<std::string>(argument.value);
}

// The argument as its placeholder would show it, before sign and padding.
std::string render(const Argument& argument, const Placeholder& placeholder) {
    const auto& value = argument.value;
    switch (placeholder.conversion) {
    case 'd': case 'i': case 'u':
        if (auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
        if (auto* number = std::get_if<double>(&value))
            return std::isfinite(*number) ? std::to_string(truncated(*number)) : shortest(*number);
        return std::get<std::string>(value);
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
        if (auto* number = std::get_if<double>(&value)) return real(*number, placeholder.conversion, placeholder.precision);
        if (auto* number = std::get_if<std::int64_t>(&value))
            return real(static_cast<double>(*number), placeholder.conversion, placeholder.precision);
        return std::get<std::string>(value);
    default: // '@' and 's'
        if (auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
        if (auto* number = std::get_if<double>(&value)) return shortest(*number);
        return std::get<std::string>(value);
    }
}

std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void write(std::string& out, const Argument& argument, const Placeholder& placeholder) {
    std::string body = render(argument, placeholder);
    std::string sign;
    if (isNumber(argument) && !body.empty()) {
        if (body.front() == '-') {
            sign = "-";
            body.erase(0, 1);
        } else if (placeholder.plus) {
            sign = "+";
        } else if (placeholder.space) {
            sign = " ";
        }
    }
    std::size_t length = characters(sign) + characters(body);
    std::size_t pad = placeholder.width > length ? placeholder.width - length : 0;
    bool finite = body.find_first_not_of("0123456789.eE+-") == std::string::npos;
    if (placeholder.left) {
        out += sign + body;
        out.append(pad, ' ');
    } else if (placeholder.zero && isNumber(argument) && finite) {
        out += sign;
        out.append(pad, '0');
        out += body;
    } else {
        out.append(pad, ' ');
        out += sign + body;
    }
}

// Reads a run of digits, saturating at `limit`.
std::size_t digits(std::string_view pattern, std::size_t& at, std::size_t limit) {
    std::size_t number = 0;
    while (at < pattern.size() && pattern[at] >= '0' && pattern[at] <= '9') {
        number = std::min(limit, number * 10 + static_cast<std::size_t>(pattern[at] - '0'));
        ++at;
    }
    return number;
}

// A table's texts; a missing or broken file, and any value that is not
// text, leave their keys to the tables beneath.
std::map<std::string, std::string, std::less<>> readTable(const std::filesystem::path& file) {
    std::map<std::string, std::string, std::less<>> table;
    std::ifstream in(file, std::ios::binary);
    if (!in) return table;
    auto json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object()) return table;
    for (const auto& [key, value] : json.items()) {
        if (value.is_string()) table.emplace(key, value.get<std::string>());
    }
    return table;
}

const Tables& processTables() {
    // Never destroyed: threads the process does not join (a handshake's, a queue's) may still read a text while
    // the process exits.
    static const Tables* const tables =
        new Tables(Tables::load(Resources::root() / "l10n", LanguageManager::current().cartella));
    return *tables;
}

} // namespace

Tables Tables::load(const std::filesystem::path& folder, std::string_view cartella) {
    Tables tables;
    tables.base_ = readTable(folder / (std::string(LanguageManager::developmentLocalization) + ".json"));
    if (cartella != LanguageManager::developmentLocalization)
        tables.chosen_ = readTable(folder / (std::string(cartella) + ".json"));
    return tables;
}

const Tables& Tables::current() { return processTables(); }

std::string Tables::text(std::string_view key) const {
    if (auto found = chosen_.find(key); found != chosen_.end()) return found->second;
    if (auto found = base_.find(key); found != base_.end()) return found->second;
    return std::string(key);
}

std::string Tables::format(std::string_view key, const Arguments& arguments) const {
    return fill(text(key), arguments);
}

std::string Tables::logDateFormat() const {
    constexpr std::string_view key = "common.log_date_format";
    std::string pattern = text(key);
    return pattern == key ? std::string("dd/MM HH:mm:ss") : pattern;
}

std::string text(std::string_view key) {
    return processTables().text(key);
}

std::string format(std::string_view key, const Arguments& arguments) {
    return processTables().format(key, arguments);
}

std::string logDateFormat() {
    return processTables().logDateFormat();
}

std::string fill(std::string_view pattern, const Arguments& arguments) {
    constexpr std::string_view conversions = "@sdiufFeEgG";
    constexpr std::string_view lengths = "hlqztjL";
    std::string out;
    out.reserve(pattern.size());
    std::size_t next = 0;
    std::size_t at = 0;
    while (at < pattern.size()) {
        std::size_t percent = pattern.find('%', at);
        if (percent == std::string_view::npos) {
            out.append(pattern.substr(at));
            break;
        }
        out.append(pattern.substr(at, percent - at));
        at = percent + 1;
        if (at < pattern.size() && pattern[at] == '%') {
            out += '%';
            ++at;
            continue;
        }

        Placeholder placeholder;
        bool positional = false;
        std::size_t position = 0;
        std::size_t mark = at;
        std::size_t number = digits(pattern, at, std::numeric_limits<std::uint32_t>::max());
        if (at > mark && at < pattern.size() && pattern[at] == '$') {
            positional = true;
            position = number;
            ++at;
        } else {
            at = mark;
        }
        for (; at < pattern.size(); ++at) {
            char flag = pattern[at];
            if (flag == '-') placeholder.left = true;
            else if (flag == '+') placeholder.plus = true;
            else if (flag == ' ') placeholder.space = true;
            else if (flag == '0') placeholder.zero = true;
            else if (flag != '#') break;
        }
        placeholder.width = std::min(maxWidth, digits(pattern, at, maxWidth));
        if (at < pattern.size() && pattern[at] == '.') {
            ++at;
            placeholder.precision = static_cast<int>(digits(pattern, at, maxPrecision));
        }
        while (at < pattern.size() && lengths.find(pattern[at]) != std::string_view::npos) ++at;

        if (at >= pattern.size() || conversions.find(pattern[at]) == std::string_view::npos) {
            // Not a placeholder this filler knows: keep its text as written.
            out.append(pattern.substr(percent, at - percent));
            continue;
        }
        placeholder.conversion = pattern[at++];
        if (positional && position == 0) continue;
        std::size_t index = positional ? position - 1 : next++;
        if (index < arguments.size()) write(out, arguments[index], placeholder);
    }
    return out;
}

} // namespace orvanto::L10n
