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
// The rows take turns in four passes, pooled. Median and 99th percentile of each call, and calls per second over all of a
// row's clients. What bounds it: the cores it is given, shared by the client
// threads, the relays and the server's single main thread, which answers every
// line of every connection in turn; read_guide is bounded by the guide's
// search, ping by the hops alone (two pipes and a socket each way with the
// helper or socat between). With eight clients a call mostly waits behind the
// others' calls in that thread, so the relay's own share shows in the
// one-client rows, and the eight-client medians move by milliseconds between
// runs on shared cores. The target, printed and never asserted: the helper's
// median within 1 ms of socat's.
//
//   sudo taskset -c <cores> build/default/bench/OrvantoMcpLettureBench

#include "Misure.hpp"
#include "support/ClienteMCP.hpp"
#include "support/DueOrvanto.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;
using nlohmann::json;

namespace {

// Rounds of the three calls per client in each pass: with one client, and
// each of eight. The passes take the rows in turn, so that a change of the
// machine's load falls on every row alike.
constexpr int passate = 4;
constexpr int giriDaSolo = 100;
constexpr int giriInOtto = 25;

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

// A request line with its id, made before the clock starts.
std::string riga(long long id, const Chiamata& chiamata) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + chiamata.metodo +
           R"(","params":)" + chiamata.parametri + "}";
}

struct Strada {
    const char* nome;
    // The start of the relay's argument vector, and its last word.
    std::vector<std::string> ingresso;
    std::string programma;
    std::vector<std::string> ambiente;
};

// One client once warm: initialized, and each call answered by the server
// behind the relay, not by the helper alone (a connection the channel refused
// while a client before it was still going counts as not warm); none when
// none got warm.
std::unique_ptr<ClienteMCP> caldo(const Strada& strada) {
    const auto entro = Orologio::now() + 30s;
    while (Orologio::now() < entro) {
        auto cliente =
            std::make_unique<ClienteMCP>(strada.ingresso, strada.programma, strada.ambiente, "bench");
        bool servito = cliente->inizializza("2025-11-25", 10s).contains("result");
        for (const auto& chiamata : chiamate) {
            if (!servito) break;
            const auto risposta = cliente->chiedi(chiamata.metodo, json::parse(chiamata.parametri), 10s);
            servito = risposta.contains("result") && risposta["result"].is_object() &&
                      !risposta["result"].value("isError", false);
        }
        if (servito) {
            // A renewed connection's list_changed, taken out before the clock starts.
            cliente->notifiche();
            return cliente;
        }
        std::this_thread::sleep_for(100ms);
    }
    return nullptr;
}

// A row's times of each call over its passes, and how long its passes took.
struct Campioni {
    std::array<std::vector<double>, 3> tempi;
    double secondi = 0;
};

