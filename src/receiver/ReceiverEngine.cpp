#include "receiver/ReceiverEngine.hpp"

#include "platform/log/Log.hpp"

#include <string>

namespace orvanto {

namespace {
void scrivi(std::string_view membro) { Log::line("Orvanto", "ReceiverEngine." + std::string(membro) + ": non ancora disponibile"); }
} // namespace

void ReceiverEngine::start() { scrivi("start"); }
void ReceiverEngine::stop() { scrivi("stop"); }
void ReceiverEngine::avviaSubito() { scrivi("avviaSubito"); }

} // namespace orvanto
