#pragma once

#include <QString>

namespace orvanto {

// A side of the screen as the windows show it: the side through which the
// pointer leaves for the other computer.
enum class PCEdge { left, right };

PCEdge opposite(PCEdge edge);
QString localizedName(PCEdge edge);

} // namespace orvanto
