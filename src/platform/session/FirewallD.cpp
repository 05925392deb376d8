#include "platform/session/FirewallD.hpp"

#include "platform/session/BusCall.hpp"
#include "platform/session/BusConnection.hpp"

#include <string>

namespace orvanto::FirewallD {

using namespace BusCall;

namespace {
constexpr const char* service = "org.fedoraproject.FirewallD1";
constexpr const char* path = "/org/fedoraproject/FirewallD1";
} // namespace

std::optional<Porta> portaUdp(BusConnection& bus, std::uint16_t porta) {
    std::optional<Porta> risposta;
    bus.sync([&](sd_bus* b) {
        if (!b) return;
        Error error;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_call_method(b, service, path, service, "getDefaultZone", error.get(), &reply, "");
        if (r < 0) {
            if (error.is("org.freedesktop.DBus.Error.ServiceUnknown") ||
                error.is("org.freedesktop.DBus.Error.NameHasNoOwner"))
                risposta = Porta::nonAttivo;
            return;
        }
        Message zonaRisposta(reply);
        const char* zona = nullptr;
        if (sd_bus_message_read(reply, "s", &zona) < 0 || !zona) return;
        const std::string nome = zona;
        Error errore;
        sd_bus_message* aperta = nullptr;
        r = sd_bus_call_method(b, service, path, "org.fedoraproject.FirewallD1.zone", "queryPort", errore.get(),
                               &aperta, "sss", nome.c_str(), std::to_string(porta).c_str(), "udp");
        if (r < 0) return;
        Message apertaRisposta(aperta);
        int si = 0;
        if (sd_bus_message_read(aperta, "b", &si) < 0) return;
        risposta = si ? Porta::ammessa : Porta::respinta;
    });
    return risposta;
}

} // namespace orvanto::FirewallD
