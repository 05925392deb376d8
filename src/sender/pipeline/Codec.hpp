#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvanto {

// The video codec of the stream.
class Codec {
public:
    enum Case : std::uint8_t { hevc, h264 };

    constexpr Codec(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // "hevc" or "h264".
    std::string_view rawValue() const { return value_ == hevc ? "hevc" : "h264"; }
    static std::optional<Codec> fromRawValue(std::string_view rawValue) {
        if (rawValue == "hevc") return Codec(hevc);
        if (rawValue == "h264") return Codec(h264);
        return std::nullopt;
    }

private:
    Case value_;
};

} // namespace orvanto
