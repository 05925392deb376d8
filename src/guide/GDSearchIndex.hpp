#pragma once

#include <string>

namespace orvanto {

// The guide's text helpers that other windows share.
struct GDSearchIndex {
    // `testo` (UTF-8) with every scalar that is not a letter, mark or digit
    // of any script replaced by one space; the others kept in order.
    static std::string alphanumericsOnly(const std::string& testo);
};

} // namespace orvanto
