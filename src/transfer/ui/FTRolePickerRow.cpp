#include "transfer/ui/FTRolePickerRow.hpp"

namespace orvanto {

FTRolePickerRow::FTRolePickerRow() = default;

} // namespace orvanto
