// The assistants' local channel as an AI client's helper uses it: one ping
// line written, its reply read, again, measured through `canale-di-prova`
// (the channel with its sessions, in a process of its own) over one
// connection and over eight at once, beside a bare Unix-socket line echo
// served by one thread with poll. Median and 99th percentile of a round
// trip, and lines per second over all connections. Bounded by the machine's
// cores: the client threads, the channel's queue and its main thread share
// them. Printed, never asserted. Run by hand: build/default/bench/CanaleLocaleBench

#include "Misure.hpp"
#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;

namespace {

constexpr int pingPerConnessione = 4000;
const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n";

sockaddr_un indirizzo(const std::string& percorso) {
    sockaddr_un dove{};
    dove.sun_family = AF_UNIX;
    std::strncpy(dove.sun_path, percorso.c_str(), sizeof dove.sun_path - 1);
    return dove;
}

int connetti(const std::string& percorso) {
    const auto dove = indirizzo(percorso);
    for (int prova = 0; prova < 200; ++prova) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&dove), sizeof dove) == 0) return fd;
        ::close(fd);
        std::this_thread::sleep_for(20ms);
    }
    std::fprintf(stderr, "cannot connect to %s\n", percorso.c_str());
    std::exit(1);
}

// Round trips of one connection, in milliseconds.
std::vector<double> giri(const std::string& percorso) {
    const int fd = connetti(percorso);
    std::vector<double> tempi;
    std::string ricevuto;
    char buffer[4096];
    for (int i = 0; i < pingPerConnessione; ++i) {
        const auto inizio = Orologio::now();
        if (::send(fd, ping.data(), ping.size(), MSG_NOSIGNAL) != ssize_t(ping.size())) std::exit(1);
        for (;;) {
            if (auto fine = ricevuto.find('\n'); fine != std::string::npos) {
                ricevuto.erase(0, fine + 1);
                break;
            }
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                std::fprintf(stderr, "the server closed the connection\n");
                std::exit(1);
            }
            ricevuto.append(buffer, static_cast<std::size_t>(n));
        }
        tempi.push_back(std::chrono::duration<double, std::milli>(Orologio::now() - inizio).count());
    }
    ::close(fd);
    return tempi;
}

void misura(const char* nome, const std::string& percorso, int connessioni) {
    std::vector<std::vector<double>> perFilo(static_cast<std::size_t>(connessioni));
    std::vector<std::thread> fili;
    const auto inizio = Orologio::now();
    for (int i = 0; i < connessioni; ++i) fili.emplace_back([&, i] { perFilo[i] = giri(percorso); });
    for (auto& filo : fili) filo.join();
    const double secondi = std::chrono::duration<double>(Orologio::now() - inizio).count();
    std::vector<double> tutti;
    for (auto& tempi : perFilo) tutti.insert(tutti.end(), tempi.begin(), tempi.end());
    const auto [mediana, p99] = misure(tutti);
    std::printf("%-34s %2d conn.  median %7.3f ms  p99 %7.3f ms  %9.0f lines/s\n", nome, connessioni, mediana, p99,
                double(tutti.size()) / secondi);
}

// A bare line echo: one thread, poll over the listener and its connections.
class Eco {
public:
    explicit Eco(std::string percorso) : percorso_(std::move(percorso)) {
        ascolto_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto dove = indirizzo(percorso_);
        if (::bind(ascolto_, reinterpret_cast<const sockaddr*>(&dove), sizeof dove) != 0 || ::listen(ascolto_, 8) != 0)
            std::exit(1);
        ::pipe2(fine_, O_CLOEXEC);
        filo_ = std::thread([this] { servi(); });
    }
    ~Eco() {
        [[maybe_unused]] auto scritti = ::write(fine_[1], "x", 1);
        filo_.join();
        ::close(ascolto_);
        ::unlink(percorso_.c_str());
    }

private:
    void servi() {
        std::vector<pollfd> attese{{fine_[0], POLLIN, 0}, {ascolto_, POLLIN, 0}};
        std::vector<std::string> resti(2);
        char buffer[65536];
        for (;;) {
            if (::poll(attese.data(), attese.size(), -1) < 0) continue;
            if (attese[0].revents) break;
            if (attese[1].revents & POLLIN) {
                attese.push_back({::accept4(ascolto_, nullptr, nullptr, SOCK_CLOEXEC), POLLIN, 0});
                resti.emplace_back();
            }
            for (std::size_t i = 2; i < attese.size(); ++i) {
                if (!(attese[i].revents & (POLLIN | POLLHUP))) continue;
                const ssize_t n = ::recv(attese[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    ::close(attese[i].fd);
                    attese.erase(attese.begin() + static_cast<long>(i));
                    resti.erase(resti.begin() + static_cast<long>(i));
                    --i;
                    continue;
                }
                resti[i].append(buffer, static_cast<std::size_t>(n));
                const auto fine = resti[i].rfind('\n');
                if (fine == std::string::npos) continue;
                ::send(attese[i].fd, resti[i].data(), fine + 1, MSG_NOSIGNAL);
                resti[i].erase(0, fine + 1);
            }
        }
        for (std::size_t i = 2; i < attese.size(); ++i) ::close(attese[i].fd);
    }

    std::string percorso_;
    int ascolto_ = -1;
    int fine_[2] = {-1, -1};
    std::thread filo_;
};

} // namespace

int main() {
    TemporaryFolder cartella;
    const std::string canale = (cartella.path() / "orvanto" / "connettore.sock").string();
    const std::string eco = (cartella.path() / "eco.sock").string();
    int nulla[2];
    ::pipe2(nulla, O_CLOEXEC);
    const pid_t pid = spawnProcess({CANALE_DI_PROVA, canale}, currentEnvironment(), {{1, nulla[1]}});
    ::close(nulla[1]);
    if (pid <= 0) return 1;
    std::printf("ping round trips, %d per connection\n", pingPerConnessione);
    for (int connessioni : {1, 8}) {
        misura("canale-di-prova (sessions)", canale, connessioni);
        Eco servitore(eco);
        misura("bare line echo, one poll thread", eco, connessioni);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(nulla[0]);
    return 0;
}
