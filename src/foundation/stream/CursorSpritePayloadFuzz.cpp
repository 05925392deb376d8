#include "foundation/stream/CursorSpritePayload.hpp"

#include <algorithm>
#include <cstdlib>

using orvanto::CursorSpritePayload;

// A sprite that decodes re-encodes to exactly the bytes it was read from.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto sprite = CursorSpritePayload::fromData(std::span(data, size));
    if (!sprite) return 0;
    if (sprite->png.empty() || sprite->png.size() > CursorSpritePayload::limits.pngBytes()) std::abort();
    const auto wire = sprite->data();
    if (!wire || wire->size() > size || !std::equal(wire->begin(), wire->end(), data)) std::abort();
    return 0;
}