// One pass of a row, added to `campioni`; false when a client could not be
// made warm or a reply went wrong, which `guasto` then tells.
bool misura(const Strada& strada, int clienti, Campioni& campioni, std::string& guasto) {
    const int giri = clienti == 1 ? giriDaSolo : giriInOtto;
    std::vector<std::array<std::vector<double>, 3>> tempi(static_cast<std::size_t>(clienti));
    std::latch pronti(clienti + 1), via(1), fatti(clienti), chiudi(1);
    std::mutex guardia;
    auto guasta = [&](std::string perche) {
        const std::lock_guard tenuta(guardia);
        if (guasto.empty()) guasto = std::string(strada.nome) + ": " + perche;
    };
    std::vector<std::thread> fili;
    for (int c = 0; c < clienti; ++c)
        fili.emplace_back([&, c] {
            // The relay is started on this thread and ends with it.
            auto cliente = caldo(strada);
            if (!cliente) guasta("no client got warm within 30 s");
            long long id = cliente ? cliente->prossimoId() : 0;
            pronti.count_down();
            via.wait();
            for (int g = 0; cliente && g < giri; ++g)
                for (std::size_t k = 0; k < chiamate.size(); ++k) {
                    const auto testo = riga(id, chiamate[k]);
                    const auto inizio = Orologio::now();
                    cliente->mandaRiga(testo);
                    const auto risposta = cliente->riga();
                    const auto fine = Orologio::now();
                    // A success reply to this very request: the serialiser puts "error" before "id".
                    if (!risposta || !risposta->starts_with(R"({"id":)" + std::to_string(id++) + ",")) {
                        guasta(std::string(chiamate[k].nome) + " went unanswered or out of turn: " +
                               (risposta ? risposta->substr(0, 200) : "(nothing)"));
                        g = giri;
                        break;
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
    if (!guasto.empty()) return false;
    for (std::size_t k = 0; k < chiamate.size(); ++k)
        for (const auto& cliente : tempi)
            campioni.tempi[k].insert(campioni.tempi[k].end(), cliente[k].begin(), cliente[k].end());
    campioni.secondi += secondi;
    return true;
}

// Whether `testo` shows in a started process's log within `limite`.
bool nelLog(MachineProcess& processo, const std::string& testo, Orologio::duration limite) {
    return TwoMachines::waitUntil([&] { return processo.log().find(testo) != std::string::npos; }, limite);
}

} // namespace

int main() {
    DueOrvanto due(ORVANTO_SOURCE_DIR);
    if (!due.ready()) {
        std::fprintf(stderr, "the two machines cannot be made here: %s\n", due.failure().c_str());
        return 1;
    }
    SideDesktop& a = due.a();

    // A's user switched the connector on at an earlier start.
    std::filesystem::create_directories(a.configHome() / "orvanto");
    std::ofstream(a.configHome() / "orvanto" / "com%2Enorvel%2Eorvanto.json")
        << R"({"connettore.assistenti": true})";
    MachineProcess& orvanto = due.startOrvanto(a);
    if (!nelLog(orvanto, "[Connettore] Canale su ", 60s)) {
        std::fprintf(stderr, "orvanto's channel did not start:\n%s\n", orvanto.log().c_str());
        return 1;
    }

    const std::string socketProva = (due.machines().folder() / "prova" / "connettore.sock").string();
    const auto dentroA = TwoMachines::enter(due.machines().sender());
    auto conSocat = dentroA;
    conSocat.insert(conSocat.end(), {"socat", "STDIO"});
    auto canale = a.start({CANALE_DI_PROVA, socketProva}, "canale-di-prova");
    if (!nelLog(*canale, "pronto", 30s)) {
        std::fprintf(stderr, "canale-di-prova did not start:\n%s\n", canale->log().c_str());
        return 1;
    }

    const std::vector<Strada> strade = {
        {"orvanto-mcp to canale-di-prova", dentroA, ORVANTO_MCP,
         a.environment({"ORVANTO_CONNETTORE_SOCKET=" + socketProva})},
        {"socat to canale-di-prova", conSocat, "UNIX-CONNECT:" + socketProva, a.environment()},
        // Its own socket, where A's user's environment leads it.
        {"orvanto-mcp to orvanto", dentroA, ORVANTO_MCP, a.environment()},
    };
    constexpr std::array<int, 2> quanti = {1, 8};
    std::vector<std::array<Campioni, 2>> campioni(strade.size());
    std::string guasto;
    for (int passata = 0; passata < passate; ++passata)
        for (std::size_t s = 0; s < strade.size(); ++s)
            for (std::size_t i = 0; i < quanti.size(); ++i)
                if (!misura(strade[s], quanti[i], campioni[s][i], guasto)) {
                    std::fprintf(stderr, "%s\n", guasto.c_str());
                    return 1;
                }
    auto mediana = [&](std::size_t s, std::size_t i, std::size_t k) {
        return misure(campioni[s][i].tempi[k]).mediana;
    };

    std::printf(
        "Read round trips on A, first byte written to reply line read, in ms; %d rounds of the three calls "
        "with one client, %d for each of eight, in %d passes\n",
        passate * giriDaSolo, passate * giriInOtto, passate);
    std::printf("%-32s %7s  %17s  %17s  %17s  %8s\n", "", "", "ping", "get_status", "read_guide", "");
    std::printf("%-32s %7s  %8s %8s  %8s %8s  %8s %8s  %8s\n", "relay to server", "clients", "median", "p99",
                "median", "p99", "median", "p99", "calls/s");
    for (std::size_t s = 0; s < strade.size(); ++s)
        for (std::size_t i = 0; i < quanti.size(); ++i) {
            const auto& c = campioni[s][i];
            std::printf("%-32s %7d", i == 0 ? strade[s].nome : "", quanti[i]);
            std::size_t tutte = 0;
            for (const auto& tempi : c.tempi) {
                const auto m = misure(tempi);
                std::printf("  %8.3f %8.3f", m.mediana, m.p99);
                tutte += tempi.size();
            }
            std::printf("  %8.0f\n", double(tutte) / c.secondi);
        }
    std::printf("target, reported, never asserted: orvanto-mcp's median within 1 ms of socat's, to the same "
                "server\n");
    for (std::size_t i = 0; i < quanti.size(); ++i) {
        std::printf("  %d client%s:", quanti[i], quanti[i] == 1 ? " " : "s");
        bool tiene = true;
        for (std::size_t k = 0; k < chiamate.size(); ++k) {
            const double scarto = mediana(0, i, k) - mediana(1, i, k);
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
