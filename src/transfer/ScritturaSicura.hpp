#pragma once

#include "transfer/CartellaAperta.hpp"
#include "transfer/Descrittore.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where a received item lands, and nowhere else. Every operation may be called
// from any thread; the registry of paths being written is the only shared state.
namespace orvanto::ScritturaSicura {

namespace fs = std::filesystem;

// Free space asked beyond an item's size.
inline constexpr std::int64_t margine = 104'857'600;

// Where one received file is written: below the receive folder's descriptor,
// through `cartelle` (each reached again at every use, never through a link),
// as `nomeParziale` until it is moved to `nome`.
struct Bersaglio {
    std::shared_ptr<const CartellaAperta> radice;
    std::vector<std::string> cartelle;
    std::string nome;
    std::string nomeParziale;

    fs::path finale() const;
    fs::path parziale() const;
    // The folder that holds it, walked from `radice`; made 0700 where missing
    // when `crea`. None with errno kept (ELOOP, ENOTDIR for a link in the way).
    std::optional<CartellaAperta> cartella(bool crea) const;
};

// The last component of a peer's name, cleaned; none when nothing is left.
std::optional<std::string> nomeSicuro(std::string_view nome, bool conservaPunti);
// A peer's relative path of 1 to 32 cleaned pieces, "." and ".." dropped.
std::optional<std::string> relativoSicuro(std::string_view relativo);
// A received name as logs and notifications show it.
std::string nomeDaMostrare(std::string_view nome);

// Whether `percorso` lies in `cartella` once links are resolved.
bool dentro(const fs::path& percorso, const fs::path& cartella);
// The free bytes of the folder's volume; 0 when unreadable.
std::int64_t spazioLibero(const fs::path& cartella);
// The first name for `nome` in the folder that nothing takes on disk nor in the registry.
std::string percorsoLibero(const CartellaAperta& cartella, std::string_view nome);
fs::path parziale(const fs::path& finale);
// A new staging folder's path in `cartella` (not made).
fs::path cartellaInArrivo(const fs::path& cartella);
fs::path riradica(const fs::path& percorso, const fs::path& vecchia, const fs::path& nuova);

void registra(const fs::path& percorso);
// Removes the path and frees the space kept for it.
void togli(const fs::path& percorso);
// `n` more bytes of the registered partial file are on disk.
void scritti(const fs::path& parziale, std::uint64_t n);

// renameat2 with RENAME_NOREPLACE; a test gives one that fails as a file system would.
using RinominaEsclusiva = std::function<int(int daFd, const char* da, int aFd, const char* a)>;
int rinominaEsclusiva(int daFd, const char* da, int aFd, const char* a);

struct Spostato {
    std::optional<std::string> nome; // the name used in the target folder
    int errore = 0;
};
// Moves `da` to `a` (or the next free name for it) without ever replacing anything.
Spostato rinominaSenzaSovrascrivere(const CartellaAperta& daCartella, const std::string& da,
                                    const CartellaAperta& aCartella, const std::string& a,
                                    const RinominaEsclusiva& esclusiva = rinominaEsclusiva);

using SpazioLibero = std::function<std::int64_t(const fs::path&)>;
// Picks the free name for a file of `dimensione` bytes, registers its partial
// path and keeps the space it still needs, in one step; throws ErroreScrittura.
Bersaglio prepara(const fs::path& cartella, std::string_view nome, std::int64_t dimensione,
                  const SpazioLibero& spazio = spazioLibero);
// Where the entry `relativo` of a folder lands inside the staging folder
// `arrivo` of `radice`; throws ErroreScrittura.
Bersaglio voce(std::shared_ptr<const CartellaAperta> radice, const std::string& arrivo,
               std::string_view relativo, bool cartella);
// The partial file, made exclusively, write only, never through a link, 0644;
// invalid with errno kept.
Descrittore creaParziale(const Bersaglio& bersaglio);
// The folder of a folder entry, made 0700 (it may exist already).
std::optional<CartellaAperta> creaCartella(const Bersaglio& bersaglio);
// Moves the partial file into place when the checksums match; returns where it
// ended, else deletes it and throws ErroreScrittura.
fs::path concludi(const Bersaglio& bersaglio, std::uint64_t delMittente, std::uint64_t calcolata);
void cancellaParziale(const Bersaglio& bersaglio);

// Deletes `nome` in the folder, a folder with its contents, never following a link.
void rimuovi(const CartellaAperta& cartella, const std::string& nome);
// Deletes what interrupted transfers left in the folder, save what is registered.
void pulisciResidui(const fs::path& cartella);

} // namespace orvanto::ScritturaSicura
