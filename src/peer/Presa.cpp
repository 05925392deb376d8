#include "peer/Presa.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>

namespace orvanto {
namespace {

void attesa(int fd, int opzione, std::chrono::milliseconds durata) {
    timeval tempo{};
    tempo.tv_sec = static_cast<time_t>(durata.count() / 1000);
    tempo.tv_usec = static_cast<suseconds_t>((durata.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, opzione, &tempo, sizeof tempo);
}

// Whether `fd` has something to read before `scadenza`; errno ETIMEDOUT when not.
bool pronta(int fd, std::chrono::steady_clock::time_point scadenza) {
    pollfd voce{fd, POLLIN, 0};
    for (;;) {
        const auto resto =
            std::chrono::ceil<std::chrono::milliseconds>(scadenza - std::chrono::steady_clock::now());
        if (resto.count() <= 0) break;
        const int pronti = ::poll(&voce, 1, static_cast<int>(std::min<long long>(resto.count(), 60'000)));
        if (pronti > 0) return true;
        if (pronti < 0 && errno != EINTR) return false;
    }
    errno = ETIMEDOUT;
    return false;
}

} // namespace

Presa::~Presa() {
    if (fd_ >= 0) ::close(fd_);
}

void Presa::spegni() const {
    std::lock_guard lock(serratura_);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

GlobalQueue::Interruption Presa::spegniAllUscita() const {
    return GlobalQueue::Interruption([this] { spegni(); });
}

void Presa::chiudi() {
    std::lock_guard lock(serratura_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int Presa::rilascia() {
    std::lock_guard lock(serratura_);
    return std::exchange(fd_, -1);
}

bool Presa::leggiTutto(int fd, std::span<std::uint8_t> dove, Scadenza scadenza) {
    std::size_t letti = 0;
    while (letti < dove.size()) {
        if (scadenza && !pronta(fd, *scadenza)) return false;
        const ssize_t n = ::recv(fd, dove.data() + letti, dove.size() - letti, scadenza ? MSG_DONTWAIT : 0);
        if (n < 0 && (errno == EINTR || (scadenza && errno == EAGAIN))) continue;
        if (n <= 0) {
            if (n == 0) errno = 0;
            return false;
        }
        letti += static_cast<std::size_t>(n);
    }
    return true;
}

bool Presa::scriviTutto(int fd, std::span<const std::uint8_t> dati) {
    std::size_t scritti = 0;
    while (scritti < dati.size()) {
        const ssize_t n = ::send(fd, dati.data() + scritti, dati.size() - scritti, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        scritti += static_cast<std::size_t>(n);
    }
    return true;
}

void Presa::bloccante(int fd) {
    const int flag = ::fcntl(fd, F_GETFL);
    if (flag >= 0 && (flag & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flag & ~O_NONBLOCK);
}

void Presa::attesaLettura(int fd, std::chrono::milliseconds durata) {
    attesa(fd, SO_RCVTIMEO, durata);
}

void Presa::attesaScrittura(int fd, std::chrono::milliseconds durata) {
    attesa(fd, SO_SNDTIMEO, durata);
}

} // namespace orvanto
