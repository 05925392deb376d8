#include "connector-tool/AvvioApp.hpp"

#include "platform/localsocket/PeerCheck.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace orvanto::AvvioApp {
namespace fs = std::filesystem;

std::optional<fs::path> programmaFidato(const std::string& percorso) {
    if (percorso.empty() || percorso.front() != '/') return std::nullopt;
    char* risolto = ::realpath(percorso.c_str(), nullptr);
    if (!risolto) return std::nullopt;
    fs::path programma(risolto);
    std::free(risolto);
    struct stat info {};
    if (::stat(programma.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (info.st_uid != ::getuid() && info.st_uid != 0) return std::nullopt;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::nullopt;
    if (::access(programma.c_str(), X_OK) != 0) return std::nullopt;
    return programma;
}

bool avviaStaccato(const std::vector<std::string>& argv) {
    // A child that ends is reaped by the kernel: no zombie however long the
    // client keeps us.
    struct sigaction figli {};
    figli.sa_handler = SIG_IGN;
    figli.sa_flags = SA_NOCLDWAIT;
    ::sigaction(SIGCHLD, &figli, nullptr);
    posix_spawn_file_actions_t azioni;
    posix_spawnattr_t attributi;
    ::posix_spawn_file_actions_init(&azioni);
    ::posix_spawnattr_init(&attributi);
    for (int fd = 0; fd < 3; ++fd) ::posix_spawn_file_actions_addopen(&azioni, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    sigset_t predefiniti;
    sigemptyset(&predefiniti);
    sigaddset(&predefiniti, SIGPIPE);
    sigaddset(&predefiniti, SIGCHLD);
    ::posix_spawnattr_setsigdefault(&attributi, &predefiniti);
    ::posix_spawnattr_setflags(&attributi, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argomenti;
    for (const auto& a : argv) argomenti.push_back(const_cast<char*>(a.c_str()));
    argomenti.push_back(nullptr);
    pid_t pid = -1;
    const int esito = ::posix_spawn(&pid, argomenti[0], &azioni, &attributi, argomenti.data(), environ);
    ::posix_spawn_file_actions_destroy(&azioni);
    ::posix_spawnattr_destroy(&attributi);
    return esito == 0;
}

int collegaSocket(const std::string& percorso) {
    sockaddr_un indirizzo{};
    if (percorso.empty() || percorso.size() > sizeof indirizzo.sun_path - 1) return -1;
    const fs::path socket(percorso);
    struct stat info {};
    const fs::path cartella = socket.parent_path();
    if (::lstat(cartella.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0)
        return -1;
    if (::lstat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    indirizzo.sun_family = AF_UNIX;
    std::memcpy(indirizzo.sun_path, percorso.data(), percorso.size());
    // SUN_LEN's length (glibc's macro reads through a null pointer).
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&indirizzo), static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + percorso.size())) != 0 ||
        !PeerCheck::utente(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace orvanto::AvvioApp
