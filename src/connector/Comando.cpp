#include "connector/Comando.hpp"

namespace orvanto {

std::string_view Comando::rawValue() const {
    switch (value_) {
    case diventaMonitor:
        return "diventa-monitor";
    case estendi:
        return "estendi";
    case ferma:
        return "ferma";
    }
    return {};
}

} // namespace orvanto
