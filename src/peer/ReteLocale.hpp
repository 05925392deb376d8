#pragma once

#include <functional>

namespace orvanto::ReteLocale {

// Whether this application's access to the local network is denied. Linux
// has no such permission: the answer is always false, given once on the
// main queue, and nothing is opened.
void verifica(std::function<void(bool negato)> poi);

} // namespace orvanto::ReteLocale
