#pragma once

#include <string>
#include <vector>

namespace orvanto {

// One troubleshooting entry of the guide: a question and its answer's
// paragraphs, as localisation keys.
struct GDProblem {
    std::string anchor;
    std::string titleKey;
    std::vector<std::string> bodyKeys;

    // The desktop permission entries ("denied", "tccBug"); the permissions
    // and problems sections show them.
    static const std::vector<GDProblem>& permissions();
    // Every other entry, in the order the problems section shows them after
    // the permission entries.
    static const std::vector<GDProblem>& all();
};

} // namespace orvanto
