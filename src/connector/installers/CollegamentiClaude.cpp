#include "connector/installers/Collegamenti.hpp"

#include "connector/OrvantoMcp.hpp"
#include "connector/installers/CartelleUtente.hpp"
#include "connector/installers/ScritturaAtomica.hpp"
#include "platform/resources/Resources.hpp"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace orvanto {

namespace fs = std::filesystem;

namespace {

fs::path cartellaEstensioni(const fs::path& casa) {
    const auto configurazione = CartelleUtente::daAmbiente("XDG_CONFIG_HOME").value_or(casa / ".config");
    return configurazione / "Claude" / "Claude Extensions";
}

bool stessiByte(const fs::path& a, const fs::path& b) {
    const auto primo = ScritturaAtomica::leggi(a);
    const auto secondo = ScritturaAtomica::leggi(b);
    return primo && secondo && *primo == *secondo;
}

} // namespace

std::optional<VoceDesktop> Collegamenti::claudePresente() { return VoceDesktop::trova(idClaude); }

std::optional<fs::path> Collegamenti::estensioneClaude() {
    // A program of the build tree takes the file the build made; an installed
    // one the copy among its resources.
    const auto programma = Resources::executablePath();
    const fs::path build(OrvantoMcp::cartellaDellaBuild);
    const fs::path file = programma.native().starts_with(build.native() + "/")
                              ? fs::path(ORVANTO_MCPB_NELLA_BUILD)
                              : Resources::root() / "Connettore" / "Orvanto.mcpb";
    std::error_code errore;
    if (!fs::is_regular_file(file, errore)) return std::nullopt;
    return file;
}

StatoCollegamento Collegamenti::statoClaude(const fs::path& casa, const fs::path& attrezzo) {
    std::vector<fs::path> voci;
    std::error_code errore;
    for (fs::directory_iterator it(cartellaEstensioni(casa), errore), fine; !errore && it != fine;
         it.increment(errore))
        voci.push_back(it->path());
    // Listings come in the file system's order: the first by name decides,
    // the same on every machine.
    std::ranges::sort(voci);
    for (const auto& voce : voci) {
        const auto nome = voce.filename().string();
        if (!nome.starts_with("local.mcpb.") || !nome.ends_with(".orvanto")) continue;
        return stessiByte(voce / "server" / "orvanto-mcp", attrezzo) ? StatoCollegamento::si
                                                                      : StatoCollegamento::daAggiornare;
    }
    return StatoCollegamento::no;
}

bool Collegamenti::installaClaude() {
    const auto estensione = estensioneClaude();
    if (!estensione) return false;
    const auto app = claudePresente();
    if (!app) return false;
    std::string programma = "gio";
    std::string comando = "launch";
    std::string voce = app->file.string();
    std::string file = estensione->string();
    char* argv[] = {programma.data(), comando.data(), voce.data(), file.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, programma.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    // What the client then does is its own affair; only the launcher is reaped.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace orvanto
