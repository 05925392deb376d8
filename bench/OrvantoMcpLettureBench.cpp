// What an assistant waits for a read: the round trip of ping, get_status and
// read_guide with a question, from the client's first byte written to its
// reply line read, through the relay an AI client starts, with one client and
// with eight at once (the channel's most), in three rows of one run:
//
//   orvanto-mcp to canale-di-prova  the helper relaying to the channel without
//                                   the program check, its tools answering in
//                                   a process of its own;
//   socat to canale-di-prova        `socat STDIO UNIX-CONNECT:<socket>`, the
//                                   relay a user could type with, to the same;
//   orvanto-mcp to orvanto          the helper relaying to the real
//                                   application, connector on.
//
// Everything runs on A, the sender's side of two simulated machines
// (DueOrvanto): A's network namespace and mounts, A's user, A's X server;
// each client is the relay's process with its standard input and output piped
// to a thread of the bench. Each client is warm before it is timed (its
// initialize, a first call of each tool answered by the server behind it).
// Median and 99th percentile of each call, and calls per second over all of a
// row's clients. What bounds it: the cores it is given, shared by the client
// threads, the relays and the server's single main thread, which answers every
// line of every connection in turn; read_guide is bounded by the guide's
// search, ping by the hops alone (two pipes and a socket each way with the
// helper or socat between). The target, printed and never asserted: the
// helper's median within 1 ms of socat's.
//
//   sudo taskset -c <cores> build/default/bench/OrvantoMcpLettureBench

#include "Misure.hpp"
#include "support/ChildProcess.hpp"
#include "support/DueOrvanto.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <latch>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;

namespace {

// Rounds of the three calls per client: with one client, and each of eight.
constexpr int giriDaSolo = 400;
constexpr int giriInOtto = 100;

struct Chiamata {
    const char* nome;
    std::string metodo;
    std::string parametri;
};

const std::array<Chiamata, 3> chiamate = {{
    {"ping", "ping", "{}"},
    {"get_status", "tools/call", R"({"name":"get_status","arguments":{}})"},
    {"read_guide", "tools/call",
     R"({"name":"read_guide","arguments":{"search":"how do I send files to another computer"}})"},
}};

std::string riga(int id, const std::string& metodo, const std::string& parametri) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + metodo + R"(","params":)" +
           parametri + "}\n";
}

