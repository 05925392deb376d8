#pragma once

#include <filesystem>
#include <vector>

class QMimeData;

namespace orvanto {

// The files a drag carries: the local paths of its file URLs, in the drag's
// order. Other URLs (a web link, say) are left out; a drag of none, or of
// text only, gives the empty list.
struct ElencoFileTrascinati {
    static std::vector<std::filesystem::path> di(const QMimeData& dati);
};

} // namespace orvanto
