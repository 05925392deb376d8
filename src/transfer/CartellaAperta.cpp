#include "transfer/CartellaAperta.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace orvanto {

std::optional<CartellaAperta> CartellaAperta::apri(const std::filesystem::path& cartella) {
    const std::unique_ptr<char, decltype(&std::free)> reale(::realpath(cartella.c_str(), nullptr),
                                                            &std::free);
    if (!reale) return std::nullopt;
    Descrittore fd(::open(reale.get(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::nullopt;
    return CartellaAperta(std::move(fd), reale.get());
}

std::optional<CartellaAperta> CartellaAperta::sotto(const std::string& nome, bool crea) const {
    constexpr int modo = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    Descrittore fd(::openat(fd_.get(), nome.c_str(), modo));
    if (!fd && errno == ENOENT && crea) {
        if (::mkdirat(fd_.get(), nome.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
        fd = Descrittore(::openat(fd_.get(), nome.c_str(), modo));
    }
    if (!fd) return std::nullopt;
    return CartellaAperta(std::move(fd), percorso_ / nome);
}

std::optional<CartellaAperta> CartellaAperta::doppia() const {
    Descrittore fd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!fd) return std::nullopt;
    return CartellaAperta(std::move(fd), percorso_);
}

} // namespace orvanto
