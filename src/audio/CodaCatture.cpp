#include "audio/CodaCatture.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

namespace orvanto {

DispatchQueue& codaCatture() {
    static DispatchQueue coda{"orvanto.audio.catture"};
    return coda;
}

} // namespace orvanto
