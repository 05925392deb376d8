#include "connector/installers/ScritturaAtomica.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanto::ScritturaAtomica {

namespace {

std::string descrizione(const std::filesystem::path& dove, int errore) {
    return dove.string() + ": " + std::strerror(errore);
}

class Descrittore {
public:
    explicit Descrittore(int fd) : fd_(fd) {}
    ~Descrittore() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descrittore(const Descrittore&) = delete;
    Descrittore& operator=(const Descrittore&) = delete;
    int get() const { return fd_; }
    // Closes now, since a failing close is a failed write.
    int chiudi() {
        const int esito = ::close(fd_);
        fd_ = -1;
        return esito;
    }

private:
    int fd_;
};

std::string nomeTemporaneo(const std::string& nome) {
    static thread_local std::mt19937_64 caso{std::random_device{}()};
    return "." + nome + ".orvanto-" + std::to_string(caso());
}

} // namespace

std::optional<std::string> scrivi(const std::filesystem::path& file, std::string_view contenuto, mode_t modo) {
    const auto cartella = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    Descrittore dir(::open(cartella.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return descrizione(cartella, errno);
    const std::string nome = file.filename().string();
    std::string temporaneo;
    int fd = -1;
    for (int tentativo = 0; fd < 0 && tentativo < 8; ++tentativo) {
        temporaneo = nomeTemporaneo(nome);
        fd = ::openat(dir.get(), temporaneo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return descrizione(file, errno);
    }
    if (fd < 0) return descrizione(file, EEXIST);
    Descrittore scritto(fd);
    const auto fallisce = [&](int errore) {
        ::unlinkat(dir.get(), temporaneo.c_str(), 0);
        return descrizione(file, errore);
    };
    if (::fchmod(fd, modo) != 0) return fallisce(errno);
    for (std::size_t fatto = 0; fatto < contenuto.size();) {
        const ssize_t n = ::write(fd, contenuto.data() + fatto, contenuto.size() - fatto);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fallisce(errno);
        fatto += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fallisce(errno);
    if (scritto.chiudi() != 0) return fallisce(errno);
    if (::renameat(dir.get(), temporaneo.c_str(), dir.get(), nome.c_str()) != 0) return fallisce(errno);
    // The rename itself lasts only once the folder is on disk.
    if (::fsync(dir.get()) != 0) return descrizione(cartella, errno);
    return std::nullopt;
}

std::optional<std::string> creaCartelle(const std::filesystem::path& cartella) {
    if (cartella.empty()) return std::nullopt;
    struct stat info{};
    if (::stat(cartella.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return std::nullopt;
        return descrizione(cartella, ENOTDIR);
    }
    if (errno != ENOENT) return descrizione(cartella, errno);
    if (cartella.has_parent_path() && cartella.parent_path() != cartella)
        if (auto errore = creaCartelle(cartella.parent_path())) return errore;
    if (::mkdir(cartella.c_str(), 0700) != 0 && errno != EEXIST) return descrizione(cartella, errno);
    return std::nullopt;
}

std::optional<std::string> leggi(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string testo{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return testo;
}

} // namespace orvanto::ScritturaAtomica
