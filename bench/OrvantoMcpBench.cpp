// orvanto-mcp as an assistant starts it: spawned, one initialize written,
// its reply read, then the end of input and the exit. Median and 99th
// percentile of start to first answer, with the application absent (the
// local session answers) and with `canale-di-prova` serving (relayed),
// beside a bare program that reads one line and writes a fixed reply; and
// the helper's resident size and the shared libraries it maps. Bounded by
// process start-up: exec, the dynamic loader and the libraries' relocation
// dominate. Printed, never asserted; the target is the local median within
// 10 ms of the bare one's. Run by hand: build/default/bench/OrvantoMcpBench

#include "Misure.hpp"
#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;

namespace {

constexpr int avvii = 200;
const std::string inizializza =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench"}}})"
    "\n";

struct Avvio {
    double millisecondi = 0;
    std::string residente;
    std::set<std::string> librerie;
};

// One start of `programma` up to its first answer; what it holds then, when asked.
Avvio avvia(const std::string& programma, const std::vector<std::string>& ambiente, bool guarda) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::exit(1);
    Avvio avvio;
    const auto inizio = Orologio::now();
    const pid_t pid = spawnProcess({programma}, ambiente, {{0, in[0]}, {1, out[1]}});
    ::close(in[0]);
    ::close(out[1]);
    if (::write(in[1], inizializza.data(), inizializza.size()) != ssize_t(inizializza.size())) std::exit(1);
    if (!readLineWithin(out[0], 10s)) {
        std::fprintf(stderr, "%s gave no answer\n", programma.c_str());
        std::exit(1);
    }
    avvio.millisecondi = std::chrono::duration<double, std::milli>(Orologio::now() - inizio).count();
    if (guarda) {
        std::ifstream stato("/proc/" + std::to_string(pid) + "/status");
        for (std::string riga; std::getline(stato, riga);)
            if (riga.starts_with("VmRSS:")) avvio.residente = riga.substr(6);
        std::ifstream mappe("/proc/" + std::to_string(pid) + "/maps");
        for (std::string riga; std::getline(mappe, riga);)
            if (auto dove = riga.find('/'); dove != std::string::npos && riga.find(".so", dove) != std::string::npos)
                avvio.librerie.insert(riga.substr(dove));
    }
    ::close(in[1]);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
    return avvio;
}

void misura(const char* nome, const std::string& programma, const std::vector<std::string>& ambiente) {
    std::vector<double> tempi;
    for (int i = 0; i < avvii; ++i) tempi.push_back(avvia(programma, ambiente, false).millisecondi);
    const auto m = misure(tempi);
    std::printf("%-34s median %7.2f ms   p99 %7.2f ms\n", nome, m.mediana, m.p99);
}

} // namespace

int main() {
    TemporaryFolder temp;
    const auto vuota = temp.path() / "vuota";
    const auto servita = temp.path() / "servita";
    for (const auto& cartella : {vuota, servita}) {
        std::filesystem::create_directories(cartella / "orvanto");
        ::chmod((cartella / "orvanto").c_str(), 0700);
    }
    auto ambiente = [&](const std::filesystem::path& runtime) {
        auto variabili = currentEnvironment();
        std::erase_if(variabili, [](const std::string& v) {
            return v.starts_with("XDG_RUNTIME_DIR=") || v.starts_with("ORVANTO_CONNETTORE_SOCKET=") ||
                   v.starts_with("XDG_CONFIG_HOME=");
        });
        variabili.push_back("XDG_RUNTIME_DIR=" + runtime.string());
        variabili.push_back("XDG_CONFIG_HOME=" + (temp.path() / "config").string());
        return variabili;
    };
    int uscita[2];
    if (::pipe2(uscita, O_CLOEXEC) != 0) return 1;
    const pid_t canale = spawnProcess({CANALE_DI_PROVA, (servita / "orvanto/connettore.sock").string()},
                                      currentEnvironment(), {{1, uscita[1]}});
    ::close(uscita[1]);
    while (auto riga = readLineWithin(uscita[0], 10s))
        if (*riga == "pronto") break;

    std::printf("start to first answer, %d starts each\n", avvii);
    misura("bare program (one line, fixed reply)", RISPOSTA_FISSA, ambiente(vuota));
    misura("orvanto-mcp, application absent", ORVANTO_MCP, ambiente(vuota));
    misura("orvanto-mcp, relayed to the channel", ORVANTO_MCP, ambiente(servita));

    const auto visto = avvia(ORVANTO_MCP, ambiente(vuota), true);
    std::printf("orvanto-mcp resident:%s\n", visto.residente.c_str());
    std::printf("shared libraries mapped (%zu):\n", visto.librerie.size());
    for (const auto& libreria : visto.librerie) std::printf("  %s\n", libreria.c_str());

    ::kill(canale, SIGTERM);
    ::waitpid(canale, nullptr, 0);
    ::close(uscita[0]);
    return 0;
}
