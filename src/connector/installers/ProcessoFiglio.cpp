#include "connector/installers/ProcessoFiglio.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanto::ProcessoFiglio {

namespace {

using Orologio = std::chrono::steady_clock;

constexpr auto graziaDopoTerm = std::chrono::seconds(2);

int millisecondiFino(Orologio::time_point fine) {
    const auto resta = std::chrono::ceil<std::chrono::milliseconds>(fine - Orologio::now()).count();
    return static_cast<int>(std::clamp<long long>(resta, 0, 60'000));
}

// Whether the pid file descriptor reports an exit before `fine`.
bool terminaEntro(int pidfd, Orologio::time_point fine) {
    for (;;) {
        pollfd attesa{pidfd, POLLIN, 0};
        const int n = ::poll(&attesa, 1, millisecondiFino(fine));
        if (n > 0) return true;
        if (n < 0 && errno == EINTR) continue;
        if (Orologio::now() >= fine) return false;
    }
}

void leggiDisponibile(int fd, std::string& uscita, std::size_t byteTenuti, bool& finito) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) finito = true;
        if (n <= 0) return;
        const auto spazio = byteTenuti - std::min(byteTenuti, uscita.size());
        uscita.append(buffer, std::min(spazio, static_cast<std::size_t>(n)));
    }
}

int statoDi(pid_t pid) {
    int stato = 0;
    while (::waitpid(pid, &stato, 0) < 0 && errno == EINTR) {
    }
    return stato;
}

} // namespace

Esito esegui(const std::filesystem::path& programma, const std::vector<std::string>& argomenti,
             const std::vector<std::string>& ambiente, std::chrono::milliseconds tetto, std::size_t byteTenuti) {
    const auto fine = Orologio::now() + tetto;
    Esito esito;
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC | O_NONBLOCK) != 0) {
        esito.errore = std::strerror(errno);
        return esito;
    }
    // Only the reading end is ours to wait on; the child's end must block.
    ::fcntl(tubo[1], F_SETFL, 0);

    std::vector<std::string> parole{programma.string()};
    parole.insert(parole.end(), argomenti.begin(), argomenti.end());
    std::vector<char*> argv;
    for (auto& parola : parole) argv.push_back(parola.data());
    argv.push_back(nullptr);
    std::vector<std::string> variabili = ambiente;
    std::vector<char*> envp;
    for (auto& variabile : variabili) envp.push_back(variabile.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawn_file_actions_adddup2(&azioni, tubo[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&azioni, tubo[1], STDERR_FILENO);
    posix_spawnattr_t attributi;
    posix_spawnattr_init(&attributi);
    posix_spawnattr_setflags(&attributi, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributi, 0);
    sigset_t nessuno, tutti;
    sigemptyset(&nessuno);
    sigfillset(&tutti);
    posix_spawnattr_setsigmask(&attributi, &nessuno);
    posix_spawnattr_setsigdefault(&attributi, &tutti);
    pid_t pid = -1;
    const int avvio = ::posix_spawn(&pid, programma.c_str(), &azioni, &attributi, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributi);
    posix_spawn_file_actions_destroy(&azioni);
    ::close(tubo[1]);
    if (avvio != 0) {
        ::close(tubo[0]);
        esito.errore = std::strerror(avvio);
        return esito;
    }

    // The child's exit and its output are awaited together: a grandchild
    // that keeps the pipe open must not hold the answer back.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool finito = false;
    bool terminato = false;
    while (!terminato && Orologio::now() < fine) {
        pollfd attese[2] = {{finito ? -1 : tubo[0], POLLIN, 0}, {pidfd, POLLIN, 0}};
        const int n = ::poll(attese, 2, millisecondiFino(fine));
        if (n < 0 && errno != EINTR) break;
        if (attese[0].revents != 0) leggiDisponibile(tubo[0], esito.uscita, byteTenuti, finito);
        if (attese[1].revents != 0) terminato = true;
        if (pidfd < 0 && finito) terminato = true;
    }
    if (terminato) {
        // What it wrote before it ended is in the pipe already.
        leggiDisponibile(tubo[0], esito.uscita, byteTenuti, finito);
        const int stato = statoDi(pid);
        if (WIFEXITED(stato)) esito.stato = WEXITSTATUS(stato);
    } else {
        esito.scaduto = true;
        ::kill(-pid, SIGTERM);
        if (pidfd >= 0) terminaEntro(pidfd, Orologio::now() + graziaDopoTerm);
        // The unreaped leader keeps the group's id reserved, so this reaches
        // no other process.
        ::kill(-pid, SIGKILL);
        statoDi(pid);
    }
    if (pidfd >= 0) ::close(pidfd);
    ::close(tubo[0]);
    return esito;
}

} // namespace orvanto::ProcessoFiglio
