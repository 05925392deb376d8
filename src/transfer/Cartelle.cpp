#include "transfer/Cartelle.hpp"

#include "transfer/Descrittore.hpp"

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

namespace orvanto::Cartelle {
namespace {

constexpr std::uint64_t finoAl2100 = 4'102'444'800;

mode_t lettaDaProc() {
    std::ifstream stato("/proc/self/status");
    for (std::string riga; std::getline(stato, riga);)
        if (riga.starts_with("Umask:"))
            return static_cast<mode_t>(std::stoul(riga.substr(6), nullptr, 8) & 0777);
    return 022;
}

} // namespace

mode_t umaskDelProcesso() {
    static const mode_t umask = lettaDaProc();
    return umask;
}

void applica(int cartella, const std::string& nome, std::int64_t modificato, std::uint16_t permessi,
             mode_t umask) {
    const Descrittore fd(::openat(cartella, nome.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0) return;
    const mode_t proprietario = S_ISDIR(st.st_mode) ? S_IRWXU : (S_IRUSR | S_IWUSR);
    ::fchmod(fd.get(), (permessi & 0777 & ~umask) | proprietario);
    if (static_cast<std::uint64_t>(modificato) <= finoAl2100) {
        const timespec tempi[2]{{static_cast<time_t>(modificato), 0}, {static_cast<time_t>(modificato), 0}};
        ::futimens(fd.get(), tempi);
    }
}

void applica(const std::filesystem::path& percorso, std::int64_t modificato, std::uint16_t permessi,
             mode_t umask) {
    applica(AT_FDCWD, percorso.string(), modificato, permessi, umask);
}

} // namespace orvanto::Cartelle
