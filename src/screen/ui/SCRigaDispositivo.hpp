#pragma once

#include "screen/DispositivoSchermo.hpp"
#include "screen/PulsanteRiga.hpp"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QFrame;
class QLabel;
class QPushButton;
class QToolButton;

namespace orvanto {

class FondoRigaInUso;
class Rotella;

// The tint of the screen features' icons in lists and pickers, for a palette.
QColor coloreIconaSchermo(const QPalette& palette);

// One found screen in a list: symbol, name, model and link, and its button.
// Refreshed in place, so that the keyboard's and a screen reader's focus on
// its controls outlives the list's refreshes.
class SCRigaDispositivo : public QWidget {
    Q_OBJECT

  public:
    using Stato = PulsanteRiga::Stato;
    static constexpr int altezza = 46;

    SCRigaDispositivo(const DispositivoSchermo& dispositivo, const std::string& nome, Stato stato, bool puoEstendere,
                      bool ultima, QWidget* parent = nullptr);

    std::function<void()> suEstendi;
    std::function<void()> suFerma;
    std::function<void()> suAnnulla;
    std::function<void()> suImpostazioni;

    // Shows the device anew, in its state now.
    void imposta(const DispositivoSchermo& dispositivo, const std::string& nome, Stato stato,
                 bool puoEstendere, bool ultima);

    // The device's id, which the list keys its rows by.
    const std::string& id() const { return id_; }
    Stato stato() const { return stato_; }

    void premuto();
    void premutoIngranaggio();

    static std::string simbolo(const DispositivoSchermo& dispositivo);
    static std::optional<std::string> nomeModello(std::string_view modello);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void posizionaDecori();

    std::string id_;
    Stato stato_ = Stato::libero;
    PulsanteRiga pulsante_;
    QLabel* icona_;
    QLabel* nome_;
    QLabel* dettaglio_;
    Rotella* rotella_;
    QToolButton* ingranaggio_;
    QPushButton* bottone_;
    FondoRigaInUso* fondo_ = nullptr;
    QFrame* separatore_ = nullptr;
};

} // namespace orvanto
