#include "transfer/ScritturaSicura.hpp"

#include "foundation/Testo.hpp"
#include "platform/crypto/Crypto.hpp"
#include "transfer/ErroreScrittura.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace orvanto::ScritturaSicura {
namespace {

constexpr std::size_t nomeMassimo = 200;
constexpr std::size_t pezziMassimi = 32;
constexpr std::size_t mancantiMassimi = 64;
constexpr int tentativiMassimi = 1000;
constexpr std::string_view suffissoParziale = ".parziale";
constexpr std::string_view prefissoArrivo = ".Orvanto-in-arrivo-";

// The paths being written now, and the bytes each partial file still needs on its volume.
struct Registro {
    struct Riserva {
        dev_t volume;
        std::uint64_t restano;
    };
    std::mutex serratura;
    std::set<std::string, std::less<>> percorsi;
    std::map<std::string, Riserva, std::less<>> riserve;

    static Registro& condiviso() {
        static Registro* const registro = new Registro;
        return *registro;
    }
};

std::string sistemaTesto(int errore) {
    char testo[256];
    return ::strerror_r(errore, testo, sizeof testo);
}

std::unique_ptr<char, decltype(&std::free)> reale(const fs::path& percorso) {
    return {::realpath(percorso.c_str(), nullptr), &std::free};
}

// A registered path under its folder's real path, so that one reached through a link is the same.
std::string chiave(const fs::path& percorso) {
    const auto cartella = reale(percorso.parent_path());
    return cartella ? (fs::path(cartella.get()) / percorso.filename()).string() : percorso.string();
}

std::vector<std::string> pezzi(std::string_view testo) {
    std::vector<std::string> risultato;
    for (std::size_t inizio = 0; inizio <= testo.size();) {
        const std::size_t fine = std::min(testo.find('/', inizio), testo.size());
        if (fine > inizio) risultato.emplace_back(testo.substr(inizio, fine - inizio));
        inizio = fine + 1;
    }
    return risultato;
}

std::string uniti(const std::vector<std::string>& pezzi) {
    std::string risultato;
    for (const auto& pezzo : pezzi)
        risultato += (risultato.empty() ? "" : "/") + pezzo;
    return risultato;
}

std::string_view senzaSpaziAiLati(std::string_view testo) {
    const auto* byte = reinterpret_cast<const std::uint8_t*>(testo.data());
    const auto n = static_cast<std::int32_t>(testo.size());
    std::int32_t inizio = 0, fine = n;
    while (inizio < fine) {
        std::int32_t dopo = inizio;
        UChar32 c;
        U8_NEXT(byte, dopo, fine, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        inizio = dopo;
    }
    while (fine > inizio) {
        std::int32_t prima = fine;
        UChar32 c;
        U8_PREV(byte, inizio, prima, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        fine = prima;
    }
    return testo.substr(static_cast<std::size_t>(inizio), static_cast<std::size_t>(fine - inizio));
}

// The first `n` characters of the text.
std::string_view primiCaratteri(std::string_view testo, std::size_t n) {
    const auto* byte = reinterpret_cast<const std::uint8_t*>(testo.data());
    std::int32_t at = 0;
    const auto fine = static_cast<std::int32_t>(testo.size());
    for (std::size_t i = 0; i < n && at < fine; ++i)
        U8_FWD_1(byte, at, fine);
    return testo.substr(0, static_cast<std::size_t>(at));
}

void togliUltimoCarattere(std::string& testo) {
    auto at = static_cast<std::int32_t>(testo.size());
    U8_BACK_1(reinterpret_cast<const std::uint8_t*>(testo.data()), 0, at);
    testo.resize(static_cast<std::size_t>(at));
}

// Base and extension, the text after the last "." of a name that does not begin there.
std::pair<std::string_view, std::string_view> baseEdEstensione(std::string_view nome) {
    const auto punto = nome.rfind('.');
    if (punto == std::string_view::npos || punto == 0) return {nome, {}};
    return {nome.substr(0, punto), nome.substr(punto + 1)};
}

std::string accorciato(std::string_view nome) {
    auto [base, estensione] = baseEdEstensione(nome);
    if (estensione.size() >= 25) estensione = primiCaratteri(estensione, 24);
    const std::size_t limite =
        std::max<std::ptrdiff_t>(16, 190 - static_cast<std::ptrdiff_t>(estensione.size()));
    std::string corta(base);
    while (corta.size() > limite)
        togliUltimoCarattere(corta);
    if (corta.empty()) corta = "file";
    return estensione.empty() ? corta : corta + "." + std::string(estensione);
}

bool esiste(int cartella, const std::string& nome) {
    struct stat st;
    return ::fstatat(cartella, nome.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string nomeParziale(std::string_view nome) {
    return "." + std::string(nome) + std::string(suffissoParziale);
}

// The free name for `nome`, the registry's paths counting as taken; the caller holds its lock.
std::string libero(const CartellaAperta& cartella, std::string_view nome,
                   const std::set<std::string, std::less<>>& presi) {
    const auto [base, estensione] = baseEdEstensione(nome);
    const auto preso = [&](const std::string& candidato) {
        for (const std::string& forma :
             {candidato, candidato + std::string(suffissoParziale), nomeParziale(candidato)})
            if (esiste(cartella.fd(), forma) || presi.contains((cartella.percorso() / forma).string()))
                return true;
        return false;
    };
    std::string candidato(nome);
    for (std::uint64_t i = 2; preso(candidato); ++i)
        candidato = std::string(base) + "-" + std::to_string(i) +
                    (estensione.empty() ? "" : "." + std::string(estensione));
    return candidato;
}

// The move where the file system has no exclusive rename: a file is linked
// (which never replaces), a folder renamed onto an empty placeholder of ours.
int senzaRinominaEsclusiva(const CartellaAperta& daCartella, const std::string& da,
                           const CartellaAperta& aCartella, const std::string& a) {
    struct stat st;
    if (::fstatat(daCartella.fd(), da.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISDIR(st.st_mode)) {
        if (::mkdirat(aCartella.fd(), a.c_str(), 0700) != 0) return errno;
        if (::renameat(daCartella.fd(), da.c_str(), aCartella.fd(), a.c_str()) != 0) {
            const int errore = errno;
            ::unlinkat(aCartella.fd(), a.c_str(), AT_REMOVEDIR);
            return errore;
        }
        return 0;
    }
    if (::linkat(daCartella.fd(), da.c_str(), aCartella.fd(), a.c_str(), 0) != 0) return errno;
    ::unlinkat(daCartella.fd(), da.c_str(), 0);
    return 0;
}

// The names in the folder open on `fd`, which it closes.
std::vector<std::string> nomiIn(int fd) {
    std::vector<std::string> nomi;
    DIR* elenco = ::fdopendir(fd);
    if (!elenco) {
        ::close(fd);
        return nomi;
    }
    while (const dirent* voce = ::readdir(elenco))
        if (std::strcmp(voce->d_name, ".") != 0 && std::strcmp(voce->d_name, "..") != 0)
            nomi.emplace_back(voce->d_name);
    ::closedir(elenco);
    return nomi;
}

void rimuoviIn(int cartella, const char* nome) {
    struct stat st;
    if (::fstatat(cartella, nome, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(cartella, nome, 0);
        return;
    }
    const int fd = ::openat(cartella, nome, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    const int perElenco = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (perElenco >= 0)
        for (const auto& figlio : nomiIn(perElenco))
            rimuoviIn(fd, figlio.c_str());
    ::close(fd);
    ::unlinkat(cartella, nome, AT_REMOVEDIR);
}

} // namespace

fs::path Bersaglio::finale() const {
    fs::path percorso = radice->percorso();
    for (const auto& pezzo : cartelle)
        percorso /= pezzo;
    return percorso / nome;
}

fs::path Bersaglio::parziale() const {
    return finale().parent_path() / nomeParziale;
}

std::optional<CartellaAperta> Bersaglio::cartella(bool crea) const {
    auto corrente = radice->doppia();
    for (const auto& pezzo : cartelle) {
        if (!corrente) break;
        corrente = corrente->sotto(pezzo, crea);
    }
    return corrente;
}

std::optional<std::string> nomeSicuro(std::string_view nome, bool conservaPunti) {
    while (nome.size() > 1 && nome.back() == '/')
        nome.remove_suffix(1);
    if (const auto barra = nome.rfind('/'); barra != std::string_view::npos && nome.size() > 1)
        nome.remove_prefix(barra + 1);
    std::string pulito;
    for (const char c : nome) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != '/' && byte != ':' && byte != 0x7F) pulito += c;
    }
    std::string_view risultato = senzaSpaziAiLati(pulito);
    if (!conservaPunti) {
        while (!risultato.empty() && risultato.front() == '.')
            risultato.remove_prefix(1);
    } else if (risultato == "." || risultato == "..") {
        return std::nullopt;
    }
    if (risultato.empty()) return std::nullopt;
    if (risultato.size() > nomeMassimo) return accorciato(risultato);
    return std::string(risultato);
}

std::optional<std::string> relativoSicuro(std::string_view relativo) {
    std::vector<std::string> puliti;
    for (const auto& pezzo : pezzi(relativo))
        if (auto pulito = nomeSicuro(pezzo, true)) puliti.push_back(std::move(*pulito));
    if (puliti.empty() || puliti.size() > pezziMassimi) return std::nullopt;
    return uniti(puliti);
}

std::string nomeDaMostrare(std::string_view nome) {
    return Testo::perMostrare(nome);
}

bool dentro(const fs::path& percorso, const fs::path& cartella) {
    const auto radice = reale(cartella);
    if (!radice) return false;
    std::string prefisso = radice.get();
    if (!prefisso.ends_with('/')) prefisso += '/';
    std::error_code errore;
    fs::path p = fs::absolute(percorso, errore).lexically_normal();
    if (errore) return false;
    if (p.has_parent_path() && !p.has_filename()) p = p.parent_path();
    std::deque<fs::path> mancanti;
    for (;;) {
        if (const auto r = reale(p)) {
            fs::path risolto = r.get();
            for (const auto& nome : mancanti)
                risolto /= nome;
            const std::string testo = risolto.string();
            return testo == radice.get() || testo.starts_with(prefisso);
        }
        if (mancanti.size() == mancantiMassimi) return false;
        const fs::path genitore = p.parent_path();
        if (genitore.empty() || genitore == p) return false;
        mancanti.push_front(p.filename());
        p = genitore;
    }
}

std::int64_t spazioLibero(const fs::path& cartella) {
    struct statvfs volume;
    if (::statvfs(cartella.c_str(), &volume) != 0) return 0;
    const auto byte = static_cast<unsigned __int128>(volume.f_bavail) * volume.f_frsize;
    return static_cast<std::int64_t>(
        std::min<unsigned __int128>(byte, std::numeric_limits<std::int64_t>::max()));
}

std::string percorsoLibero(const CartellaAperta& cartella, std::string_view nome) {
    auto& registro = Registro::condiviso();
    const std::lock_guard blocco(registro.serratura);
    return libero(cartella, nome, registro.percorsi);
}

fs::path parziale(const fs::path& finale) {
    return finale.parent_path() / nomeParziale(finale.filename().string());
}

fs::path cartellaInArrivo(const fs::path& cartella) {
    std::array<std::uint8_t, 16> uuid{};
    Crypto::randomBytes(uuid);
    uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x40);
    uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);
    std::string testo(prefissoArrivo);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) testo += '-';
        char cifre[3];
        std::snprintf(cifre, sizeof cifre, "%02X", uuid[i]);
        testo += cifre;
    }
    return cartella / testo;
}

fs::path riradica(const fs::path& percorso, const fs::path& vecchia, const fs::path& nuova) {
    const std::string p = percorso.string(), o = vecchia.string();
    if (p == o) return nuova;
    if (p.starts_with(o + "/")) return fs::path(nuova.string() + p.substr(o.size()));
    return percorso;
}

void registra(const fs::path& percorso) {
    auto& registro = Registro::condiviso();
    const std::lock_guard blocco(registro.serratura);
    registro.percorsi.insert(chiave(percorso));
}

void togli(const fs::path& percorso) {
    const std::string c = chiave(percorso);
    auto& registro = Registro::condiviso();
    const std::lock_guard blocco(registro.serratura);
    registro.percorsi.erase(c);
    registro.riserve.erase(c);
}

void scritti(const fs::path& parziale, std::uint64_t n) {
    const std::string c = chiave(parziale);
    auto& registro = Registro::condiviso();
    const std::lock_guard blocco(registro.serratura);
    if (const auto riserva = registro.riserve.find(c); riserva != registro.riserve.end())
        riserva->second.restano -= std::min(n, riserva->second.restano);
}

int rinominaEsclusiva(int daFd, const char* da, int aFd, const char* a) {
    return ::renameat2(daFd, da, aFd, a, RENAME_NOREPLACE);
}

Spostato rinominaSenzaSovrascrivere(const CartellaAperta& daCartella, const std::string& da,
                                    const CartellaAperta& aCartella, const std::string& a,
                                    const RinominaEsclusiva& esclusiva) {
    std::string bersaglio = a;
    for (int tentativo = 0; tentativo < tentativiMassimi; ++tentativo) {
        int errore =
            esclusiva(daCartella.fd(), da.c_str(), aCartella.fd(), bersaglio.c_str()) == 0 ? 0 : errno;
        if (errore == EINVAL || errore == ENOTSUP)
            errore = senzaRinominaEsclusiva(daCartella, da, aCartella, bersaglio);
        if (errore == 0) return {bersaglio, 0};
        if (errore != EEXIST) return {std::nullopt, errore};
        bersaglio = percorsoLibero(aCartella, a);
    }
    return {std::nullopt, EEXIST};
}

Bersaglio prepara(const fs::path& cartella, std::string_view nome, std::int64_t dimensione,
                  const SpazioLibero& spazio) {
    std::error_code ignorato;
    fs::create_directories(cartella, ignorato);
    const auto pulito = nomeSicuro(nome, false);
    if (!pulito) throw ErroreScrittura::nomeInaccettabile();
    auto aperta = CartellaAperta::apri(cartella);
    struct stat volume {};
    if (!aperta || ::fstat(aperta->fd(), &volume) != 0)
        throw ErroreScrittura::spazioInsufficiente(dimensione, 0);
    const std::int64_t liberi = spazio(aperta->percorso());
    const std::uint64_t serve = static_cast<std::uint64_t>(std::max<std::int64_t>(dimensione, 0));

    auto& registro = Registro::condiviso();
    const std::lock_guard blocco(registro.serratura);
    std::uint64_t riservato = 0;
    for (const auto& [percorso, riserva] : registro.riserve)
        if (riserva.volume == volume.st_dev) riservato += riserva.restano;
    const std::int64_t disponibili = liberi > 0 && static_cast<std::uint64_t>(liberi) > riservato
                                         ? liberi - static_cast<std::int64_t>(riservato)
                                         : 0;
    if (static_cast<std::uint64_t>(disponibili) < serve + margine)
        throw ErroreScrittura::spazioInsufficiente(dimensione, disponibili);
    const std::string finale = libero(*aperta, *pulito, registro.percorsi);
    const fs::path bersaglio = aperta->percorso() / finale;
    if (!dentro(bersaglio, aperta->percorso())) throw ErroreScrittura::fuoriDallaCartella(bersaglio.string());
    const std::string partial = (aperta->percorso() / nomeParziale(finale)).string();
    registro.percorsi.insert(partial);
    registro.riserve[partial] = {volume.st_dev, serve};
    return {std::make_shared<const CartellaAperta>(std::move(*aperta)), {}, finale, nomeParziale(finale)};
}

Bersaglio voce(std::shared_ptr<const CartellaAperta> radice, const std::string& arrivo,
               std::string_view relativo, bool cartella) {
    auto inArrivo = pezzi(relativo);
    if (inArrivo.empty()) throw ErroreScrittura::nomeInaccettabile();
    inArrivo.front() = arrivo;
    const auto pulito = relativoSicuro(uniti(inArrivo));
    if (!pulito) throw ErroreScrittura::nomeInaccettabile();
    auto puliti = pezzi(*pulito);
    const fs::path bersaglio = radice->percorso() / *pulito;
    // A file is always below the staging folder, never the staging path itself.
    const bool aPosto = puliti.front() == arrivo && dentro(bersaglio, radice->percorso()) &&
                        (cartella || (puliti.size() >= 2 && dentro(bersaglio, radice->percorso() / arrivo)));
    if (!aPosto) throw ErroreScrittura::fuoriDallaCartella(bersaglio.string());
    std::string nome = std::move(puliti.back());
    puliti.pop_back();
    const std::string parziale = nome + std::string(suffissoParziale);
    return {std::move(radice), std::move(puliti), std::move(nome), parziale};
}

Descrittore creaParziale(const Bersaglio& bersaglio) {
    const auto cartella = bersaglio.cartella(true);
    if (!cartella) return Descrittore();
    return Descrittore(::openat(cartella->fd(), bersaglio.nomeParziale.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
}

std::optional<CartellaAperta> creaCartella(const Bersaglio& bersaglio) {
    const auto cartella = bersaglio.cartella(true);
    if (!cartella) return std::nullopt;
    return cartella->sotto(bersaglio.nome, true);
}

fs::path concludi(const Bersaglio& bersaglio, std::uint64_t delMittente, std::uint64_t calcolata) {
    const auto cartella = bersaglio.cartella(false);
    const int errore = cartella ? 0 : errno;
    if (delMittente != calcolata) {
        if (cartella) ::unlinkat(cartella->fd(), bersaglio.nomeParziale.c_str(), 0);
        throw ErroreScrittura::improntaDiversa();
    }
    if (!cartella) throw ErroreScrittura::sistema("rinomina fallita: " + sistemaTesto(errore));
    const auto spostato =
        rinominaSenzaSovrascrivere(*cartella, bersaglio.nomeParziale, *cartella, bersaglio.nome);
    if (spostato.nome) return cartella->percorso() / *spostato.nome;
    ::unlinkat(cartella->fd(), bersaglio.nomeParziale.c_str(), 0);
    throw ErroreScrittura::sistema("rinomina fallita: " + sistemaTesto(spostato.errore));
}

void cancellaParziale(const Bersaglio& bersaglio) {
    if (const auto cartella = bersaglio.cartella(false))
        ::unlinkat(cartella->fd(), bersaglio.nomeParziale.c_str(), 0);
}

void rimuovi(const CartellaAperta& cartella, const std::string& nome) {
    rimuoviIn(cartella.fd(), nome.c_str());
}

void pulisciResidui(const fs::path& cartella) {
    const auto aperta = CartellaAperta::apri(cartella);
    if (!aperta) return;
    const int perElenco = ::fcntl(aperta->fd(), F_DUPFD_CLOEXEC, 0);
    if (perElenco < 0) return;
    const auto nomi = nomiIn(perElenco);
    std::set<std::string, std::less<>> registrati;
    {
        auto& registro = Registro::condiviso();
        const std::lock_guard blocco(registro.serratura);
        registrati = registro.percorsi;
    }
    for (const auto& nome : nomi) {
        const bool residuo =
            nome.starts_with(prefissoArrivo) || (nome.starts_with('.') && nome.ends_with(suffissoParziale));
        if (residuo && !registrati.contains((aperta->percorso() / nome).string())) rimuovi(*aperta, nome);
    }
}

} // namespace orvanto::ScritturaSicura
