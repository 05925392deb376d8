#include "peer/StradaDelSocket.hpp"

#include "platform/interfaces/InterfaceFixture.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanto {
namespace {

// A connection over the loopback to a listener, with or without the arrival
// kept; answers the accepted socket's arrival kind.
TipoCollegamento arrivoSuLoopback(bool ricorda) {
    const int ascolto = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ricorda) {
        EXPECT_TRUE(ricordaArrivo(ascolto));
    }
    sockaddr_in indirizzo{};
    indirizzo.sin_family = AF_INET;
    indirizzo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t lunghezza = sizeof indirizzo;
    EXPECT_EQ(::bind(ascolto, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo), 0);
    EXPECT_EQ(::listen(ascolto, 1), 0);
    ::getsockname(ascolto, reinterpret_cast<sockaddr*>(&indirizzo), &lunghezza);
    const int cliente = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(cliente, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo), 0);
    const int accolto = ::accept4(ascolto, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(accolto, 0);

    // The machine's own interfaces are beside the point: the loopback is
    // never one of them.
    InterfaceFixture fixture;
    fixture.link(InterfaceFixture::hardware("eth0", "e1000e"));
    fixture.address("eth0", "127.0.0.1");
    const auto tipo = stradaDiArrivo(accolto, fixture.info());
    ::close(accolto);
    ::close(cliente);
    ::close(ascolto);
    return tipo;
}

TEST(StradaDiArrivo, laLoopbackEQuestaMacchinaNonUnCavo) {
    EXPECT_EQ(arrivoSuLoopback(true), TipoCollegamento::sconosciuto);
}

TEST(StradaDiArrivo, unArrivoNonRicordatoContaComeWiFi) {
    EXPECT_EQ(arrivoSuLoopback(false), TipoCollegamento::wifi);
}

TEST(StradaDiArrivo, unaPresaQualunqueContaComeWiFi) {
    const int presa = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(stradaDiArrivo(presa), TipoCollegamento::wifi);
    ::close(presa);
    EXPECT_EQ(stradaDiArrivo(-1), TipoCollegamento::wifi);
}

} // namespace
} // namespace orvanto
