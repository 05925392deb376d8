#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvanto {

// Cuts the bytes of a connection into its lines: each ends at a line feed,
// loses the blanks and line breaks at both ends (a carriage return before
// the line feed too), and has invalid UTF-8 replaced by U+FFFD. Blank lines
// are skipped.
class TaglioRighe {
public:
    void aggiungi(std::string_view bytes);
    // The next line, or none until another line feed arrives.
    std::optional<std::string> prossima();
    // Bytes held that no line has taken yet.
    std::size_t inAttesa() const { return ricevuto_.size() - inizio_; }

private:
    std::string ricevuto_;
    std::size_t inizio_ = 0;
};

} // namespace orvanto
