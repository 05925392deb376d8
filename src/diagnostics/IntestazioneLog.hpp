#pragma once

#include "foundation/network/NetworkInterfaceInfo.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orvanto {
class InterfaceInfo;
class MachineInfo;
}

// The block that opens a diagnostic log: this computer, the build and the
// network interfaces, for the support reader.
namespace orvanto::IntestazioneLog {

struct Dati {
    std::string descrizioneBreve;
    std::string identificatore;
    std::string versioneApp;   // "4.0.1 (build 120)"
    std::string sistema;       // the OS release and the kernel's
    std::string architettura;  // the build's
    long processori = 0;
    std::uint64_t memoria = 0; // bytes
    long pid = 0;
    std::vector<NetworkInterfaceInfo> interfacce;
};

// From `macchina` and `interfacce`; processors, memory and the process id
// are this process's.
Dati leggi(const MachineInfo& macchina, const InterfaceInfo& interfacce);

// The header of a capture started at `inizio`, its last line empty.
std::string testo(const Dati& dati, std::chrono::system_clock::time_point inizio);

} // namespace orvanto::IntestazioneLog
