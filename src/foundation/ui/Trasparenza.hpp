#pragma once

namespace orvanto {

// Whether transparent pixels of a window show what lies beneath: on X only
// while a compositing manager runs; elsewhere always.
bool trasparenzaPossibile();

} // namespace orvanto
