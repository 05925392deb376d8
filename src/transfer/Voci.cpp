#include "transfer/Voci.hpp"

#include "transfer/ErroreCanale.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvanto::Voci {
namespace {

namespace fs = std::filesystem;

Voce voceDi(std::uint8_t genere, std::string relativo, const struct stat& st) {
    const bool cartella = genere == Voce::cartella;
    return {genere, std::move(relativo), cartella ? 0 : static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint16_t>(st.st_mode & 0xFFF)};
}

// A regular file is read blocking; a FIFO or device put in its place is refused, never waited on.
Descrittore leggibile(Descrittore fd, const fs::path& percorso, bool cartellaAmmessa) {
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 ||
        !(S_ISREG(st.st_mode) || (cartellaAmmessa && S_ISDIR(st.st_mode))))
        throw ErroreCanale::fileNonLeggibile(percorso.string());
    const int stato = ::fcntl(fd.get(), F_GETFL);
    if (stato < 0 || ::fcntl(fd.get(), F_SETFL, stato & ~O_NONBLOCK) != 0)
        throw ErroreCanale::fileNonLeggibile(percorso.string());
    return fd;
}

} // namespace

Elenco elenca(const fs::path& percorso) {
    Elenco elenco;
    fs::path dato = percorso.lexically_normal();
    if (!dato.has_filename() && dato.has_parent_path()) dato = dato.parent_path();
    const std::string nome = dato.filename().string();
    // A link given to us is followed once, so that a link to a folder sends that folder.
    const std::unique_ptr<char, decltype(&std::free)> reale(::realpath(dato.c_str(), nullptr), &std::free);
    struct stat st;
    if (!reale || ::lstat(reale.get(), &st) != 0) return elenco;
    elenco.reale = reale.get();
    if (S_ISREG(st.st_mode)) {
        elenco.voci.push_back(voceDi(Voce::file, nome, st));
        elenco.totale = st.st_size;
        return elenco;
    }
    if (!S_ISDIR(st.st_mode)) return elenco;
    elenco.voci.push_back(voceDi(Voce::cartella, nome, st));
    std::error_code errore;
    fs::recursive_directory_iterator giro(elenco.reale, fs::directory_options::skip_permission_denied,
                                          errore);
    for (const fs::recursive_directory_iterator fine; !errore && giro != fine; giro.increment(errore)) {
        const fs::path& dove = giro->path();
        if (::lstat(dove.c_str(), &st) != 0) continue;
        const bool cartella = S_ISDIR(st.st_mode);
        // Links, FIFOs, sockets and devices are neither followed nor sent.
        if ((!cartella && !S_ISREG(st.st_mode)) || dove.filename() == ".DS_Store") {
            if (cartella) giro.disable_recursion_pending();
            continue;
        }
        const std::string relativo = nome + "/" + dove.lexically_relative(elenco.reale).string();
        elenco.voci.push_back(voceDi(cartella ? Voce::cartella : Voce::file, relativo, st));
        if (!cartella) elenco.totale += st.st_size;
    }
    return elenco;
}

Descrittore apri(const fs::path& percorso) {
    return leggibile(Descrittore(::open(percorso.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)),
                     percorso, false);
}

Descrittore apriSenzaLink(const fs::path& percorso, int base) {
    open_how come{};
    come.flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    come.resolve = RESOLVE_NO_SYMLINKS | (base == AT_FDCWD ? 0 : RESOLVE_BENEATH);
    // No C library wrapper here; without the call (ENOSYS) the path is refused, never opened more loosely.
    const long fd = ::syscall(SYS_openat2, base, percorso.c_str(), &come, sizeof come);
    return leggibile(Descrittore(static_cast<int>(fd)), percorso, true);
}

} // namespace orvanto::Voci
