#include "connector/CanaleLocale.hpp"

#include "connector/OrvantoMcp.hpp"
#include "connector/mcp/TaglioRighe.hpp"
#include "connector/mcp/SessioneMCP.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/ReadSource.hpp"
#include "platform/dispatch/WriteSource.hpp"
#include "platform/localsocket/CartellaDiSessione.hpp"
#include "platform/localsocket/PeerCheck.hpp"
#include "platform/log/Log.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>
#include <optional>
#include <system_error>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t lettura = 65536;
constexpr int coda = 8;

// sun_path holds 108 bytes with the final zero.
constexpr std::size_t massimoPercorso = sizeof(sockaddr_un::sun_path) - 1;

struct Indirizzo {
    sockaddr_un un{};
    socklen_t lunghezza = 0;
};

std::optional<Indirizzo> indirizzo(const std::filesystem::path& percorso) {
    const std::string& testo = percorso.native();
    if (testo.size() > massimoPercorso) return std::nullopt;
    Indirizzo risultato;
    risultato.un.sun_family = AF_UNIX;
    std::memcpy(risultato.un.sun_path, testo.c_str(), testo.size() + 1);
    risultato.lunghezza = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + testo.size() + 1);
    return risultato;
}

bool stessoFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The main queue's half of a connection: its session, and how many of its
// lines wait for the main queue.
struct LatoPrincipale {
    std::shared_ptr<SessioneMCP> sessione;
    std::atomic<bool> chiusa{false};
    std::atomic<int> inAttesa{0};
};

} // namespace

struct CanaleLocale::Stato : std::enable_shared_from_this<Stato> {
    struct Connessione {
        std::shared_ptr<LatoPrincipale> lato = std::make_shared<LatoPrincipale>();
        int fd = -1;
        std::optional<ReadSource> sorgente;
        std::optional<WriteSource> scrivibile;
        std::optional<DispatchTimer> limite;
        TaglioRighe ricevuto;
        std::string uscita;
        std::size_t inviati = 0;
        bool chiusa = false;
        bool sospesa = false;

        std::size_t daInviare() const { return uscita.size() - inviati; }
    };

    Stato(std::filesystem::path percorso, bool verificaFirma, NuovaSessione nuovaSessione, WorkQueue& principale,
          Regole regole)
        : percorso(std::move(percorso)), verificaFirma(verificaFirma), nuovaSessione(std::move(nuovaSessione)),
          principale(principale), regole(std::move(regole)) {
        if (!this->regole.ascolta) this->regole.ascolta = [](int fd, int backlog) { return ::listen(fd, backlog); };
    }

    const std::filesystem::path percorso;
    const bool verificaFirma;
    const NuovaSessione nuovaSessione;
    WorkQueue& principale;
    Regole regole;
    DispatchQueue queue{"it.orvanto.connettore"};
    // Only on the queue.
    int fd = -1;
    std::optional<ReadSource> sorgente;
    std::optional<DispatchTimer> riposo;
    std::map<Connessione*, std::shared_ptr<Connessione>> connessioni;
    std::optional<struct stat> mioFile;

    void avvia();
    void ferma();
    void accetta();
    void leggi(const std::shared_ptr<Connessione>& c);
    void dividi(const std::shared_ptr<Connessione>& c);
    void consegna(const std::shared_ptr<Connessione>& c, std::string riga);
    void scrivi(const std::shared_ptr<Connessione>& c, std::string riga);
    void invia(const std::shared_ptr<Connessione>& c);
    void svuota(Connessione& c, std::chrono::steady_clock::time_point entro);
    void chiudi(const std::shared_ptr<Connessione>& c);
};

void CanaleLocale::Stato::avvia() {
    if (fd >= 0) return;
    const std::filesystem::path cartella = percorso.parent_path();
    struct stat info {};
    if (::lstat(cartella.c_str(), &info) != 0) {
        if (errno != ENOENT || (::mkdir(cartella.c_str(), 0700) != 0 && errno != EEXIST) ||
            ::lstat(cartella.c_str(), &info) != 0)
            throw Guasto{Cartella{cartella.string()}};
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) throw Guasto{Cartella{cartella.string()}};
    if ((info.st_mode & 077) != 0 && ::chmod(cartella.c_str(), 0700) != 0) throw Guasto{Cartella{cartella.string()}};

    if (::lstat(percorso.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) throw Guasto{Occupato{percorso.string()}};
        if (qualcunoAscolta(percorso)) throw Guasto{AltraCopia{}};
        ::unlink(percorso.c_str());
    }

    const int nuovo = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (nuovo < 0) throw Guasto{Socket{"socket()", errno}};
    const auto dove = indirizzo(percorso);
    if (!dove) {
        ::close(nuovo);
        throw Guasto{Socket{"bind()", ENAMETOOLONG}};
    }
    if (::bind(nuovo, reinterpret_cast<const sockaddr*>(&dove->un), dove->lunghezza) != 0) {
        const int errore = errno;
        ::close(nuovo);
        throw Guasto{Socket{"bind()", errore}};
    }
    ::chmod(percorso.c_str(), 0600);
    struct stat creato {};
    const bool conosciuto = ::lstat(percorso.c_str(), &creato) == 0;
    if (regole.ascolta(nuovo, coda) != 0) {
        const int errore = errno;
        ::close(nuovo);
        struct stat ora {};
        if (conosciuto && ::lstat(percorso.c_str(), &ora) == 0 && stessoFile(ora, creato)) ::unlink(percorso.c_str());
        throw Guasto{Socket{"listen()", errore}};
    }
    fd = nuovo;
    if (conosciuto) mioFile = creato;
    // The source owns `fd` and closes it when stopped.
    sorgente.emplace(queue, nuovo, [weak = weak_from_this()] {
        if (auto stato = weak.lock()) stato->accetta();
    });
}

