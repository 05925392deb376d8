#include "platform/localsocket/CartellaDiSessione.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace orvanto {
namespace {

std::string errore(int code) { return std::error_code(code, std::generic_category()).message(); }

std::filesystem::path cartellaUtente(const std::filesystem::path& radiceUtenti) {
    return radiceUtenti / std::to_string(::getuid());
}

constexpr std::size_t limitePredefinito = 100;

} // namespace

bool cartellaPrivataNostra(const std::filesystem::path& cartella) {
    struct stat info {};
    return ::lstat(cartella.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & 0777) == 0700;
}

std::filesystem::path cartellaDiSessione(const std::filesystem::path& radiceUtenti) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') return std::filesystem::path(runtime) / "orvanto";
    if (auto utente = cartellaUtente(radiceUtenti); cartellaPrivataNostra(utente)) return utente / "orvanto";
    std::filesystem::path cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
        cache = xdg;
    } else {
        const char* home = std::getenv("HOME");
        cache = std::filesystem::path(home && *home ? home : "/") / ".cache";
    }
    return cache / "orvanto" / "run";
}

std::filesystem::path percorsoCanalePredefinito(const std::filesystem::path& radiceUtenti) {
    auto percorso = cartellaDiSessione(radiceUtenti) / "connettore.sock";
    if (percorso.native().size() < limitePredefinito) return percorso;
    if (auto utente = cartellaUtente(radiceUtenti); cartellaPrivataNostra(utente))
        return utente / "orvanto" / "connettore.sock";
    return percorso;
}

std::optional<std::string> rendiPrivata(const std::filesystem::path& cartella) {
    std::error_code error;
    std::filesystem::create_directories(cartella.parent_path(), error);
    if (::mkdir(cartella.c_str(), 0700) != 0 && errno != EEXIST) return errore(errno);
    struct stat info {};
    if (::lstat(cartella.c_str(), &info) != 0) return errore(errno);
    if (!S_ISDIR(info.st_mode)) return std::string("not a folder");
    if (info.st_uid != ::getuid()) return std::string("owned by another user");
    if ((info.st_mode & 077) != 0 && ::chmod(cartella.c_str(), 0700) != 0) return errore(errno);
    return std::nullopt;
}

} // namespace orvanto
