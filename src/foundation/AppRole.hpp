#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace orvanto {

// The part a machine takes in an extended-screen session. No role (an empty
// optional) is the state of an idle application.
class AppRole {
public:
    enum Case : std::uint8_t { sender, receiver };

    constexpr AppRole(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // "sender" or "receiver"; this is also how a role is encoded.
    std::string_view rawValue() const;
    // Exactly "sender" or "receiver" (case-sensitive); anything else is no role.
    static std::optional<AppRole> fromRawValue(std::string_view rawValue);

private:
    Case value_;
};

} // namespace orvanto

template <>
struct std::hash<orvanto::AppRole> {
    std::size_t operator()(orvanto::AppRole role) const noexcept {
        return std::hash<std::string_view>{}(role.rawValue());
    }
};
