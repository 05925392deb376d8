#include "edition/CopiaCartella.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace orvanto {
namespace {

// A descriptor closed when it goes.
struct Fd {
    explicit Fd(int fd) : fd(fd) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int fd;
};

// One edition folder copied into another, walked by descriptors that never
// follow a link, so that nothing is written outside the folder made for it.
class Copia {
  public:
    Copia(std::stop_token fermo, const Scrittura& scrittura)
        : fermo_(std::move(fermo)), scrittura_(scrittura) {}

    std::optional<ErroreCopia> cartella(int da, int a, const std::filesystem::path& dove) {
        const int copia = ::dup(da);
        if (copia < 0) return erroreCopia(errno, dove);
        DIR* elenco = ::fdopendir(copia);
        if (!elenco) {
            const int e = errno;
            ::close(copia);
            return erroreCopia(e, dove);
        }
        std::optional<ErroreCopia> esito;
        while (!esito) {
            errno = 0;
            const dirent* voce = ::readdir(elenco);
            if (!voce) {
                if (errno) esito = erroreCopia(errno, dove);
                break;
            }
            const std::string nome = voce->d_name;
            if (nome == "." || nome == "..") continue;
            esito = elemento(da, a, nome, dove / nome);
        }
        ::closedir(elenco);
        return esito;
    }

  private:
    std::optional<ErroreCopia> elemento(int da, int a, const std::string& nome,
                                        const std::filesystem::path& dove) {
        if (fermo_.stop_requested()) return erroreCopia(ECANCELED, dove);
        struct stat stato {};
        if (::fstatat(da, nome.c_str(), &stato, AT_SYMLINK_NOFOLLOW) != 0) return erroreCopia(errno, dove);
        const mode_t permessi = stato.st_mode & 0777;
        if (S_ISDIR(stato.st_mode)) {
            if (::mkdirat(a, nome.c_str(), permessi | S_IRWXU) != 0) return erroreCopia(errno, dove);
            Fd sotto(::openat(da, nome.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            Fd sopra(::openat(a, nome.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sotto.fd < 0 || sopra.fd < 0) return erroreCopia(errno, dove);
            return cartella(sotto.fd, sopra.fd, dove);
        }
        // The build makes the edition of folders and files only: a link
        // there would have nothing to point at on a FAT stick.
        if (!S_ISREG(stato.st_mode)) return erroreCopia(ELOOP, dove);
        Fd sorgente(::openat(da, nome.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (sorgente.fd < 0) return erroreCopia(errno, dove);
        Fd destinazione(
            ::openat(a, nome.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permessi));
        if (destinazione.fd < 0) return erroreCopia(errno, dove);
        char blocco[1 << 16];
        for (;;) {
            const ssize_t letti = ::read(sorgente.fd, blocco, sizeof blocco);
            if (letti < 0 && errno == EINTR) continue;
            if (letti < 0) return erroreCopia(errno, dove);
            if (letti == 0) break;
            for (ssize_t scritti = 0; scritti < letti;) {
                const ssize_t n =
                    scrivi(destinazione.fd, blocco + scritti, static_cast<std::size_t>(letti - scritti));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return erroreCopia(errno, dove);
                scritti += n;
            }
        }
        // A stick is pulled out soon after: what the user was told is
        // copied must be on it.
        if (::fsync(destinazione.fd) != 0) return erroreCopia(errno, dove);
        return std::nullopt;
    }

    ssize_t scrivi(int fd, const void* dati, std::size_t quanti) {
        return scrittura_ ? scrittura_(fd, dati, quanti) : ::write(fd, dati, quanti);
    }

    std::stop_token fermo_;
    const Scrittura& scrittura_;
};

} // namespace

ErroreCopia erroreCopia(int codice, const std::filesystem::path& dove) {
    return {codice, dove.string() + ": " + std::strerror(codice)};
}

void rimuoviCartella(const std::filesystem::path& cartella) {
    std::error_code ignorato;
    std::filesystem::remove_all(cartella, ignorato);
}

std::optional<ErroreCopia> copiaCartella(const std::filesystem::path& da, const std::filesystem::path& a,
                                         mode_t permessi, std::stop_token fermo, const Scrittura& scrittura) {
    Fd sorgente(::open(da.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (sorgente.fd < 0) return erroreCopia(errno, da);
    if (::mkdir(a.c_str(), permessi) != 0) return erroreCopia(errno, a);
    std::optional<ErroreCopia> esito;
    {
        Fd dentro(::open(a.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        esito = dentro.fd < 0 ? erroreCopia(errno, a)
                              : Copia(fermo, scrittura).cartella(sorgente.fd, dentro.fd, a);
    }
    if (!esito && fermo.stop_requested()) esito = erroreCopia(ECANCELED, a);
    if (esito) rimuoviCartella(a);
    return esito;
}

} // namespace orvanto
