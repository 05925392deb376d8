#include "mirror/ui/SPRolePickerRow.hpp"

namespace orvanto {

SPRolePickerRow::SPRolePickerRow() = default;

} // namespace orvanto
