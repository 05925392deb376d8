// An assistant's calls through the whole chain on two machines, beside the
// bare chain, in one run. A (DueOrvanto, B beside it) runs the installed
// `orvanto` (PrefissoDiProva) with the connector on and set_exit_edge
// allowed always; the client (ClienteMCP) starts the installed
// `orvanto-mcp` in A's namespace as a client would. Timed from the request
// line's write to its reply line's read: set_exit_edge, alternating "left"
// and "right" so that each call reaches the executor (client → orvanto-mcp
// → socket → SessioneMCP → the action's flow → executor → reply), and
// get_status; then the helper's cold start, from its spawn to the first
// relayed reply (initialize, initialized, get_status). The bare chain takes
// the same lines through `relay-nudo` (stdio to the socket, byte for byte)
// to `server-risposta-fissa`, which answers each with one fixed line as
// long as ours; a ping shows the chain with no tool. Bounded, for the bare
// chain and the ping, by the wakeups of the processes on a round trip (two
// pipes, one socket, the main loops) on a loaded machine; for the tools by
// their work on A's main thread: the action by its settings, whose suite
// file (the activity log in it) is parsed, serialised and rewritten with an
// fsync, get_status by gathering the state. Median and p99, printed, never
// asserted; targets: the action's median within 2 ms of the bare chain's,
// get_status within 1 ms.
//
//   build/default/bench/AssistenteBench [calls per row, default 300]

#include "Misure.hpp"
#include "support/ClienteMCP.hpp"
#include "support/DueOrvanto.hpp"
#include "support/PrefissoDiProva.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Orologio = std::chrono::steady_clock;

namespace {

constexpr int avviiFreddi = 30;

double ms(Orologio::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

json chiamata(long long id, const std::string& attrezzo, const json& argomenti) {
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"method", "tools/call"},
            {"params", {{"name", attrezzo}, {"arguments", argomenti}}}};
}

// One round trip: the line written, one line read. Ends the run when no line comes.
double giro(ClienteMCP& cliente, const std::string& riga, const char* cosa) {
    const auto inizio = Orologio::now();
    cliente.mandaRiga(riga);
    const auto risposta = cliente.riga(30s);
    const auto fine = Orologio::now();
    if (!risposta) {
        std::fprintf(stderr, "%s: no reply\n%s\n", cosa, cliente.trascrizione().c_str());
        std::exit(1);
    }
    return ms(fine - inizio);
}

struct Riga {
    const char* nome;
    Misure nostra;
    Misure nuda;
    double obiettivo; // ms over the bare median, 0 for none
};

