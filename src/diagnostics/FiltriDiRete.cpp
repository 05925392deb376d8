#include "diagnostics/FiltriDiRete.hpp"

#include "foundation/network/NetworkInterfaceDetector.hpp"

namespace orvanto::FiltriDiRete {

std::optional<std::string> descrizione(const InterfaceInfo& info) {
    const auto tunnels = NetworkInterfaceDetector::activeTunnels(info);
    if (tunnels.empty()) return std::nullopt;
    std::string nomi;
    for (const auto& nome : tunnels) nomi += (nomi.empty() ? "" : ", ") + nome;
    return nomi;
}

} // namespace orvanto::FiltriDiRete
