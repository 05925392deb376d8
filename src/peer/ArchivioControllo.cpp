#include "peer/ArchivioControllo.hpp"

#include "foundation/CartellaDati.hpp"
#include "platform/crypto/Crypto.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanto::ArchivioControllo {
namespace {

class Descrittore {
  public:
    explicit Descrittore(int fd = -1) : fd_(fd) {}
    ~Descrittore() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descrittore(const Descrittore&) = delete;
    Descrittore& operator=(const Descrittore&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

int errnoDi(int risultato) {
    return risultato < 0 ? errno : 0;
}

// Opens the folder, making it (and missing parents, 0700) first. The folder
// itself is opened without following a link and checked on the open
// descriptor, so nothing can swap it between the check and the use.
int apriCartella(Descrittore& cartellaAperta) {
    auto percorso = cartella();
    if (!percorso) return ENOENT;
    std::filesystem::path parziale;
    for (const auto& parte : *percorso) {
        parziale /= parte;
        if (::mkdir(parziale.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    int fd;
    do {
        fd = ::open(percorso->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == ELOOP ? ENOTDIR : errno;
    cartellaAperta.reset(fd);
    struct stat stato {};
    if (::fstat(fd, &stato) != 0) return errno;
    if (!S_ISDIR(stato.st_mode)) return ENOTDIR;
    if (stato.st_uid != ::geteuid()) return EPERM;
    if ((stato.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) return errno;
    return 0;
}

// Gives the file `da` the name `a` unless a file already has it: 0, EEXIST,
// or the errno that stopped it. Where the file system cannot rename
// exclusively (EINVAL: FUSE, NFS, older overlays), a hard link does the same,
// EEXIST included, and the old name goes.
int nominaSenzaSostituire(int dir, const std::string& da, const std::string& a) {
    if (::renameat2(dir, da.c_str(), dir, a.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    if (::linkat(dir, da.c_str(), dir, a.c_str(), 0) != 0) return errno;
    return errnoDi(::unlinkat(dir, da.c_str(), 0));
}

} // namespace

std::optional<std::filesystem::path> cartella() {
    auto dati = CartellaDati::orvanto();
    if (!dati) return std::nullopt;
    return *dati / "Controllo";
}

Lettura leggi(std::string_view nome) {
    Descrittore dir;
    if (int errore = apriCartella(dir)) return {std::nullopt, errore};
    const std::string nomeFile(nome);
    int fd;
    do {
        fd = ::openat(dir.get(), nomeFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {std::nullopt, errno};
    Descrittore file(fd);
    struct stat stato {};
    if (::fstat(fd, &stato) != 0) return {std::nullopt, errno};
    if (S_ISDIR(stato.st_mode)) return {std::nullopt, EISDIR};
    if (!S_ISREG(stato.st_mode)) return {std::nullopt, EINVAL};
    std::vector<std::uint8_t> contenuto;
    std::uint8_t blocco[4096];
    const Crypto::Wipe cancella(blocco); // what passed through may be a key
    for (;;) {
        const ssize_t n = ::read(fd, blocco, sizeof blocco);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {std::nullopt, errno};
        if (n == 0) break;
        contenuto.insert(contenuto.end(), blocco, blocco + n);
        // A key file is tiny; refuse to read a huge file into memory.
        if (contenuto.size() > 65536) return {std::nullopt, EFBIG};
    }
    return {std::move(contenuto), 0};
}

int scrivi(std::string_view nome, std::span<const std::uint8_t> contenuto) {
    Descrittore dir;
    if (int errore = apriCartella(dir)) return errore;
    std::array<std::uint8_t, 8> caso{};
    Crypto::randomBytes(caso);
    char suffisso[24];
    std::snprintf(suffisso, sizeof suffisso, ".%02x%02x%02x%02x%02x%02x%02x%02x", caso[0], caso[1], caso[2],
                  caso[3], caso[4], caso[5], caso[6], caso[7]);
    const std::string temporaneo = std::string(nome) + suffisso + ".tmp";
    int fd;
    do {
        fd = ::openat(dir.get(), temporaneo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    int errore = 0;
    {
        Descrittore file(fd);
        std::size_t scritti = 0;
        while (errore == 0 && scritti < contenuto.size()) {
            const ssize_t n = ::write(fd, contenuto.data() + scritti, contenuto.size() - scritti);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                errore = errno;
            else
                scritti += static_cast<std::size_t>(n);
        }
        if (errore == 0) errore = errnoDi(::fsync(fd));
    }
    if (errore == 0) errore = nominaSenzaSostituire(dir.get(), temporaneo, std::string(nome));
    if (errore != 0) {
        ::unlinkat(dir.get(), temporaneo.c_str(), 0);
        return errore;
    }
    ::fsync(dir.get());
    return 0;
}

int sposta(std::string_view nome, std::string_view nuovoNome) {
    Descrittore dir;
    if (int errore = apriCartella(dir)) return errore;
    const int errore = nominaSenzaSostituire(dir.get(), std::string(nome), std::string(nuovoNome));
    if (errore == 0) ::fsync(dir.get());
    return errore;
}

} // namespace orvanto::ArchivioControllo
