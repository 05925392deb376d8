#include "connector/mcp/TaglioRighe.hpp"

#include "connector/mcp/RiparaUTF8.hpp"

namespace orvanto {

void TaglioRighe::aggiungi(std::string_view bytes) {
    ricevuto_.erase(0, inizio_);
    inizio_ = 0;
    ricevuto_.append(bytes);
}

std::optional<std::string> TaglioRighe::prossima() {
    constexpr std::string_view bianchi = " \t\r\n\v\f";
    for (;;) {
        const auto fine = ricevuto_.find('\n', inizio_);
        if (fine == std::string::npos) return std::nullopt;
        std::string_view riga = std::string_view(ricevuto_).substr(inizio_, fine - inizio_);
        inizio_ = fine + 1;
        const auto primo = riga.find_first_not_of(bianchi);
        if (primo == std::string_view::npos) continue;
        return riparaUTF8(riga.substr(primo, riga.find_last_not_of(bianchi) - primo + 1));
    }
}

} // namespace orvanto