// A relay's process, its standard input and output piped here.
class Relay {
  public:
    Relay(const std::vector<std::string>& argv, const std::vector<std::string>& ambiente) {
        int dentro[2], fuori[2];
        if (::pipe2(dentro, O_CLOEXEC) != 0 || ::pipe2(fuori, O_CLOEXEC) != 0) return;
        pid_ = spawnProcess(argv, ambiente, {{0, dentro[0]}, {1, fuori[1]}});
        ::close(dentro[0]);
        ::close(fuori[1]);
        scrivi_ = dentro[1];
        leggi_ = fuori[0];
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;
    // Its input ends, as when the client quits; it ends by itself.
    ~Relay() {
        ::close(scrivi_);
        if (pid_ > 0 && !finito(5s)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(leggi_);
    }

    // The next reply line to `testo`, none when none came within 30 s.
    std::optional<std::string> chiedi(const std::string& testo) {
        if (::write(scrivi_, testo.data(), testo.size()) != ssize_t(testo.size())) return std::nullopt;
        return prossima();
    }
    void manda(const std::string& testo) {
        [[maybe_unused]] auto scritti = ::write(scrivi_, testo.data(), testo.size());
    }

  private:
    // Read in blocks, unlike the tests' byte-at-a-time reader: a reply of
    // several KiB must not cost the client a system call per byte.
    std::optional<std::string> prossima() {
        const auto entro = Orologio::now() + 30s;
        for (;;) {
            if (const auto fine = resto_.find('\n'); fine != std::string::npos) {
                std::string linea = resto_.substr(0, fine);
                resto_.erase(0, fine + 1);
                return linea;
            }
            const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(entro - Orologio::now());
            pollfd attesa{leggi_, POLLIN, 0};
            if (resta.count() <= 0 || ::poll(&attesa, 1, static_cast<int>(resta.count())) <= 0)
                return std::nullopt;
            char blocco[65536];
            const ssize_t n = ::read(leggi_, blocco, sizeof blocco);
            if (n <= 0) return std::nullopt;
            resto_.append(blocco, static_cast<std::size_t>(n));
        }
    }
    bool finito(Orologio::duration limite) {
        const auto entro = Orologio::now() + limite;
        while (Orologio::now() < entro) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    pid_t pid_ = -1;
    int scrivi_ = -1, leggi_ = -1;
    std::string resto_;
};

struct Strada {
    const char* nome;
    std::vector<std::string> argv;
    std::vector<std::string> ambiente;
};

// One client's relay once warm: initialized, and each tool answered by the
// server behind it, not by the helper alone (a connection the channel
// refused while a client before it was still going counts as not warm).
std::unique_ptr<Relay> caldo(const Strada& strada, int& id) {
    const auto entro = Orologio::now() + 30s;
    while (Orologio::now() < entro) {
        auto relay = std::make_unique<Relay>(strada.argv, strada.ambiente);
        const auto inizializzato = relay->chiedi(
            riga(++id, "initialize",
                 R"({"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench"}})"));
        if (!inizializzato || inizializzato->find(R"("serverInfo")") == std::string::npos) continue;
        relay->manda(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                     "\n");
        bool servito = true;
        for (const auto& chiamata : chiamate) {
            const auto risposta = relay->chiedi(riga(++id, chiamata.metodo, chiamata.parametri));
            servito = servito && risposta && risposta->starts_with("{") &&
                      risposta->find(R"("available":false)") == std::string::npos &&
                      risposta->find(R"("isError":true)") == std::string::npos;
        }
        if (servito) return relay;
        std::this_thread::sleep_for(100ms);
    }
    std::fprintf(stderr, "%s: no client got warm within 30 s\n", strada.nome);
    std::exit(1);
}

struct Riga {
    std::array<Misure, 3> misure;
    double chiamateAlSecondo;
};

Riga misura(const Strada& strada, int clienti) {
    const int giri = clienti == 1 ? giriDaSolo : giriInOtto;
    std::vector<std::array<std::vector<double>, 3>> tempi(static_cast<std::size_t>(clienti));
    std::latch pronti(clienti + 1), via(1), fatti(clienti), chiudi(1);
    std::vector<std::thread> fili;
    for (int c = 0; c < clienti; ++c)
        fili.emplace_back([&, c] {
            // The relay is started on this thread and ends with it.
            int id = 0;
            auto relay = caldo(strada, id);
            pronti.count_down();
            via.wait();
            for (int g = 0; g < giri; ++g)
                for (std::size_t k = 0; k < chiamate.size(); ++k) {
                    const auto testo = riga(++id, chiamate[k].metodo, chiamate[k].parametri);
                    const auto inizio = Orologio::now();
                    const auto risposta = relay->chiedi(testo);
                    const auto fine = Orologio::now();
                    if (!risposta ||
                        risposta->find(R"("id":)" + std::to_string(id) + ",") == std::string::npos) {
                        std::fprintf(stderr, "%s: %s went unanswered or out of turn: %s\n", strada.nome,
                                     chiamate[k].nome,
                                     risposta ? risposta->substr(0, 200).c_str() : "(nothing)");
                        std::exit(1);
                    }
                    tempi[c][k].push_back(std::chrono::duration<double, std::milli>(fine - inizio).count());
                }
            fatti.count_down();
            // Every client's relay stays connected until the last is done.
            chiudi.wait();
        });
    pronti.arrive_and_wait();
    const auto inizio = Orologio::now();
    via.count_down();
    fatti.wait();
    const double secondi = std::chrono::duration<double>(Orologio::now() - inizio).count();
    chiudi.count_down();
    for (auto& filo : fili)
        filo.join();

    Riga risultato{};
    for (std::size_t k = 0; k < chiamate.size(); ++k) {
        std::vector<double> tutti;
        for (const auto& cliente : tempi)
            tutti.insert(tutti.end(), cliente[k].begin(), cliente[k].end());
        risultato.misure[k] = misure(tutti);
    }
    risultato.chiamateAlSecondo = double(clienti) * giri * double(chiamate.size()) / secondi;
    return risultato;
}

// What a started process wrote to its log once `testo` shows there, from the
// start of that line; empty when it does not within `limite`.
std::string rigaNelLog(MachineProcess& processo, const std::string& testo, Orologio::duration limite) {
    std::string trovata;
    TwoMachines::waitUntil(
        [&] {
            const auto log = processo.log();
            const auto dove = log.find(testo);
            if (dove == std::string::npos) return false;
            trovata = log.substr(dove, log.find('\n', dove) - dove);
            return true;
        },
        limite);
    return trovata;
}

} // namespace

int main() {
    DueOrvanto due(ORVANTO_SOURCE_DIR);
    if (!due.ready()) {
        std::fprintf(stderr, "the two machines cannot be made here: %s\n", due.failure().c_str());
        return 1;
    }
    SideDesktop& a = due.a();
    const auto& latoA = due.machines().sender();

    // A's user switched the connector on at an earlier start.
    std::filesystem::create_directories(a.configHome() / "orvanto");
    std::ofstream(a.configHome() / "orvanto" / "com%2Enorvel%2Eorvanto.json")
        << R"({"connettore.assistenti": true})";
    MachineProcess& orvanto = due.startOrvanto(a);
    const std::string canaleSu = "Canale su ";
    const std::string annuncio = rigaNelLog(orvanto, "[Connettore] " + canaleSu, 60s);
    if (annuncio.empty()) {
        std::fprintf(stderr, "orvanto's channel did not start:\n%s\n", orvanto.log().c_str());
        return 1;
    }
    const auto inizioPercorso = annuncio.find(canaleSu) + canaleSu.size();
    const std::string socketApp =
        annuncio.substr(inizioPercorso, annuncio.find(':', inizioPercorso) - inizioPercorso);

    const std::string socketProva = (due.machines().folder() / "prova" / "connettore.sock").string();
    auto entra = [&](std::vector<std::string> argv) {
        auto completo = TwoMachines::enter(latoA);
        completo.insert(completo.end(), argv.begin(), argv.end());
        return completo;
    };
    auto canale = a.start({CANALE_DI_PROVA, socketProva}, "canale-di-prova");
    if (rigaNelLog(*canale, "pronto", 30s).empty()) {
        std::fprintf(stderr, "canale-di-prova did not start:\n%s\n", canale->log().c_str());
        return 1;
    }

    const std::vector<Strada> strade = {
        {"orvanto-mcp to canale-di-prova", entra({ORVANTO_MCP}),
         a.environment({"ORVANTO_CONNETTORE_SOCKET=" + socketProva})},
        {"socat to canale-di-prova", entra({"socat", "STDIO", "UNIX-CONNECT:" + socketProva}),
         a.environment()},
        {"orvanto-mcp to orvanto", entra({ORVANTO_MCP}), a.environment()},
    };
    std::vector<std::array<Riga, 2>> righe;
    for (const auto& strada : strade)
        righe.push_back({misura(strada, 1), misura(strada, 8)});

    std::printf(
        "Read round trips on A, first byte written to reply line read, in ms; %d rounds of the three calls "
        "with one client, %d for each of eight\n",
        giriDaSolo, giriInOtto);
    std::printf("%-32s %7s  %17s  %17s  %17s  %8s\n", "", "", "ping", "get_status", "read_guide", "");
    std::printf("%-32s %7s  %8s %8s  %8s %8s  %8s %8s  %8s\n", "relay to server", "clients", "median", "p99",
                "median", "p99", "median", "p99", "calls/s");
    for (std::size_t s = 0; s < strade.size(); ++s)
        for (std::size_t i = 0; i < 2; ++i) {
            const auto& r = righe[s][i];
            std::printf("%-32s %7d", i == 0 ? strade[s].nome : "", i == 0 ? 1 : 8);
            for (const auto& m : r.misure)
                std::printf("  %8.3f %8.3f", m.mediana, m.p99);
            std::printf("  %8.0f\n", r.chiamateAlSecondo);
        }
    std::printf("target, reported, never asserted: orvanto-mcp's median within 1 ms of socat's, to the same "
                "server\n");
    for (std::size_t i = 0; i < 2; ++i) {
        std::printf("  %d client%s:", i == 0 ? 1 : 8, i == 0 ? " " : "s");
        bool tiene = true;
        for (std::size_t k = 0; k < chiamate.size(); ++k) {
            const double scarto = righe[0][i].misure[k].mediana - righe[1][i].misure[k].mediana;
            tiene = tiene && scarto <= 1.0;
            std::printf("  %s %+.3f ms", chiamate[k].nome, scarto);
        }
        std::printf("  %s\n", tiene ? "met" : "missed");
    }

    orvanto.signal(SIGTERM);
    orvanto.exitWithin(15s);
    canale->signal(SIGTERM);
    canale->exitWithin(10s);
    return 0;
}
