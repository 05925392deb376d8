// The bare server beside orvanto's channel in AssistenteBench: a Unix
// socket that answers every request line it reads (one holding "\"id\""), on
// any of its connections, with one fixed line, and nothing else: no
// sessions, no checks, no parsing.
// Usage: server-risposta-fissa SOCKET LINE; it prints "pronto" once it
// listens and ends on SIGTERM.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Connessione {
    int fd;
    std::string ricevuto;
};

bool scrivi(int fd, const std::string& testo) {
    for (std::size_t scritti = 0; scritti < testo.size();) {
        const ssize_t n = ::write(fd, testo.data() + scritti, testo.size() - scritti);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        scritti += static_cast<std::size_t>(n);
    }
    return true;
}

// False when the connection ended.
bool leggi(Connessione& c, const std::string& risposta) {
    char blocco[65536];
    const ssize_t n = ::read(c.fd, blocco, sizeof blocco);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    c.ricevuto.append(blocco, static_cast<std::size_t>(n));
    for (std::size_t a; (a = c.ricevuto.find('\n')) != std::string::npos;) {
        const bool richiesta = c.ricevuto.find("\"id\"") < a;
        c.ricevuto.erase(0, a + 1);
        if (richiesta && !scrivi(c.fd, risposta)) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    sockaddr_un indirizzo{};
    indirizzo.sun_family = AF_UNIX;
    if (std::strlen(argv[1]) >= sizeof indirizzo.sun_path) return 2;
    std::strcpy(indirizzo.sun_path, argv[1]);
    ::unlink(argv[1]);
    const int ascolto = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ascolto < 0 || ::bind(ascolto, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo) != 0 ||
        ::listen(ascolto, 8) != 0)
        return 1;
    const std::string risposta = std::string(argv[2]) + "\n";
    std::puts("pronto");
    std::fflush(stdout);
    std::vector<Connessione> connessioni;
    for (;;) {
        std::vector<pollfd> fd{{ascolto, POLLIN, 0}};
        for (const auto& c : connessioni) fd.push_back({c.fd, POLLIN, 0});
        if (::poll(fd.data(), fd.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        for (std::size_t i = connessioni.size(); i-- > 0;)
            if (fd[i + 1].revents && !leggi(connessioni[i], risposta)) {
                ::close(connessioni[i].fd);
                connessioni.erase(connessioni.begin() + static_cast<std::ptrdiff_t>(i));
            }
        if (fd[0].revents)
            if (const int nuova = ::accept4(ascolto, nullptr, nullptr, SOCK_CLOEXEC); nuova >= 0)
                connessioni.push_back({nuova, {}});
    }
}
