#include "connector/installers/Collegamenti.hpp"

#include "connector/installers/ProcessoFiglio.hpp"
#include "connector/installers/ScritturaAtomica.hpp"
#include "connector/mcp/RiparaUTF8.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace orvanto {

namespace fs = std::filesystem;

namespace {

bool eseguibile(const fs::path& file) {
    struct stat info{};
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

std::vector<fs::path> candidati(const fs::path& casa) {
    std::vector<fs::path> elenco{casa / ".local/bin/claude", casa / ".claude/local/claude", "/usr/local/bin/claude",
                                 "/usr/bin/claude"};
    const char* path = std::getenv("PATH");
    const std::string_view cartelle = path ? path : "";
    for (std::size_t inizio = 0; inizio < cartelle.size();) {
        auto fine = cartelle.find(':', inizio);
        if (fine == std::string_view::npos) fine = cartelle.size();
        const fs::path cartella(std::string(cartelle.substr(inizio, fine - inizio)));
        // A relative entry would find a `claude` wherever this process happens to stand.
        if (cartella.is_absolute()) elenco.push_back(cartella / "claude");
        inizio = fine + 1;
    }
    return elenco;
}

// The first `quanti` characters of UTF-8 text.
std::string primiCaratteri(const std::string& testo, std::size_t quanti) {
    std::size_t fine = 0;
    for (std::size_t contati = 0; fine < testo.size() && contati < quanti; ++contati) {
        ++fine;
        while (fine < testo.size() && (static_cast<unsigned char>(testo[fine]) & 0xC0) == 0x80) ++fine;
    }
    return testo.substr(0, fine);
}

Collegamenti::Guasto comando(std::string testo) {
    return {Collegamenti::Guasto::Caso::comando, std::move(testo)};
}

Collegamenti::Esito esitoDi(const Collegamenti::Esecuzione& esecuzione) {
    if (esecuzione.riuscita) return std::nullopt;
    return comando(esecuzione.testo);
}

const std::vector<std::string> argomentiTogli{"mcp", "remove", "--scope", "user", "orvanto"};

} // namespace

std::optional<fs::path> Collegamenti::trovaClaudeCode(const fs::path& casa) {
    for (const auto& candidato : candidati(casa))
        if (eseguibile(candidato)) return candidato;
    return std::nullopt;
}

StatoCollegamento Collegamenti::statoClaudeCode(const fs::path& casa, const fs::path& attrezzo) {
    const auto testo = ScritturaAtomica::leggi(casa / ".claude.json");
    if (!testo) return StatoCollegamento::no;
    const auto radice = nlohmann::json::parse(*testo, nullptr, false);
    if (!radice.is_object()) return StatoCollegamento::no;
    const auto server = radice.find("mcpServers");
    if (server == radice.end() || !server->is_object()) return StatoCollegamento::no;
    const auto voce = server->find(nomeServer);
    if (voce == server->end() || !voce->is_object()) return StatoCollegamento::no;
    const auto trovato = voce->find("command");
    const std::string scritto = trovato != voce->end() && trovato->is_string() ? trovato->get<std::string>() : "";
    if (scritto == attrezzo.string()) return StatoCollegamento::si;
    if (scritto.ends_with("/orvanto-mcp")) return StatoCollegamento::daAggiornare;
    return StatoCollegamento::altro;
}

Collegamenti::Esito Collegamenti::installaClaudeCode(const fs::path& casa, const fs::path& attrezzo) {
    const auto claude = trovaClaudeCode(casa);
    if (!claude) return comando("claude");
    switch (statoClaudeCode(casa, attrezzo)) {
    case StatoCollegamento::si:
        return std::nullopt;
    case StatoCollegamento::altro:
        return Guasto{Guasto::Caso::giaDiAltri, {}};
    case StatoCollegamento::daAggiornare:
        // An entry that is not there any more is no reason to stop.
        eseguiClaude(*claude, argomentiTogli, casa);
        break;
    case StatoCollegamento::no:
        break;
    }
    return esitoDi(
        eseguiClaude(*claude, {"mcp", "add", "--scope", "user", "orvanto", "--", attrezzo.string()}, casa));
}

Collegamenti::Esito Collegamenti::togliClaudeCode(const fs::path& casa) {
    if (statoClaudeCode(casa, percorsoAttrezzo()) == StatoCollegamento::altro)
        return Guasto{Guasto::Caso::giaDiAltri, {}};
    const auto claude = trovaClaudeCode(casa);
    if (!claude) return comando("claude");
    return esitoDi(eseguiClaude(*claude, argomentiTogli, casa));
}

Collegamenti::Esecuzione Collegamenti::eseguiClaude(const fs::path& comando, const std::vector<std::string>& argomenti,
                                                    const fs::path& casa, std::chrono::milliseconds tetto) {
    std::vector<std::string> ambiente;
    for (char** voce = environ; *voce; ++voce) {
        const std::string_view variabile(*voce);
        if (!variabile.starts_with("HOME=") && !variabile.starts_with("PATH=")) ambiente.emplace_back(variabile);
    }
    ambiente.push_back("HOME=" + casa.string());
    // The command's own folder first: an npm or nvm install runs through
    // `env node`, and its node stands beside it.
    ambiente.push_back("PATH=" + comando.parent_path().string() + ":" + (casa / ".local/bin").string() +
                       ":/usr/local/bin:/usr/bin:/bin");
    // Enough bytes for the characters kept, however wide each is.
    const auto esito = ProcessoFiglio::esegui(comando, argomenti, ambiente, tetto, caratteriTenuti * 4);
    if (!esito.errore.empty()) return {false, esito.errore};
    if (esito.scaduto) return {false, "timeout"};
    return {esito.stato == 0, primiCaratteri(riparaUTF8(esito.uscita), caratteriTenuti)};
}

} // namespace orvanto
