#include "connector/installers/CartelleUtente.hpp"

#include <cstdlib>

namespace orvanto::CartelleUtente {

std::optional<std::filesystem::path> daAmbiente(const char* variabile) {
    const char* valore = std::getenv(variabile);
    if (!valore || !std::filesystem::path(valore).is_absolute()) return std::nullopt;
    return std::filesystem::path(valore);
}

} // namespace orvanto::CartelleUtente
