#include "audio/AudioDiSessione.hpp"

#include "platform/log/Log.hpp"

#include <string_view>

namespace orvanto {

namespace {
void scrivi(std::string_view membro) {
    Log::line("Orvanto", "AudioDiSessione." + std::string(membro) + ": non ancora disponibile");
}
} // namespace

std::shared_ptr<AudioDiSessione> AudioDiSessione::perSessione(std::optional<std::vector<std::uint8_t>>,
                                                              std::optional<std::uint16_t>,
                                                              std::optional<std::string>, bool,
                                                              std::shared_ptr<AudioDiSessione>, Registra) {
    scrivi("perSessione");
    return nullptr;
}

void AudioDiSessione::avvia(const std::string&, std::optional<std::string>) { scrivi("avvia"); }
void AudioDiSessione::interrompi(const std::string&) { scrivi("interrompi"); }
void AudioDiSessione::finisci(const std::string&) { scrivi("finisci"); }
void AudioDiSessione::riconsidera() { scrivi("riconsidera"); }

} // namespace orvanto
