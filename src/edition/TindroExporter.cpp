#include "edition/TindroExporter.hpp"

#include "edition/Chiavette.hpp"
#include "foundation/AppEdition.hpp"
#include "platform/log/Log.hpp"
#include "platform/resources/Resources.hpp"
#include "platform/session/BusConnection.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

TindroExporter::Errore errore(int codice, const std::string& dove) {
    return {codice, dove + ": " + std::strerror(codice)};
}

// One edition folder copied into another, walked by descriptors that never
// follow a link, so that nothing is written outside the folder made for it.
class Copia {
public:
    Copia(std::stop_token fermo, const TindroExporter::Scrittura& scrittura)
        : fermo_(std::move(fermo)), scrittura_(scrittura) {}

    std::optional<TindroExporter::Errore> cartella(int da, int a, const std::filesystem::path& dove) {
        const int copia = ::dup(da);
        if (copia < 0) return errore(errno, dove.string());
        DIR* elenco = ::fdopendir(copia);
        if (!elenco) {
            const int e = errno;
            ::close(copia);
            return errore(e, dove.string());
        }
        std::optional<TindroExporter::Errore> esito;
        while (!esito) {
            errno = 0;
            const dirent* voce = ::readdir(elenco);
            if (!voce) {
                if (errno) esito = errore(errno, dove.string());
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
    std::optional<TindroExporter::Errore> elemento(int da, int a, const std::string& nome,
                                                  const std::filesystem::path& dove) {
        if (fermo_.stop_requested()) return errore(ECANCELED, dove.string());
        struct stat stato {};
        if (::fstatat(da, nome.c_str(), &stato, AT_SYMLINK_NOFOLLOW) != 0) return errore(errno, dove.string());
        const mode_t permessi = stato.st_mode & 0777;
        if (S_ISDIR(stato.st_mode)) {
            if (::mkdirat(a, nome.c_str(), permessi | S_IRWXU) != 0) return errore(errno, dove.string());
            Fd sotto(::openat(da, nome.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            Fd sopra(::openat(a, nome.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sotto.fd < 0 || sopra.fd < 0) return errore(errno, dove.string());
            return cartella(sotto.fd, sopra.fd, dove);
        }
        // The build makes the edition of folders and files only: a link
        // there would have nothing to point at on a FAT stick.
        if (!S_ISREG(stato.st_mode)) return errore(ELOOP, dove.string());
        Fd sorgente(::openat(da, nome.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (sorgente.fd < 0) return errore(errno, dove.string());
        Fd destinazione(::openat(a, nome.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permessi));
        if (destinazione.fd < 0) return errore(errno, dove.string());
        char blocco[1 << 16];
        for (;;) {
            const ssize_t letti = ::read(sorgente.fd, blocco, sizeof blocco);
            if (letti < 0 && errno == EINTR) continue;
            if (letti < 0) return errore(errno, dove.string());
            if (letti == 0) break;
            for (ssize_t scritti = 0; scritti < letti;) {
                const ssize_t n = scrivi(destinazione.fd, blocco + scritti, static_cast<std::size_t>(letti - scritti));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return errore(errno, dove.string());
                scritti += n;
            }
        }
        // A stick is pulled out soon after: what the user was told is
        // copied must be on it.
        if (::fsync(destinazione.fd) != 0) return errore(errno, dove.string());
        return std::nullopt;
    }

    ssize_t scrivi(int fd, const void* dati, std::size_t quanti) {
        return scrittura_ ? scrittura_(fd, dati, quanti) : ::write(fd, dati, quanti);
    }

    std::stop_token fermo_;
    const TindroExporter::Scrittura& scrittura_;
};

void rimuovi(const std::filesystem::path& cartella) {
    std::error_code ignorato;
    std::filesystem::remove_all(cartella, ignorato);
}

std::optional<std::filesystem::path> pacchettoInstallato() {
    const auto cartella = Resources::root() / TindroExporter::nomeCartella;
    std::error_code e;
    const bool intero = std::filesystem::is_regular_file(cartella / "bin" / "orvanto", e) &&
                        AppEdition::detect(cartella / "share" / "orvanto") == AppEdition::tindro;
    if (!intero) return std::nullopt;
    return cartella;
}

std::vector<TindroExporter::Chiavetta> chiavetteMontate() {
    std::vector<TindroExporter::Chiavetta> elenco;
    for (auto& c : Chiavette(BusConnection::system()).elenca())
        elenco.push_back({std::move(c.puntoDiMontaggio), std::move(c.nome), c.spazioLibero});
    return elenco;
}

} // namespace

std::function<std::optional<std::filesystem::path>()> TindroExporter::trovaPacchetto = pacchettoInstallato;
std::function<std::vector<TindroExporter::Chiavetta>()> TindroExporter::elencaChiavette = chiavetteMontate;

std::int64_t TindroExporter::dimensione(const std::filesystem::path& cartella) {
    std::int64_t totale = 0;
    std::error_code e;
    for (std::filesystem::recursive_directory_iterator voce(cartella, e), fine; !e && voce != fine; voce.increment(e)) {
        struct stat stato {};
        if (::lstat(voce->path().c_str(), &stato) == 0 && !S_ISDIR(stato.st_mode)) totale += stato.st_size;
    }
    return totale;
}

std::optional<TindroExporter::Errore> TindroExporter::copiaSu(const std::filesystem::path& pacchetto,
                                                              const Chiavetta& chiavetta, std::stop_token fermo,
                                                              const Scrittura& scrittura) {
    const auto finale = chiavetta.url / nomeCartella;
    const std::string proprio = std::to_string(::getpid());
    // Hidden, so that the file manager shows no half copy while it grows.
    const auto parziale = chiavetta.url / ("." + std::string(nomeCartella) + "." + proprio + ".parziale");
    const auto vecchia = chiavetta.url / ("." + std::string(nomeCartella) + "." + proprio + ".vecchia");
    Fd sorgente(::open(pacchetto.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (sorgente.fd < 0) return errore(errno, pacchetto.string());
    Fd radice(::open(chiavetta.url.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (radice.fd < 0) return errore(errno, chiavetta.url.string());
    rimuovi(parziale);
    if (::mkdirat(radice.fd, parziale.filename().c_str(), 0755) != 0) return errore(errno, parziale.string());
    std::optional<Errore> esito;
    {
        Fd dentro(::openat(radice.fd, parziale.filename().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        esito = dentro.fd < 0 ? errore(errno, parziale.string())
                              : Copia(fermo, scrittura).cartella(sorgente.fd, dentro.fd, finale);
    }
    if (!esito && fermo.stop_requested()) esito = errore(ECANCELED, finale.string());
    if (esito) {
        rimuovi(parziale);
        Log::line("Tindro", "Copia sulla chiavetta non riuscita: " + esito->descrizione);
        return esito;
    }
    std::error_code e;
    const bool cera = std::filesystem::exists(std::filesystem::symlink_status(finale, e));
    if (cera && ::renameat(radice.fd, finale.filename().c_str(), radice.fd, vecchia.filename().c_str()) != 0) {
        esito = errore(errno, finale.string());
    } else if (::renameat(radice.fd, parziale.filename().c_str(), radice.fd, finale.filename().c_str()) != 0) {
        esito = errore(errno, finale.string());
        if (cera) ::renameat(radice.fd, vecchia.filename().c_str(), radice.fd, finale.filename().c_str());
    }
    if (esito) {
        rimuovi(parziale);
        Log::line("Tindro", "Copia sulla chiavetta non riuscita: " + esito->descrizione);
        return esito;
    }
    rimuovi(vecchia);
    ::fsync(radice.fd);
    return std::nullopt;
}

void TindroExporter::preparaChiavetta() { Log::line("Orvanto", "Preparazione della chiavetta Tindro non ancora disponibile"); }

void TindroExporter::esportaInAirDrop() { Log::line("Orvanto", "Condivisione di Tindro non ancora disponibile"); }

} // namespace orvanto
