#pragma once

// Test helper: a machine described by fixture files in the shape of the
// system's, for the texts that describe this machine.

#include "diagnostics/InfoMac.hpp"
#include "platform/machine/MachineInfo.hpp"

#include "support/TemporaryFolder.hpp"

#include <string>

namespace orvanto {

class Macchina {
public:
    Macchina& dmi(const char* campo, const std::string& valore) {
        radice.write(std::string("sys/class/dmi/id/") + campo, valore + "\n");
        return *this;
    }
    Macchina& processore(const std::string& marca) {
        radice.write("proc/cpuinfo", "processor\t: 0\nmodel name\t: " + marca + "\n");
        return *this;
    }
    Macchina& sistema(const std::string& nome) {
        radice.write("etc/os-release", "PRETTY_NAME=\"" + nome + "\"\n");
        return *this;
    }
    Macchina& kernel(const std::string& rilascio) {
        radice.write("proc/sys/kernel/osrelease", rilascio + "\n");
        return *this;
    }
    MachineInfo info() const { return MachineInfo(radice.path()); }
    InfoMac::Valori valori(std::string versione = "4.0.1 (57)") const {
        return InfoMac::leggi(MachineInfo(radice.path()), std::move(versione));
    }

private:
    TemporaryFolder radice;
};

} // namespace orvanto
