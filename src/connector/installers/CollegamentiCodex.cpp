#include "connector/installers/Collegamenti.hpp"

#include "connector/installers/CartelleUtente.hpp"
#include "connector/installers/ScritturaAtomica.hpp"
#include "connector/mcp/RiparaUTF8.hpp"

#include <cstdio>

namespace orvanto {

namespace fs = std::filesystem;

namespace {

fs::path cartellaCodex(const fs::path& casa) {
    if (auto scelta = CartelleUtente::daAmbiente("CODEX_HOME")) return *scelta;
    return casa / ".codex";
}

// A TOML basic string: besides the quote and the backslash, no control
// character may stand in it raw, or a path could end the string and add
// its own lines.
std::string stringaTOML(std::string_view testo) {
    std::string fuori = "\"";
    for (const char c : testo) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': fuori += "\\\\"; break;
        case '"': fuori += "\\\""; break;
        case '\b': fuori += "\\b"; break;
        case '\t': fuori += "\\t"; break;
        case '\n': fuori += "\\n"; break;
        case '\f': fuori += "\\f"; break;
        case '\r': fuori += "\\r"; break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                char codice[8];
                std::snprintf(codice, sizeof codice, "\\u%04X", byte);
                fuori += codice;
            } else {
                fuori += c;
            }
        }
    }
    return fuori + "\"";
}

std::string_view senzaSpaziAiLati(std::string_view riga) {
    const auto inizio = riga.find_first_not_of(" \t");
    if (inizio == std::string_view::npos) return {};
    return riga.substr(inizio, riga.find_last_not_of(" \t") - inizio + 1);
}

// Whether a line outside the marked block defines the connector's server.
bool definizioneAltrui(std::string_view testo) {
    for (std::size_t inizio = 0; inizio <= testo.size();) {
        auto fine = testo.find('\n', inizio);
        if (fine == std::string_view::npos) fine = testo.size();
        const auto riga = senzaSpaziAiLati(testo.substr(inizio, fine - inizio));
        inizio = fine + 1;
        if (riga.starts_with("#")) continue;
        std::string compatta;
        for (const char c : riga)
            if (c != ' ') compatta += c;
        for (const std::string_view forma :
             {"[mcp_servers.orvanto]", "[mcp_servers.\"orvanto\"]", "mcp_servers=", "mcp_servers.orvanto="})
            if (compatta.starts_with(forma)) return true;
    }
    return false;
}

// The file's text when it is UTF-8; none when it is missing, unreadable or not text.
std::optional<std::string> leggiTesto(const fs::path& file) {
    auto testo = ScritturaAtomica::leggi(file);
    if (!testo || riparaUTF8(*testo) != *testo) return std::nullopt;
    return testo;
}

} // namespace

std::optional<VoceDesktop> Collegamenti::appCodex() { return VoceDesktop::trova(idCodex); }

bool Collegamenti::codexPresente(const fs::path& casa) {
    std::error_code errore;
    return appCodex() || fs::exists(fs::symlink_status(cartellaCodex(casa), errore));
}

fs::path Collegamenti::fileCodex(const fs::path& casa) { return cartellaCodex(casa) / "config.toml"; }

std::string Collegamenti::bloccoCodex(const fs::path& attrezzo) {
    return std::string(inizioBlocco) + "\n[mcp_servers.orvanto]\ncommand = " + stringaTOML(attrezzo.string()) +
           "\nargs = []\n" + std::string(fineBlocco) + "\n";
}

Collegamenti::Separato Collegamenti::separaBlocco(std::string_view testo) {
    const std::string apertura = std::string(inizioBlocco) + "\n";
    const auto inizio = testo.find(apertura);
    if (inizio == std::string_view::npos) return {std::string(testo), std::nullopt};
    const auto dopo = inizio + apertura.size();
    const std::string chiusura = std::string(fineBlocco) + "\n";
    auto fine = testo.find(chiusura, dopo);
    if (fine != std::string_view::npos) {
        fine += chiusura.size();
    } else {
        fine = testo.find(fineBlocco, dopo);
        if (fine == std::string_view::npos) return {std::string(testo), std::nullopt};
        fine += fineBlocco.size();
    }
    std::string blocco(testo.substr(inizio, fine - inizio));
    if (!blocco.ends_with('\n')) blocco += '\n';
    return {std::string(testo.substr(0, inizio)) + std::string(testo.substr(fine)), std::move(blocco)};
}

StatoCollegamento Collegamenti::statoCodex(const fs::path& casa, const fs::path& attrezzo) {
    const auto testo = leggiTesto(fileCodex(casa));
    if (!testo) return StatoCollegamento::no;
    const auto separato = separaBlocco(*testo);
    if (definizioneAltrui(separato.resto)) return StatoCollegamento::altro;
    if (!separato.blocco) return StatoCollegamento::no;
    return *separato.blocco == bloccoCodex(attrezzo) ? StatoCollegamento::si : StatoCollegamento::daAggiornare;
}

Collegamenti::Esito Collegamenti::installaCodex(const fs::path& casa, const fs::path& attrezzo) {
    const auto file = fileCodex(casa);
    std::optional<std::string> letto;
    std::error_code errore;
    if (fs::exists(file, errore)) {
        letto = leggiTesto(file);
        if (!letto) return Guasto{Guasto::Caso::formatoSconosciuto, {}};
    }
    const auto separato = separaBlocco(letto.value_or(""));
    if (definizioneAltrui(separato.resto)) return Guasto{Guasto::Caso::giaDiAltri, {}};
    std::string nuovo = separato.resto;
    if (!nuovo.empty() && !nuovo.ends_with('\n')) nuovo += '\n';
    if (!nuovo.empty() && !nuovo.ends_with("\n\n")) nuovo += '\n';
    nuovo += bloccoCodex(attrezzo);
    if (auto guasto = scriviConCopia(nuovo, file, letto)) return guasto;
    if (statoCodex(casa, attrezzo) != StatoCollegamento::si) return Guasto{Guasto::Caso::scrittura, "verifica"};
    return std::nullopt;
}

Collegamenti::Esito Collegamenti::togliCodex(const fs::path& casa) {
    const auto file = fileCodex(casa);
    const auto letto = leggiTesto(file);
    if (!letto) return std::nullopt;
    auto separato = separaBlocco(*letto);
    if (!separato.blocco) return std::nullopt;
    std::string& resto = separato.resto;
    // The blank line that set the block apart goes with it.
    if (resto.ends_with("\n\n")) resto.pop_back();
    std::error_code errore;
    const bool collegamento = fs::is_symlink(fs::symlink_status(file, errore));
    if (collegamento || resto.find_first_not_of(" \t\r\n") != std::string::npos)
        return scriviConCopia(resto, file, *letto);
    if (!fs::remove(file, errore) || errore)
        return Guasto{Guasto::Caso::scrittura, file.string() + ": " + errore.message()};
    return std::nullopt;
}

} // namespace orvanto
