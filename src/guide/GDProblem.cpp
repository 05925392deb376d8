#include "guide/GDProblem.hpp"

#include <string_view>

namespace orvanto {
namespace {

// "guide.problem.<anchor>.title" and the paragraphs "guide.problem.<anchor>.1" ... ".<paragrafi>".
GDProblem problema(std::string_view anchor, int paragrafi) {
    const std::string radice = "guide.problem." + std::string(anchor) + ".";
    GDProblem p{std::string(anchor), radice + "title", {}};
    for (int n = 1; n <= paragrafi; ++n) p.bodyKeys.push_back(radice + std::to_string(n));
    return p;
}

} // namespace

const std::vector<GDProblem>& GDProblem::permissions() {
    static const std::vector<GDProblem> elenco{problema("denied", 2), problema("tccBug", 3)};
    return elenco;
}

const std::vector<GDProblem>& GDProblem::all() {
    static const std::vector<GDProblem> elenco{
        problema("noPeer", 3),          // no cable or peer found
        problema("firewall", 3),        // the firewall stops mDNS or the logged TCP port
        problema("avahi", 2),           // avahi-daemon not running
        problema("wayland", 2),         // a Wayland session
        problema("noOutput", 2),        // no free RandR output for the extra screen
        problema("systemSound", 2),     // system sound not captured
        problema("pointerCaptured", 2), // a pointer that stays captured
        problema("keysHeld", 2),        // keys left held after a crash
        problema("transferRefused", 2), // a transfer refused
        problema("log-assistenza", 3),  // sending a diagnostic log to support
    };
    return elenco;
}

} // namespace orvanto
