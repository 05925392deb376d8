#include "app/AvvioAllAccesso.hpp"

#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/log/Log.hpp"
#include "platform/resources/Resources.hpp"
#include "platform/workspace/ApriConXdgOpen.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>


namespace orvanto::AvvioAllAccesso {
namespace fs = std::filesystem;

namespace {

fs::path voce() { return cartella() / std::string(nomeFile); }

// The first system-wide entry of our name, in the order of the folders;
// none when there is none.
std::optional<fs::path> voceDiSistema() {
    for (const fs::path& dove : cartelleDiSistema()) {
        fs::path file = dove / std::string(nomeFile);
        std::error_code error;
        if (fs::is_regular_file(file, error)) return file;
    }
    return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
    auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Whether the "[Desktop Entry]" group says Hidden=true: such an entry is
// the desktop's way of switching an autostart off.
bool nascosta(std::istream& in) {
    bool inGruppo = false;
    for (std::string riga; std::getline(in, riga);) {
        std::string_view r = trimmed(riga);
        if (r.starts_with('[')) {
            inGruppo = r == "[Desktop Entry]";
            continue;
        }
        auto uguale = r.find('=');
        if (!inGruppo || uguale == std::string_view::npos) continue;
        if (trimmed(r.substr(0, uguale)) == "Hidden") return trimmed(r.substr(uguale + 1)) == "true";
    }
    return false;
}

bool scriviTutto(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A temporary file beside the target, flushed, then renamed over it: the
// session's autostart never reads half an entry.
std::error_code sostituisci(const fs::path& file, std::string_view contenuto) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error) return error;
    std::string temporaneo = file.string() + ".tmp-XXXXXX";
    int fd = ::mkostemp(temporaneo.data(), O_CLOEXEC);
    if (fd < 0) return {errno, std::generic_category()};
    bool scritto = ::fchmod(fd, 0644) == 0 && scriviTutto(fd, contenuto) && ::fsync(fd) == 0;
    int salvato = errno;
    if (::close(fd) != 0 && scritto) {
        scritto = false;
        salvato = errno;
    }
    if (scritto && ::rename(temporaneo.c_str(), file.c_str()) == 0) return {};
    if (scritto) salvato = errno;
    ::unlink(temporaneo.c_str());
    return {salvato, std::generic_category()};
}

std::string contenuto() {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Orvanto\n"
           "Icon=orvanto\n"
           "Exec=" +
           rigaExec(Resources::executablePath()) + "\nTerminal=false\n";
}

// The user's entry that switches a system-wide one off.
std::string mascherata() { return contenuto() + "Hidden=true\n"; }

bool visibile(const fs::path& file) {
    std::ifstream in(file);
    return in && !nascosta(in);
}

bool daVirgolettare(char c) {
    return std::strchr(" \t\n\"'\\><~|&;$*?#()`", c) != nullptr;
}

// One argument of an Exec line: quoted when it holds a reserved character,
// with '"', '`', '$' and '\' escaped inside the quotes.
std::string argomento(std::string_view testo) {
    std::string risultato;
    bool virgolette = testo.empty() || std::any_of(testo.begin(), testo.end(), daVirgolettare);
    if (virgolette) risultato += '"';
    for (char c : testo) {
        if (c == '%') {
            risultato += "%%"; // field codes start with '%'
            continue;
        }
        if (virgolette && (c == '"' || c == '`' || c == '$' || c == '\\')) risultato += '\\';
        risultato += c;
    }
    if (virgolette) risultato += '"';
    return risultato;
}

// The value-level escapes of a string key, applied over the quoting.
std::string comeValore(std::string_view testo) {
    std::string risultato;
    for (char c : testo) {
        switch (c) {
        case '\\': risultato += "\\\\"; break;
        case '\n': risultato += "\\n"; break;
        case '\t': risultato += "\\t"; break;
        case '\r': risultato += "\\r"; break;
        default: risultato += c;
        }
    }
    return risultato;
}

std::string descrizione(const std::error_code& error) { return error.message(); }

} // namespace

fs::path cartella() {
    // The settings folder is "<config home>/orvanto": one rule for both.
    fs::path impostazioni = Defaults::settingsFolder();
    if (impostazioni.empty()) return {};
    return impostazioni.parent_path() / "autostart";
}

std::vector<fs::path> cartelleDiSistema() {
    const char* impostate = std::getenv("XDG_CONFIG_DIRS");
    std::string_view elenco = impostate && *impostate ? impostate : "/etc/xdg";
    std::vector<fs::path> cartelle;
    while (!elenco.empty()) {
        const auto fine = elenco.find(':');
        const fs::path dove(elenco.substr(0, fine));
        // Relative entries are invalid and ignored, as the XDG base directory rules say.
        if (dove.is_absolute()) cartelle.push_back(dove / "autostart");
        if (fine == std::string_view::npos) break;
        elenco.remove_prefix(fine + 1);
    }
    return cartelle;
}

bool attivo() {
    // The user's entry, when there is one, stands in for a system-wide one
    // of the same name.
    std::error_code error;
    if (!cartella().empty() && fs::exists(fs::symlink_status(voce(), error))) return visibile(voce());
    auto diSistema = voceDiSistema();
    return diSistema && visibile(*diSistema);
}

Esito imposta(bool acceso) {
    std::string_view parola;
    if (acceso) {
        if (attivo()) return Esito::fatto;
        parola = "accesa";
        if (cartella().empty()) {
            scrivi("register: " + descrizione(std::make_error_code(std::errc::no_such_file_or_directory)));
        } else if (std::error_code error = sostituisci(voce(), contenuto())) {
            scrivi("register: " + descrizione(error));
        }
    } else {
        std::error_code error;
        auto diSistema = voceDiSistema();
        if (cartella().empty()) {
            if (diSistema) scrivi("unregister: " + descrizione(std::make_error_code(std::errc::no_such_file_or_directory)));
        } else if (diSistema && visibile(*diSistema)) {
            // A system-wide entry cannot be removed by the user: an entry of
            // the same name with Hidden=true masks it.
            if (std::error_code errore = sostituisci(voce(), mascherata())) scrivi("unregister: " + descrizione(errore));
        } else if (fs::exists(fs::symlink_status(voce(), error))) {
            // A dangling link is an entry too: symlink_status sees it.
            fs::remove(voce(), error);
            if (error) scrivi("unregister: " + descrizione(error));
        }
        parola = "spenta";
    }
    bool ora = attivo();
    scrivi(std::string(parola) + " → ora " + (ora ? "si apre" : "non si apre") + " al login");
    return ora == acceso ? Esito::fatto : Esito::nonRiuscito;
}

std::string percorsoImpostazioni() { return L10n::text("avvio.login.percorso.13"); }

void apriImpostazioni() {
    fs::path dove = cartella();
    if (dove.empty()) return;
    std::error_code error;
    fs::create_directories(dove, error);
    if (const int errore = apriConXdgOpen(dove)) scrivi("xdg-open: " + std::string(std::strerror(errore)));
}

namespace {

bool avviatoCon(std::string_view argomento) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string tutto{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string_view> argomenti;
    for (std::size_t inizio = 0; inizio < tutto.size();) {
        std::size_t fine = tutto.find('\0', inizio);
        if (fine == std::string::npos) fine = tutto.size();
        argomenti.emplace_back(std::string_view(tutto).substr(inizio, fine - inizio));
        inizio = fine + 1;
    }
    for (std::size_t i = 1; i < argomenti.size(); ++i)
        if (argomenti[i] == argomento) return true;
    return false;
}

} // namespace

bool apertoAlLogin() { return avviatoCon(argomentoLogin); }

bool apertoDalConnettore() { return avviatoCon(argomentoConnettore); }

std::string rigaExec(const fs::path& eseguibile) {
    return comeValore(argomento(eseguibile.string()) + " " + std::string(argomentoLogin));
}

void scrivi(std::string_view messaggio) { Log::line("Orvanto", "🔑 Apri al login: " + std::string(messaggio)); }

} // namespace orvanto::AvvioAllAccesso
