#include "platform/localsocket/PeerCheck.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace orvanto::PeerCheck {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// The "Pid:" line of the pidfd's fdinfo; none for a process that is gone.
pid_t pidDi(int pidfd) {
    const std::string percorso = "/proc/self/fdinfo/" + std::to_string(pidfd);
    Fd info(::open(percorso.c_str(), O_RDONLY | O_CLOEXEC));
    if (!info) return -1;
    std::array<char, 4096> testo{};
    std::size_t letti = 0;
    for (;;) {
        ssize_t n = ::read(info.get(), testo.data() + letti, testo.size() - 1 - letti);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        letti += static_cast<std::size_t>(n);
        if (letti == testo.size() - 1) break;
    }
    const char* riga = std::strstr(testo.data(), "\nPid:");
    if (!riga) return -1;
    char* fine = nullptr;
    const long pid = std::strtol(riga + 5, &fine, 10);
    return fine != riga + 5 && pid > 0 ? static_cast<pid_t>(pid) : -1;
}

bool ancoraVivo(int pidfd) { return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0; }

ssize_t leggiTutto(int fd, char* dove, std::size_t quanti) {
    std::size_t letti = 0;
    while (letti < quanti) {
        ssize_t n = ::read(fd, dove + letti, quanti - letti);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        letti += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(letti);
}

bool stessoContenuto(int a, int b) {
    std::array<char, 65536> primo{}, secondo{};
    for (;;) {
        const ssize_t n = leggiTutto(a, primo.data(), primo.size());
        const ssize_t m = leggiTutto(b, secondo.data(), secondo.size());
        if (n < 0 || m < 0 || n != m) return false;
        if (n == 0) return true;
        if (std::memcmp(primo.data(), secondo.data(), static_cast<std::size_t>(n)) != 0) return false;
    }
}

} // namespace

bool utente(int fd) {
    ucred credenziali{};
    socklen_t lunghezza = sizeof(credenziali);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credenziali, &lunghezza) == 0 &&
           credenziali.uid == ::getuid();
}

int pidfdDelPeer(int fd) {
    int pidfd = -1;
    socklen_t lunghezza = sizeof(pidfd);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &lunghezza) != 0) return -1;
    // The kernel makes it close-on-exec already.
    return pidfd;
}

bool kernelIndicaIlProcesso() {
    static const bool indica = [] {
        int coppia[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, coppia) != 0) return false;
        const int pidfd = pidfdDelPeer(coppia[0]);
        const bool risposto = pidfd >= 0;
        if (risposto) ::close(pidfd);
        ::close(coppia[0]);
        ::close(coppia[1]);
        return risposto;
    }();
    return indica;
}

bool stessoEseguibile(int fd, const std::filesystem::path& atteso, const SorgentePidfd& sorgente) {
    Fd pidfd(sorgente(fd));
    if (!pidfd) return false;
    const pid_t pid = pidDi(pidfd.get());
    if (pid <= 0) return false;
    const std::string programma = "/proc/" + std::to_string(pid) + "/exe";
    Fd suo(::open(programma.c_str(), O_RDONLY | O_CLOEXEC));
    // Opened first, checked after: had the pid been reused, the pidfd would
    // no longer reach a live process.
    if (!suo || !ancoraVivo(pidfd.get())) return false;
    Fd nostro(::open(atteso.c_str(), O_RDONLY | O_CLOEXEC));
    return nostro && stessoContenuto(suo.get(), nostro.get());
}

} // namespace orvanto::PeerCheck
