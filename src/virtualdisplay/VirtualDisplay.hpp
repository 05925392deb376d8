#pragma once

#include "foundation/TettoDiRighe.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/virtualdisplayhost/VirtualDisplayHost.hpp"
#include "virtualdisplay/BandiereSchermo.hpp"
#include "virtualdisplay/VirtualDisplayConfig.hpp"
#include "virtualdisplay/VirtualDisplayError.hpp"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvanto {

class AttesaSuOrologio;
class DispatchQueue;
class WorkQueue;

// The sender's extra screen: made on a display host, kept at the mode the
// configuration asks for, re-made after the machine wakes without it.
//
// Its state lives on its own serial queue ("orvanto.virtualdisplay"):
// create, destroy and applyDensityMode run there for their caller, and so
// do the host's events. A creation (also the one after a wake) or a mode
// change can hold that queue for seconds: on the main queue, destroy then
// follows it without waiting and applyDensityMode is refused at once. What
// the sender reads from other threads is under a lock. onDisplayLost and
// onDisplayRestored run on the main queue.
class VirtualDisplay final : public std::enable_shared_from_this<VirtualDisplay> {
public:
    struct ModalitaRidotta {
        std::string richiesta;
        std::string applicata;
        bool operator==(const ModalitaRidotta&) const = default;
    };

    // On `host` (RandR on DISPLAY when null); waits and delays on `clock`;
    // callbacks on `principale` (the process's main queue when null).
    static std::shared_ptr<VirtualDisplay> make(std::shared_ptr<VirtualDisplayHost> host = nullptr,
                                                Clock& clock = Clock::steady(), WorkQueue* principale = nullptr);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    void impostaIdentita(std::optional<std::string> codice);
    // The new display's number. Throws VirtualDisplayError.
    std::uint32_t create(const VirtualDisplayConfig& config, const std::string& name);
    void destroy();
    // Whether the display ends in the mode of `densita`, verified. Forced
    // without HiDPI, it puts the native mode back.
    bool applyDensityMode(bool force, double densita);
    bool elencatoDalSistema();

    bool isActive() const;
    std::uint32_t displayID() const;
    std::optional<VirtualDisplayConfig> activeConfig() const;
    std::optional<ModalitaRidotta> modalitaRidotta() const;
    bool correzioneDerivaRecente() const;
    // A creation or a mode change is queued or under way.
    bool occupato() const;

    // Set before create; they run on the main queue.
    void setOnDisplayLost(std::function<void()> handler);
    void setOnDisplayRestored(std::function<void(std::uint32_t)> handler);

    // Removes the displays of every live object, also one still being made,
    // and writes how many to `out`; nothing when none was active. Afterwards
    // the objects make no display. Runs once at process exit.
    static void rapportoUscita(std::ostream& out);

    // For tests that move a hand-moved clock while the object waits on it.
    AttesaSuOrologio& attesa() { return *attesa_; }

private:
    struct Vero;
    VirtualDisplay(std::shared_ptr<VirtualDisplayHost> host, Clock& clock, WorkQueue& principale);

    // Queues `lavoro` for a caller that waits on the answer; a creation or a
    // mode change (`occupa`) counts as busy from then until it ends. With
    // `seLibero`, nothing is queued while the object is busy: no answer.
    template <class F>
    auto accoda(F lavoro, bool occupa, bool seLibero);
    // Runs `lavoro` on the queue with the object, unless it is gone by then.
    void posta(std::function<void(VirtualDisplay&)> lavoro);
    // The same for a creation or a mode change, busy from now.
    void postaOccupata(std::function<void(VirtualDisplay&)> lavoro);
    void postaDopo(double secondi, std::function<void(VirtualDisplay&)> lavoro);

    std::uint32_t createSuCoda(const VirtualDisplayConfig& config, const std::string& name);
    void destroySuCoda();
    bool applyDensityModeSuCoda(bool force, double densita);
    void waitForModesRegistration(std::int64_t w, std::int64_t h);
    void forceDefaultMode(std::int64_t w, std::int64_t h);
    void applicaModalita(const VirtualDisplayHost::Mode& modo);
    // The geometry of `display` once it shows about `pw` × `ph`. Throws modeNotApplied.
    VirtualDisplayHost::Mode verificaGeometria(std::uint32_t display, std::int64_t pw, std::int64_t ph);
    void elencaModalita(std::uint32_t display, const std::string& motivo);
    void pausa(double secondi);
    void installaOsservatori();
    void sonnoInArrivo();
    void risveglioRicevuto();
    void gestisciRisveglio(std::uint64_t token, VirtualDisplayConfig config, std::string name);
    void ricreaDopoRisveglio(VirtualDisplayConfig config, std::string name);
    void correggiDeriva(std::string punti, std::string pixel, std::uint32_t display, bool voluto);
    void displayRimosso(std::uint32_t display, std::uint32_t flags);
    void registraBandiere(std::uint32_t flags, std::uint32_t display,
                          std::optional<BandiereSchermo::Puntatore> puntatore);
    void segnalaPerdita();
    // Closes the object for the process's end and removes what it has made.
    // Whether there was anything.
    bool togliPerUscita();
    void iscriviNelRegistro();
    void togliDalRegistro();
    double secondi() const;

    std::unique_ptr<Vero> vero_;
    std::unique_ptr<AttesaSuOrologio> attesa_;
};

} // namespace orvanto
