#pragma once

#include <QMenu>
#include <QObject>

#include <functional>
#include <memory>

class QAction;
class QWidget;

namespace orvanto {

// Where the application menu's entries go: one shared object, whose
// disconnect action always is the one of the last menu built.
class AzioniMenuApp : public QObject {
public:
    static AzioniMenuApp& condiviso();

    std::function<void()> suDisconnetti;

    void informazioni();
    void noteVersione();
    void guida();
    void preparaChiavetta();
    void airDrop();
    void disconnetti();
};

// The application's main menu: the application menu, the Edit menu, and
// the disconnect shortcut that has no visible entry.
struct MenuPrincipale {
    std::unique_ptr<QMenu> applicazione;
    std::unique_ptr<QMenu> modifica;
    // Owned by `applicazione` but shown in no menu; null without a
    // disconnect action.
    QAction* disconnetti = nullptr;
};

// The main menu, shown as the menu bar of each window of the application.
// Command of the other desktop is Ctrl here.
namespace MenuApp {

// Builds the main menu and makes it the one every window shows, replacing
// the previous one (and with it a previous disconnect action). From the
// first call on, every window of the application gets the menu when it is
// first shown (mostraIn).
void installa(std::function<void()> suDisconnetti = {});

// The complete main menu, not installed; `suDisconnetti` becomes
// AzioniMenuApp::condiviso().suDisconnetti.
MenuPrincipale costruisci(std::function<void()> suDisconnetti = {});

// Shows the installed menu in `finestra` (a QMainWindow, or a widget with a
// layout, which gets the bar on top) now and after every later installa;
// its shortcuts work in that window. A borderless window (full screen) gets
// the shortcuts without a bar.
void mostraIn(QWidget& finestra);

// Whether `finestra` is one of the application's own windows: a visible
// top-level window or dialog, not a menu, tooltip or the tray's own widget.
bool finestraDellApplicazione(const QWidget& finestra);

} // namespace MenuApp

namespace MenuModifica {

// Cut, copy, paste and select all, acting on whichever widget has the focus
// and enabled while that widget can do them: cut and copy need a selection,
// cut and paste an editable field, paste text on the clipboard.
std::unique_ptr<QMenu> costruisci();

} // namespace MenuModifica

} // namespace orvanto
