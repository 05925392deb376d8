#include "control/SchermiEstesi.hpp"

#include "control/ScrivaniaLocale.hpp"
#include "platform/displays/Displays.hpp"

#include <algorithm>

namespace orvanto {

namespace {

Rettangolo bordiDelMonitor(std::uint32_t id) {
    try {
        const auto monitor = Displays::shared().list();
        const auto origine = ScrivaniaLocale::di(monitor).origine;
        for (const auto& m : monitor)
            if (m.id == id) return {m.x - origine.x, m.y - origine.y, double(m.width), double(m.height)};
    } catch (const DisplaysError&) {
    }
    return {};
}

} // namespace

SchermiEstesi::SchermiEstesi() : bordiDi_(bordiDelMonitor) {}

SchermiEstesi& SchermiEstesi::condiviso() {
    static SchermiEstesi registro;
    return registro;
}

void SchermiEstesi::registra(const std::string& id, Schermo schermo) {
    std::lock_guard lock(serratura_);
    voci_[id] = std::move(schermo);
}

void SchermiEstesi::rimuovi(const std::string& id) {
    std::lock_guard lock(serratura_);
    voci_.erase(id);
}

std::optional<Rettangolo> SchermiEstesi::bordi(const std::string& id) const {
    Schermo schermo;
    Bordi bordiDi;
    {
        std::lock_guard lock(serratura_);
        auto voce = voci_.find(id);
        if (voce == voci_.end()) return std::nullopt;
        schermo = voce->second;
        bordiDi = bordiDi_;
    }
    const auto display = schermo ? schermo() : std::nullopt;
    if (!display || *display == 0) return std::nullopt;
    const Rettangolo r = bordiDi(*display);
    if (!(r.larghezza > 0) || !(r.altezza > 0)) return std::nullopt;
    return r;
}

int SchermiEstesi::conteggio() const {
    std::lock_guard lock(serratura_);
    return static_cast<int>(voci_.size());
}

void SchermiEstesi::impostaBordiDi(Bordi bordiDi) {
    std::lock_guard lock(serratura_);
    bordiDi_ = std::move(bordiDi);
}

} // namespace orvanto
