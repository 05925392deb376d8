#include "platform/workspace/ApriConXdgOpen.hpp"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace orvanto {

int apriConXdgOpen(const std::filesystem::path& percorso, const std::string& programma) {
    std::string nome = programma;
    std::string argomento = percorso.string();
    char* argv[] = {nome.data(), argomento.data(), nullptr};
    pid_t pid = 0;
    if (const int errore = ::posix_spawnp(&pid, nome.c_str(), nullptr, nullptr, argv, environ); errore != 0)
        return errore;
    // So that no finished opener lingers as a zombie.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

} // namespace orvanto
