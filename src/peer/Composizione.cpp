#include "peer/Composizione.hpp"

#include "foundation/network/InterfacceCavo.hpp"
#include "peer/Presa.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>

namespace orvanto::Composizione {
namespace {

using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;
using Passo = Guasto::Passo;

constexpr auto attesaConnessione = 5000ms;

sockaddr_in indirizzo(in_addr ip, std::uint16_t porta) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr = ip;
    a.sin_port = htons(porta);
    return a;
}

void lega(int fd, const Sorgente& sorgente) {
    in_addr ip{};
    // A source that does not parse is no source.
    if (::inet_pton(AF_INET, sorgente.ip.c_str(), &ip) != 1) return;
    const auto locale = indirizzo(ip, 0);
    if ((!sorgente.bsd.empty() && ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, sorgente.bsd.c_str(),
                                               static_cast<socklen_t>(sorgente.bsd.size())) != 0) ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&locale), sizeof locale) != 0)
        throw Guasto{Passo::bind, errno};
}

// Without blocking for longer than five seconds; blocking again afterwards.
void attendiConnessione(int fd, const sockaddr_in& destinazione) {
    const int flag = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flag | O_NONBLOCK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&destinazione), sizeof destinazione) != 0) {
        // Interrupted by a signal, the connect goes on in the background.
        if (errno != EINPROGRESS && errno != EINTR) throw Guasto{Passo::connect, errno};
        const auto scadenza = Orologio::now() + attesaConnessione;
        pollfd voce{fd, POLLOUT, 0};
        for (;;) {
            const auto resto =
                std::chrono::ceil<std::chrono::milliseconds>(scadenza - Orologio::now()).count();
            const int pronti = ::poll(&voce, 1, static_cast<int>(std::max<long long>(resto, 0)));
            if (pronti < 0 && errno == EINTR) continue;
            if (pronti <= 0) throw Guasto{Passo::scaduto, ETIMEDOUT};
            break;
        }
        int errore = 0;
        socklen_t lunghezza = sizeof errore;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &errore, &lunghezza) != 0) errore = errno;
        if (errore != 0) throw Guasto{Passo::connect, errore};
    }
    ::fcntl(fd, F_SETFL, flag);
}

} // namespace

std::optional<Sorgente> sorgenteDi(const std::optional<Percorso>& percorso, const std::string& destinazione,
                                   TipoCollegamento strada, const InterfaceInfo& interfacce) {
    if (percorso) return Sorgente{percorso->sorgente, percorso->bsd};
    if (!destinazione.starts_with("169.254.")) return std::nullopt;
    auto propria = InterfacceCavo::perStrada(strada, interfacce);
    if (!propria) propria = InterfacceCavo::primaCablata(interfacce);
    if (!propria) return std::nullopt;
    return Sorgente{propria->ip, propria->bsd};
}

int connetti(const std::string& destinazione, int porta, const std::optional<Sorgente>& sorgente) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw Guasto{Passo::socket, errno};
    Presa presa(fd);
    const int si = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &si, sizeof si);
    if (sorgente) lega(fd, *sorgente);
    in_addr ip{};
    if (::inet_pton(AF_INET, destinazione.c_str(), &ip) != 1) throw Guasto{Passo::indirizzo, EINVAL};
    if (porta < 1 || porta > 65535) throw Guasto{Passo::connect, EINVAL};
    attendiConnessione(fd, indirizzo(ip, static_cast<std::uint16_t>(porta)));
    return presa.rilascia();
}

Imprevisto imprevisto(std::exception_ptr eccezione) {
    try {
        std::rethrow_exception(eccezione);
    } catch (const std::system_error& e) {
        return {e.what(), e.code().value()};
    } catch (const std::bad_alloc&) {
        return {"memoria", ENOMEM};
    } catch (const std::exception& e) {
        return {e.what(), EIO};
    } catch (...) {
        return {"chiamata", EIO};
    }
}

} // namespace orvanto::Composizione
