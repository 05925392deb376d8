#pragma once

#include <functional>

// Whether the user asked the desktop to reduce motion. The application
// installs the desktop's answer at launch; until then, and in tests that do
// not set it, motion is allowed.
namespace orvanto::MovimentoRidotto {

inline std::function<bool()> chiesto = [] { return false; };

inline bool attivo() { return chiesto && chiesto(); }

} // namespace orvanto::MovimentoRidotto
