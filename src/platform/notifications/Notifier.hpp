#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvanto {

class BusConnection;

// Notices to the user through the desktop's notification server
// (org.freedesktop.Notifications.Notify on the session bus): application
// "Orvanto" with its icon, no actions, the server's own expiry. Title and
// body are plain text.
class Notifier {
public:
    // Where a notice went.
    enum class Esito { desktop, finestra, perso };
    // Shows a notice in a window of ours; false when it cannot.
    using Finestra = std::function<bool(const std::string& titolo, const std::string& corpo)>;

    virtual ~Notifier() = default;

    // Waits for the server's answer, two seconds at most, so that a notice
    // given as the application quits is not lost with it. When no bus or no
    // server takes it, one line is logged and the window shows it.
    virtual Esito avvisa(const std::string& titolo, const std::string& corpo) = 0;

    static std::shared_ptr<Notifier> desktop(std::shared_ptr<BusConnection> bus, Finestra finestra);

    // The application's notifier, chosen by its composition; until then,
    // the desktop's on the session bus, with no window.
    static std::shared_ptr<Notifier> condiviso();
    static void impostaCondiviso(std::shared_ptr<Notifier> notifier);
};

// `testo` with & < > escaped: servers may read a notice's body as markup.
std::string markupSicuro(std::string_view testo);

} // namespace orvanto
