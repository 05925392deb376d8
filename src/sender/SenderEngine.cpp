#include "sender/SenderEngine.hpp"

#include "platform/log/Log.hpp"

#include <string>

namespace orvanto {

namespace {
void scrivi(std::string_view membro) { Log::line("Orvanto", "SenderEngine." + std::string(membro) + ": non ancora disponibile"); }
} // namespace

void SenderEngine::start() { scrivi("start"); }
void SenderEngine::stop() { scrivi("stop"); }
void SenderEngine::avviaSubito() { scrivi("avviaSubito"); }
bool SenderEngine::pipelineStarted() const { return false; }
std::optional<std::uint32_t> SenderEngine::schermoVirtuale() const { return std::nullopt; }
void SenderEngine::audioCambiato(const std::string&) {}
bool SenderEngine::chiediDensita(double) { return false; }
bool SenderEngine::scegliFotogrammi(int) { return false; }

} // namespace orvanto