void stampa(const std::vector<Riga>& righe) {
    std::printf("\n%-40s %10s %10s   %10s %10s   %9s  %s\n", "", "ours med", "ours p99", "bare med", "bare p99",
                "med diff", "target");
    for (const auto& r : righe) {
        const double scarto = r.nostra.mediana - r.nuda.mediana;
        std::printf("%-40s %8.3f ms %7.3f ms   %7.3f ms %7.3f ms   %+6.3f ms  ", r.nome, r.nostra.mediana,
                    r.nostra.p99, r.nuda.mediana, r.nuda.p99, scarto);
        if (r.obiettivo > 0)
            std::printf("within %.0f ms: %s\n", r.obiettivo, scarto <= r.obiettivo ? "met" : "NOT met");
        else
            std::printf("reported\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    const int chiamate = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    ::setenv("LANG", "en_GB.UTF-8", 1);
    DueOrvanto due(ORVANTO_SOURCE_DIR);
    if (!due.ready()) {
        std::fprintf(stderr, "the two machines cannot be made here: %s\n", due.failure().c_str());
        return 1;
    }
    PrefissoDiProva prefisso(ORVANTO_BUILD_DIR, CMAKE_COMMAND);
    if (!prefisso.ready()) {
        std::fprintf(stderr, "%s\n", prefisso.failure().c_str());
        return 1;
    }
    SideDesktop& a = due.a();
    const auto impostazioni = a.configHome() / "orvanto";
    std::filesystem::create_directories(impostazioni);
    std::ofstream(impostazioni / "com%2Enorvel%2Eorvanto.json")
        << R"({"guida.4_0.mostrata": true, "connettore.assistenti": true, "connettore.ai.sempre.set_exit_edge": true})";
    due.startOrvanto(due.b());
    auto orvanto = a.start({prefisso.orvanto().string()}, "orvanto");
    const auto run = due.machines().folder() / "A" / "run" / "orvanto";
    if (!TwoMachines::waitUntil([&] { return std::filesystem::exists(run / "connettore.sock"); }, 60s)) {
        std::fprintf(stderr, "A's connector does not serve\n%s\n", orvanto->log().c_str());
        return 1;
    }
    const auto ingresso = TwoMachines::enter(due.machines().sender());
    const auto ambiente = a.environment();

    // Ours: one client for both rows, initialised, its first calls not counted.
    ClienteMCP nostro(ingresso, prefisso.mcp().string(), ambiente, "bench");
    if (nostro.inizializza().is_null()) {
        std::fprintf(stderr, "no initialize reply\n%s\n", nostro.trascrizione().c_str());
        return 1;
    }
    long long id = nostro.prossimoId() + 1000;
    const auto stato = [&] { return chiamata(id++, "get_status", json::object()).dump(); };
    const auto ping = [&] { return json{{"jsonrpc", "2.0"}, {"id", id++}, {"method", "ping"}}.dump(); };
    auto bordo = [&, sinistro = false]() mutable {
        sinistro = !sinistro;
        return chiamata(id++, "set_exit_edge", {{"edge", sinistro ? "left" : "right"}}).dump();
    };
    std::string rispostaStato, rispostaBordo;
    for (int i = 0; i < 4; ++i) {
        nostro.mandaRiga(stato());
        rispostaStato = nostro.riga(30s).value_or("");
        nostro.mandaRiga(bordo());
        rispostaBordo = nostro.riga(30s).value_or("");
    }
    const json bordoVisto = json::parse(rispostaBordo, nullptr, false);
    if (!bordoVisto.is_object() || !bordoVisto.contains("result") ||
        bordoVisto["result"].value("isError", true)) {
        std::fprintf(stderr, "set_exit_edge does not run without an alert\n%s\n%s\n", nostro.trascrizione().c_str(),
                     orvanto->log().c_str());
        return 1;
    }
    std::vector<double> tempiStato, tempiBordo, tempiPing;
    for (int i = 0; i < chiamate; ++i) {
        tempiBordo.push_back(giro(nostro, bordo(), "set_exit_edge"));
        tempiStato.push_back(giro(nostro, stato(), "get_status"));
        tempiPing.push_back(giro(nostro, ping(), "ping"));
    }

    // Bare: the same lines, a fixed reply as long as ours.
    const auto nuda = run / "nuda.sock";
    auto server = a.start({SERVER_RISPOSTA_FISSA, nuda.string(), rispostaStato}, "server-risposta-fissa");
    if (!TwoMachines::waitUntil([&] { return server->log().find("pronto") != std::string::npos; }, 20s)) {
        std::fprintf(stderr, "the bare server does not listen\n");
        return 1;
    }
    auto ambienteNudo = ambiente;
    ambienteNudo.push_back("ORVANTO_CONNETTORE_SOCKET=" + nuda.string());
    std::vector<double> nudiStato, nudiBordo, nudiPing;
    {
        ClienteMCP nudo(ingresso, RELAY_NUDO, ambienteNudo, "bench");
        for (int i = 0; i < 4; ++i) giro(nudo, stato(), "bare");
        for (int i = 0; i < chiamate; ++i) {
            nudiBordo.push_back(giro(nudo, bordo(), "bare"));
            nudiStato.push_back(giro(nudo, stato(), "bare"));
            nudiPing.push_back(giro(nudo, ping(), "bare"));
        }
    }

    // Cold starts, one after the other, each to its first relayed reply.
    const auto freddo = [&](const std::string& programma, const std::vector<std::string>& env) {
        const auto inizio = Orologio::now();
        ClienteMCP cliente(ingresso, programma, env, "bench");
        cliente.mandaRiga(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
        if (!cliente.riga(30s)) std::exit(1);
        cliente.mandaRiga(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        cliente.mandaRiga(chiamata(2, "get_status", json::object()).dump());
        if (!cliente.riga(30s)) std::exit(1);
        return ms(Orologio::now() - inizio);
    };
    std::vector<double> freddiNostri, freddiNudi;
    for (int i = 0; i < avviiFreddi; ++i) {
        freddiNostri.push_back(freddo(prefisso.mcp().string(), ambiente));
        freddiNudi.push_back(freddo(RELAY_NUDO, ambienteNudo));
    }

    std::printf("%d calls a row, %d cold starts; A and B on two namespaces, ours: the installed orvanto-mcp and "
                "orvanto, bare: relay-nudo and server-risposta-fissa\n",
                chiamate, avviiFreddi);
    stampa({{"set_exit_edge, allowed always", misure(tempiBordo), misure(nudiBordo), 2},
            {"get_status", misure(tempiStato), misure(nudiStato), 1},
            {"ping (relayed, the session answers)", misure(tempiPing), misure(nudiPing), 0},
            {"cold start to first relayed reply", misure(freddiNostri), misure(freddiNudi), 0}});
    return 0;
}
