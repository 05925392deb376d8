#pragma once

#include <QString>

#include <string_view>

namespace orvanto {

// The localised text of a key, as the pairing and control windows show it.
QString testoPC(std::string_view key);

} // namespace orvanto
