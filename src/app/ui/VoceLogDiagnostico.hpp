#pragma once

#include <QObject>

class QAction;

namespace orvanto {

class DiagnosticsLogger;

// The two menu entries of the diagnostic capture: the switch, checked while
// the capture runs, and the one that opens the logs folder. The state is the
// logger's own, so every menu that shows these entries agrees.
class VoceLogDiagnostico : public QObject {
public:
    explicit VoceLogDiagnostico(DiagnosticsLogger& logger, QObject* parent = nullptr);

    QAction* voce() const { return voce_; }
    QAction* cartella() const { return cartella_; }

    // The switch's check mark from the logger's state; menus call it as
    // they open.
    void aggiorna();

    void clic();
    void apriCartella();

private:
    DiagnosticsLogger& logger_;
    QAction* voce_;
    QAction* cartella_;
};

} // namespace orvanto
