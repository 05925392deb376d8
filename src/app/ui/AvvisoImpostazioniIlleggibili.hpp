#pragma once

#include <filesystem>

namespace orvanto::AvvisoImpostazioniIlleggibili {

// Tells the user, in a window that stays until closed, that the shared
// settings could not be read, that Lockdown is on for that reason, and
// where the damaged file was kept.
void mostra(const std::filesystem::path& copia);

} // namespace orvanto::AvvisoImpostazioniIlleggibili
