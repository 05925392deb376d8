#include "peer/StradaDelSocket.hpp"

#include "foundation/network/InterfacceCavo.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstring>

namespace orvanto {
namespace {

std::optional<std::string> testoIPv4(const sockaddr_storage& indirizzo) {
    if (indirizzo.ss_family != AF_INET) return std::nullopt;
    char testo[INET_ADDRSTRLEN] = {};
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&indirizzo);
    if (!::inet_ntop(AF_INET, &v4->sin_addr, testo, sizeof testo)) return std::nullopt;
    return std::string(testo);
}

// The index of the interface the connection arrived on; none when the
// kernel kept none.
std::optional<int> indiceDiArrivo(int fd) {
    alignas(cmsghdr) unsigned char spazio[256];
    socklen_t lunghezza = sizeof spazio;
    if (::getsockopt(fd, SOL_IP, IP_PKTOPTIONS, spazio, &lunghezza) != 0) return std::nullopt;
    msghdr messaggio{};
    messaggio.msg_control = spazio;
    messaggio.msg_controllen = lunghezza;
    for (cmsghdr* parte = CMSG_FIRSTHDR(&messaggio); parte; parte = CMSG_NXTHDR(&messaggio, parte)) {
        if (parte->cmsg_level != SOL_IP || parte->cmsg_type != IP_PKTINFO) continue;
        in_pktinfo informazioni{};
        std::memcpy(&informazioni, CMSG_DATA(parte), sizeof informazioni);
        if (informazioni.ipi_ifindex > 0) return informazioni.ipi_ifindex;
    }
    return std::nullopt;
}

} // namespace

bool ricordaArrivo(int fdAscolto) {
    const int si = 1;
    return ::setsockopt(fdAscolto, SOL_IP, IP_PKTINFO, &si, sizeof si) == 0;
}

TipoCollegamento stradaDiArrivo(int fd, const InterfaceInfo& interfacce) {
    const auto indice = indiceDiArrivo(fd);
    if (!indice) return TipoCollegamento::wifi;
    // Asked through the socket itself, so the name is that of the
    // socket's own network namespace.
    ifreq richiesta{};
    richiesta.ifr_ifindex = *indice;
    if (::ioctl(fd, SIOCGIFNAME, &richiesta) != 0) return TipoCollegamento::wifi;
    const std::string nome(richiesta.ifr_name, ::strnlen(richiesta.ifr_name, IFNAMSIZ));
    if (::ioctl(fd, SIOCGIFFLAGS, &richiesta) == 0 && (richiesta.ifr_flags & IFF_LOOPBACK))
        return TipoCollegamento::sconosciuto;
    for (const auto& interfaccia : InterfacceCavo::tutte(interfacce))
        if (interfaccia.bsd == nome) return interfaccia.tipo;
    return TipoCollegamento::wifi;
}

TipoCollegamento stradaDelSocket(int fd, const InterfaceInfo& interfacce) {
    const auto locale = ipLocaleDelSocket(fd);
    if (!locale) return TipoCollegamento::sconosciuto;
    for (const auto& interfaccia : InterfacceCavo::tutte(interfacce))
        if (interfaccia.ip == *locale) return interfaccia.tipo;
    return TipoCollegamento::sconosciuto;
}

std::optional<std::string> ipLocaleDelSocket(int fd) {
    sockaddr_storage indirizzo{};
    socklen_t lunghezza = sizeof indirizzo;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&indirizzo), &lunghezza) != 0) return std::nullopt;
    return testoIPv4(indirizzo);
}

std::optional<std::pair<std::string, std::uint16_t>> ipAltruiDelSocket(int fd) {
    sockaddr_storage indirizzo{};
    socklen_t lunghezza = sizeof indirizzo;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&indirizzo), &lunghezza) != 0) return std::nullopt;
    auto testo = testoIPv4(indirizzo);
    if (!testo) return std::nullopt;
    return std::pair{std::move(*testo), ntohs(reinterpret_cast<const sockaddr_in*>(&indirizzo)->sin_port)};
}

} // namespace orvanto
