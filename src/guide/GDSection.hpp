#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvanto {

// The guide's sections; the raw values are what openers pass around.
enum class GDSection : std::uint8_t {
    firstConnection = 0,
    extendedDisplay = 1,
    mirror = 2,
    fileTransfer = 3,
    control = 4,
    assistants = 5,
    tindro = 6,
    feedback = 7,
    problems = 8,
    shortcuts = 9,
    permissions = 10,
    antivirus = 11,
};

inline constexpr int gdSectionCount = 12;

// The case name as text; it names the anchors of search results.
std::string_view rawValue(GDSection section);

// The keys of a section's title and of its one-line summary.
std::string gdSectionTitleKey(GDSection section);
std::string gdSectionSubtitleKey(GDSection section);

// The anchors of the iPhone and iPad parts of three sections.
struct GDSectionAnchors {
    static constexpr std::string_view iosAnchor = "ios";
    static constexpr std::string_view iosScreenAnchor = "iosScreen";
    static constexpr std::string_view iosFilesAnchor = "iosFiles";
};

} // namespace orvanto
