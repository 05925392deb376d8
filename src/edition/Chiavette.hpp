#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

class BusConnection;

// The mounted USB sticks, as udisks2 tells them on the system bus.
class Chiavette {
  public:
    struct Chiavetta {
        std::filesystem::path puntoDiMontaggio;
        // The file system's label, else the drive's model; plain text.
        std::string nome;
        // Bytes an ordinary user may still write; 0 or less when unknown.
        std::int64_t spazioLibero = 0;
    };

    explicit Chiavette(std::shared_ptr<BusConnection> bus);

    // Mounted file systems of removable drives on the USB bus that udisks2
    // does not hint as the system's own or as ignored. Empty when udisks2
    // does not answer. Waits for the answer: not for the main queue.
    std::vector<Chiavetta> elenca();

    // Unmounts the stick mounted at `puntoDiMontaggio`, then powers its drive
    // off; the service's words when either refuses (no power-off then).
    std::optional<std::string> espelli(const std::filesystem::path& puntoDiMontaggio);

  private:
    std::shared_ptr<BusConnection> bus_;
};

// How a file system is mounted, from a mountinfo table.
struct OpzioniMontaggio {
    std::string tipo;
    // False for `noexec`, and for vfat's `showexec` (udisks2's default for
    // FAT), which keeps the execute bit only on .exe, .com and .bat names.
    bool tieneEsecuzione = true;
};

// The options of the mount at `puntoDiMontaggio`, the last one mounted there;
// none when nothing is mounted there or the table cannot be read.
std::optional<OpzioniMontaggio>
opzioniMontaggio(const std::filesystem::path& puntoDiMontaggio,
                 const std::filesystem::path& mountinfo = "/proc/self/mountinfo");

} // namespace orvanto
