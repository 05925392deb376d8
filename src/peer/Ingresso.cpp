#include "peer/Ingresso.hpp"

#include "peer/Presa.hpp"
#include "peer/StradaDelSocket.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/ReadSource.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace orvanto {

// One connection waiting for its first byte: the socket, its address's
// place, and the watch on a duplicate of it (the watch closes its own
// descriptor when it stops).
struct Ingresso::InAttesa {
    std::shared_ptr<Presa> presa;
    std::string fonte;
    std::chrono::steady_clock::time_point accettata;
    PostiPerFonte::Posto posto;
    ReadSource guardia;
};

namespace {

std::string testoIndirizzo(const sockaddr_in& indirizzo) {
    char testo[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &indirizzo.sin_addr, testo, sizeof testo);
    return testo;
}

} // namespace

std::shared_ptr<Ingresso> Ingresso::crea(std::shared_ptr<DispatchQueue> coda, std::string tag,
                                         Arrivo arrivo) {
    return std::shared_ptr<Ingresso>(new Ingresso(std::move(coda), std::move(tag), std::move(arrivo)));
}

Ingresso::Ingresso(std::shared_ptr<DispatchQueue> coda, std::string tag, Arrivo arrivo)
    : coda_(std::move(coda)), tag_(std::move(tag)), arrivo_(std::move(arrivo)),
      posti_(massimoInAttesa, massimoInAttesaPerFonte, tag_, "collegamenti in attesa del primo byte") {}

Ingresso::~Ingresso() {
    ferma();
}

std::optional<Ingresso::Fallimento> Ingresso::avvia() {
    {
        std::lock_guard lock(serratura_);
        if (ascolto_ >= 0) return std::nullopt;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Fallimento{"socket()", errno};
    Presa ascolto(fd);
    const int si = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
    // Each connection keeps the interface it arrived on; where the system
    // refused, every arrival counts as Wi-Fi.
    ricordaArrivo(fd);
    sockaddr_in qualsiasi{};
    qualsiasi.sin_family = AF_INET;
    qualsiasi.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&qualsiasi), sizeof qualsiasi) != 0)
        return Fallimento{"bind()", errno};
    if (::listen(fd, 128) != 0) return Fallimento{"listen()", errno};
    sockaddr_in scelto{};
    socklen_t lunghezza = sizeof scelto;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&scelto), &lunghezza);
    std::uint64_t generazione;
    {
        std::lock_guard lock(serratura_);
        ascolto_ = ascolto.rilascia();
        generazione = ++generazione_;
    }
    porta_ = ntohs(scelto.sin_port);
    guarda(generazione);
    return std::nullopt;
}

void Ingresso::ferma() {
    std::unique_ptr<ReadSource> sorgente;
    {
        std::lock_guard lock(serratura_);
        sorgente = std::move(sorgente_);
        ++generazione_;
        if (ascolto_ >= 0) ::close(ascolto_);
        ascolto_ = -1;
    }
    // Outside the lock: stopping waits for an accept in progress, which takes it.
    sorgente.reset();
    porta_ = 0;
}

Ingresso::Conti Ingresso::conti() const {
    const auto posti = posti_.conti();
    return {posti.rifiutiTutti, posti.rifiutiFonte, senzaDescrittori_.load()};
}

void Ingresso::guarda(std::uint64_t generazione) {
    const std::weak_ptr<Ingresso> debole = weak_from_this();
    {
        std::lock_guard lock(serratura_);
        if (generazione != generazione_ || ascolto_ < 0 || sorgente_) return;
        // The watch owns its duplicate and closes it when it stops.
        const int copia = ::fcntl(ascolto_, F_DUPFD_CLOEXEC, 0);
        try {
            if (copia >= 0) {
                sorgente_ = std::make_unique<ReadSource>(*coda_, copia, [debole, copia] {
                    if (auto forte = debole.lock()) forte->accetta(copia);
                });
                return;
            }
        } catch (const std::exception&) {
        }
    }
    coda_->asyncAfter(pausaSenzaDescrittori, [debole, generazione] {
        if (auto forte = debole.lock()) forte->guarda(generazione);
    });
}

