#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

// The desktop's clipboard (the CLIPBOARD selection), plain text only.
//
// The change count moves whenever the clipboard gets another owner or its
// owner goes away, and once for every write() (never twice: the notice of
// our own claim is not a second change). Reads run one at a time on the
// clipboard's own thread and are answered there, within a second: an owner
// that does not answer by then is given up.
class Clipboard {
public:
    // What one read found.
    struct Offer {
        // The names of the types the owner offers; empty when it lists none.
        std::vector<std::string> types;
        // The owner marked the item as a password (x-kde-passwordManagerHint
        // "secret"), as Linux password managers do.
        bool secret = false;
        // The text in UTF-8 as the owner gave it (a Latin-1 STRING is
        // converted), when it was read whole.
        std::optional<std::string> text;
        // The text's length in bytes; when tooBig, what was measured
        // without reading it, or the most of the announced and the received
        // length of a transfer that was cut.
        std::size_t size = 0;
        bool tooBig = false;
    };

    struct Request {
        // Texts longer than this are measured, not read; a transfer in
        // chunks stops one byte past it.
        std::size_t limit = 0;
        // When the owner offers one of these types, nothing more is read.
        std::vector<std::string> stopIfOffered;
    };

    using Answer = std::function<void(Offer)>;

    virtual ~Clipboard() = default;

    virtual std::uint64_t changeCount() const = 0;
    // Called on the clipboard's thread each time another program moves the
    // change count (never for write()); replaces the one set before, and
    // an empty one stops the calls.
    virtual void onChange(std::function<void()> changed) = 0;
    // The answer runs on the clipboard's thread, also when there is no
    // clipboard to read (with an empty offer).
    virtual void read(Request request, Answer answer) = 0;
    // Takes the clipboard with `text`. The change count has moved when
    // this returns; until another program takes the clipboard, reads answer
    // `text` from memory.
    virtual void write(std::string text) = 0;

    // The clipboard of an X server (":1"; empty: $DISPLAY), through a
    // connection, a thread and a hidden window of its own.
    static std::unique_ptr<Clipboard> x11(const std::string& display = {});
};

} // namespace orvanto
