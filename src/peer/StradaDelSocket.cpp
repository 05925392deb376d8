#include "peer/StradaDelSocket.hpp"

#include "foundation/network/InterfacceCavo.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace orvanto {
namespace {

std::optional<std::string> testoIPv4(const sockaddr_storage& indirizzo) {
    if (indirizzo.ss_family != AF_INET) return std::nullopt;
    char testo[INET_ADDRSTRLEN] = {};
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&indirizzo);
    if (!::inet_ntop(AF_INET, &v4->sin_addr, testo, sizeof testo)) return std::nullopt;
    return std::string(testo);
}

} // namespace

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
