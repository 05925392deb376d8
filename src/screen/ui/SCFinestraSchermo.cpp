#include "screen/ui/SCFinestraSchermo.hpp"

namespace orvanto {

// No screen or device window exists yet, so there is nothing to order out.
void SCFinestraSchermo::nascondiFinestre() {}

} // namespace orvanto
