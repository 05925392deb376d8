#include "connector/ComponiMail.hpp"

#include "platform/log/Log.hpp"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace orvanto {

bool componiConXdgEmail(const std::string& destinatario, const std::string& oggetto, const std::string& corpo,
                        const std::filesystem::path& allegato, const std::string& programma,
                        std::chrono::milliseconds attesa) {
    std::vector<std::string> parti{programma, "--utf8", "--subject", oggetto, "--body", corpo,
                                   "--attach", allegato.string(), destinatario};
    std::vector<char*> argv;
    for (auto& parte : parti) argv.push_back(parte.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (const int errore = ::posix_spawnp(&pid, programma.c_str(), nullptr, nullptr, argv.data(), environ);
        errore != 0) {
        Log::line("Connettore", programma + ": " + std::strerror(errore));
        return false;
    }
    const auto scadenza = std::chrono::steady_clock::now() + attesa;
    int stato = 0;
    while (true) {
        const pid_t finito = ::waitpid(pid, &stato, WNOHANG);
        if (finito == pid) break;
        if (finito < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= scadenza) {
            // Its own mail program in the foreground: it has the mail.
            std::thread([pid] {
                while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            }).detach();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool riuscito = WIFEXITED(stato) && WEXITSTATUS(stato) == 0;
    if (!riuscito)
        Log::line("Connettore", programma + " → " +
                                    (WIFEXITED(stato) ? "uscito con " + std::to_string(WEXITSTATUS(stato))
                                                      : std::string("interrotto")));
    return riuscito;
}

} // namespace orvanto
