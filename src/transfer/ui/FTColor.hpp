#pragma once

#include "control/ui/PCColor.hpp"

// The colours of the file-transfer windows by role: the same system colours
// the pairing and control windows name, each resolved for light or dark
// where it is drawn (`accent`, `primaryText`, `secondaryText`,
// `tertiaryText`, `separator`, `good`, `warning`, `bad`).
namespace orvanto {
namespace FTColor = PCColor;
} // namespace orvanto
