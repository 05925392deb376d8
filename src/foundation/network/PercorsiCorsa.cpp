#include "foundation/network/Cancello.hpp"
#include "foundation/network/Percorsi.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanto::Percorsi {

namespace {

using Orologio = std::chrono::steady_clock;

// One race's shared state; the race and its probe threads own it together.
struct Stato {
    std::mutex serratura;
    std::condition_variable detta;
    std::map<int, int> inVolo;
    struct Migliore {
        int rango;
        long long ordine;
        Percorso percorso;
    };
    std::optional<Migliore> migliore;
    bool detto = false;
    bool preferitoInVolo = false;
    int rangoPreferito = std::numeric_limits<int>::max();
};

struct Coppia {
    InterfacciaCavo propria;
    Candidato candidato;
    TipoCollegamento tipo;
    int rango;
    long long ordine;
    bool preferita;
};

void annotaEsito(Stato& stato, const Coppia& coppia, bool ok) {
    const auto& [propria, candidato, tipo, rangoDellaCoppia, ordine, preferita] = coppia;
    std::lock_guard lock(stato.serratura);
    --stato.inVolo[rangoDellaCoppia];
    if (preferita)
        stato.preferitoInVolo = false;
    if (ok && (!stato.migliore || rangoDellaCoppia < stato.migliore->rango ||
               (rangoDellaCoppia == stato.migliore->rango && ordine < stato.migliore->ordine)))
        stato.migliore =
            Stato::Migliore{rangoDellaCoppia, ordine, Percorso{propria.ip, propria.bsd, propria.nome, tipo, candidato.ip}};

    const bool finita = std::all_of(stato.inVolo.begin(), stato.inVolo.end(), [](auto& v) { return v.second <= 0; });
    bool decisa = false;
    if (stato.migliore) {
        const int r = stato.migliore->rango;
        const bool meglioInVolo =
            std::any_of(stato.inVolo.begin(), stato.inVolo.end(), [&](auto& v) { return v.first < r && v.second > 0; });
        decisa = !meglioInVolo && (!stato.preferitoInVolo || r < stato.rangoPreferito);
    }
    if (!stato.detto && (finita || decisa)) {
        stato.detto = true;
        stato.detta.notify_all();
    }
}

struct Descrittore {
    int fd;
    ~Descrittore() {
        if (fd < 0)
            return;
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
};

bool attendiConnessione(int fd, std::int32_t attesaMs) {
    const auto scadenza = Orologio::now() + std::chrono::milliseconds(attesaMs);
    pollfd voce{fd, POLLOUT, 0};
    for (;;) {
        const auto resto = std::chrono::ceil<std::chrono::milliseconds>(scadenza - Orologio::now()).count();
        const int pronti = ::poll(&voce, 1, static_cast<int>(std::max<long long>(resto, 0)));
        if (pronti < 0 && errno == EINTR)
            continue;
        if (pronti <= 0)
            return false;
        int errore = 0;
        socklen_t lunghezza = sizeof errore;
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &errore, &lunghezza) == 0 && errore == 0;
    }
}

} // namespace

