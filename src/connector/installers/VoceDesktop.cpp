#include "connector/installers/VoceDesktop.hpp"

#include "connector/installers/CartelleUtente.hpp"

#include <cstdlib>
#include <fstream>
#include <vector>

namespace orvanto {

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> cartelleDati() {
    std::vector<fs::path> cartelle;
    if (auto casa = CartelleUtente::daAmbiente("XDG_DATA_HOME")) cartelle.push_back(*casa);
    else if (auto home = CartelleUtente::daAmbiente("HOME")) cartelle.push_back(*home / ".local/share");
    const char* elenco = std::getenv("XDG_DATA_DIRS");
    const std::string_view dirs = elenco && *elenco ? elenco : "/usr/local/share:/usr/share";
    for (std::size_t inizio = 0; inizio <= dirs.size();) {
        auto fine = dirs.find(':', inizio);
        if (fine == std::string_view::npos) fine = dirs.size();
        const fs::path cartella(std::string(dirs.substr(inizio, fine - inizio)));
        if (cartella.is_absolute()) cartelle.push_back(cartella);
        inizio = fine + 1;
    }
    return cartelle;
}

// The "Icon=" of the main group.
std::string iconaDi(const fs::path& file) {
    std::ifstream in(file);
    std::string riga;
    bool gruppoPrincipale = false;
    while (std::getline(in, riga)) {
        if (riga.starts_with("[")) gruppoPrincipale = riga.starts_with("[Desktop Entry]");
        else if (gruppoPrincipale && riga.starts_with("Icon=")) return riga.substr(5);
    }
    return {};
}

} // namespace

std::optional<VoceDesktop> VoceDesktop::trova(std::span<const std::string_view> ids) {
    const auto cartelle = cartelleDati();
    for (const auto id : ids) {
        for (const auto& cartella : cartelle) {
            const auto file = cartella / "applications" / (std::string(id) + ".desktop");
            std::error_code errore;
            if (fs::is_regular_file(file, errore)) return VoceDesktop{file, iconaDi(file)};
        }
    }
    return std::nullopt;
}

} // namespace orvanto
