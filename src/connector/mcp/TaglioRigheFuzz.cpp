#include "connector/mcp/TaglioRighe.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

// The first byte splits the input into two writes; every line that comes out
// must be non-empty, trimmed and free of line feeds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view tutto(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t taglio = std::min<std::size_t>(data[0], tutto.size());
    orvanto::TaglioRighe righe;
    std::size_t uscite = 0;
    for (auto parte : {tutto.substr(0, taglio), tutto.substr(taglio)}) {
        righe.aggiungi(parte);
        while (auto riga = righe.prossima()) {
            if (riga->empty() || riga->find('\n') != std::string::npos || riga->front() == ' ' ||
                riga->back() == '\r')
                std::abort();
            ++uscite;
        }
    }
    if (uscite > size || righe.inAttesa() > size) std::abort();
    return 0;
}
