#pragma once

namespace orvanto {

class DispatchQueue;

// The serial queue "orvanto.audio.catture": the sessions' captures start and
// stop there, one after another. It outlives every session, so that no
// session's end waits for the sound server. Made on first use.
DispatchQueue& codaCatture();

} // namespace orvanto
