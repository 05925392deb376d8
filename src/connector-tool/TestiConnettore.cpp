#include "connector-tool/TestiConnettore.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orvanto::TestiConnettore {
namespace fs = std::filesystem;
namespace {

std::string tag(std::string valore) {
    if (auto fine = valore.find_first_of(".@"); fine != std::string::npos) valore.resize(fine);
    return valore;
}

std::optional<std::string> leggi(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream testo;
    testo << in.rdbuf();
    return testo.str();
}

// "pt_BR", "pt-BR" and "pt" all name the table "pt".
std::string lingua(const std::string& tag) { return tag.substr(0, tag.find_first_of("_-")); }

} // namespace

std::vector<std::string> lingueUtente() {
    std::vector<std::string> lingue;
    if (const char* elenco = std::getenv("LANGUAGE"); elenco && *elenco) {
        std::string resto = elenco;
        for (std::size_t inizio = 0; inizio <= resto.size();) {
            const auto fine = std::min(resto.find(':', inizio), resto.size());
            if (auto voce = tag(resto.substr(inizio, fine - inizio)); !voce.empty() && voce != "C" && voce != "POSIX")
                lingue.push_back(voce);
            inizio = fine + 1;
        }
        if (!lingue.empty()) return lingue;
    }
    for (const char* nome : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* valore = std::getenv(nome);
        if (!valore || !*valore) continue;
        if (auto voce = tag(valore); !voce.empty() && voce != "C" && voce != "POSIX") lingue.push_back(voce);
        break;
    }
    return lingue;
}

bool italiano(const std::vector<std::string>& lingue) {
    return !lingue.empty() && lingue.front().rfind("it", 0) == 0;
}

std::map<std::string, std::string> tabella(const std::vector<fs::path>& cartelle, const DefaultsDictionary& impostazioni,
                                           const std::vector<std::string>& lingue) {
    std::vector<std::string> preferite;
    for (const char* chiave : {"orvanto.lingua", "AppleLanguages"}) {
        auto trovata = impostazioni.find(chiave);
        if (trovata == impostazioni.end()) continue;
        if (auto* testo = std::get_if<std::string>(&trovata->second)) preferite.push_back(*testo);
        if (auto* elenco = std::get_if<DefaultsList>(&trovata->second))
            for (const auto& voce : *elenco)
                if (auto* testo = std::get_if<std::string>(&voce)) preferite.push_back(*testo);
        if (!preferite.empty()) break;
    }
    if (preferite.empty()) preferite = lingue;
    preferite.push_back("en");
    for (const auto& cartella : cartelle) {
        for (const auto& scelta : preferite) {
            auto testo = leggi(cartella / (lingua(scelta) + ".json"));
            if (!testo) continue;
            auto json = nlohmann::json::parse(*testo, nullptr, false);
            if (!json.is_object()) continue;
            std::map<std::string, std::string> righe;
            for (const auto& [chiave, valore] : json.items())
                if (valore.is_string()) righe.emplace(chiave, valore.get<std::string>());
            return righe;
        }
    }
    return {};
}

std::vector<fs::path> cartelleTabelle(const fs::path& programma, const DefaultsDictionary& impostazioni) {
    std::vector<fs::path> cartelle;
    if (!programma.empty()) {
        if (programma == ORVANTO_MCP_NELLA_BUILD)
            cartelle.push_back(fs::path(ORVANTO_SORGENTI) / "resources" / "l10n");
        else
            cartelle.push_back(programma.parent_path() / "../../share/orvanto/l10n");
    }
    if (auto app = impostazioni.find("connettore.percorsoApp"); app != impostazioni.end())
        if (auto* percorso = std::get_if<std::string>(&app->second); percorso && !percorso->empty())
            cartelle.push_back(fs::path(*percorso).parent_path() / "../share/orvanto/l10n");
    return cartelle;
}

std::string versione(const std::vector<fs::path>& cartelle) {
    for (const auto& cartella : cartelle) {
        if (auto testo = leggi(cartella.parent_path() / "version")) {
            while (!testo->empty() && std::isspace(static_cast<unsigned char>(testo->back()))) testo->pop_back();
            if (!testo->empty()) return *testo;
        }
    }
    return "connector";
}

std::string testo(const std::map<std::string, std::string>& tabella, bool italiano, std::string_view chiave,
                  std::string_view it, std::string_view en) {
    if (auto trovato = tabella.find(std::string(chiave)); trovato != tabella.end()) return trovato->second;
    return std::string(italiano ? it : en);
}

} // namespace orvanto::TestiConnettore
