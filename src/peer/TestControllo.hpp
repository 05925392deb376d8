#pragma once

// For tests only: connected TCP pairs on loopback, agreed link keys, and a
// peer that speaks sealed frames by hand.

#include "peer/Cifratura.hpp"
#include "peer/Contenuto.hpp"
#include "peer/LetturaTrama.hpp"
#include "peer/Presa.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "support/IsolatedData.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/QuietEnvironment.hpp"

#include <algorithm>
#include <cerrno>
#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvanto::TestControllo {

// What a test process of the peer links does once, before its first test: data and settings of its own, the
// main queue on the thread that runs the tests, quiet logs.
inline bool preparaProcesso() {
    isolateData();
    isolateSettings();
    MainQueue::shared();
    ::testing::AddGlobalTestEnvironment(new QuietEnvironment);
    return true;
}

// Two ends of one TCP connection on 127.0.0.1: (the connecting end, the accepted end).
inline std::pair<int, int> coppiaTCP() {
    const int ascolto = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in indirizzo{};
    indirizzo.sin_family = AF_INET;
    indirizzo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t lunghezza = sizeof indirizzo;
    ::bind(ascolto, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo);
    ::listen(ascolto, 1);
    ::getsockname(ascolto, reinterpret_cast<sockaddr*>(&indirizzo), &lunghezza);
    const int chiama = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(chiama, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo);
    const int risponde = ::accept4(ascolto, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(ascolto);
    const int si = 1;
    ::setsockopt(chiama, IPPROTO_TCP, TCP_NODELAY, &si, sizeof si);
    ::setsockopt(risponde, IPPROTO_TCP, TCP_NODELAY, &si, sizeof si);
    return {chiama, risponde};
}

// A socket listening on 127.0.0.1 at a port the system picks, which goes to `porta`.
inline int ascoltaSuLoopback(int arretrati, std::uint16_t& porta) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in indirizzo{};
    indirizzo.sin_family = AF_INET;
    indirizzo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo);
    ::listen(fd, arretrati);
    socklen_t lunghezza = sizeof indirizzo;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&indirizzo), &lunghezza);
    porta = ntohs(indirizzo.sin_port);
    return fd;
}

// The descriptors this process holds.
inline std::size_t descrittoriAperti() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& voce : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Two Cifrature that agreed their keys with each other.
struct Cifre {
    std::shared_ptr<Cifratura> a = std::make_shared<Cifratura>();
    std::shared_ptr<Cifratura> b = std::make_shared<Cifratura>();
    Cifre() {
        const auto chiaveA = a->chiavePubblica();
        a->deriva(b->chiavePubblica());
        b->deriva(chiaveA);
    }
};

inline Messaggio evento(TipoMessaggio tipo, std::uint16_t codice = 0, std::uint32_t seq = 0) {
    return Messaggio{.tipo = tipo, .codice = codice, .seq = seq};
}

// The far end of a link, written and read frame by frame.
class PariGrezzo {
  public:
    PariGrezzo(int fd, std::shared_ptr<Cifratura> cifra) : fd_(fd), cifra_(std::move(cifra)) {}
    ~PariGrezzo() { ::close(fd_); }
    PariGrezzo(const PariGrezzo&) = delete;
    PariGrezzo& operator=(const PariGrezzo&) = delete;

    int fd() const { return fd_; }
    std::vector<std::uint8_t> sigilla(const Contenuto& contenuto) {
        return cifra_->sigilla(contenuto.codifica());
    }
    std::vector<std::uint8_t> sigillaTesto(std::span<const std::uint8_t> testo) {
        return cifra_->sigilla(testo);
    }
    bool mandaGrezzo(std::span<const std::uint8_t> byte) { return Presa::scriviTutto(fd_, byte); }
    bool manda(const Contenuto& contenuto) { return mandaGrezzo(sigilla(contenuto)); }

    // The next frame, opened and decoded (none when it does not decode); no
    // frame at the end of the stream or after `attesa`.
    std::optional<std::optional<Contenuto>>
    ricevi(std::chrono::milliseconds attesa = std::chrono::seconds(5)) {
        auto trama = leggiTrama(fd_, *cifra_, std::chrono::steady_clock::now() + attesa);
        const auto* testo = std::get_if<std::vector<std::uint8_t>>(&trama);
        if (!testo) return std::nullopt;
        return Contenuto::decodifica(*testo);
    }
    // The next event record that is not a heartbeat.
    std::optional<Messaggio> riceviEvento(std::chrono::milliseconds attesa = std::chrono::seconds(5)) {
        for (;;) {
            auto fotogramma = ricevi(attesa);
            if (!fotogramma) return std::nullopt;
            if (!*fotogramma) continue;
            const auto* m = std::get_if<Messaggio>(&(*fotogramma)->caso);
            if (m && m->tipo != TipoMessaggio::battito) return *m;
        }
    }
    // Whether the stream ends (after any frames still in it) within `attesa`.
    bool finisce(std::chrono::milliseconds attesa = std::chrono::seconds(5)) {
        Presa::attesaLettura(fd_, attesa);
        std::array<std::uint8_t, 4096> resto{};
        for (;;) {
            const ssize_t n = ::recv(fd_, resto.data(), resto.size(), 0);
            if (n == 0) return true;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
        }
    }

  private:
    int fd_;
    std::shared_ptr<Cifratura> cifra_;
};

// Runs the main queue on this thread until `fatto` or `attesa`. `fatto` is
// also asked every 20 ms, for what changes on other threads.
inline bool aspetta(const std::function<bool()>& fatto,
                    std::chrono::steady_clock::duration attesa = std::chrono::seconds(10)) {
    const auto limite = std::chrono::steady_clock::now() + attesa;
    for (auto adesso = std::chrono::steady_clock::now(); adesso < limite;
         adesso = std::chrono::steady_clock::now())
        if (MainQueue::shared().runUntil(fatto, std::min<std::chrono::steady_clock::duration>(
                                                    std::chrono::milliseconds(20), limite - adesso)))
            return true;
    return fatto();
}

// Ends a channel here, on this thread, which joins its threads: once
// closed, its own threads and the jobs it posted let it go first, so none
// outlives the process's main queue.
template <class Canale> void chiudiQui(std::shared_ptr<Canale>& canale) {
    if (!canale) return;
    canale->chiudi("fine della prova");
    EXPECT_TRUE(aspetta([&] { return canale.use_count() == 1; }));
    canale.reset();
}

// A connection to the listener from `fonte`, one of loopback's addresses:
// each stands for another host.
inline int connetti(std::uint16_t porta, const char* fonte = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in da{};
    da.sin_family = AF_INET;
    ::inet_pton(AF_INET, fonte, &da.sin_addr);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&da), sizeof da), 0) << fonte;
    sockaddr_in verso{};
    verso.sin_family = AF_INET;
    verso.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    verso.sin_port = htons(porta);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&verso), sizeof verso), 0);
    return fd;
}

// Whether the listener closed this connection within `attesa` (unread
// bytes of ours turn its close into a reset); what it sent first is read
// and dropped.
inline bool chiusa(int fd, std::chrono::milliseconds attesa) {
    const auto limite = std::chrono::steady_clock::now() + attesa;
    for (;;) {
        const auto resto = std::chrono::ceil<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
        pollfd voce{fd, POLLIN, 0};
        if (::poll(&voce, 1, static_cast<int>(std::max<long long>(resto.count(), 0))) <= 0) return false;
        std::array<std::uint8_t, 512> letti{};
        const ssize_t n = ::recv(fd, letti.data(), letti.size(), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    }
}

} // namespace orvanto::TestControllo
