#pragma once

#include "control/GeometriaScrivania.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace orvanto {

// Which display this application made for each device it extends onto, so
// that the device's touches land on it. Any thread.
class SchermiEstesi {
public:
    // The display made for a device, when there is one now.
    using Schermo = std::function<std::optional<std::uint32_t>()>;
    using Bordi = std::function<Rettangolo(std::uint32_t)>;

    SchermiEstesi();
    static SchermiEstesi& condiviso();

    // Replaces an earlier entry of the device.
    void registra(const std::string& id, Schermo schermo);
    void rimuovi(const std::string& id);
    // The device's display in global coordinates; none without an entry, a
    // display, or an area.
    std::optional<Rettangolo> bordi(const std::string& id) const;
    int conteggio() const;

    // A display's rectangle in global coordinates: by default its RandR
    // output's, less the primary monitor's origin; empty for an unknown one.
    void impostaBordiDi(Bordi bordiDi);

private:
    mutable std::mutex serratura_;
    std::map<std::string, Schermo> voci_;
    Bordi bordiDi_;
};

} // namespace orvanto
