#include "app/UnaSolaCopia.hpp"

#include "edition/Tindro.hpp"
#include "foundation/L10n.hpp"
#include "foundation/LanguageManager.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/ReadSource.hpp"
#include "platform/localsocket/CartellaDiSessione.hpp"
#include "platform/localsocket/PeerCheck.hpp"
#include "platform/log/Log.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <system_error>
#include <thread>

namespace orvanto {
namespace {

using Orologio = std::chrono::steady_clock;

constexpr std::string_view nomeLock = "orvanto.lock";
constexpr std::string_view nomeSocket = "orvanto.sock";
// First field of a request, so that a stray writer is told apart.
constexpr std::string_view intestazione = "orvanto-vieni-avanti";
// A request carries a few links: anything larger is not one of ours.
constexpr std::size_t massimoRichiesta = 64 * 1024;
constexpr std::size_t massimoConnessioni = 8;

void scrivi(const std::string& message) { Log::line("Orvanto", message); }

std::string errore(int code) { return std::error_code(code, std::generic_category()).message(); }

class Descrittore {
public:
    explicit Descrittore(int fd = -1) : fd_(fd) {}
    Descrittore(Descrittore&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descrittore& operator=(Descrittore&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Descrittore() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

std::optional<sockaddr_un> indirizzoSocket(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Fields separated by NUL: the header, the token, then the links. NUL is the
// one byte that no command-line argument can hold.
std::string codifica(const UnaSolaCopia::Consegna& consegna) {
    std::string bytes(intestazione);
    bytes.push_back('\0');
    bytes += consegna.tokenAvvio;
    for (const auto& link : consegna.indirizzi) {
        bytes.push_back('\0');
        bytes += link;
    }
    return bytes;
}

std::optional<UnaSolaCopia::Consegna> decodifica(std::string_view bytes) {
    std::vector<std::string_view> fields;
    for (;;) {
        auto end = bytes.find('\0');
        fields.push_back(bytes.substr(0, end));
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
    }
    if (fields.size() < 2 || fields[0] != intestazione) return std::nullopt;
    UnaSolaCopia::Consegna consegna{{}, std::string(fields[1])};
    for (std::size_t i = 2; i < fields.size(); ++i) consegna.indirizzi.emplace_back(fields[i]);
    return consegna;
}

bool bloccoLibero(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// The answer of a copy that took a request: the role it runs, then a new line.
constexpr std::size_t massimoRisposta = 64;

void rispondi(int fd, std::optional<AppRole> ruolo) {
    std::string riga(ruolo ? ruolo->rawValue() : std::string_view());
    riga.push_back('\n');
    // A few bytes on a fresh connection: they fit its buffer at once.
    [[maybe_unused]] auto sent = ::send(fd, riga.data(), riga.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Asks the running copy to come forward: writes the request and waits,
// within `limit`, for the copy to take it and answer. None when the copy
// cannot be reached now (it is not listening yet, or any more).
std::optional<UnaSolaCopia::Ceduta> chiediDiVenireAvanti(const std::filesystem::path& socketPath,
                                                         const UnaSolaCopia::Consegna& consegna,
                                                         std::chrono::milliseconds limit) {
    auto address = indirizzoSocket(socketPath);
    if (!address) return std::nullopt;
    // Non-blocking: a copy whose backlog is full answers EAGAIN here
    // instead of holding this one past its limit.
    Descrittore fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0)
        return std::nullopt;
    if (!PeerCheck::utente(fd.get())) {
        scrivi("⚠️ Il socket della copia aperta è di un altro utente: non gli passo nulla");
        return UnaSolaCopia::Ceduta{};
    }
    const auto deadline = Orologio::now() + limit;
    auto remaining = [&] {
        return static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Orologio::now()).count()));
    };
    const std::string bytes = codifica(consegna);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        pollfd wanted{fd.get(), POLLOUT, 0};
        int ready = ::poll(&wanted, 1, remaining());
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return UnaSolaCopia::Ceduta{};
        ssize_t n = ::send(fd.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) return UnaSolaCopia::Ceduta{};
        if (n > 0) sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd.get(), SHUT_WR);
    // A copy that ends the connection without a whole line did not take the
    // request (it was quitting).
    std::string risposta;
    for (;;) {
        if (auto end = risposta.find('\n'); end != std::string::npos)
            return UnaSolaCopia::Ceduta{true, AppRole::fromRawValue(std::string_view(risposta).substr(0, end))};
        if (risposta.size() > massimoRisposta) return UnaSolaCopia::Ceduta{};
        pollfd wanted{fd.get(), POLLIN, 0};
        int ready = ::poll(&wanted, 1, remaining());
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return UnaSolaCopia::Ceduta{};
        char buffer[massimoRisposta];
        ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (n == 0) return UnaSolaCopia::Ceduta{};
        if (n < 0 && errno != EAGAIN && errno != EINTR) return UnaSolaCopia::Ceduta{};
        if (n > 0) risposta.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

struct UnaSolaCopia::Impl {
    // Reads the requests; each connection is read as it has bytes, so one
    // slow writer holds up no other and never the main queue.
    struct Ascolto {
        struct Connessione {
            std::string bytes;
            std::optional<ReadSource> source;
        };

        // A request read whole, and the connection on which to answer it.
        using Consegnata = std::function<void(Consegna, std::shared_ptr<Descrittore>)>;

        explicit Ascolto(Consegnata deliver) : deliver(std::move(deliver)) {}

        // On the queue's thread.
        void accetta(int listener) {
            for (;;) {
                int client = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (client < 0) {
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    return;
                }
                if (!PeerCheck::utente(client)) {
                    scrivi("⚠️ Richiesta da un altro utente ignorata");
                    ::close(client);
                    continue;
                }
                if (connessioni.size() >= massimoConnessioni) {
                    ::close(client);
                    continue;
                }
                const int id = ++ultima;
                auto& connessione = connessioni[id];
                connessione.source.emplace(*queue, client, [this, id, client] { leggi(id, client); });
            }
        }

        void leggi(int id, int fd) {
            auto found = connessioni.find(id);
            if (found == connessioni.end()) return;
            auto& connessione = found->second;
            char buffer[4096];
            for (;;) {
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    if (connessione.bytes.size() + static_cast<std::size_t>(n) > massimoRichiesta) {
                        scrivi("⚠️ Richiesta di un'altra copia troppo grande: scartata");
                        connessioni.erase(found);
                        return;
                    }
                    connessione.bytes.append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
                break;
            }
            auto consegna = decodifica(connessione.bytes);
            // The answer goes on a copy of the connection, which closes once
            // answered, or unanswered if this copy quits first.
            auto risposta = std::make_shared<Descrittore>(consegna ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1);
            connessioni.erase(found);
            if (consegna && *risposta) deliver(std::move(*consegna), std::move(risposta));
        }

        Consegnata deliver;
        DispatchQueue* queue = nullptr;
        std::map<int, Connessione> connessioni;
        int ultima = 0;
    };

    ~Impl() {
        // The queue goes first: no handler runs while the sources and the
        // listener close.
        if (queue) queue->async([this] {
            if (ascolto) ascolto->connessioni.clear();
            listenerSource.reset();
        });
        queue.reset();
        listenerSource.reset();
        ascolto.reset();
        if (listener) {
            ::unlink(socketPath.c_str());
            listener.reset();
        }
        lock.reset();
    }

    Descrittore lock;
    Descrittore listener;
    std::filesystem::path socketPath;
    std::unique_ptr<Ascolto> ascolto;
    std::optional<ReadSource> listenerSource;
    std::unique_ptr<DispatchQueue> queue;
};

UnaSolaCopia::UnaSolaCopia(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UnaSolaCopia::UnaSolaCopia(UnaSolaCopia&&) noexcept = default;
UnaSolaCopia& UnaSolaCopia::operator=(UnaSolaCopia&&) noexcept = default;
UnaSolaCopia::~UnaSolaCopia() = default;

std::filesystem::path UnaSolaCopia::cartellaDiSessione() { return orvanto::cartellaDiSessione(); }

std::string UnaSolaCopia::tokenDalLanciatore() {
    for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return {};
}

std::vector<std::string> UnaSolaCopia::indirizziTra(const std::vector<std::string>& argomenti) {
    std::vector<std::string> links;
    constexpr std::string_view scheme = "orvanto:";
    for (const auto& argument : argomenti) {
        if (argument.size() < scheme.size()) continue;
        bool same = std::equal(scheme.begin(), scheme.end(), argument.begin(),
                               [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b + 0x20 : b); });
        if (same) links.push_back(argument);
    }
    return links;
}

std::variant<UnaSolaCopia, UnaSolaCopia::Ceduta> UnaSolaCopia::verifica(const Impostazioni& impostazioni) {
    auto impl = std::make_unique<Impl>();
    if (auto why = rendiPrivata(impostazioni.cartella)) {
        scrivi("⚠️ Cartella privata " + impostazioni.cartella.string() + " non utilizzabile (" + *why +
               ") → niente controllo delle altre copie");
        return UnaSolaCopia(std::move(impl));
    }
    const auto lockPath = impostazioni.cartella / nomeLock;
    impl->lock = Descrittore(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!impl->lock) {
        scrivi("⚠️ " + lockPath.string() + ": " + errore(errno) + " → niente controllo delle altre copie");
        return UnaSolaCopia(std::move(impl));
    }
    impl->socketPath = impostazioni.cartella / nomeSocket;

    const auto& args = impostazioni.argomenti;
    // After a language change, and for the receiver-only edition's runtime
    // copy started by the copy on its stick, the copy holding the lock is
    // quitting.
    const bool dopoCambioLingua =
        std::find(args.begin(), args.end(), LanguageManager::restartArgument) != args.end() ||
        std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.starts_with(Tindro::marcatore); });
    const auto& attese = impostazioni.attese;
    const auto deadline = Orologio::now() + (dopoCambioLingua ? attese.dopoCambioLingua : attese.normale);
    const Consegna consegna{indirizziTra(args), impostazioni.tokenAvvio};
    // A copy reached that did not take the request is quitting or hangs:
    // it is not asked again, only given the time to let go of the lock.
    bool raggiunta = false;
    for (;;) {
        if (bloccoLibero(impl->lock.get())) break;
        const bool scaduto = Orologio::now() >= deadline;
        if ((!dopoCambioLingua || scaduto) && !raggiunta) {
            if (auto ceduta = chiediDiVenireAvanti(impl->socketPath, consegna, attese.consegna)) {
                if (ceduta->accolta) {
                    // The one line a person who launched us again reads: in their language.
                    scrivi(L10n::text("unacopia.portata.davanti"));
                    return *ceduta;
                }
                raggiunta = true;
            }
        }
        if (scaduto) {
            scrivi(L10n::text("unacopia.non.risponde"));
            return Ceduta{};
        }
        std::this_thread::sleep_for(attese.intervallo);
    }

    // Holding the lock, any socket file left here is a dead copy's.
    auto address = indirizzoSocket(impl->socketPath);
    if (!address) {
        scrivi("⚠️ Percorso del socket troppo lungo: " + impl->socketPath.string());
        return UnaSolaCopia(std::move(impl));
    }
    ::unlink(impl->socketPath.c_str());
    Descrittore listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener || ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
        ::listen(listener.get(), 16) != 0) {
        scrivi("⚠️ Socket " + impl->socketPath.string() + ": " + errore(errno) +
               " → le altre copie non possono raggiungermi");
        return UnaSolaCopia(std::move(impl));
    }
    impl->listener = std::move(listener);
    return UnaSolaCopia(std::move(impl));
}

void UnaSolaCopia::accogli(WorkQueue& coda, std::function<std::optional<AppRole>(Consegna)> richiesta) {
    if (!impl_->listener || impl_->queue) return;
    impl_->queue = std::make_unique<DispatchQueue>("orvanto.unasolacopia");
    impl_->ascolto = std::make_unique<Impl::Ascolto>(
        [&coda, richiesta = std::move(richiesta)](Consegna consegna, std::shared_ptr<Descrittore> risposta) {
            coda.async([richiesta, consegna = std::move(consegna), risposta]() mutable {
                rispondi(risposta->get(), richiesta(std::move(consegna)));
            });
        });
    impl_->ascolto->queue = impl_->queue.get();
    // The source owns what it watches, so it watches a duplicate: the
    // listener itself stays until the socket file is removed.
    const int watched = ::fcntl(impl_->listener.get(), F_DUPFD_CLOEXEC, 0);
    if (watched < 0) return;
    Impl::Ascolto* ascolto = impl_->ascolto.get();
    const int listener = impl_->listener.get();
    impl_->listenerSource.emplace(*impl_->queue, watched, [ascolto, listener] { ascolto->accetta(listener); });
}

} // namespace orvanto
