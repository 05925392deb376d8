#pragma once

#include <string>
#include <string_view>
#include <vector>

// Which of the features that the About and What's New windows describe are
// built: until one is, those windows say so.
namespace orvanto::FunzioniDisponibili {

// Whether the What's New entry `voce` (its key, such as
// "versionnotes.40.s2.1") describes something built.
bool voceDisponibile(std::string_view voce);
// The features not built yet, by name in the user's language.
std::vector<std::string> mancanti();

} // namespace orvanto::FunzioniDisponibili
