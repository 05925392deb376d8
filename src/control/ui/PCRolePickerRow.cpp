#include "control/ui/PCRolePickerRow.hpp"

namespace orvanto {

PCRolePickerRow::PCRolePickerRow() = default;

} // namespace orvanto
