#include "diagnostics/ArchivioLog.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

namespace orvanto::ArchivioLog {

namespace fs = std::filesystem;

namespace {

constexpr auto settimana = std::chrono::seconds(604800);
constexpr std::size_t daTenere = 10;

struct Voce {
    fs::path percorso;
    std::optional<Istante> data;
};

std::vector<Voce> logDi(const fs::path& cartella, const DataCreazione& data) {
    std::vector<Voce> voci;
    std::error_code errore;
    for (fs::directory_iterator it(cartella, errore), fine; !errore && it != fine; it.increment(errore)) {
        const fs::path& percorso = it->path();
        const std::string nome = percorso.filename().string();
        if (nome.starts_with('.') || percorso.extension() != ".log") continue;
        voci.push_back({percorso, data(percorso)});
    }
    return voci;
}

// Newest first; without a date, as the distant past. Equal dates fall back
// on the name, which holds the start time.
void ordina(std::vector<Voce>& voci) {
    std::sort(voci.begin(), voci.end(), [](const Voce& a, const Voce& b) {
        if (a.data != b.data) return a.data > b.data;
        return a.percorso.filename() > b.percorso.filename();
    });
}

} // namespace

std::optional<fs::path> cartella() {
    fs::path base;
    // The XDG rule: a relative value is invalid and ignored.
    if (const char* stato = std::getenv("XDG_STATE_HOME"); stato && stato[0] == '/')
        base = stato;
    else if (const char* casa = std::getenv("HOME"); casa && casa[0] == '/')
        base = fs::path(casa) / ".local" / "state";
    else
        return std::nullopt;
    const fs::path logs = base / "Orvanto" / "logs";
    // Mailed to support on request, so only its owner reads it.
    fs::path parziale;
    for (const auto& parte : logs) {
        parziale /= parte;
        ::mkdir(parziale.c_str(), 0700);
    }
    return logs;
}

std::optional<Istante> dataCreazione(const fs::path& file) {
    struct statx info {};
    if (::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) != 0)
        return std::nullopt;
    const statx_timestamp* quando = (info.stx_mask & STATX_BTIME) ? &info.stx_btime
                                    : (info.stx_mask & STATX_MTIME) ? &info.stx_mtime
                                                                    : nullptr;
    if (!quando) return std::nullopt;
    return Istante(std::chrono::duration_cast<Istante::duration>(std::chrono::seconds(quando->tv_sec) +
                                                                 std::chrono::nanoseconds(quando->tv_nsec)));
}

std::vector<fs::path> elenco(const fs::path& cartella, const DataCreazione& data) {
    auto voci = logDi(cartella, data);
    ordina(voci);
    std::vector<fs::path> percorsi;
    for (auto& voce : voci) percorsi.push_back(std::move(voce.percorso));
    return percorsi;
}

void pulisciVecchi(const fs::path& cartella, Istante adesso, const DataCreazione& data) {
    std::error_code ignorato;
    for (const auto& voce : logDi(cartella, data))
        if (voce.data.value_or(adesso) < adesso - settimana) fs::remove(voce.percorso, ignorato);
    auto rimasti = logDi(cartella, data);
    if (rimasti.size() <= daTenere) return;
    ordina(rimasti);
    for (std::size_t i = daTenere; i < rimasti.size(); ++i) fs::remove(rimasti[i].percorso, ignorato);
}

std::optional<FileNuovo> crea(const fs::path& cartella, Istante inizio, fs::path& tentato) {
    const std::time_t secondi = std::chrono::system_clock::to_time_t(inizio);
    std::tm locale{};
    localtime_r(&secondi, &locale);
    char data[32];
    std::strftime(data, sizeof data, "%Y-%m-%d-%H%M%S", &locale);
    const std::string radice = "diagnostic-" + std::string(data);
    // Two starts in one second share the name: the second takes a suffix,
    // never the first one's file.
    for (int numero = 1; numero <= 1000; ++numero) {
        tentato = cartella / (radice + (numero == 1 ? "" : "-" + std::to_string(numero)) + ".log");
        const int fd = ::open(tentato.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return FileNuovo{fd, tentato};
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

} // namespace orvanto::ArchivioLog
