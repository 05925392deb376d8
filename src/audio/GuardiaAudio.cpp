#include "audio/GuardiaAudio.hpp"

#include "audio/SessioneAudio.hpp"
#include "platform/audio/SystemAudioTap.hpp"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>


namespace orvanto {

namespace {

using namespace std::chrono_literals;

// Guards whose pipe we closed: each ends on its own once it has restored
// what was ours, and is reaped at the next check rather than waited for (or
// left a zombie until we exit).
std::mutex congedatiMutex;
std::vector<pid_t> congedati;

void congeda(pid_t pid) {
    if (::waitpid(pid, nullptr, WNOHANG) == 0) {
        std::lock_guard lock(congedatiMutex);
        congedati.push_back(pid);
    }
}

void raccogliCongedati() {
    std::lock_guard lock(congedatiMutex);
    std::erase_if(congedati, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

class GuardiaProcesso final : public GuardiaAudio {
public:
    GuardiaProcesso(std::string server, std::string eseguibile)
        : server_(std::move(server)), eseguibile_(std::move(eseguibile)) {}

    // Our end of the pipe closes: the guard finds our sinks already restored
    // (or restores them) and ends.
    ~GuardiaProcesso() override { chiudi(); }

    int assicura() override {
        raccogliCongedati();
        if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
            return 0;
        }
        chiudi();
        return avvia();
    }

private:
    int avvia() {
        // The link itself, not the path it names: after an upgrade replaced
        // the file, that path reads "... (deleted)" while the link still
        // opens the image we run.
        std::string eseguibile = eseguibile_.empty() ? "/proc/self/exe" : eseguibile_;
        int tubo[2];
        if (::pipe2(tubo, O_CLOEXEC) != 0) {
            return errno;
        }
        posix_spawn_file_actions_t azioni;
        posix_spawnattr_t attributi;
        posix_spawn_file_actions_init(&azioni);
        posix_spawnattr_init(&attributi);
        // The read end becomes its standard input (without close-on-exec).
        posix_spawn_file_actions_adddup2(&azioni, tubo[0], STDIN_FILENO);
        posix_spawnattr_setflags(&attributi, POSIX_SPAWN_SETSID);
        const std::string pid = std::to_string(::getpid());
        std::vector<char*> argv{eseguibile.data(), const_cast<char*>(argomento), const_cast<char*>(pid.c_str()),
                                server_.data(), nullptr};
        pid_t figlio = -1;
        const int esito = ::posix_spawn(&figlio, eseguibile.c_str(), &azioni, &attributi, argv.data(), environ);
        posix_spawn_file_actions_destroy(&azioni);
        posix_spawnattr_destroy(&attributi);
        ::close(tubo[0]);
        if (esito != 0) {
            ::close(tubo[1]);
            return esito;
        }
        pid_ = figlio;
        scrittura_ = tubo[1];
        return 0;
    }

    void chiudi() {
        if (scrittura_ >= 0) {
            ::close(scrittura_);
            scrittura_ = -1;
        }
        if (pid_ > 0) {
            congeda(pid_);
            pid_ = -1;
        }
    }

    std::string server_;
    std::string eseguibile_;
    pid_t pid_ = -1;
    int scrittura_ = -1;
};

constexpr auto limiteDelRipristino = 3s;

// Until our end of the pipe is closed, or the owner is gone although the
// pipe stays open (another process may hold a copy of its write end).
void aspettaLaFineDi(pid_t proprietario) {
    char scarto[256];
    for (;;) {
        if (::getppid() != proprietario) {
            return;
        }
        pollfd attesa{STDIN_FILENO, POLLIN, 0};
        const int pronti = ::poll(&attesa, 1, 1000);
        if (pronti < 0 && errno != EINTR) {
            return;
        }
        if (pronti <= 0) {
            continue;
        }
        const ssize_t n = ::read(STDIN_FILENO, scarto, sizeof scarto);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            return;
        }
    }
}

bool restaQualcosaDi(SystemAudioTap& strato, const std::string& prefisso) {
    for (const auto& s : strato.sinks()) {
        if (s.nome.starts_with(prefisso)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::shared_ptr<GuardiaAudio> GuardiaAudio::processo(std::string server, std::string eseguibile) {
    return std::make_shared<GuardiaProcesso>(std::move(server), std::move(eseguibile));
}

void GuardiaAudio::esegui(const std::vector<std::string>& argomenti) {
    // argomenti: argomento, the owner's pid, the server.
    pid_t proprietario = 0;
    if (argomenti.size() < 3 ||
        std::from_chars(argomenti[1].data(), argomenti[1].data() + argomenti[1].size(), proprietario).ec !=
            std::errc() ||
        proprietario <= 0) {
        ::_exit(2);
    }
    for (int segnale : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE}) {
        std::signal(segnale, SIG_IGN);
    }
    aspettaLaFineDi(proprietario);
    // From here the end is unconditional: a server that stops answering,
    // or a connection that hangs on its way down, cannot keep the guard.
    std::thread([] {
        std::this_thread::sleep_for(limiteDelRipristino + 5s);
        ::_exit(3);
    }).detach();
    const std::string prefisso = SessioneAudio::prefisso(proprietario);
    auto strato = SystemAudioTap::pulse(argomenti[2]);
    SessioneAudio sessione(strato);
    // The server sees the owner's client leave a moment after we see its
    // end: its sinks become leftovers then.
    const auto fine = std::chrono::steady_clock::now() + limiteDelRipristino;
    int stato = 1;
    while (std::chrono::steady_clock::now() < fine) {
        if (strato->pronto()) {
            sessione.ripristinaAvanzi();
            if (!restaQualcosaDi(*strato, prefisso)) {
                stato = 0;
                break;
            }
        }
        std::this_thread::sleep_for(50ms);
    }
    // Nothing is torn down: the server drops our client with the process.
    ::_exit(stato);
}

} // namespace orvanto
