#pragma once

#include "app/ui/VoceFeedback.hpp"
#include "app/ui/VoceLogDiagnostico.hpp"

#include <QObject>

#include <functional>

class QAction;
class QMenu;

namespace orvanto {

class DiagnosticsLogger;

// The entries every tray menu of the application ends with: guide,
// feedback, settings, open at login, diagnostic capture, logs folder, quit.
// It keeps the two check marks current each time a menu it filled opens.
class BaseMenuIcona : public QObject {
public:
    BaseMenuIcona(std::function<void()> guidaAzione, std::function<void()> impostazioniAzione,
                  DiagnosticsLogger& logger);
    BaseMenuIcona(std::function<void()> guidaAzione, std::function<void()> impostazioniAzione);

    // A guide action that opens the guide (apriGuida), for callers with no
    // guide action of their own.
    static std::function<void()> guidaPredefinita();

    // Appends the common entries to `menu` and refreshes the check marks
    // whenever it is about to show.
    void menu(QMenu& menu);

    // The receiver-only edition's entries, owned by `menu`: feedback, the
    // diagnostic capture's switch (its mark refreshed as the menu opens)
    // and the logs folder.
    static void vociTindro(QMenu& menu);

    // Sets the open-at-login mark from the autostart entry and the capture
    // mark from the logger.
    void menuNeedsUpdate();

    void guidaClic();
    void impostazioniClic();
    void alLoginClic();

    QAction* alLogin() const { return alLogin_; }
    VoceLogDiagnostico& logDiagnostico() { return logDiagnostico_; }
    VoceFeedback& feedback() { return feedback_; }

private:
    std::function<void()> guidaAzione_;
    std::function<void()> impostazioniAzione_;
    QAction* alLogin_;
    VoceLogDiagnostico logDiagnostico_;
    VoceFeedback feedback_;
};

} // namespace orvanto
