#pragma once

#include "foundation/network/NetworkPreferences.hpp"
#include "sender/FinestraSessione.hpp"
#include "sender/pipeline/ui/AvvisoRegistrazioneSchermo.hpp"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace orvanto {

class SezioneSchermoVirtuale;

// The session window of the sender: never put on screen, it holds the link
// kinds allowed when it was made and the session's settings section, runs
// the start check, and publishes the section as the one in session each
// time the engine updates it. Main thread only.
class LaunchWindow final : public QWidget, public FinestraSessione {
public:
    using AvvisoRegistrazioneSchermo = orvanto::AvvisoRegistrazioneSchermo;

    // A modal warning: its message, its informative text and its buttons,
    // the first one the default.
    struct Domanda {
        std::string titolo;
        std::string testo;
        std::vector<std::string> bottoni;
    };
    // The index of the button chosen, -1 for none.
    using Chiedi = std::function<int(const Domanda&)>;

    LaunchWindow();
    ~LaunchWindow() override;

    // A QMessageBox by default; tests put their answer here.
    Chiedi chiedi;
    static int chiediConMessageBox(const Domanda& domanda);

    bool avviaConnessione() override;
    void impostaDispositivo(std::optional<std::string> chiave) override;
    std::optional<std::pair<int, int>> schermoAltroMacPixel() const override;
    void impostaSchermoAltroMacPixel(std::optional<std::pair<int, int>> pixel) override;
    void applica(const VirtualDisplayConfig& config) override;
    void impostaBloccoIOS(bool bloccata) override;
    VirtualDisplayConfig displayConfig() const override;
    void ordinaFuori() override;

    const NetworkPreferences& prefs() const { return prefs_; }
    SezioneSchermoVirtuale& sezioneSchermo() const { return *sezioneSchermo_; }

private:
    void pubblica();

    NetworkPreferences prefs_;
    SezioneSchermoVirtuale* sezioneSchermo_;
};

} // namespace orvanto
