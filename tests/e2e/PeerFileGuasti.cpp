#include "PeerFileGuasti.hpp"

#include "PeerRighe.hpp"
#include "peer/Presa.hpp"
#include "transfer/ErroreFile.hpp"
#include "transfer/SalutoFile.hpp"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <span>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace orvanto::PeerFileGuasti {
namespace {

using namespace std::chrono;
using PeerRighe::di;

constexpr milliseconds attesa = seconds(60);

// Reads what comes until the listener closes; the byte count, or none when
// it is still open at the deadline.
std::optional<std::size_t> finoAllaChiusura(int fd) {
    const auto limite = steady_clock::now() + attesa;
    std::size_t letti = 0;
    std::array<std::uint8_t, 4096> spazio{};
    while (steady_clock::now() < limite) {
        pollfd voce{fd, POLLIN, 0};
        if (::poll(&voce, 1, 1000) <= 0) continue;
        const ssize_t n = ::recv(fd, spazio.data(), spazio.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return letti;
        letti += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

void diChiusura(int fd) {
    const auto letti = finoAllaChiusura(fd);
    di(letti ? "chiusa " + std::to_string(*letti) : std::string("aperta"));
}

// The magic, then the rest of a hello one byte each `passo`, reading what
// comes meanwhile; how many bytes went before the listener closed.
std::size_t goccia(int fd, milliseconds passo) {
    std::array<std::uint8_t, SalutoFile::lunghezzaSaluto> saluto{
        'K', 'Z', 'F', '2', SalutoFile::versione, SalutoFile::ruoloMittente, SalutoFile::intentoInvio};
    if (!Presa::scriviTutto(fd, std::span(saluto).first(4))) return 0;
    std::size_t inviati = 4;
    std::array<std::uint8_t, 4096> spazio{};
    for (;;) {
        pollfd voce{fd, POLLIN, 0};
        if (::poll(&voce, 1, static_cast<int>(passo.count())) > 0) {
            const ssize_t n = ::recv(fd, spazio.data(), spazio.size(), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return inviati;
            continue;
        }
        if (inviati == saluto.size()) {
            (void)finoAllaChiusura(fd);
            return inviati;
        }
        if (!Presa::scriviTutto(fd, std::span(saluto).subspan(inviati, 1))) return inviati;
        ++inviati;
    }
}

} // namespace

int connetti(int porta) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in verso{};
    verso.sin_family = AF_INET;
    verso.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    verso.sin_port = htons(static_cast<std::uint16_t>(porta));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&verso), sizeof verso) != 0) {
        const int errore = errno;
        ::close(fd);
        throw ErroreFile::socket("connect", errore);
    }
    Presa::attesaLettura(fd, attesa);
    return fd;
}

bool senzaSaluto(int porta, const std::string& guasto, milliseconds passo) {
    if (guasto != "kzf1" && guasto != "magia" && guasto != "muto" && guasto != "goccia" && guasto != "eco")
        return false;
    const int fd = connetti(porta);
    if (guasto == "kzf1") {
        // The older hello (its magic and 12 bytes) and an empty block.
        const std::array<std::uint8_t, 18> vecchio{'K', 'Z', 'F', '1'};
        std::array<std::uint8_t, 1> risposta{};
        if (Presa::scriviTutto(fd, vecchio) && Presa::leggiTutto(fd, risposta))
            di("vecchio " + std::to_string(risposta[0]));
        else
            diChiusura(fd);
    } else if (guasto == "magia") {
        std::array<std::uint8_t, SalutoFile::lunghezzaSaluto> saluto{'K', 'Z', 'F', '9',
                                                                     SalutoFile::versione};
        (void)Presa::scriviTutto(fd, saluto);
        diChiusura(fd);
    } else if (guasto == "muto") {
        diChiusura(fd);
    } else if (guasto == "goccia") {
        di("tagliata " + std::to_string(goccia(fd, passo)));
    } else {
        // The listener's own hello sent back as a sender's: the roles differ,
        // what only a reflection has is the listener's own commitment.
        std::array<std::uint8_t, SalutoFile::lunghezzaSaluto> suo{};
        if (Presa::scriviTutto(fd, SalutoFile::magia) && Presa::leggiTutto(fd, suo)) {
            suo[5] = SalutoFile::ruoloMittente;
            suo[6] = SalutoFile::intentoInvio;
            (void)Presa::scriviTutto(fd, std::span(suo).subspan(SalutoFile::magia.size()));
        }
        diChiusura(fd);
    }
    ::close(fd);
    return true;
}

Rele::Rele(int connessione, Modo modo) : connessione_(connessione), modo_(modo) {
    int coppia[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, coppia) != 0)
        throw ErroreFile::socket("socketpair", errno);
    vicino_ = coppia[0];
    lontano_ = coppia[1];
    avanti_ = std::thread([this] { avanti(); });
    indietro_ = std::thread([this] { indietro(); });
}

Rele::~Rele() {
    ::shutdown(connessione_, SHUT_RDWR);
    ::shutdown(lontano_, SHUT_RDWR);
    avanti_.join();
    indietro_.join();
    ::close(vicino_);
    ::close(lontano_);
}

void Rele::avanti() {
    // The hello, the key and the identity: each is one write, after an answer.
    constexpr int trattenuti = 3;
    constexpr std::size_t posizioneIntento = 6;
    std::vector<std::uint8_t> spazio(1 << 16);
    std::size_t passati = 0;
    int tenuti = 0;
    for (;;) {
        const ssize_t n = ::read(lontano_, spazio.data(), spazio.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::span<const std::uint8_t> pezzo(spazio.data(), static_cast<std::size_t>(n));
        if (modo_.intento && passati <= posizioneIntento && posizioneIntento < passati + pezzo.size())
            spazio[posizioneIntento - passati] = *modo_.intento;
        passati += pezzo.size();
        if (modo_.passo.count() > 0 && tenuti < trattenuti) {
            // The first byte at once: the listener's wait for it is no phase of the handshake.
            if (tenuti == 0) {
                if (!Presa::scriviTutto(connessione_, pezzo.first(1))) break;
                pezzo = pezzo.subspan(1);
            }
            std::this_thread::sleep_for(modo_.passo);
            ++tenuti;
        }
        if (!Presa::scriviTutto(connessione_, pezzo)) break;
    }
    ::shutdown(connessione_, SHUT_WR);
}

void Rele::indietro() {
    std::vector<std::uint8_t> spazio(1 << 16);
    for (;;) {
        const ssize_t n = ::read(connessione_, spazio.data(), spazio.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (!Presa::scriviTutto(lontano_, std::span(spazio).first(static_cast<std::size_t>(n)))) break;
    }
    ::shutdown(lontano_, SHUT_WR);
}

std::optional<Voce> voceStorta(const std::string& guasto, const std::string& radice) {
    if (guasto == "unpezzo") return Voce{Voce::file, radice, 0, 0, 0644};
    if (guasto != "pezzi33") return std::nullopt;
    std::string lungo = radice;
    for (int i = 0; i < 32; ++i)
        lungo += "/p";
    return Voce{Voce::file, lungo, 0, 0, 0644};
}

} // namespace orvanto::PeerFileGuasti
