#include "app/AvvisoIndipendente.hpp"

#include "platform/log/Log.hpp"

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

namespace orvanto::AvvisoIndipendente {

bool apri(const std::string& titolo, const std::string& corpo, const std::string& eseguibile) {
    std::string programma = eseguibile;
    if (programma.empty()) {
        char percorso[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", percorso, sizeof percorso - 1);
        if (n <= 0) {
            Log::line("Orvanto", std::string("⚠️ Finestra dell'avviso non avviata: /proc/self/exe: ") +
                                     std::strerror(errno));
            return false;
        }
        programma.assign(percorso, static_cast<std::size_t>(n));
    }
    std::vector<std::string> parole{programma, argomento, titolo, corpo};
    std::vector<char*> argv;
    for (auto& parola : parole) argv.push_back(parola.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributi;
    posix_spawnattr_init(&attributi);
    // A session of its own: it outlives us and our terminal.
    posix_spawnattr_setflags(&attributi, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&azioni, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int r = ::posix_spawn(&pid, programma.c_str(), &azioni, &attributi, argv.data(), environ);
    posix_spawn_file_actions_destroy(&azioni);
    posix_spawnattr_destroy(&attributi);
    if (r != 0) {
        Log::line("Orvanto", "⚠️ Finestra dell'avviso non avviata: " + programma + ": " + std::strerror(r));
        return false;
    }
    return true;
}

std::optional<Richiesta> richiesta(const std::vector<std::string>& argomenti) {
    if (argomenti.size() != 3 || argomenti[0] != argomento) return std::nullopt;
    return Richiesta{argomenti[1], argomenti[2]};
}

} // namespace orvanto::AvvisoIndipendente
