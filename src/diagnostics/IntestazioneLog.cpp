#include "diagnostics/IntestazioneLog.hpp"

#include "diagnostics/InfoMac.hpp"
#include "diagnostics/Riquadro.hpp"
#include "foundation/AppVersion.hpp"
#include "foundation/network/NetworkInterfaceDetector.hpp"
#include "platform/log/Log.hpp"
#include "platform/machine/MachineInfo.hpp"

#include <unistd.h>

namespace orvanto::IntestazioneLog {

namespace {

using Riquadro::ripetuto;

// Every value starts in the 24th column.
std::string rigaCampo(std::string_view etichetta, std::string_view valore) {
    return Riquadro::riempito(std::string(etichetta), 23) + std::string(valore) + "\n";
}

std::string interfaccia(const NetworkInterfaceInfo& i) {
    return "  • " + i.bsdName + " " + std::string(i.kind.rawValue()) + " [" + (i.isActive ? "ACTIVE" : "inactive") +
           "] IP=" + i.ipv4.value_or("—") + "\n";
}

} // namespace

Dati leggi(const MachineInfo& macchina, const InterfaceInfo& interfacce) {
    const std::string_view build = AppVersion::build();
    const std::string numero(build.empty() ? "?" : build);
    const InfoMac::Valori valori = InfoMac::leggi(macchina, std::string(AppVersion::current) + " (" + numero + ")");
    Dati dati;
    dati.descrizioneBreve = InfoMac::descrizioneBreve(valori);
    dati.identificatore = valori.identificatore;
    dati.versioneApp = std::string(AppVersion::current) + " (build " + numero + ")";
    dati.sistema = valori.versioneMacOS + " · kernel " + macchina.kernelRelease().value_or("?");
    dati.architettura = std::string(InfoMac::architetturaBuild);
    dati.processori = ::sysconf(_SC_NPROCESSORS_ONLN);
    const long pagine = ::sysconf(_SC_PHYS_PAGES), pagina = ::sysconf(_SC_PAGESIZE);
    if (pagine > 0 && pagina > 0) dati.memoria = static_cast<std::uint64_t>(pagine) * static_cast<std::uint64_t>(pagina);
    dati.pid = ::getpid();
    dati.interfacce = NetworkInterfaceDetector::interfaces(interfacce);
    return dati;
}

std::string testo(const Dati& d, std::chrono::system_clock::time_point inizio) {
    std::string t = "╔" + ripetuto("═", 66) + "╗\n";
    t += "║" + std::string(11, ' ') + "Orvanto — Diagnostic Log" + std::string(30, ' ') + "║\n";
    t += "╚" + ripetuto("═", 66) + "╝\n\n";
    t += rigaCampo("Sessione iniziata:", Log::isoTime(inizio));
    t += rigaCampo("Mac:", d.descrizioneBreve);
    t += rigaCampo("Identificativo:", d.identificatore);
    t += rigaCampo("App version:", d.versioneApp);
    t += rigaCampo("Sistema:", d.sistema);
    t += rigaCampo("Hardware architettura:", d.architettura);
    t += rigaCampo("CPU core (logical):", std::to_string(d.processori));
    t += rigaCampo("RAM totale:", std::to_string(d.memoria >> 20) + " MB");
    t += rigaCampo("Process ID:", std::to_string(d.pid));
    t += "\n--- Network interfaces ---\n";
    if (d.interfacce.empty()) t += "(nessuna interfaccia rilevata)\n";
    for (const auto& i : d.interfacce) t += interfaccia(i);
    const std::string regola = ripetuto("─", 68) + "\n";
    return t + "\n" + regola + "Da qui in poi: log applicativo (stdout + stderr catturati)\n" + regola + "\n";
}

} // namespace orvanto::IntestazioneLog
