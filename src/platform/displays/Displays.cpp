#include "platform/displays/Displays.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>

namespace orvanto {

bool Displays::isBuiltInName(std::string_view outputName) {
    auto startsWith = [&](std::string_view prefix) {
        if (outputName.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(outputName[i])) != prefix[i]) return false;
        return true;
    };
    return startsWith("EDP") || startsWith("LVDS") || startsWith("DSI");
}

void Displays::assignMirrorSets(std::vector<DisplayInfo>& displays) {
    using Rectangle = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>;
    std::map<Rectangle, std::vector<DisplayInfo*>> sets;
    for (auto& display : displays) {
        display.mirrorHead = 0;
        sets[{display.x, display.y, display.width, display.height}].push_back(&display);
    }
    for (auto& [rectangle, members] : sets) {
        if (members.size() < 2) continue;
        auto primary = std::find_if(members.begin(), members.end(), [](auto* d) { return d->primary; });
        std::uint32_t head = primary != members.end()
                                 ? (*primary)->id
                                 : (*std::min_element(members.begin(), members.end(),
                                                      [](auto* a, auto* b) { return a->id < b->id; }))->id;
        for (auto* member : members) member->mirrorHead = head;
    }
}

} // namespace orvanto
