#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

// The receiver's sound of one screen session, one per session key. Sound on
// the receiver is not built yet: starting says so and binds no port, so the
// receiver announces no audio port.
class AudioDelRicevitore {
public:
    using Chiave = std::vector<std::uint8_t>;
    using Log = std::function<void(const std::string&)>;

    // None without a key; `attuale` when its key has the same bytes; else a
    // new controller for the key.
    static std::shared_ptr<AudioDelRicevitore> perChiave(const std::optional<Chiave>& chiave,
                                                         std::shared_ptr<AudioDelRicevitore> attuale, Log log);

    AudioDelRicevitore(Chiave chiave, Log log);

    // The bound audio port; none here.
    std::optional<std::uint16_t> avvia();
    void ferma();

    const Chiave& chiave() const { return chiave_; }

private:
    Chiave chiave_;
    Log log_;
};

} // namespace orvanto
