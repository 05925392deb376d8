#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// User-perceived characters (extended grapheme clusters) of UTF-8 text, so
// that a cut never splits a letter from its marks, an emoji sequence or a
// flag. The text must be valid UTF-8.
namespace orvanto::Grafemi {

// How many clusters the text holds.
std::size_t quanti(std::string_view testo);

// The first n clusters (all of them when there are fewer).
std::string primi(std::string_view testo, std::size_t n);

// The text without its last cluster (empty stays empty).
std::string senzaUltimo(std::string_view testo);

// The longest run of whole clusters from the start within `massimo` bytes.
std::string entroByte(std::string_view testo, std::size_t massimo);

// The text without Unicode white space (the White_Space property) at either end.
std::string senzaSpaziAiBordi(std::string_view testo);

} // namespace orvanto::Grafemi
