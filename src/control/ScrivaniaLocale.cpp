#include "control/ScrivaniaLocale.hpp"

#include <algorithm>

namespace orvanto {

ScrivaniaLocale ScrivaniaLocale::di(const std::vector<DisplayInfo>& monitor) {
    ScrivaniaLocale scrivania;
    if (monitor.empty()) return scrivania;
    auto primario = std::find_if(monitor.begin(), monitor.end(), [](const DisplayInfo& m) { return m.primary; });
    if (primario == monitor.end()) primario = monitor.begin();
    scrivania.origine = {double(primario->x), double(primario->y)};
    auto aggiungi = [&](const DisplayInfo& m) {
        scrivania.schermi.push_back(
            {m.x - scrivania.origine.x, m.y - scrivania.origine.y, double(m.width), double(m.height)});
    };
    aggiungi(*primario);
    for (auto it = monitor.begin(); it != monitor.end(); ++it)
        if (it != primario) aggiungi(*it);
    return scrivania;
}

} // namespace orvanto
