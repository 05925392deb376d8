#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvanto {

// What the system says about this machine: the model from the firmware's
// DMI table (/sys/class/dmi/id), the processor from /proc/cpuinfo, the
// operating system from os-release, the kernel from /proc. Every path hangs under one root, so that
// tests read fixture trees of other machines. Nothing is cached. Values are
// trimmed and as the system gives them; none when absent or empty.
class MachineInfo {
public:
    // The root "/".
    static const MachineInfo& system();

    explicit MachineInfo(std::filesystem::path root);

    // DMI product_name, unless a firmware placeholder ("To be filled by
    // O.E.M." and the like).
    std::optional<std::string> modelIdentifier() const;
    // The name people know the model by: DMI product_version on Lenovo
    // machines (their product_name is a type number such as 20XW00J2GE),
    // product_name elsewhere; placeholders are passed over.
    std::optional<std::string> modelName() const;
    // The first "model name" of /proc/cpuinfo.
    std::optional<std::string> processorBrand() const;
    // PRETTY_NAME of etc/os-release, else of usr/lib/os-release.
    std::optional<std::string> osVersion() const;
    // ID and VERSION_ID of the os-release file that has an ID, joined by a
    // blank ("debian 12"); the ID alone without a version.
    std::optional<std::string> osIdentity() const;
    // The kernel's release (proc/sys/kernel/osrelease), as uname gives it.
    std::optional<std::string> kernelRelease() const;

private:
    std::optional<std::string> dmi(const char* field) const;

    std::filesystem::path root_;
};

} // namespace orvanto
