#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;

namespace orvanto {

class BaseMenuIcona;

// The application's tray icon while no role runs, with its menu. Made once
// by the launch in the full application and kept for the whole run.
class AppMenuBarController : public QObject {
public:
    AppMenuBarController(std::function<void()> impostazioni, std::function<void()> guida);
    ~AppMenuBarController() override;

    // The live controller, or null: other subsystems reach the icon through
    // it and do nothing without one.
    static AppMenuBarController* corrente();

    void mostra();
    void nascondi();
    // A text shown with the icon, as its tooltip and as a greyed first entry
    // of the menu; none takes it away.
    void mostraTesto(const std::optional<std::string>& testo);

    QSystemTrayIcon& statusItem() { return statusItem_; }
    QMenu& menu() { return menu_; }

private:
    void impostaIcona();

    std::unique_ptr<BaseMenuIcona> base_;
    QMenu menu_;
    QAction* testo_;
    QAction* separatoreTesto_;
    QSystemTrayIcon statusItem_;
};

} // namespace orvanto
