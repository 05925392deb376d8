#pragma once

#include "control/BordoDiUscita.hpp"
#include "control/GeometriaScrivania.hpp"
#include "platform/displays/Displays.hpp"
#include "platform/input/ActiveWindow.hpp"
#include "platform/input/EventTap.hpp"
#include "platform/input/RawInput.hpp"

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

class Tendina;
class WireKeyCodes;
class WorkQueue;
struct Messaggio;
enum class TipoMessaggio : std::uint8_t;

// Watches this machine's mouse and keyboard. Here, a push of the pointer
// through the exit edge hands control to the other computer; away, this
// machine's pointer and keyboard are grabbed from every other program, the
// curtain is up, and each input event becomes a record given to `manda`,
// moving a far cursor across the other computer's desk. Crossing back over
// that desk's near side, Ctrl+Alt+Super, or a lost sender brings control
// back; Shift+Ctrl+Alt+Super asks to end the session.
//
// Raw events are read on the input queue, where `manda` is called; the
// hand-over, the return and the notes run on the main queue, where the
// owner calls every member. An escape combination frees this machine from
// the input queue at once, so a stalled main queue never keeps it.
class Intercettatore {
public:
    struct Collegamenti {
        std::shared_ptr<RawInput> input;
        std::shared_ptr<EventTap> tap;
        std::shared_ptr<WireKeyCodes> tasti;
        std::shared_ptr<ActiveWindow> finestre;
        std::shared_ptr<Displays> monitor;
        // May be empty: no curtain.
        std::shared_ptr<Tendina> tendina;
        WorkQueue* principale = nullptr;
    };

    explicit Intercettatore(Collegamenti collegamenti);
    // Switches off first.
    ~Intercettatore();

    // Starts watching, the far desk one screen of the given size until
    // impostaSchermiLa. True also when already on; false when the server
    // gives no raw input.
    bool accendi(double larghezzaLa, double altezzaLa);
    void spegni();
    // Brings control back from the other computer; `riattiva` gives the
    // front back to the window that had it at the hand-over, unless another
    // window took it meanwhile.
    void torna(const std::string& motivo, bool riattiva);
    // Keeps the finite screens of at least a point each way within 100 000
    // points of the origin; an empty result leaves the far desk as it was.
    void impostaSchermiLa(const std::vector<Rettangolo>& rettangoli);
    // The curtain's line, while the curtain is up.
    void scriviEtichetta(const std::string& testo);

    bool acceso() const;
    bool diLa() const;
    BordoDiUscita bordo() const;
    void impostaBordo(BordoDiUscita bordo);
    // Hand-overs refused because another program held the input.
    int volteSpento() const;

    // Any thread: it is called on the input queue.
    void impostaManda(std::function<void(const Messaggio&)> manda);
    void impostaSuStacco(std::function<void()> callback);
    void impostaSuPassaggio(std::function<void(bool)> callback);
    void impostaSuNota(std::function<void(const std::string&)> callback);

    // What this machine lacks to share its mouse and keyboard, in words;
    // none when the X server offers XTEST, XInput 2.2 and XFIXES 4 outside
    // Wayland.
    static std::optional<std::string> permessoMancante();
    // X has no permission to ask for.
    static void chiediPermesso() {}
    // This machine's monitors, primary first at (0, 0).
    static std::vector<Rettangolo> schermiLocali();
    // The modifier flag of a wire key code; 0 for other keys.
    static std::uint32_t mascheraModificatore(std::uint16_t codice);

private:
    struct Clic {
        std::uint32_t bottone = 0;
        std::uint32_t tempo = 0;
        Punto dove;
        int conteggio = 0;
    };
    // What one event leads to, done once the lock is let go.
    struct Esito;

    void gestisci(const RawEvent& evento);
    void aggiornaTasti(const RawEvent& evento, bool& giaTenuto);
    void spingi(const RawEvent& evento, const std::optional<PointerState>& qui, Esito& esito);
    void inoltra(const RawEvent& evento, bool giaTenuto, Esito& esito);
    void passaAllAltro(double altezza, Punto punto);
    void aggiornaSchermi(const std::vector<DisplayInfo>& monitor);
    void dopo(std::function<void(Intercettatore&)> lavoro);
    // Under the lock: a record of this type with the modifier flags held.
    Messaggio record(TipoMessaggio tipo) const;

    Collegamenti c_;
    mutable std::mutex serratura_;
    bool acceso_ = false;
    bool diLa_ = false;
    BordoDiUscita bordo_ = BordoDiUscita::destro;
    Punto ancora_;
    Punto posizioneLa_;
    double larghezzaLa_ = 0;
    double altezzaLa_ = 0;
    std::vector<Rettangolo> schermiLa_;
    Rettangolo unioneLa_;
    double spinta_ = 0;
    std::optional<std::uint32_t> ultimaSpinta_;
    // Where the pointer was at the last motion here: a push counts only
    // from the zone into the zone.
    std::optional<Punto> precedente_;
    bool fugaGiaPremuta_ = false;
    // Freed by an escape on the input queue, the return not yet run: this
    // machine's input is its own again, nothing is forwarded or parked.
    bool liberato_ = false;
    std::optional<FrontWindow> primoPiano_;
    std::shared_ptr<const std::function<void(const Messaggio&)>> manda_;
    int volteSpento_ = 0;
    Rettangolo scrivania_;
    std::vector<Rettangolo> schermi_;
    Punto origine_;
    // By button, in the order of its events: the pointer's query comes
    // later and may already miss the button of a drag.
    std::bitset<256> pulsantiTenuti_;
    // By keycode: held now, and the modifier flag it gives.
    std::bitset<256> tenuti_;
    std::array<std::uint32_t, 256> maschere_{};
    std::uint32_t flag_ = 0;
    bool bloccoMaiuscole_ = false;
    bool bloccoNumerico_ = false;
    // By keycode, away: what a press went as, for its release; a key of no
    // wire code held, this machine's on release; our own tap of it, which
    // comes back as raw events.
    std::array<std::optional<std::uint16_t>, 256> inviati_{};
    std::bitset<256> restaQui_;
    std::bitset<256> eco_;
    Clic clic_;
    // Main queue only.
    bool tendinaSu_ = false;
    std::function<void()> suStacco_;
    std::function<void(bool)> suPassaggio_;
    std::function<void(const std::string&)> suNota_;
    std::unique_ptr<Displays::Observation> osservazione_;
    std::unique_ptr<RawInput::Subscription> iscrizione_;
    // Posted work holds this weakly.
    std::shared_ptr<Intercettatore*> vivo_ = std::make_shared<Intercettatore*>(this);
};

} // namespace orvanto