void Ingresso::accetta(int fdAscolto) {
    sockaddr_in da{};
    socklen_t lunghezza = sizeof da;
    const int fd = ::accept4(fdAscolto, reinterpret_cast<sockaddr*>(&da), &lunghezza, SOCK_CLOEXEC);
    if (fd < 0) {
        // The connection stays in the backlog, so the watch would fire again at once.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) pausa();
        return;
    }
    const auto accettata = std::chrono::steady_clock::now();
    auto presa = std::make_shared<Presa>(fd);
    const int si = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &si, sizeof si);
    const std::string fonte = testoIndirizzo(da);
    const std::uint64_t numero = ++prossimo_;
    const std::weak_ptr<Ingresso> debole = weak_from_this();
    // A place taken for a newcomer closes its silent holder without a word.
    auto posto = posti_.prendi(fonte, [debole, numero] {
        if (auto forte = debole.lock()) forte->inAttesa_.erase(numero);
    });
    if (std::holds_alternative<PostiPerFonte::Rifiuto>(posto)) return;
    // The first byte is awaited beside the others and the accept path: a
    // silent connection holds nobody up.
    const int copia = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copia < 0) return;
    try {
        inAttesa_.emplace(
            numero, std::make_unique<InAttesa>(InAttesa{presa, fonte, accettata,
                                                        std::move(std::get<PostiPerFonte::Posto>(posto)),
                                                        ReadSource(*coda_, copia, [debole, numero] {
                                                            if (auto forte = debole.lock())
                                                                forte->primoByte(numero);
                                                        })}));
    } catch (const std::system_error&) {
        return;
    }
    coda_->asyncAfter(attesaPrimoByte, [debole, numero] {
        if (auto forte = debole.lock()) forte->inAttesa_.erase(numero); // closed without a word
    });
}

void Ingresso::pausa() {
    ++senzaDescrittori_;
    std::unique_ptr<ReadSource> sorgente;
    std::uint64_t generazione;
    {
        std::lock_guard lock(serratura_);
        sorgente = std::move(sorgente_);
        generazione = generazione_;
    }
    sorgente.reset(); // from inside its own handler: its duplicate closes when the handler returns
    coda_->asyncAfter(pausaSenzaDescrittori, [debole = weak_from_this(), generazione] {
        if (auto forte = debole.lock()) forte->guarda(generazione);
    });
}

void Ingresso::primoByte(std::uint64_t numero) {
    const auto trovata = inAttesa_.find(numero);
    if (trovata == inAttesa_.end()) return;
    std::uint8_t byte;
    const ssize_t n = ::recv(trovata->second->presa->fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    auto presa = std::move(trovata->second->presa);
    const std::string fonte = std::move(trovata->second->fonte);
    const auto accettata = trovata->second->accettata;
    inAttesa_.erase(trovata);
    if (n != 1) return;
    // The first-byte watch left the socket non-blocking; the handshake blocks.
    Presa::bloccante(presa->fd());
    arrivo_(std::move(presa), fonte, accettata);
}

PostiPerFonte::Sfratto sfrattoDi(int fd) {
    const int copia = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copia < 0) return {};
    return [copia = std::make_shared<Presa>(copia)] { copia->spegni(); };
}

std::shared_ptr<DispatchQueue> codaDiAscolto(const char* nome) {
    // Released on its own thread, the queue finishes there, counted among the
    // global queue's items that the way out waits for, rather than waiting
    // on the main queue, which stops running as the process ends.
    return std::make_shared<DispatchQueue>(nome);
}

std::optional<ReadSource> guardaRiaggancio(DispatchQueue& coda, int fd,
                                           std::function<void(bool riagganciato)> esito) {
    const int copia = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copia < 0) return std::nullopt;
    try {
        return ReadSource(coda, copia, [copia, esito = std::move(esito)] {
            std::uint8_t byte;
            const ssize_t n = ::recv(copia, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
            esito(n != 1);
        });
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

} // namespace orvanto