void CanaleLocale::Stato::accetta() {
    int client;
    do client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    while (client < 0 && errno == EINTR);
    if (client < 0) {
        if (errno == EMFILE || errno == ENFILE) {
            // The pending connection stays readable: rest rather than spin.
            sorgente->suspend();
            riposo.emplace(queue, 100ms, [weak = weak_from_this()] {
                auto stato = weak.lock();
                if (stato && stato->sorgente) stato->sorgente->resume();
            }, DispatchTimer::Repeat::once);
        }
        return;
    }
    if (connessioni.size() >= massimoConnessioni || !PeerCheck::utente(client) ||
        (verificaFirma && !verificaPeer(client))) {
        ::close(client);
        return;
    }
    auto c = std::make_shared<Connessione>();
    c->fd = client;
    const int copia = ::fcntl(client, F_DUPFD_CLOEXEC, 0);
    if (copia < 0) {
        ::close(client);
        return;
    }
    connessioni[c.get()] = c;
    principale.async([lato = c->lato, nuova = nuovaSessione] {
        if (!lato->chiusa) lato->sessione = nuova();
    });
    std::weak_ptr<Connessione> weak = c;
    try {
        c->scrivibile.emplace(queue, copia, [this, weak] {
            if (auto c = weak.lock()) invia(c);
        });
        c->sorgente.emplace(queue, client, [this, weak] {
            if (auto c = weak.lock()) leggi(c);
        });
    } catch (const std::system_error&) {
        // The sources closed what they were handed.
        if (!c->scrivibile) ::close(client);
        chiudi(c);
    }
}

void CanaleLocale::Stato::leggi(const std::shared_ptr<Connessione>& c) {
    if (c->chiusa) return;
    char buffer[lettura];
    const ssize_t n = ::recv(c->fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        chiudi(c);
        return;
    }
    c->ricevuto.aggiungi(std::string_view(buffer, static_cast<std::size_t>(n)));
    dividi(c);
}

void CanaleLocale::Stato::dividi(const std::shared_ptr<Connessione>& c) {
    while (c->lato->inAttesa.load() < massimoRigheInAttesa)
        if (auto riga = c->ricevuto.prossima())
            consegna(c, std::move(*riga));
        else
            break;
    const bool piena = c->lato->inAttesa.load() >= massimoRigheInAttesa;
    if (!piena && c->ricevuto.inAttesa() > massimoNonDiviso) {
        chiudi(c);
        return;
    }
    // Not read while the main queue is behind: its lines stay in the kernel.
    if (piena && !c->sospesa) {
        c->sospesa = true;
        c->sorgente->suspend();
    } else if (!piena && c->sospesa) {
        c->sospesa = false;
        c->sorgente->resume();
    }
}

void CanaleLocale::Stato::consegna(const std::shared_ptr<Connessione>& c, std::string riga) {
    ++c->lato->inAttesa;
    std::weak_ptr<Connessione> weak = c;
    auto rispondi = [weak, canale = weak_from_this()](std::optional<std::string> risposta) {
        auto stato = canale.lock();
        if (!risposta || !stato) return;
        stato->queue.async([stato, weak, riga = std::move(*risposta)]() mutable {
            if (auto c = weak.lock()) stato->scrivi(c, std::move(riga));
        });
    };
    principale.async([lato = c->lato, riga = std::move(riga), rispondi = std::move(rispondi), weak,
                      canale = weak_from_this()] {
        // Held here, so that a close meanwhile on the queue leaves it whole.
        if (auto sessione = lato->sessione; sessione && !lato->chiusa) sessione->ricevi(riga, rispondi);
        if (lato->inAttesa-- == massimoRigheInAttesa) {
            if (auto stato = canale.lock())
                stato->queue.async([stato, weak] {
                    if (auto c = weak.lock(); c && !c->chiusa) stato->dividi(c);
                });
        }
    });
}

void CanaleLocale::Stato::scrivi(const std::shared_ptr<Connessione>& c, std::string riga) {
    if (c->chiusa) return;
    riga.push_back('\n');
    if (c->daInviare() + riga.size() > regole.bufferScrittura) {
        chiudi(c);
        return;
    }
    if (c->inviati == c->uscita.size()) {
        c->uscita.clear();
        c->inviati = 0;
    }
    const bool inCorso = c->daInviare() > 0;
    c->uscita += riga;
    if (!inCorso) invia(c);
}

