// What sending 1 GiB from A to B costs, beside the usual ways to copy a file
// between two Linux machines. Two simulated machines joined by a Thunderbolt
// cable (tests/support/TwoMachines.hpp, a veth pair between two network
// namespaces); everything of the run (both HOMEs, the file sent, what
// arrives) on a tmpfs, so that no disk decides. One run, in order, each row
// three times, the median printed:
//
//   orvanto     the transfer engine on both sides (the file peer program's
//               engine role, what the transfer window drives), allowed
//               always once before: timed from the file queued on A, as a
//               drop queues it, to B's received log showing it done;
//   scp         OpenSSH's scp to an sshd started in B's namespace for the
//               run (its own configuration, host key and user key in a
//               temporary folder), with its default cipher and with
//               aes128-gcm@openssh.com, timed from start to exit;
//   bare TCP    this program on both sides: the file read and sent in
//               1 MiB blocks, received and written in 1 MiB blocks, with
//               no encryption and no checksum.
//
// CPU seconds are each side's processes' user and system time: for orvanto
// the two engine processes (threads included), for scp the client with its
// ssh and the sshd with the session children it reaped, for the bare copy
// each side's process. Also printed: the speed A's status row showed.
// Targets, reported: orvanto at least the aes128-gcm scp rate, and within 2x
// of the bare copy. What bounds it: the cores it is given, one veth pair's
// kernel path (no wire, no NIC offload), memory copies in and out of the
// tmpfs, and for the encrypted rows the cipher's speed on those cores; the
// three rows share the cores with nothing but each other's idle processes.
// Printed, never asserted. The scp rows are skipped with the reason where
// sshd is not installed or does not start.
//
//   sudo taskset -c <cores> build/default/bench/FileTransferBench

#include "TempoCpu.hpp"
#include "e2e/ComandiMotore.hpp"
#include "support/SideHelpers.hpp"
#include "support/TwoMachines.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace orvanto;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t blocco = 1 << 20;
constexpr std::uintmax_t gibibyte = std::uintmax_t{1} << 30;
constexpr int volte = 3;
constexpr int portaSsh = 2222;
constexpr int portaNuda = 2223;

// One run of a row: its seconds and each side's CPU seconds.
struct Giro {
    double secondi = 0;
    double cpuA = 0, cpuB = 0;
};

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void riga(const char* nome, const std::vector<Giro>& giri, const std::string& nota = "") {
    if (giri.empty()) {
        std::printf("%-26s %10s %10s %10s  %s\n", nome, "-", "-", "-", nota.c_str());
        return;
    }
    std::vector<double> mibs, a, b;
    std::string ogni;
    for (const auto& g : giri) {
        mibs.push_back(static_cast<double>(gibibyte) / 1048576.0 / g.secondi);
        a.push_back(g.cpuA);
        b.push_back(g.cpuB);
        ogni += " " + std::to_string(static_cast<int>(mibs.back()));
    }
    std::printf("%-26s %10.0f %10.2f %10.2f  runs:%s %s\n", nome, mediana(mibs), mediana(a), mediana(b),
                ogni.c_str(), nota.c_str());
}

double mibsDi(const std::vector<Giro>& giri) {
    std::vector<double> mibs;
    for (const auto& g : giri)
        mibs.push_back(static_cast<double>(gibibyte) / 1048576.0 / g.secondi);
    return giri.empty() ? 0 : mediana(mibs);
}

