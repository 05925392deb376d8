#include "diagnostics/DiagnosticsLogger.hpp"

#include "platform/log/Log.hpp"

namespace orvanto {

DiagnosticsLogger& DiagnosticsLogger::condiviso() {
    static DiagnosticsLogger logger;
    return logger;
}

bool DiagnosticsLogger::isActive() const { return false; }

std::optional<std::filesystem::path> DiagnosticsLogger::avvia() {
    Log::line("Orvanto", "Registro diagnostico non ancora disponibile");
    return std::nullopt;
}

std::optional<std::filesystem::path> DiagnosticsLogger::ferma() { return std::nullopt; }

void DiagnosticsLogger::chiudiScheda(const std::string&) {}

void DiagnosticsLogger::apriCartellaLog() { Log::line("Orvanto", "Cartella dei registri non ancora disponibile"); }

} // namespace orvanto