bool bussa(const std::string& sorgente, const std::string& ip, int porta, std::int32_t attesaMs,
           const std::string& bsd) {
    if (porta < 1 || porta > 65535 || bsd.empty())
        return false;
    Descrittore socket{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (socket.fd < 0)
        return false;
    // Linux routes by table even from a bound address: without the interface a
    // probe meant for one link could leave by another and win falsely.
    if (::setsockopt(socket.fd, SOL_SOCKET, SO_BINDTODEVICE, bsd.c_str(), static_cast<socklen_t>(bsd.size())) != 0)
        return false;
    sockaddr_in locale{};
    locale.sin_family = AF_INET;
    if (::inet_pton(AF_INET, sorgente.c_str(), &locale.sin_addr) != 1 ||
        ::bind(socket.fd, reinterpret_cast<const sockaddr*>(&locale), sizeof locale) != 0)
        return false;
    sockaddr_in remoto{};
    remoto.sin_family = AF_INET;
    remoto.sin_port = htons(static_cast<std::uint16_t>(porta));
    if (::inet_pton(AF_INET, ip.c_str(), &remoto.sin_addr) != 1)
        return false;
    int esito;
    do
        esito = ::connect(socket.fd, reinterpret_cast<const sockaddr*>(&remoto), sizeof remoto);
    while (esito != 0 && errno == EINTR);
    if (esito == 0)
        return true;
    // A connect interrupted by a signal goes on in the background, like one in progress.
    if (errno != EINPROGRESS && errno != EALREADY)
        return false;
    return attendiConnessione(socket.fd, std::max<std::int32_t>(attesaMs, 0));
}

std::optional<Percorso> corsa(const std::vector<Candidato>& lista, int porta, const std::vector<InterfacciaCavo>& proprie,
                              const std::optional<Percorso>& attuale, std::int32_t attesaMs, Sonda sonda) {
    if (lista.empty() || proprie.empty())
        return std::nullopt;
    if (!sonda)
        sonda = [](const InterfacciaCavo& propria, const Candidato& candidato, int p, std::int32_t attesa) {
            return bussa(propria.ip, candidato.ip, p, attesa, propria.bsd);
        };

    // The order number's stride is at least the number of own interfaces, so
    // that no two pairs share one.
    const long long passo = std::max<long long>(16, static_cast<long long>(proprie.size()));
    std::vector<Coppia> coppie;
    coppie.reserve(lista.size() * proprie.size());
    for (std::size_t c = 0; c < lista.size(); ++c)
        for (std::size_t i = 0; i < proprie.size(); ++i) {
            const auto [tipo, r] = rangoCoppia(proprie[i].tipo, lista[c].tipo);
            const bool preferita = attuale && proprie[i].ip == attuale->sorgente && lista[c].ip == attuale->ip;
            const long long ordine = preferita ? -1 : static_cast<long long>(c) * passo + static_cast<long long>(i);
            coppie.push_back({proprie[i], lista[c], tipo, r, ordine, preferita});
        }
    // One race never probes more pairs than the whole gate holds: the best ones.
    if (coppie.size() > static_cast<std::size_t>(postiMassimi)) {
        std::stable_sort(coppie.begin(), coppie.end(), [](const Coppia& a, const Coppia& b) {
            return a.rango != b.rango ? a.rango < b.rango : a.ordine < b.ordine;
        });
        coppie.erase(coppie.begin() + postiMassimi, coppie.end());
    }

    auto stato = std::make_shared<Stato>();
    for (const auto& coppia : coppie) {
        ++stato->inVolo[coppia.rango];
        if (coppia.preferita) {
            stato->preferitoInVolo = true;
            stato->rangoPreferito = coppia.rango;
        }
    }

    Cancello& cancello = Cancello::condiviso();
    cancello.entra(static_cast<int>(coppie.size()));

    auto condivisa = std::make_shared<const Sonda>(std::move(sonda));
    for (const auto& coppia : coppie) {
        // The thread keeps its own copies: it may outlive this call.
        auto prova = [stato, condivisa, coppia, porta, attesaMs, &cancello](bool avviata) {
            const bool ok = avviata && (*condivisa)(coppia.propria, coppia.candidato, porta, attesaMs);
            annotaEsito(*stato, coppia, ok);
            cancello.esce();
        };
        try {
            std::thread([prova] {
                ::pthread_setname_np(::pthread_self(), "Orvanto.bussa");
                prova(true);
            }).detach();
        } catch (const std::system_error&) {
            prova(false);
        }
    }

    const auto scadenza =
        Orologio::now() + std::chrono::milliseconds(std::max<std::int32_t>(attesaMs, 0) + margineAttesaMs);
    std::unique_lock lock(stato->serratura);
    stato->detta.wait_until(lock, scadenza, [&] { return stato->detto; });
    if (!stato->migliore)
        return std::nullopt;
    return stato->migliore->percorso;
}

} // namespace orvanto::Percorsi
