#include "receiver/DiagnosticCheck.hpp"

#include "foundation/ErrorCode.hpp"
#include "foundation/L10n.hpp"
#include "foundation/network/NetworkInterfaceDetector.hpp"
#include "foundation/network/NomiCollegamento.hpp"
#include "platform/dispatch/WorkQueue.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"
#include "platform/session/BusConnection.hpp"
#include "platform/session/FirewallD.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>


namespace orvanto::DiagnosticCheck {

namespace {

using namespace std::chrono_literals;

struct Controllo {
    const char* id;
    const char* titolo;
};
constexpr Controllo controlli[] = {{"interfaces", "diagnostic.check.interfaces.title"},
                                   {"tb_bridge", "diagnostic.check.tb_bridge.title"},
                                   {"port", "diagnostic.check.port.title"},
                                   {"firewall", "diagnostic.check.firewall.title"}};

DiagnosticResult risultato(int indice, DiagnosticResult::Status status, const std::string& detail,
                           std::optional<std::string> remediation = std::nullopt,
                           std::optional<std::string> extendedHelp = std::nullopt) {
    return {controlli[indice].id, L10n::text(controlli[indice].titolo), status, detail, std::move(remediation),
            std::move(extendedHelp)};
}

const InterfaceInfo& interfacce(const Ambiente& a) { return a.interfaces ? *a.interfaces : InterfaceInfo::system(); }

// A helper's standard output, read to its end while its error output is
// drained; none when it cannot start, or when it has not ended within
// `attesa` (it is then killed).
std::optional<std::string> esegui(std::vector<std::string> argv, std::chrono::milliseconds attesa) {
    int uscita[2];
    int errori[2];
    if (::pipe2(uscita, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(errori, O_CLOEXEC) != 0) {
        ::close(uscita[0]);
        ::close(uscita[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&azioni, uscita[1], 1);
    posix_spawn_file_actions_adddup2(&azioni, errori[1], 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int r = ::posix_spawnp(&pid, args[0], &azioni, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&azioni);
    ::close(uscita[1]);
    ::close(errori[1]);
    if (r != 0) {
        ::close(uscita[0]);
        ::close(errori[0]);
        return std::nullopt;
    }
    std::string testo;
    const auto scadenza = std::chrono::steady_clock::now() + attesa;
    bool apertaUscita = true;
    bool apertaErrori = true;
    bool scaduto = false;
    char buffer[4096];
    while (apertaUscita || apertaErrori) {
        const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(scadenza - std::chrono::steady_clock::now());
        if (resta <= 0ms) {
            scaduto = true;
            break;
        }
        pollfd fds[2] = {{apertaUscita ? uscita[0] : -1, POLLIN, 0}, {apertaErrori ? errori[0] : -1, POLLIN, 0}};
        const int pronti = ::poll(fds, 2, static_cast<int>(resta.count()));
        if (pronti < 0 && errno == EINTR) continue;
        if (pronti < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                (i == 0 ? apertaUscita : apertaErrori) = false;
            } else if (i == 0 && testo.size() < 1024 * 1024) {
                testo.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    ::close(uscita[0]);
    ::close(errori[0]);
    if (scaduto) ::kill(pid, SIGKILL);
    int stato = 0;
    while (::waitpid(pid, &stato, 0) < 0 && errno == EINTR) {
    }
    if (scaduto) return std::nullopt;
    return testo;
}

std::vector<std::string> righe(const std::string& testo) {
    std::vector<std::string> fuori;
    std::istringstream in(testo);
    for (std::string riga; std::getline(in, riga);) fuori.push_back(riga);
    return fuori;
}

bool comprende5000(const std::string& voce) {
    const auto barra = voce.find('/');
    const std::string porte = voce.substr(0, barra);
    if (barra != std::string::npos && voce.substr(barra + 1) != "udp") return false;
    for (std::size_t inizio = 0; inizio <= porte.size();) {
        auto fine = porte.find(',', inizio);
        if (fine == std::string::npos) fine = porte.size();
        const std::string parte = porte.substr(inizio, fine - inizio);
        const auto duePunti = parte.find(':');
        try {
            if (duePunti == std::string::npos) {
                if (!parte.empty() && parte.find_first_not_of("0123456789") == std::string::npos && std::stoi(parte) == 5000)
                    return true;
            } else {
                const int da = std::stoi(parte.substr(0, duePunti));
                const int a = std::stoi(parte.substr(duePunti + 1));
                if (da <= 5000 && 5000 <= a) return true;
            }
        } catch (const std::exception&) {
        }
        inizio = fine + 1;
    }
    return false;
}

} // namespace

std::optional<Firewall> leggiUfw(const std::string& uscita) {
    std::optional<bool> attivo;
    std::optional<Firewall> predefinito;
    std::optional<Firewall> regola;
    for (const auto& riga : righe(uscita)) {
        if (riga.rfind("Status: ", 0) == 0) {
            if (riga == "Status: inactive") attivo = false;
            else if (riga == "Status: active") attivo = true;
            continue;
        }
        if (riga.rfind("Default: ", 0) == 0) {
            const auto entrata = riga.find(" (incoming)");
            if (entrata == std::string::npos) continue;
            const auto inizio = riga.rfind(' ', entrata - 1);
            const std::string politica = riga.substr(inizio + 1, entrata - inizio - 1);
            predefinito = politica == "allow" ? Firewall::ammessa : Firewall::respintaPerPredefinito;
            continue;
        }
        if (regola) continue;
        std::istringstream parole(riga);
        std::string verso, azione;
        parole >> verso >> azione;
        if (verso.empty() || !comprende5000(verso)) continue;
        std::string direzione;
        parole >> direzione;
        if (direzione == "OUT") continue;
        if (azione == "ALLOW")
            regola = Firewall::ammessa;
        else if (azione == "DENY" || azione == "REJECT" || azione == "LIMIT")
            regola = azione == "LIMIT" ? Firewall::ammessa : Firewall::respintaDaRegola;
    }
    if (!attivo) return std::nullopt;
    if (!*attivo) return Firewall::nonAttivo;
    if (regola) return regola;
    if (predefinito) return predefinito;
    return std::nullopt;
}

std::vector<DiagnosticResult> initialResults() {
    std::vector<DiagnosticResult> risultati;
    for (int i = 0; i < 4; ++i)
        risultati.push_back(risultato(i, DiagnosticResult::Status::pending, L10n::text("diagnostic.status.waiting")));
    return risultati;
}

DiagnosticResult checkInterfaces(const Ambiente& ambiente) {
    std::string elenco;
    for (const auto& i : NetworkInterfaceDetector::interfaces(interfacce(ambiente))) {
        if (!i.isActive || !i.ipv4 || i.kind == NetworkInterfaceKind::unknown) continue;
        const std::string nome = i.kind == NetworkInterfaceKind::thunderbolt ? NomiCollegamento::thunderbolt()
                                 : i.kind == NetworkInterfaceKind::ethernet  ? NomiCollegamento::ethernet()
                                                                             : NomiCollegamento::wifi();
        elenco += (elenco.empty() ? "" : ", ") + nome + " (" + *i.ipv4 + ")";
    }
    if (!elenco.empty())
        return risultato(0, DiagnosticResult::Status::pass, L10n::format("diagnostic.check.interfaces.pass.detail", {elenco}));
    return risultato(0, DiagnosticResult::Status::fail, L10n::text("diagnostic.check.interfaces.fail.detail"),
                     L10n::text("diagnostic.check.interfaces.fail.remediation"));
}

DiagnosticResult checkThunderboltBridge(const Ambiente& ambiente) {
    // The cable's interface: the first of kind Thunderbolt (thunderbolt-net).
    for (const auto& i : NetworkInterfaceDetector::interfaces(interfacce(ambiente))) {
        if (i.kind != NetworkInterfaceKind::thunderbolt) continue;
        if (i.isActive && i.ipv4)
            return risultato(1, DiagnosticResult::Status::pass, L10n::text("diagnostic.check.tb_bridge.pass.detail"));
        break;
    }
    return risultato(1, DiagnosticResult::Status::warning, L10n::text("diagnostic.check.tb_bridge.warning.detail"),
                     L10n::text("diagnostic.check.tb_bridge.warning.remediation"),
                     L10n::text("diagnostic.check.tb_bridge.extended_help"));
}

DiagnosticResult checkUDPPort(const Ambiente& ambiente) {
    auto fallito = [] {
        return risultato(2, DiagnosticResult::Status::fail, L10n::text("diagnostic.check.port.fail.detail"),
                         L10n::text("diagnostic.check.port.fail.remediation"));
    };
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fallito();
    sockaddr_in indirizzo{};
    indirizzo.sin_family = AF_INET;
    indirizzo.sin_port = htons(ambiente.porta);
    indirizzo.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool legato = ::bind(fd, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo) == 0;
    ::close(fd);
    if (!legato) return fallito();
    return risultato(2, DiagnosticResult::Status::pass, L10n::text("diagnostic.check.port.pass.detail"));
}

DiagnosticResult checkFirewall(const Ambiente& ambiente) {
    std::optional<Firewall> risposta;
    if (ambiente.firewalld) {
        risposta = ambiente.firewalld();
    } else if (auto porta = FirewallD::portaUdp(*BusConnection::system(), ambiente.porta);
               porta && *porta != FirewallD::Porta::nonAttivo) {
        risposta = *porta == FirewallD::Porta::ammessa ? Firewall::ammessa : Firewall::respintaPerPredefinito;
    }
    if (!risposta) {
        if (auto uscita = esegui({"ufw", "status", "verbose"}, ambiente.attesaProcesso)) risposta = leggiUfw(*uscita);
    }
    switch (risposta.value_or(Firewall::illeggibile)) {
    case Firewall::nonAttivo:
        return risultato(3, DiagnosticResult::Status::pass, L10n::text("diagnostic.check.firewall.pass.detail"));
    case Firewall::ammessa:
        return risultato(3, DiagnosticResult::Status::pass, L10n::text("diagnostic.check.firewall.detail.allowed_for_app"));
    case Firewall::respintaDaRegola:
        return risultato(3, DiagnosticResult::Status::fail, L10n::text("diagnostic.check.firewall.detail.blocked_for_app"),
                         L10n::text("diagnostic.check.firewall.warning.on.remediation"));
    case Firewall::respintaPerPredefinito:
        return risultato(3, DiagnosticResult::Status::fail,
                         ErrorCode(ErrorCode::firewallStealth)
                             .userText(L10n::text("diagnostic.check.firewall.fail.stealth.detail")),
                         L10n::text("diagnostic.check.firewall.fail.stealth.remediation"));
    case Firewall::illeggibile:
        break;
    }
    return risultato(3, DiagnosticResult::Status::warning, L10n::text("diagnostic.check.firewall.warning.unreadable.detail"));
}

void runAll(WorkQueue& main, std::function<void(int, const DiagnosticResult&)> onUpdate,
            std::function<void(const std::vector<DiagnosticResult>&)> onComplete, Ambiente ambiente) {
    std::thread([&main, onUpdate = std::move(onUpdate), onComplete = std::move(onComplete), ambiente] {
        auto risultati = initialResults();
        using Check = DiagnosticResult (*)(const Ambiente&);
        const Check checks[] = {&checkInterfaces, &checkThunderboltBridge, &checkUDPPort, &checkFirewall};
        for (int i = 0; i < 4; ++i) {
            risultati[i].status = DiagnosticResult::Status::running;
            risultati[i].detail = L10n::text("diagnostic.status.checking");
            main.async([onUpdate, i, r = risultati[i]] { onUpdate(i, r); });
            std::this_thread::sleep_for(400ms);
            risultati[i] = checks[i](ambiente);
            main.async([onUpdate, i, r = risultati[i]] { onUpdate(i, r); });
            std::this_thread::sleep_for(200ms);
        }
        main.async([onComplete, risultati] { onComplete(risultati); });
    }).detach();
}

Summary summary(const std::vector<DiagnosticResult>& results) {
    int falliti = 0;
    int avvisi = 0;
    for (const auto& r : results) {
        if (r.status == DiagnosticResult::Status::fail) ++falliti;
        if (r.status == DiagnosticResult::Status::warning) ++avvisi;
    }
    if (falliti > 0)
        return {L10n::text("diagnostic.summary.fails.title"),
                L10n::format("diagnostic.summary.fails.body", {std::to_string(falliti)}), false};
    if (avvisi > 0)
        return {L10n::text("diagnostic.summary.warnings.title"),
                L10n::format("diagnostic.summary.warnings.body", {std::to_string(avvisi)}), false};
    return {L10n::text("diagnostic.summary.healthy.title"), L10n::text("diagnostic.summary.healthy.body"), true};
}

} // namespace orvanto::DiagnosticCheck

namespace orvanto {

const char* DiagnosticResult::nome(Status status) {
    switch (status) {
    case Status::pending: return "pending";
    case Status::running: return "running";
    case Status::pass: return "pass";
    case Status::warning: return "warning";
    case Status::fail: return "fail";
    }
    return "pending";
}

} // namespace orvanto
