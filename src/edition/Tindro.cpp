#include "edition/Tindro.hpp"

#include "edition/Chiavette.hpp"
#include "edition/CopiaCartella.hpp"
#include "platform/localsocket/CartellaDiSessione.hpp"
#include "platform/log/Log.hpp"
#include "platform/resources/Resources.hpp"
#include "platform/session/BusConnection.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace orvanto {
namespace {

constexpr const char* tag = "Tindro";
constexpr std::string_view prefisso = "tindro-";

// The process id a runtime copy's folder is named after; none for another name.
std::optional<pid_t> pidDi(const std::string& nome) {
    if (!nome.starts_with(prefisso) || nome.size() == prefisso.size() || nome.size() > prefisso.size() + 9)
        return std::nullopt;
    const std::string cifre = nome.substr(prefisso.size());
    if (cifre.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return static_cast<pid_t>(std::stol(cifre));
}

std::string nomeCopia(pid_t pid) {
    return std::string(prefisso) + std::to_string(pid);
}

// Whether `percorso` lies inside `cartella`, component by component.
bool dentro(const std::filesystem::path& percorso, const std::filesystem::path& cartella) {
    const auto relativo = percorso.lexically_normal().lexically_relative(cartella.lexically_normal());
    return !relativo.empty() && *relativo.begin() != "..";
}

std::vector<std::string> rigaDiComando() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> argomenti;
    for (std::string argomento; std::getline(file, argomento, '\0');)
        argomenti.push_back(argomento);
    if (!argomenti.empty()) argomenti.erase(argomenti.begin());
    return argomenti;
}

// The child waits on `cancello` for its command line (NUL-separated, the
// program first), written once what it runs is in place; at the end of the
// pipe with nothing read, it leaves. Between fork and exec only
// async-signal-safe calls: the parent has threads.
[[noreturn]] void attendiEdEsegui(int cancello) {
    static constexpr std::size_t massimo = 64;
    char testo[16384];
    std::size_t letti = 0;
    while (letti < sizeof testo - 1) {
        const ssize_t n = ::read(cancello, testo + letti, sizeof testo - 1 - letti);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        letti += static_cast<std::size_t>(n);
    }
    if (letti == 0) ::_exit(0);
    testo[letti] = '\0';
    char* argv[massimo + 1];
    std::size_t quanti = 0;
    for (std::size_t i = 0; i < letti && quanti < massimo; i += std::strlen(testo + i) + 1)
        argv[quanti++] = testo + i;
    argv[quanti] = nullptr;
    sigset_t nessuno;
    ::sigemptyset(&nessuno);
    ::sigprocmask(SIG_SETMASK, &nessuno, nullptr);
    // Not the stick's folder, which must be free to unmount.
    if (::chdir("/") != 0) ::_exit(127);
    ::execv(argv[0], argv);
    ::_exit(127);
}

bool forkEdEsegui(const std::function<std::optional<std::vector<std::string>>(pid_t)>& prepara) {
    int cancello[2];
    if (::pipe2(cancello, O_CLOEXEC) != 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(cancello[1]);
        attendiEdEsegui(cancello[0]);
    }
    ::close(cancello[0]);
    if (pid < 0) {
        ::close(cancello[1]);
        return false;
    }
    const auto argv = prepara(pid);
    std::string testo;
    for (const auto& argomento : argv.value_or(std::vector<std::string>{}))
        testo.append(argomento).push_back('\0');
    bool scritto = argv.has_value();
    for (std::size_t fatti = 0; scritto && fatti < testo.size();) {
        const ssize_t n = ::write(cancello[1], testo.data() + fatti, testo.size() - fatti);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            scritto = false;
        else
            fatti += static_cast<std::size_t>(n);
    }
    ::close(cancello[1]);
    // A child that got nothing leaves at once: it is waited for here.
    if (!scritto) ::waitpid(pid, nullptr, 0);
    return scritto;
}

} // namespace

Tindro::Ambiente Tindro::ambienteVero() {
    Ambiente ambiente;
    ambiente.eseguibile = Resources::executablePath();
    ambiente.argomenti = rigaDiComando();
    ambiente.chiavette = [] {
        std::vector<std::filesystem::path> punti;
        for (const auto& chiavetta : Chiavette(BusConnection::system()).elenca())
            punti.push_back(chiavetta.puntoDiMontaggio);
        return punti;
    };
    ambiente.cartellaDiSessione = orvanto::cartellaDiSessione();
    ambiente.rilancia = forkEdEsegui;
    ambiente.vivo = [](pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; };
    ambiente.espelli = [](const std::filesystem::path& punto) {
        return Chiavette(BusConnection::system()).espelli(punto);
    };
    return ambiente;
}

