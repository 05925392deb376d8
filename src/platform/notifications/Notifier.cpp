#include "platform/notifications/Notifier.hpp"

#include "platform/log/Log.hpp"
#include "platform/session/BusConnection.hpp"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstring>
#include <mutex>

namespace orvanto {
namespace {

constexpr const char* servizio = "org.freedesktop.Notifications";
constexpr const char* percorso = "/org/freedesktop/Notifications";
constexpr std::uint64_t attesaMassima = 2'000'000; // microseconds
constexpr std::int32_t scadenzaDelServer = -1;

// Why the server took no notice; empty when it took it.
std::string notifica(sd_bus* bus, const std::string& titolo, const std::string& corpo) {
    if (!bus) return "the session bus cannot be reached";
    sd_bus_message* chiamata = nullptr;
    int r = sd_bus_message_new_method_call(bus, &chiamata, servizio, percorso, servizio, "Notify");
    if (r < 0) return std::strerror(-r);
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
    r = sd_bus_message_append(chiamata, "susss", "Orvanto", 0u, "orvanto", titolo.c_str(),
                              markupSicuro(corpo).c_str());
    if (r >= 0) r = sd_bus_message_append(chiamata, "as", 0);
    if (r >= 0) r = sd_bus_message_append(chiamata, "a{sv}", 0);
    if (r >= 0) r = sd_bus_message_append(chiamata, "i", scadenzaDelServer);
    if (r < 0) {
        sd_bus_message_unref(chiamata);
        return std::strerror(-r);
    }
    sd_bus_error errore = SD_BUS_ERROR_NULL;
    sd_bus_message* risposta = nullptr;
    r = sd_bus_call(bus, chiamata, attesaMassima, &errore, &risposta);
    sd_bus_message_unref(chiamata);
    std::string perche;
    if (r < 0)
        perche = sd_bus_error_is_set(&errore)
                     ? std::string(errore.name) + (errore.message ? std::string(": ") + errore.message : "")
                     : std::strerror(-r);
    sd_bus_error_free(&errore);
    sd_bus_message_unref(risposta);
    return perche;
}

class NotifierDesktop final : public Notifier {
public:
    NotifierDesktop(std::shared_ptr<BusConnection> bus, Finestra finestra)
        : bus_(std::move(bus)), finestra_(std::move(finestra)) {}

    Esito avvisa(const std::string& titolo, const std::string& corpo) override {
        std::string perche;
        bus_->sync([&](sd_bus* bus) { perche = notifica(bus, titolo, corpo); });
        if (perche.empty()) return Esito::desktop;
        const bool inFinestra = finestra_ && finestra_(titolo, corpo);
        Log::line("Orvanto", "⚠️ Nessun server di notifiche (" + perche + ") → avviso «" + titolo + "» " +
                                 (inFinestra ? "in una finestra di Orvanto" : "non mostrato"));
        return inFinestra ? Esito::finestra : Esito::perso;
    }

private:
    std::shared_ptr<BusConnection> bus_;
    Finestra finestra_;
};

std::mutex mutexCondiviso;
std::shared_ptr<Notifier>& condivisoOra() {
    static std::shared_ptr<Notifier> notifier;
    return notifier;
}

} // namespace

std::shared_ptr<Notifier> Notifier::desktop(std::shared_ptr<BusConnection> bus, Finestra finestra) {
    return std::make_shared<NotifierDesktop>(std::move(bus), std::move(finestra));
}

std::shared_ptr<Notifier> Notifier::condiviso() {
    std::lock_guard lock(mutexCondiviso);
    auto& notifier = condivisoOra();
    if (!notifier) notifier = desktop(BusConnection::session(), nullptr);
    return notifier;
}

void Notifier::impostaCondiviso(std::shared_ptr<Notifier> notifier) {
    std::lock_guard lock(mutexCondiviso);
    condivisoOra() = std::move(notifier);
}

std::string markupSicuro(std::string_view testo) {
    std::string fuori;
    fuori.reserve(testo.size());
    for (char c : testo) {
        if (c == '&')
            fuori += "&amp;";
        else if (c == '<')
            fuori += "&lt;";
        else if (c == '>')
            fuori += "&gt;";
        else
            fuori += c;
    }
    return fuori;
}

} // namespace orvanto
