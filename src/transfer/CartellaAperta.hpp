#pragma once

#include "transfer/Descrittore.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace orvanto {

// A folder held open, so that what is written below it is reached from its
// descriptor at the moment of use and never through a path checked earlier.
class CartellaAperta {
  public:
    // The folder resolved once to its real path and opened; none (errno kept)
    // when it cannot be.
    static std::optional<CartellaAperta> apri(const std::filesystem::path& cartella);

    // The folder `nome` directly inside, never reached through a link (ELOOP,
    // ENOTDIR); made 0700 when `crea` and missing. None with errno kept.
    std::optional<CartellaAperta> sotto(const std::string& nome, bool crea) const;

    // The same folder on a descriptor of its own.
    std::optional<CartellaAperta> doppia() const;

    int fd() const { return fd_.get(); }
    // Where it was when opened, as shown and registered.
    const std::filesystem::path& percorso() const { return percorso_; }

  private:
    CartellaAperta(Descrittore fd, std::filesystem::path percorso)
        : fd_(std::move(fd)), percorso_(std::move(percorso)) {}

    Descrittore fd_;
    std::filesystem::path percorso_;
};

} // namespace orvanto
