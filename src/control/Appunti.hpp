#pragma once

#include "peer/Contenuto.hpp"
#include "platform/clipboard/Clipboard.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanto {

class WorkQueue;

// Carries plain-text clipboard contents between the two computers of a
// control session: a watch on the clipboard's change count sends new text
// with `manda`; text from the other side comes in through applica() and is
// never sent straight back. The X server tells of every change, so the watch
// looks at each one as it is told, with no timer.
//
// Everything runs on the main queue; only the read of the clipboard runs on
// the clipboard's own thread, one at a time, its answer posted back.
class Appunti {
public:
    // What the engine lends: the clipboard and the main queue, both living
    // longer than this.
    struct Collegamenti {
        Clipboard& appunti;
        WorkQueue& principale;
    };

    // The largest text sent, in UTF-8 bytes: within what one small sealed
    // frame of the control channel carries, (65535 ÷ 256) × 256 − 259, the
    // figure peers take.
    static constexpr std::size_t massimo = 65021;
    static_assert(massimo <= Contenuto::massimoAppunti);
    // Types by which password managers mark an item that must not travel.
    static constexpr std::string_view tipoRiservato = "org.nspasteboard.ConcealedType";
    static constexpr std::string_view tipoPasseggero = "org.nspasteboard.TransientType";

    explicit Appunti(Collegamenti collegamenti);
    ~Appunti();

    Appunti(const Appunti&) = delete;
    Appunti& operator=(const Appunti&) = delete;

    void avvia();
    void ferma();
    void controlla();
    void applica(const std::string& testo);
    bool attivo() const;

    static bool contiene(std::string_view tipo, const std::vector<std::string>& tipi);

    // Sends new local text; set by the session.
    std::function<void(const std::string&)> manda;
    // Reports a note already in words; set by the session.
    std::function<void(const std::string&)> suNota;

private:
    void esamina(Clipboard::Offer trovato);
    void nota(const std::string& testo) const;

    Collegamenti c_;
    bool attivo_ = false;
    std::uint64_t ultimoConteggio_;
    std::optional<std::string> scrittoDaNoi_;
    // A read is under way; its answer belongs to the watch started `giro_`.
    bool leggendo_ = false;
    std::uint64_t giro_ = 0;
    // Posted answers find the watch through this, and nothing once it is gone.
    std::shared_ptr<Appunti*> vivo_;
};

} // namespace orvanto
