#pragma once

#include "receiver/DiagnosticResult.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

class InterfaceInfo;
class WorkQueue;

// The receiver's four self-checks: a usable network interface, the
// Thunderbolt bridge, the stream's UDP port and the firewall. runAll runs
// them one after another on a background thread and reports every step on
// the main queue.
namespace DiagnosticCheck {

struct Summary {
    std::string title;
    std::string body;
    bool healthy = false;
};

// What the firewall said of UDP port 5000.
enum class Firewall { nonAttivo, ammessa, respintaDaRegola, respintaPerPredefinito, illeggibile };

// What the checks read; each empty field is the machine's own.
struct Ambiente {
    const InterfaceInfo* interfaces = nullptr;
    std::uint16_t porta = 5000;
    // firewalld's answer; none when it does not run. Empty: firewalld over
    // the system bus.
    std::function<std::optional<Firewall>()> firewalld;
    // The longest a helper process may take before it is killed.
    std::chrono::milliseconds attesaProcesso{3000};
};

std::vector<DiagnosticResult> initialResults();
// `onUpdate` and `onComplete` run on `main`, which outlives the run.
void runAll(WorkQueue& main, std::function<void(int, const DiagnosticResult&)> onUpdate,
            std::function<void(const std::vector<DiagnosticResult>&)> onComplete, Ambiente ambiente = {});
Summary summary(const std::vector<DiagnosticResult>& results);

DiagnosticResult checkInterfaces(const Ambiente& ambiente = {});
DiagnosticResult checkThunderboltBridge(const Ambiente& ambiente = {});
DiagnosticResult checkUDPPort(const Ambiente& ambiente = {});
DiagnosticResult checkFirewall(const Ambiente& ambiente = {});

// What `ufw status verbose` printed: ufw's answer for UDP 5000, none when
// the text is not ufw's status.
std::optional<Firewall> leggiUfw(const std::string& uscita);

} // namespace DiagnosticCheck
} // namespace orvanto
