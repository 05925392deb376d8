#pragma once

#include "foundation/network/MacDaComandare.hpp"

#include <optional>
#include <string_view>
#include <vector>

class QComboBox;

namespace orvanto {

// The list of found computers as the control windows show it: one entry
// per computer, from the format `chiaveVoce` with (name, link), or the one
// `chiaveNessuno` entry for none; the computer selected before stays
// selected (by its service name) wherever it moved, else the first. No
// change of selection is signalled: the caller refreshes what follows it.
void riempiElencoMac(QComboBox& elenco, const std::vector<MacDaComandare>& prima,
                     const std::vector<MacDaComandare>& trovati, std::string_view chiaveVoce,
                     std::string_view chiaveNessuno);

// The computer selected in `elenco`, none on the placeholder.
std::optional<MacDaComandare> macScelto(const QComboBox& elenco, const std::vector<MacDaComandare>& trovati);

} // namespace orvanto
