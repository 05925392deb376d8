// The bare relay beside orvanto-mcp in AssistenteBench: standard input to a
// Unix socket and back, byte for byte, with one poll loop and no framing,
// no checks and no answers of its own. The socket is the one
// ORVANTO_CONNETTORE_SOCKET names, as for orvanto-mcp.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// False when `da` ended or either side failed.
bool copia(int da, int a) {
    char blocco[65536];
    ssize_t n;
    do n = ::read(da, blocco, sizeof blocco);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    for (ssize_t scritti = 0; scritti < n;) {
        const ssize_t m = ::write(a, blocco + scritti, static_cast<std::size_t>(n - scritti));
        if (m < 0 && errno == EINTR) continue;
        if (m <= 0) return false;
        scritti += m;
    }
    return true;
}

} // namespace

int main() {
    const char* percorso = std::getenv("ORVANTO_CONNETTORE_SOCKET");
    sockaddr_un indirizzo{};
    indirizzo.sun_family = AF_UNIX;
    if (!percorso || std::strlen(percorso) >= sizeof indirizzo.sun_path) return 2;
    std::strcpy(indirizzo.sun_path, percorso);
    const int presa = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (presa < 0 || ::connect(presa, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo) != 0) return 1;
    pollfd fd[2] = {{0, POLLIN, 0}, {presa, POLLIN, 0}};
    for (;;) {
        if (::poll(fd, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        // The end of the input goes on as the socket's; the replies still come.
        if (fd[0].revents && !copia(0, presa)) {
            ::shutdown(presa, SHUT_WR);
            fd[0].fd = -1;
        }
        if (fd[1].revents && !copia(presa, 1)) return 0;
    }
}
