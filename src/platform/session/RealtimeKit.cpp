#include "platform/session/RealtimeKit.hpp"

#include "platform/session/BusCall.hpp"
#include "platform/session/BusConnection.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/resource.h>

namespace orvanto::RealtimeKit {

using namespace BusCall;

namespace {
constexpr const char* service = "org.freedesktop.RealtimeKit1";
constexpr const char* path = "/org/freedesktop/RealtimeKit1";

template <class T>
std::optional<std::string> leggi(sd_bus* bus, const char* nome, char tipo, T& valore) {
    Error errore;
    const int r = sd_bus_get_property_trivial(bus, service, path, service, nome, errore.get(), tipo, &valore);
    if (r < 0) return nome + std::string(": ") + errore.text(r);
    return std::nullopt;
}

// rtkit refuses a process whose threads could spin at real-time priority
// without a CPU-time limit.
std::optional<std::string> limitaTempo(std::int64_t massimo) {
    rlimit limite{};
    if (::getrlimit(RLIMIT_RTTIME, &limite) != 0) return std::string("RLIMIT_RTTIME: ") + std::strerror(errno);
    const auto tetto = static_cast<rlim_t>(massimo);
    if (limite.rlim_max != RLIM_INFINITY && limite.rlim_max <= tetto && limite.rlim_cur <= tetto) return std::nullopt;
    limite.rlim_cur = limite.rlim_max = std::min(tetto, limite.rlim_max);
    if (::setrlimit(RLIMIT_RTTIME, &limite) != 0) return std::string("RLIMIT_RTTIME: ") + std::strerror(errno);
    return std::nullopt;
}
} // namespace

void rendiReale(BusConnection& bus, pid_t thread, Esito esito) {
    bus.async([thread, esito = std::move(esito)](sd_bus* b) {
        if (!b) return esito("no system bus");
        std::int32_t priorita = 0;
        std::int64_t tempoMassimo = 0;
        if (auto e = leggi(b, "MaxRealtimePriority", 'i', priorita)) return esito(e);
        if (auto e = leggi(b, "RTTimeUSecMax", 'x', tempoMassimo)) return esito(e);
        if (priorita < 1 || tempoMassimo < 1) return esito("rtkit grants no real-time priority");
        if (auto e = limitaTempo(tempoMassimo)) return esito(e);
        Error errore;
        const int r = sd_bus_call_method(b, service, path, service, "MakeThreadRealtime", errore.get(), nullptr, "tu",
                                         static_cast<std::uint64_t>(thread), static_cast<std::uint32_t>(priorita));
        if (r < 0) return esito("MakeThreadRealtime: " + errore.text(r));
        esito(std::nullopt);
    });
}

} // namespace orvanto::RealtimeKit