Tindro& Tindro::condiviso() {
    static Tindro tindro(ambienteVero());
    return tindro;
}

Tindro::Tindro(Ambiente ambiente) : ambiente_(std::move(ambiente)) {}

Tindro::~Tindro() {
    rimuoviCopia();
}

void Tindro::avvia(const std::function<void(bool)>& completamento) {
    rimuoviAvanzi();
    const std::string chiave = std::string(marcatore) + "=";
    const auto marcato = std::find_if(ambiente_.argomenti.begin(), ambiente_.argomenti.end(),
                                      [&](const std::string& a) { return a.starts_with(chiave); });
    if (marcato != ambiente_.argomenti.end()) {
        chiavetta_ = std::filesystem::path(marcato->substr(chiave.size()));
        // Only the folder made for this very process is ever removed.
        const auto cartella = ambiente_.eseguibile.parent_path().parent_path();
        if (cartella.parent_path() == ambiente_.cartellaDiSessione &&
            cartella.filename() == nomeCopia(::getpid()))
            copia_ = cartella;
        Log::line(tag, "Tindro: avviato dalla copia in " + cartella.string() + ", chiavetta " +
                           chiavetta_->string());
        if (completamento) completamento(true);
        return;
    }
    const auto chiavette = ambiente_.chiavette ? ambiente_.chiavette() : std::vector<std::filesystem::path>{};
    const auto daChiavetta =
        std::find_if(chiavette.begin(), chiavette.end(),
                     [&](const std::filesystem::path& punto) { return dentro(ambiente_.eseguibile, punto); });
    const bool avanti = daChiavetta == chiavette.end() || !rilancia(*daChiavetta);
    if (completamento) completamento(avanti);
}

bool Tindro::rilancia(const std::filesystem::path& puntoDiMontaggio) {
    const auto edizione = ambiente_.eseguibile.parent_path().parent_path();
    const auto programma = ambiente_.eseguibile.lexically_relative(edizione);
    if (const auto errore = rendiPrivata(ambiente_.cartellaDiSessione)) {
        Log::line(tag,
                  "Tindro: niente copia fuori dalla chiavetta (" + *errore + ") → parto dalla chiavetta");
        return false;
    }
    std::vector<std::string> argomenti = ambiente_.argomenti;
    const bool partito = ambiente_.rilancia([&](pid_t pid) -> std::optional<std::vector<std::string>> {
        const auto cartella = ambiente_.cartellaDiSessione / nomeCopia(pid);
        rimuoviCartella(cartella);
        if (const auto errore = copiaCartella(edizione, cartella, 0700)) {
            Log::line(tag, "Tindro: copia fuori dalla chiavetta non riuscita (" + errore->descrizione +
                               ") → parto dalla chiavetta");
            return std::nullopt;
        }
        std::vector<std::string> argv{(cartella / programma).string(),
                                      std::string(marcatore) + "=" + puntoDiMontaggio.string()};
        argv.insert(argv.end(), argomenti.begin(), argomenti.end());
        return argv;
    });
    if (partito)
        Log::line(tag,
                  "Tindro: avviato dalla chiavetta → parte la copia nella cartella di sessione, io esco");
    return partito;
}

void Tindro::costruisciFinestra() {
    if (finestra_.costruisci) finestra_.costruisci();
}

void Tindro::mostraFinestra() {
    if (finestra_.mostra) finestra_.mostra();
}

void Tindro::espelliChiavetta() {
    if (!chiavetta_ || !ambiente_.espelli) return;
    if (const auto errore = ambiente_.espelli(*chiavetta_))
        Log::line(tag, "Non riesco a espellere la chiavetta: " + *errore);
}

void Tindro::rimuoviCopia() {
    if (!copia_) return;
    rimuoviCartella(*copia_);
    copia_.reset();
}

void Tindro::rimuoviAvanzi() const {
    std::error_code e;
    for (std::filesystem::directory_iterator voce(ambiente_.cartellaDiSessione, e), fine; !e && voce != fine;
         voce.increment(e)) {
        const auto pid = pidDi(voce->path().filename().string());
        if (!pid || *pid == ::getpid() || (ambiente_.vivo && ambiente_.vivo(*pid))) continue;
        rimuoviCartella(voce->path());
        Log::line(tag,
                  "Tindro: tolta la copia lasciata da un processo finito (" + voce->path().string() + ")");
    }
}

} // namespace orvanto
