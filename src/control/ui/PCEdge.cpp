#include "control/ui/PCEdge.hpp"

#include "control/ui/TestoPC.hpp"

namespace orvanto {

PCEdge opposite(PCEdge edge) { return edge == PCEdge::left ? PCEdge::right : PCEdge::left; }

QString localizedName(PCEdge edge) {
    return edge == PCEdge::left ? testoPC("pc.pass.edge.left") : testoPC("pc.pass.edge.right");
}

} // namespace orvanto
