#include "edition/MostraCartella.hpp"

#include "platform/log/Log.hpp"
#include "platform/session/BusConnection.hpp"
#include "platform/workspace/ApriConXdgOpen.hpp"

#include <cctype>
#include <cstring>
#include <systemd/sd-bus.h>

namespace orvanto {
namespace {

bool chiediAlFileManager(const std::filesystem::path& cartella, BusConnection& sessione) {
    bool fatto = false;
    sessione.sync([&](sd_bus* bus) {
        if (!bus) return;
        sd_bus_error errore = SD_BUS_ERROR_NULL;
        sd_bus_message* risposta = nullptr;
        const std::string uri = uriDiFile(cartella);
        const int r = sd_bus_call_method(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                         "org.freedesktop.FileManager1", "ShowItems", &errore, &risposta,
                                         "ass", 1, uri.c_str(), "");
        fatto = r >= 0;
        if (!fatto)
            Log::line("Tindro", std::string("FileManager1.ShowItems: ") +
                                    (errore.message ? errore.message : std::strerror(-r)) + " → xdg-open");
        sd_bus_message_unref(risposta);
        sd_bus_error_free(&errore);
    });
    return fatto;
}

bool apriCon(const std::string& apritore, const std::filesystem::path& cartella) {
    const int errore = apriConXdgOpen(cartella, apritore);
    if (errore != 0) Log::line("Tindro", apritore + ": " + std::strerror(errore));
    return errore == 0;
}

} // namespace

std::string uriDiFile(const std::filesystem::path& percorso) {
    static constexpr char cifre[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : percorso.string()) {
        if (std::isalnum(c) || std::strchr("-._~/", c)) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += cifre[c >> 4];
            uri += cifre[c & 0xf];
        }
    }
    return uri;
}

bool mostraCartella(const std::filesystem::path& cartella, BusConnection& sessione,
                    const std::string& apritore) {
    return chiediAlFileManager(cartella, sessione) || apriCon(apritore, cartella.parent_path());
}

} // namespace orvanto
