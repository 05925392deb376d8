#include "sender/pipeline/TendinaFotogrammi.hpp"

#include <utility>

namespace orvanto {

TendinaFotogrammi TendinaFotogrammi::calcola(std::int64_t scelta, bool wifi, bool fermo, std::string nota) {
    const std::int64_t mostrato = fermo ? 30 : scelta;
    if (wifi) return {mostrato, false, "launchwindow.virtual_display.fps.wifi"};
    if (fermo) return {mostrato, false, "launchwindow.virtual_display.fps.fermo"};
    return {mostrato, true, std::move(nota)};
}

} // namespace orvanto
