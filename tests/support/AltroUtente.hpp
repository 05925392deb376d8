#pragma once

// A process of another user (uid and gid 65534) that tries to take UDP
// addresses of a port from us: it binds a socket to each address with every
// mix of SO_REUSEADDR and SO_REUSEPORT, keeps those it could bind and counts
// what reaches them, until it is ended. Needs root, to change user.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanto {

class AltroUtente {
public:
    struct Tentativo {
        sockaddr_in dove{};
        bool reuseAddr = false;
        bool reusePort = false;
        int errore = 0;  // 0: bound

        std::string descrizione() const {
            char text[INET_ADDRSTRLEN] = "?";
            ::inet_ntop(AF_INET, &dove.sin_addr, text, sizeof text);
            return std::string(text) + ":" + std::to_string(ntohs(dove.sin_port)) +
                   (reuseAddr ? " SO_REUSEADDR" : "") + (reusePort ? " SO_REUSEPORT" : "");
        }
    };

    explicit AltroUtente(const std::vector<sockaddr_in>& indirizzi) {
        for (const auto& dove : indirizzi)
            for (const bool addr : {false, true})
                for (const bool port : {false, true}) tentativi_.push_back({dove, addr, port, 0});
        int rapporto[2], comando[2];
        if (::pipe2(rapporto, O_CLOEXEC) != 0 || ::pipe2(comando, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(rapporto[0]);
            ::close(comando[1]);
            figlio(rapporto[1], comando[0]);
        }
        ::close(rapporto[1]);
        ::close(comando[0]);
        rapporto_ = rapporto[0];
        comando_ = comando[1];
        if (pid_ < 0) {
            ADD_FAILURE() << "fork";
            return;
        }
        // The outcome of each attempt, in order.
        for (auto& t : tentativi_)
            if (!leggi(t.errore, std::chrono::seconds(10))) {
                ADD_FAILURE() << "the other user's process did not answer";
                return;
            }
    }

    ~AltroUtente() {
        if (comando_ >= 0) ::close(comando_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        if (rapporto_ >= 0) ::close(rapporto_);
    }
    AltroUtente(const AltroUtente&) = delete;
    AltroUtente& operator=(const AltroUtente&) = delete;

    const std::vector<Tentativo>& tentativi() const { return tentativi_; }

    // Datagrams its sockets have received so far.
    int ricevuti() {
        int uno = 0;
        while (leggi(uno, std::chrono::seconds(0))) ++ricevuti_;
        return ricevuti_;
    }

private:
    // In the child: only system calls from here on.
    [[noreturn]] void figlio(int rapporto, int comando) {
        // Nothing of ours goes with it but the two pipes.
        const unsigned a = static_cast<unsigned>(std::min(rapporto, comando));
        const unsigned b = static_cast<unsigned>(std::max(rapporto, comando));
        ::close_range(3, a - 1, 0);
        ::close_range(a + 1, b - 1, 0);
        ::close_range(b + 1, ~0u, 0);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        std::array<pollfd, 64> attese{};
        nfds_t quante = 0;
        attese[quante++] = {comando, POLLIN, 0};
        const int on = 1;
        for (const auto& t : tentativi_) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            if (t.reuseAddr) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            if (t.reusePort) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
            int esito = ::bind(fd, reinterpret_cast<const sockaddr*>(&t.dove), sizeof t.dove) == 0 ? 0 : errno;
            if (esito == 0 && quante < attese.size())
                attese[quante++] = {fd, POLLIN, 0};
            else
                ::close(fd);
            if (::write(rapporto, &esito, sizeof esito) != sizeof esito) ::_exit(3);
        }
        for (;;) {
            if (::poll(attese.data(), quante, -1) < 0 && errno != EINTR) ::_exit(4);
            if (attese[0].revents) ::_exit(0);  // ended
            for (nfds_t i = 1; i < quante; ++i) {
                if (!(attese[i].revents & POLLIN)) continue;
                char buffer[2048];
                if (::recv(attese[i].fd, buffer, sizeof buffer, MSG_DONTWAIT) < 0) continue;
                const int uno = 1;
                if (::write(rapporto, &uno, sizeof uno) != sizeof uno) ::_exit(3);
            }
        }
    }

    bool leggi(int& valore, std::chrono::milliseconds limite) {
        pollfd attesa{rapporto_, POLLIN, 0};
        if (::poll(&attesa, 1, static_cast<int>(limite.count())) <= 0) return false;
        return ::read(rapporto_, &valore, sizeof valore) == sizeof valore;
    }

    std::vector<Tentativo> tentativi_;
    pid_t pid_ = -1;
    int rapporto_ = -1;
    int comando_ = -1;
    int ricevuti_ = 0;
};

} // namespace orvanto
