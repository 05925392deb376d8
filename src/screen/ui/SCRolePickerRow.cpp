#include "screen/ui/SCRolePickerRow.hpp"

namespace orvanto {

SCRolePickerRow::SCRolePickerRow() = default;

} // namespace orvanto