void CanaleLocale::Stato::invia(const std::shared_ptr<Connessione>& c) {
    while (!c->chiusa && c->daInviare() > 0) {
        const ssize_t n = ::send(c->fd, c->uscita.data() + c->inviati, c->daInviare(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c->inviati += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!c->limite) {
                std::weak_ptr<Connessione> weak = c;
                c->limite.emplace(queue, regole.scrittura, [this, weak] {
                    if (auto c = weak.lock()) chiudi(c);
                }, DispatchTimer::Repeat::once);
            }
            c->scrivibile->arm();
            return;
        }
        chiudi(c);
        return;
    }
    if (c->chiusa) return;
    c->uscita.clear();
    c->inviati = 0;
    c->limite.reset();
}

void CanaleLocale::Stato::svuota(Connessione& c, std::chrono::steady_clock::time_point entro) {
    while (c.daInviare() > 0) {
        const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(entro - std::chrono::steady_clock::now());
        if (resta <= 0ms) return;
        pollfd attesa{c.fd, POLLOUT, 0};
        const int pronto = ::poll(&attesa, 1, static_cast<int>(resta.count()) + 1);
        if (pronto < 0 && errno == EINTR) continue;
        if (pronto <= 0) return;
        const ssize_t n = ::send(c.fd, c.uscita.data() + c.inviati, c.daInviare(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            c.inviati += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return;
    }
}

void CanaleLocale::Stato::chiudi(const std::shared_ptr<Connessione>& c) {
    if (c->chiusa) return;
    c->chiusa = true;
    c->lato->chiusa = true;
    c->limite.reset();
    c->scrivibile.reset();
    c->sorgente.reset();
    connessioni.erase(c.get());
}

void CanaleLocale::Stato::ferma() {
    if (fd < 0) return;
    fd = -1;
    riposo.reset();
    sorgente.reset();
    const auto entro = std::chrono::steady_clock::now() + regole.svuotamento;
    for (auto& [chiave, c] : connessioni) svuota(*c, entro);
    auto tutte = std::move(connessioni);
    connessioni.clear();
    for (auto& [chiave, c] : tutte) chiudi(c);
    if (mioFile) {
        struct stat ora {};
        if (::lstat(percorso.c_str(), &ora) == 0 && stessoFile(ora, *mioFile)) ::unlink(percorso.c_str());
        mioFile.reset();
    }
}

CanaleLocale::CanaleLocale(std::filesystem::path percorsoSocket, bool verificaFirma, NuovaSessione nuovaSessione,
                           WorkQueue& principale, Regole regole)
    : stato_(std::make_shared<Stato>(std::move(percorsoSocket), verificaFirma, std::move(nuovaSessione), principale,
                                     std::move(regole))) {}

CanaleLocale::~CanaleLocale() { ferma(); }

std::filesystem::path CanaleLocale::percorsoPredefinito() { return percorsoCanalePredefinito(); }

void CanaleLocale::avvia() {
    const bool primo = stato_->queue.sync([&] {
        const bool fermo = stato_->fd < 0;
        stato_->avvia();
        return fermo;
    });
    if (!primo) return;
    if (!stato_->verificaFirma)
        Log::line("Connettore", "Canale su " + stato_->percorso.string() + ": nessun controllo del programma");
    else if (PeerCheck::kernelIndicaIlProcesso())
        Log::line("Connettore", "Canale su " + stato_->percorso.string() +
                                    ": solo processi di questo utente che eseguono una copia identica di " +
                                    programmaAtteso().string());
    else
        Log::line("Connettore", "Canale su " + stato_->percorso.string() +
                                    ": il kernel non indica il processo del peer, solo il controllo dell'utente");
}

void CanaleLocale::ferma() { stato_->queue.sync([&] { stato_->ferma(); }); }

bool CanaleLocale::attivo() {
    return stato_->queue.sync([&] { return stato_->fd >= 0; });
}

bool CanaleLocale::qualcunoAscolta(const std::filesystem::path& percorso) {
    const auto dove = indirizzo(percorso);
    if (!dove) return false;
    const int prova = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (prova < 0) return false;
    int esito;
    do esito = ::connect(prova, reinterpret_cast<const sockaddr*>(&dove->un), dove->lunghezza);
    while (esito != 0 && errno == EINTR);
    ::close(prova);
    return esito == 0;
}

bool CanaleLocale::verificaPeer(int fd) {
    if (!PeerCheck::utente(fd)) return false;
    if (!PeerCheck::kernelIndicaIlProcesso()) return true;
    return PeerCheck::stessoEseguibile(fd, programmaAtteso());
}

std::filesystem::path CanaleLocale::programmaAtteso() {
    static const std::filesystem::path atteso = [] {
        std::error_code errore;
        const auto io = std::filesystem::read_symlink("/proc/self/exe", errore);
        const std::filesystem::path build(OrvantoMcp::cartellaDellaBuild);
        if (!errore && io.native().starts_with(build.native() + "/")) return std::filesystem::path(OrvantoMcp::nellaBuild);
        return io.parent_path() / OrvantoMcp::installato;
    }();
    return atteso;
}

} // namespace orvanto
