#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvanto {

// The guide's videos. Their short links lie under the product's web
// address; nothing here fetches them.
class GDVideo {
public:
    enum Case : std::uint8_t {
        secondScreen,
        iosScreen,
        mirroring,
        fileTransfer,
        keyboardMouse,
        twoMacs,
        shortcuts,
        tindro,
        assistants,
    };
    static constexpr std::array<Case, 9> allCases{secondScreen, iosScreen, mirroring, fileTransfer, keyboardMouse,
                                                  twoMacs,      shortcuts, tindro,    assistants};

    // Under this anchor a section lists its videos.
    static constexpr std::string_view anchor = "video";

    constexpr GDVideo(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // The video's slug, such as "second-screen".
    std::string_view rawValue() const;
    // Its length, "m:ss".
    std::string_view duration() const;
    // "guide.video." and the slug.
    std::string titleKey() const;
    // The product's web address, "/v/" and the slug.
    std::string shortURL() const;

private:
    Case value_;
};

} // namespace orvanto