double secondiDi(const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// A child started with posix_spawn: its pid, or -1.
pid_t lancia(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

// Waits for the child: its exit status (-1 for a signal) and the CPU it and what it reaped used.
std::pair<int, double> aspetta(pid_t pid) {
    int stato = 0;
    rusage uso{};
    if (pid <= 0 || ::wait4(pid, &stato, 0, &uso) != pid) return {-1, 0};
    return {WIFEXITED(stato) ? WEXITSTATUS(stato) : -1, secondiDi(uso)};
}

double secondiCpu(pid_t pid, bool figli = false) {
    return static_cast<double>(tempoCpu(pid, figli).value_or(0)) / 1e9;
}

// --- the bare copy's two ends, this program run again in a namespace ---

int ricevi(const char* indirizzo, const char* file) {
    const int ascolto = ::socket(AF_INET, SOCK_STREAM, 0);
    const int si = 1;
    ::setsockopt(ascolto, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
    sockaddr_in dove{};
    dove.sin_family = AF_INET;
    dove.sin_port = htons(portaNuda);
    ::inet_pton(AF_INET, indirizzo, &dove.sin_addr);
    if (::bind(ascolto, reinterpret_cast<sockaddr*>(&dove), sizeof dove) != 0 || ::listen(ascolto, 1) != 0)
        return 1;
    std::printf("pronto\n");
    std::fflush(stdout);
    const int presa = ::accept(ascolto, nullptr, nullptr);
    const int fuori = ::open(file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (presa < 0 || fuori < 0) return 1;
    std::vector<char> dati(blocco);
    for (;;) {
        const ssize_t n = ::recv(presa, dati.data(), dati.size(), 0);
        if (n <= 0) break;
        if (::write(fuori, dati.data(), static_cast<std::size_t>(n)) != n) return 1;
    }
    ::close(fuori);
    ::close(presa);
    return 0;
}

int manda(const char* indirizzo, const char* file) {
    const int presa = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in dove{};
    dove.sin_family = AF_INET;
    dove.sin_port = htons(portaNuda);
    ::inet_pton(AF_INET, indirizzo, &dove.sin_addr);
    const int dentro = ::open(file, O_RDONLY);
    if (dentro < 0 || ::connect(presa, reinterpret_cast<sockaddr*>(&dove), sizeof dove) != 0) return 1;
    std::vector<char> dati(blocco);
    for (;;) {
        const ssize_t n = ::read(dentro, dati.data(), dati.size());
        if (n <= 0) break;
        for (ssize_t fatto = 0; fatto < n;) {
            const ssize_t m = ::send(presa, dati.data() + fatto, static_cast<std::size_t>(n - fatto), 0);
            if (m <= 0) return 1;
            fatto += m;
        }
    }
    ::close(presa);
    return 0;
}

// --- the rows ---

std::vector<std::string> dentro(const TwoMachines::Side& lato, std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"nsenter", "-t", std::to_string(lato.inside), "-n", "-m", "--"});
    return argv;
}

// The bare copy, B's end started first and its readiness read from its output.
std::optional<Giro> nuda(TwoMachines& machines, const fs::path& sorgente, const fs::path& arrivo) {
    const auto& a = machines.sender();
    const auto& b = machines.receiver();
    const std::string io = ownExecutable();
    int uscita[2];
    if (::pipe(uscita) != 0) return std::nullopt;
    posix_spawn_file_actions_t azioni;
    ::posix_spawn_file_actions_init(&azioni);
    ::posix_spawn_file_actions_adddup2(&azioni, uscita[1], 1);
    ::posix_spawn_file_actions_addclose(&azioni, uscita[0]);
    auto argv = dentro(b, {io, "ricevi", b.address, arrivo.string()});
    std::vector<char*> args;
    for (const auto& s : argv)
        args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);
    pid_t ricevente = -1;
    const int fatto = ::posix_spawnp(&ricevente, args[0], &azioni, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&azioni);
    ::close(uscita[1]);
    const bool pronto = fatto == 0 && readLineWithin(uscita[0], 10s).value_or("") == "pronto";
    ::close(uscita[0]);
    if (!pronto) {
        if (ricevente > 0) ::kill(ricevente, SIGKILL);
        aspetta(ricevente);
        return std::nullopt;
    }
    const auto inizio = Clock::now();
    const auto [esitoA, cpuA] = aspetta(lancia(dentro(a, {io, "manda", b.address, sorgente.string()})));
    const auto [esitoB, cpuB] = aspetta(ricevente);
    const double secondi = std::chrono::duration<double>(Clock::now() - inizio).count();
    std::error_code ignorato;
    const bool intero = fs::file_size(arrivo, ignorato) == gibibyte;
    fs::remove(arrivo, ignorato);
    if (esitoA != 0 || esitoB != 0 || !intero) return std::nullopt;
    return Giro{secondi, cpuA, cpuB};
}

// sshd in B's namespace, for the run.
class Sshd {
  public:
    Sshd(TwoMachines& machines, const fs::path& cartella) : machines_(machines), cartella_(cartella) {
        if (!fs::exists("/usr/sbin/sshd")) {
            perche_ = "sshd is not installed (openssh-server)";
            return;
        }
        fs::create_directories(cartella);
        for (const char* chiave : {"host", "utente"})
            if (runChild({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (cartella / chiave).string()}) != 0) {
                perche_ = "ssh-keygen failed";
                return;
            }
        fs::copy_file(cartella / "utente.pub", cartella / "authorized_keys");
        std::ofstream(cartella / "sshd_config")
            << "Port " << portaSsh << "\nListenAddress " << machines.receiver().address << "\nHostKey "
            << (cartella / "host").string() << "\nPidFile " << (cartella / "sshd.pid").string()
            << "\nAuthorizedKeysFile " << (cartella / "authorized_keys").string()
            << "\nPermitRootLogin prohibit-password\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
               "UsePAM no\nStrictModes no\nSubsystem sftp internal-sftp\n";
        processo_ = machines.start(machines.receiver(), "sshd",
                                   {"sh", "-c", "mkdir -p /run/sshd && exec /usr/sbin/sshd -D -e -f \"$0\"",
                                    (cartella / "sshd_config").string()});
        if (!TwoMachines::waitUntil([&] { return runChild(scp({"-o", "ConnectTimeout=2"}, "", "", true)) == 0; },
                                    20s))
            perche_ = "sshd did not start: " + processo_->log();
    }
    ~Sshd() {
        if (processo_) {
            processo_->signal(SIGTERM);
            processo_->exitWithin(10s);
        }
    }

    const std::string& perche() const { return perche_; }

    // ssh's client from A's side: a probe (`prova`: `true` run on B) or scp of `da` to `a` on B.
    std::vector<std::string> scp(const std::vector<std::string>& opzioni, const std::string& da,
                                 const std::string& a, bool prova = false) const {
        std::vector<std::string> argv{prova ? "ssh" : "scp",
                                      "-q",
                                      "-i",
                                      (cartella_ / "utente").string(),
                                      "-o",
                                      "StrictHostKeyChecking=no",
                                      "-o",
                                      "UserKnownHostsFile=/dev/null",
                                      "-o",
                                      "BatchMode=yes",
                                      prova ? "-p" : "-P",
                                      std::to_string(portaSsh)};
        argv.insert(argv.end(), opzioni.begin(), opzioni.end());
        const std::string ospite = "root@" + machines_.receiver().address;
        if (prova) {
            argv.insert(argv.end(), {ospite, "true"});
        } else {
            argv.push_back(da);
            argv.push_back(ospite + ":" + a);
        }
        return dentro(machines_.sender(), argv);
    }

    std::optional<Giro> copia(const std::vector<std::string>& opzioni, const fs::path& sorgente,
                              const fs::path& arrivo) const {
        const pid_t server = processo_->pid();
        const double primaB = secondiCpu(server, true);
        const auto inizio = Clock::now();
        const auto [esito, cpuA] = aspetta(lancia(scp(opzioni, sorgente.string(), arrivo.string())));
        const double secondi = std::chrono::duration<double>(Clock::now() - inizio).count();
        // The session's processes are reaped by the listening sshd once they end.
        TwoMachines::waitUntil(
            [&] {
                std::ifstream figli("/proc/" + std::to_string(server) + "/task/" + std::to_string(server) +
                                    "/children");
                std::string uno;
                return !(figli >> uno);
            },
            10s);
        const double cpuB = secondiCpu(server, true) - primaB;
        std::error_code ignorato;
        const bool intero = fs::file_size(arrivo, ignorato) == gibibyte;
        fs::remove(arrivo, ignorato);
        if (esito != 0 || !intero) return std::nullopt;
        return Giro{secondi, cpuA, cpuB};
    }

  private:
    TwoMachines& machines_;
    fs::path cartella_;
    std::unique_ptr<MachineProcess> processo_;
    std::string perche_;
};

// How many lines of `log` say the received (or sent) log's newest entry is `nome`, done.
std::size_t fatti(const MachineProcess& p, const std::string& nome) {
    std::size_t n = 0;
    for (const auto& l : lines(p.log(), "registro "))
        if (l.find(" " + nome + "\tdone") != std::string::npos) ++n;
    return n;
}

// The file received on B's side under `nome`, wherever its receiving folder is.
std::optional<fs::path> ricevutoSuB(const fs::path& casaB, const std::string& nome) {
    std::error_code errore;
    for (auto i = fs::recursive_directory_iterator(casaB, errore); i != fs::recursive_directory_iterator();
         i.increment(errore))
        if (i->path().filename() == nome && i->is_regular_file(errore)) return i->path();
    return std::nullopt;
}

struct Nostri {
    std::vector<Giro> giri;
    std::string nota;
    std::string velocita = "-";
};

Nostri nostri(TwoMachines& machines, const fs::path& sorgente) {
    Nostri fuori;
    ComandiMotore comandiA(machines.folder() / "a.fifo"), comandiB(machines.folder() / "b.fifo");
    auto a = comandiA.avvia(machines, machines.sender(), "A");
    auto b = comandiB.avvia(machines, machines.receiver(), "B");
    const auto collegati = [&] {
        return !lines(a->log(), "stato connected ").empty() && !lines(b->log(), "stato connected ").empty();
    };
    if (!TwoMachines::waitUntil(collegati, 90s)) {
        fuori.nota = "skipped: the engines found no partner";
        return fuori;
    }
    // Allowed always once, as a user does the first time; the engine measures the link meanwhile.
    const fs::path piccolo = sorgente.parent_path() / "primo.txt";
    std::ofstream(piccolo) << "primo";
    comandiA.di("accoda " + piccolo.string());
    if (!TwoMachines::waitUntil([&] { return !lines(b->log(), "domanda ").empty(); }, 60s)) {
        fuori.nota = "skipped: B was never asked";
        return fuori;
    }
    comandiB.di("sempre");
    if (!TwoMachines::waitUntil([&] { return fatti(*b, "primo.txt") > 0 && fatti(*a, "primo.txt") > 0; }, 60s)) {
        fuori.nota = "skipped: the first file did not arrive";
        return fuori;
    }
    std::this_thread::sleep_for(3s); // the link's measurement after the first file
    const fs::path casaB = machines.folder() / "B" / "home";
    const std::string nome = sorgente.filename().string();
    for (int i = 0; i < volte; ++i) {
        const std::size_t primaB = fatti(*b, nome), primaA = fatti(*a, nome);
        const double cpuA = secondiCpu(a->pid()), cpuB = secondiCpu(b->pid());
        const auto inizio = Clock::now();
        comandiA.di("accoda " + sorgente.string());
        if (!TwoMachines::waitUntil([&] { return fatti(*b, nome) > primaB; }, 300s)) {
            fuori.nota = "run " + std::to_string(i + 1) + " did not arrive";
            break;
        }
        const double secondi = std::chrono::duration<double>(Clock::now() - inizio).count();
        TwoMachines::waitUntil([&] { return fatti(*a, nome) > primaA; }, 60s);
        fuori.giri.push_back({secondi, secondiCpu(a->pid()) - cpuA, secondiCpu(b->pid()) - cpuB});
        if (const auto arrivato = ricevutoSuB(casaB, nome)) fs::remove(*arrivato);
    }
    for (const auto& l : lines(a->log(), "stato connected "))
        fuori.velocita = l.substr(l.rfind('\t') + 1);
    return fuori;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "ricevi") == 0) return ricevi(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "manda") == 0) return manda(argv[2], argv[3]);

    // Everything of the run on a tmpfs made before the machines, so that their sandboxes see it.
    const fs::path ram = fs::temp_directory_path() / ("orvanto-file-bench-" + std::to_string(::getpid()));
    fs::create_directories(ram);
    if (::mount("tmpfs", ram.c_str(), "tmpfs", 0, "size=4g,mode=0755") != 0) {
        std::printf("skipped: no tmpfs at %s: %s\n", ram.c_str(), std::strerror(errno));
        return 0;
    }
    ::setenv("TMPDIR", ram.c_str(), 1);
    {
        TwoMachines machines(ORVANTO_SOURCE_DIR, false);
        if (!machines.ready()) {
            std::printf("skipped: %s\n", machines.failure().c_str());
        } else {
            ::chmod(machines.folder().c_str(), 0777);
            const fs::path cartella = machines.folder() / "sorgente";
            fs::create_directories(cartella);
            const fs::path sorgente = cartella / "giga.bin";
            {
                // Bytes that differ block to block: nothing on the way can shortcut them.
                std::mt19937_64 caso(80);
                std::vector<std::uint64_t> dati(blocco / sizeof(std::uint64_t));
                std::ofstream file(sorgente, std::ios::binary);
                for (std::uintmax_t i = 0; i < gibibyte / blocco; ++i) {
                    std::generate(dati.begin(), dati.end(), std::ref(caso));
                    file.write(reinterpret_cast<const char*>(dati.data()), static_cast<std::streamsize>(blocco));
                }
            }
            const fs::path arrivo = machines.folder() / "arrivo.bin";
            std::printf("1 GiB from A to B over a veth pair named as Thunderbolt, tmpfs at both ends, each row %d "
                        "times, medians\n",
                        volte);
            std::printf("%-26s %10s %10s %10s\n", "", "MiB/s", "CPU A s", "CPU B s");

            const Nostri nostro = nostri(machines, sorgente);
            riga("orvanto (engine)", nostro.giri, nostro.nota);

            std::vector<Giro> predefinito, gcm;
            std::string notaScp;
            {
                Sshd sshd(machines, machines.folder() / "ssh");
                notaScp = sshd.perche().empty() ? "" : "skipped: " + sshd.perche();
                for (int i = 0; notaScp.empty() && i < volte; ++i) {
                    const auto d = sshd.copia({}, sorgente, arrivo);
                    const auto g = sshd.copia({"-c", "aes128-gcm@openssh.com"}, sorgente, arrivo);
                    if (!d || !g) notaScp = "a copy failed";
                    if (d) predefinito.push_back(*d);
                    if (g) gcm.push_back(*g);
                }
            }
            riga("scp (default cipher)", predefinito, notaScp);
            riga("scp aes128-gcm", gcm, notaScp);

            std::vector<Giro> nudi;
            for (int i = 0; i < volte; ++i)
                if (const auto g = nuda(machines, sorgente, arrivo)) nudi.push_back(*g);
            riga("bare TCP, 1 MiB blocks", nudi, nudi.size() == volte ? "" : "a copy failed");

            std::printf("A's status row showed: %s MB/s\n", nostro.velocita.c_str());
            const double noi = mibsDi(nostro.giri), aes = mibsDi(gcm), nudo = mibsDi(nudi);
            if (noi > 0 && aes > 0)
                std::printf("target: orvanto at least the aes128-gcm scp rate: %s (%.0f vs %.0f MiB/s)\n",
                            noi >= aes ? "met" : "missed", noi, aes);
            if (noi > 0 && nudo > 0)
                std::printf("target: orvanto within 2x of the bare copy: %s (%.2fx slower)\n",
                            noi * 2 >= nudo ? "met" : "missed", nudo / noi);
        }
    }
    ::umount2(ram.c_str(), MNT_DETACH);
    std::error_code ignorato;
    fs::remove(ram, ignorato);
    return 0;
}
