#include "mirror/RegistroSpecchio.hpp"

#include <array>
#include <ctime>
#include <utility>

namespace orvanto {

void RegistroSpecchio::aggiungi(std::string_view testo, std::chrono::system_clock::time_point quando,
                                std::string_view schema) {
    righe_.push_back(data(quando, schema) + "  " + std::string(testo));
    if (righe_.size() > righeMassime) righe_.erase(righe_.begin(), righe_.end() - righeMassime);
}

std::string RegistroSpecchio::data(std::chrono::system_clock::time_point quando, std::string_view schema) {
    const std::time_t istante = std::chrono::system_clock::to_time_t(quando);
    std::tm locale{};
    ::localtime_r(&istante, &locale);
    static constexpr std::array<std::pair<std::string_view, const char*>, 7> campi{{
        {"yyyy", "%Y"}, {"yy", "%y"}, {"MM", "%m"}, {"dd", "%d"}, {"HH", "%H"}, {"mm", "%M"}, {"ss", "%S"}}};
    std::string formato;
    for (std::size_t i = 0; i < schema.size();) {
        bool trovato = false;
        for (const auto& [campo, conversione] : campi)
            if (schema.substr(i, campo.size()) == campo) {
                formato += conversione;
                i += campo.size();
                trovato = true;
                break;
            }
        if (trovato) continue;
        if (schema[i] == '%') formato += '%';
        formato += schema[i++];
    }
    char testo[128] = {};
    return std::strftime(testo, sizeof testo, formato.c_str(), &locale) ? testo : std::string();
}

} // namespace orvanto
