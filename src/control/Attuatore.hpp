#pragma once

#include "control/CursorePrestato.hpp"
#include "control/GeometriaScrivania.hpp"
#include "platform/displays/Displays.hpp"

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {

class EventPoster;
class WireKeyCodes;
class WorkQueue;
struct Messaggio;

// Performs the input records of a commanding peer on this machine through
// XTest, and the touches of a device this machine extends onto. Remembers
// what it holds down so that it can let go of everything. Any thread.
class Attuatore {
public:
    struct Collegamenti {
        std::shared_ptr<EventPoster> poster;
        // The receiving keymap: its layout decides the character of a key.
        std::shared_ptr<WireKeyCodes> tasti;
        std::shared_ptr<Displays> monitor;
        // Where changes of the monitors arrive (the main queue).
        WorkQueue* coda = nullptr;
    };

    explicit Attuatore(Collegamenti collegamenti);
    // Lets go of everything first.
    ~Attuatore();

    void esegui(const Messaggio& messaggio);
    void rilasciaTutto();
    // Keys and buttons held down.
    std::pair<int, int> premuti() const;
    // With a device set, only its touches, scrolls, keys and releases act:
    // the pointer is not the peer's to move.
    void impostaDispositivo(std::optional<std::string> id);
    // Records dropped because a device is set.
    int scartati() const;
    // Events lost on their way to X since the injector was made: the
    // connection broke, or could not be made again.
    std::uint64_t persi() const;

    void impostaSuPrimoTocco(std::function<void()> callback);
    void impostaSuToccoSenzaSchermo(std::function<void()> callback);

    // Whether records can be performed here: X with XTEST, XInput 2.2 and
    // XFIXES 4. Read again at most once a second; never prompts.
    static bool accessibilitaConcessa();
    // X has no permission to ask for.
    static void chiediPermesso() {}
    // Calls the hook that the windows fill; nothing while it is empty.
    static void apriImpostazioniAccessibilita();
    static void impostaAperturaImpostazioni(std::function<void()> hook);

private:
    enum class Pulsante : std::uint8_t { sinistro, destro, centrale };

    void muoviCursore(Punto punto);
    void pulsanteMouse(Pulsante pulsante, bool giu);
    void tasto(std::uint16_t codice, bool giu);
    // A lock (WireKeyCodes::capsLock, numLock) turned to the state given.
    void blocco(std::uint16_t codice, bool bloccato);
    void rotella(float a, float b);
    void tocco(const Messaggio& messaggio);
    void aggiornaMonitor(const std::vector<Rettangolo>& schermi, Punto origine);
    // Root pixels of a global point, clamped onto the nearest monitor.
    std::pair<std::int32_t, std::int32_t> radice(Punto& globale) const;

    Collegamenti c_;
    mutable std::mutex serratura_;
    // Indexed by wire code: the keycode pressed for it, 0 when not held.
    std::array<std::uint8_t, 256> tastiPremuti_{};
    std::bitset<3> pulsantiPremuti_;
    Punto ultimaPosizione_;
    std::optional<std::string> idDispositivo_;
    std::optional<Rettangolo> schermoTocco_;
    CursorePrestato prestito_;
    bool toccoVisto_ = false;
    bool toccoSenzaSchermoDetto_ = false;
    std::function<void()> suPrimoTocco_;
    std::function<void()> suToccoSenzaSchermo_;
    // Scroll not yet worth a wheel click, per axis.
    double restoVerticale_ = 0;
    double restoOrizzontale_ = 0;
    int scartati_ = 0;
    std::vector<Rettangolo> schermi_;
    Punto origine_;
    // Last: gone first, so no change arrives into a half-destroyed injector.
    std::unique_ptr<Displays::Observation> osservazione_;
};

} // namespace orvanto
