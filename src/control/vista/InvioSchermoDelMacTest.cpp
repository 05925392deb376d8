#include "control/vista/InvioSchermoDelMac.hpp"

#include "control/vista/RegoleInvioVista.hpp"
#include "foundation/stream/PacketHeader.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "support/CapturedLog.hpp"
#include "support/MemoriaProcesso.hpp"
#include "support/Sanitizers.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Misure = InvioSchermoDelMac::Misure;

// A UDP socket on the loopback: the device, or a stranger.
struct Presa {
    Presa() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Room for a whole keyframe burst read only afterwards.
        const int posto = 4 * 1024 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &posto, sizeof posto);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t l = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
        porta = ntohs(a.sin_port);
    }
    ~Presa() { ::close(fd); }
    // The next datagram, or none within `attesa`.
    std::optional<std::vector<std::uint8_t>> ricevi(std::chrono::milliseconds attesa = 5s) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(attesa.count())) != 1) return std::nullopt;
        std::vector<std::uint8_t> dati(2048);
        const ssize_t n = ::recv(fd, dati.data(), dati.size(), 0);
        if (n < 0) return std::nullopt;
        dati.resize(std::size_t(n));
        return dati;
    }
    void manda(std::span<const std::uint8_t> dati, std::uint16_t verso) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(verso);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd, dati.data(), dati.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    int fd;
    std::uint16_t porta;
};

bool battito(const std::vector<std::uint8_t>& d) {
    const auto h = PacketHeader::fromData(d);
    return h && h->isKeepalive();
}

// Frames of `n` datagrams, each a header and a byte of the frame.
CodaFotogrammiVista::Pacchetti fotogramma(std::uint32_t numero, int n) {
    CodaFotogrammiVista::Pacchetti p;
    for (int i = 0; i < n; ++i) {
        const auto h = PacketHeader(numero, std::uint16_t(i), std::uint16_t(n), false, i == n - 1, false).data();
        std::vector<std::uint8_t> d(h.begin(), h.end());
        d.push_back(std::uint8_t(i));
        p.push_back(std::move(d));
    }
    return p;
}

bool entro(const std::function<bool()>& fatto, std::chrono::seconds limite = 10s) {
    const auto fine = std::chrono::steady_clock::now() + limite;
    while (!fatto()) {
        if (std::chrono::steady_clock::now() > fine) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

struct Banco {
    explicit Banco(std::function<ssize_t(int, std::span<const std::uint8_t>, const sockaddr_in&)> manda = {}) {
        InvioSchermoDelMac::Collaboratori c;
        c.orologio = &orologio;
        c.suAttesa = [this](Clock::Duration d) {
            std::lock_guard g(m);
            attese.push_back(std::chrono::duration_cast<std::chrono::microseconds>(d));
        };
        c.manda = std::move(manda);
        invio = InvioSchermoDelMac::crea("127.0.0.1", "127.0.0.1", device.porta, 10'000'000, 16'000'000, c);
        invio->suSilenzio = [this] { ++silenzi; };
        invio->suKeyframe = [this] { ++keyframe; };
        invio->suFotogrammaUscito = [this](std::uint64_t e) {
            std::lock_guard g(m);
            usciti.push_back(e);
        };
    }
    ~Banco() {
        invio->ferma();
        invio->misure();
    }
    std::vector<std::chrono::microseconds> leAttese() {
        std::lock_guard g(m);
        return attese;
    }
    // Moves time and lets the sender run what fell due.
    void avanza(Clock::Duration d) {
        orologio.advance(d);
        invio->misure();
    }
    void riscontro(Presa& da, bool keyframe = false, float perdita = 0) {
        da.manda(PacketHeader::ack(keyframe, perdita), invio->portaLocale());
    }

    ManualClock orologio;
    Presa device;
    std::mutex m;
    std::vector<std::chrono::microseconds> attese;
    std::vector<std::uint64_t> usciti;
    std::atomic<int> silenzi{0};
    std::atomic<int> keyframe{0};
    std::shared_ptr<InvioSchermoDelMac> invio;
};

TEST(InvioSchermoDelMac, AHeartbeatAtStartAndEveryClockTick) {
    Banco b;
    b.invio->avvia();
    const auto primo = b.device.ricevi();
    ASSERT_TRUE(primo);
    EXPECT_TRUE(battito(*primo));
    EXPECT_EQ(primo->size(), 12u);
    b.avanza(RegoleInvioVista::battito);
    const auto secondo = b.device.ricevi();
    ASSERT_TRUE(secondo);
    EXPECT_TRUE(battito(*secondo));
    EXPECT_EQ(b.invio->misure().battiti, 2);
}

TEST(InvioSchermoDelMac, FramesGoOutWholeAndReportTheirLabel) {
    Banco b;
    b.invio->avvia();
    ASSERT_TRUE(b.device.ricevi()); // the heartbeat
    b.invio->accoda({}, true, 1); // nothing to send: ignored
    b.invio->accoda(fotogramma(7, 3), false, 41);
    for (int i = 0; i < 3; ++i) {
        const auto d = b.device.ricevi();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->back(), i);
    }
    ASSERT_TRUE(entro([&] {
        std::lock_guard g(b.m);
        return !b.usciti.empty();
    }));
    EXPECT_EQ(b.usciti, std::vector<std::uint64_t>{41});
    EXPECT_EQ(b.invio->misure().pacchetti, 3);
}

TEST(InvioSchermoDelMac, AKeyframeIsPacedAndTheHeartbeatStillGoesOut) {
    Banco b;
    b.invio->avvia();
    ASSERT_TRUE(b.device.ricevi());
    b.invio->accoda(fotogramma(1, 64 * 3), true, 1);
    b.invio->misure();
    EXPECT_EQ(b.leAttese(), std::vector<std::chrono::microseconds>{1500us});
    // The clock's tick falls due while the keyframe is paced.
    b.avanza(RegoleInvioVista::battito);
    b.avanza(1500us);
    b.avanza(1500us);
    int pacchetti = 0, battiti = 0;
    while (pacchetti < 64 * 3) {
        const auto d = b.device.ricevi();
        ASSERT_TRUE(d);
        (battito(*d) ? battiti : pacchetti)++;
    }
    EXPECT_EQ(battiti, 1);
    EXPECT_EQ(b.leAttese(), (std::vector<std::chrono::microseconds>{1500us, 1500us, 1500us}));
}

TEST(InvioSchermoDelMac, AFullBufferBacksOffOneTwoFourEightEight) {
    std::atomic<int> rifiuti{5};
    Banco b([&](int fd, std::span<const std::uint8_t> d, const sockaddr_in& a) -> ssize_t {
        if (rifiuti.fetch_sub(1) > 0) {
            errno = (rifiuti % 2) ? EAGAIN : ENOBUFS;
            return -1;
        }
        return ::sendto(fd, d.data(), d.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    });
    b.invio->avvia();
    b.invio->misure();
    for (const auto passo : {1ms, 2ms, 4ms, 8ms, 8ms}) b.avanza(passo);
    EXPECT_EQ(b.leAttese(), (std::vector<std::chrono::microseconds>{1ms, 2ms, 4ms, 8ms, 8ms}));
    const auto d = b.device.ricevi();
    ASSERT_TRUE(d);
    EXPECT_TRUE(battito(*d)); // kept, and sent at last
    EXPECT_EQ(b.invio->misure().persi, 0);
}

TEST(InvioSchermoDelMac, AcknowledgementsCountOnlyFromTheDevice) {
    Banco b;
    b.invio->avvia();
    Presa estraneo;
    b.riscontro(estraneo);
    const std::array<std::uint8_t, 3> corto{1, 2, 3};
    b.device.manda(corto, b.invio->portaLocale());
    b.riscontro(b.device);
    ASSERT_TRUE(entro([&] { return b.invio->misure().riscontriBuoni + b.invio->misure().riscontriButtati == 3; }));
    EXPECT_EQ(b.invio->misure().riscontriBuoni, 1);
    EXPECT_EQ(b.invio->misure().riscontriButtati, 2);
}

TEST(InvioSchermoDelMac, KeyframeRequestsPassOnUnlessOneWaits) {
    for (const bool attende : {true, false}) {
        SCOPED_TRACE(attende ? "a keyframe waits" : "none waits");
        // Nothing leaves: the frame stays queued.
        Banco b([](int, std::span<const std::uint8_t>, const sockaddr_in&) -> ssize_t {
            errno = EAGAIN;
            return -1;
        });
        b.invio->avvia();
        b.invio->accoda(fotogramma(1, 2), attende, 1);
        b.riscontro(b.device, true);
        ASSERT_TRUE(entro([&] { return b.invio->misure().riscontriBuoni == 1; }));
        EXPECT_EQ(b.invio->misure().keyframeChiesti, attende ? 0 : 1);
        EXPECT_EQ(b.keyframe, attende ? 0 : 1);
    }
}

TEST(InvioSchermoDelMac, SilenceIsReportedOnce) {
    // No acknowledgement at all: the first tick at or past 10 s.
    Banco b;
    b.invio->avvia();
    b.invio->misure();
    for (int i = 0; i < 12; ++i) b.avanza(RegoleInvioVista::battito); // 9.6 s
    EXPECT_EQ(b.silenzi, 0);
    b.avanza(RegoleInvioVista::battito);
    EXPECT_EQ(b.silenzi, 1);
    for (int i = 0; i < 10; ++i) b.avanza(RegoleInvioVista::battito);
    EXPECT_EQ(b.silenzi, 1);

    // Acknowledgements that stop: 5 s after the last.
    Banco c;
    c.invio->avvia();
    c.riscontro(c.device);
    ASSERT_TRUE(entro([&] { return c.invio->misure().riscontriBuoni == 1; }));
    for (int i = 0; i < 6; ++i) c.avanza(RegoleInvioVista::battito); // 4.8 s
    EXPECT_EQ(c.silenzi, 0);
    c.avanza(RegoleInvioVista::battito);
    EXPECT_EQ(c.silenzi, 1);
}

TEST(InvioSchermoDelMac, AFloodOfForgedDatagramsIsCountedAndDropped) {
    Banco b;
    b.invio->avvia();
    ASSERT_TRUE(b.device.ricevi());
    // Acknowledgements in form, asking for keyframes, from the device's host but not its port.
    Presa estraneo;
    const auto falso = PacketHeader::ack(true, 50);
    // The first tenth warms up what the flood's own thread costs; from there
    // on the peak stays put.
    std::promise<void> decimo, avanti;
    std::thread inondazione([&] {
        for (int i = 0; i < 100'000; ++i) estraneo.manda(falso, b.invio->portaLocale());
        decimo.set_value();
        avanti.get_future().wait();
        for (int i = 100'000; i < 1'000'000; ++i) estraneo.manda(falso, b.invio->portaLocale());
    });
    decimo.get_future().wait();
    EXPECT_TRUE(azzeraPicco());
    const Memoria prima = memoria();
    avanti.set_value();
    // Frames still go out meanwhile.
    for (std::uint32_t n = 1; n <= 20; ++n) {
        b.invio->accoda(fotogramma(n, 2), false, n);
        for (int i = 0; i < 2; ++i) {
            auto d = b.device.ricevi();
            while (d && battito(*d)) d = b.device.ricevi();
            ASSERT_TRUE(d);
        }
    }
    inondazione.join();
    ASSERT_TRUE(entro([&] {
        const auto prima = b.invio->misure().riscontriButtati;
        std::this_thread::sleep_for(20ms);
        return b.invio->misure().riscontriButtati == prima;
    }));
    // Nothing is kept of what was dropped: the peak stays where it began.
    // Clang's ThreadSanitizer adds its own records of the flood's million
    // calls (4.5 to 5.5 MiB more, where nothing of ours is allocated).
#if defined(ORVANTO_THREAD_SANITIZER)
    constexpr long limiteKb = 8 * 1024;
#else
    constexpr long limiteKb = 4 * 1024;
#endif
    EXPECT_LT(memoria().picco - prima.residente, limiteKb) << "KiB";
    const auto m = b.invio->misure();
    EXPECT_GT(m.riscontriButtati, 0);
    EXPECT_EQ(m.riscontriBuoni, 0);
    EXPECT_EQ(m.keyframeChiesti, 0);
    EXPECT_EQ(b.invio->bandaAttuale(), 10'000'000);
    EXPECT_EQ(m.pacchetti, 40);
}

TEST(InvioSchermoDelMac, NothingIsSentAfterStopping) {
    Banco b;
    b.invio->avvia();
    ASSERT_TRUE(b.device.ricevi());
    b.invio->ferma();
    b.invio->accoda(fotogramma(1, 2), true, 1);
    b.avanza(RegoleInvioVista::battito);
    b.avanza(RegoleInvioVista::battito);
    EXPECT_FALSE(b.device.ricevi(300ms));
    EXPECT_EQ(b.invio->misure().battiti, 1);
}

TEST(InvioSchermoDelMac, TheReadyLineTellsTheRatesAndTheGrantedBuffer) {
    CapturedLog log;
    Presa device;
    const auto invio = InvioSchermoDelMac::crea("127.0.0.1", "127.0.0.1", device.porta, 500'000, 800'000);
    EXPECT_EQ(invio->bandaAttuale(), 1'000'000);
    invio->ferma();
    const auto righe = log.lines();
    ASSERT_FALSE(righe.empty());
    EXPECT_NE(righe[0].find("[InvioSchermoDelMac] pronto: da 127.0.0.1:" + std::to_string(invio->portaLocale()) +
                            " a 127.0.0.1:" + std::to_string(device.porta) + ", banda 1000 kbit/s (tetto 1000)"),
              std::string::npos)
        << righe[0];
    EXPECT_NE(righe[0].find("SO_SNDBUF "), std::string::npos) << righe[0];
}

TEST(InvioSchermoDelMac, OpeningRefusesUnusableAddresses) {
    using E = InvioSchermoDelMac::Errore;
    struct Caso {
        const char* sorgente;
        const char* destinazione;
        std::uint16_t porta;
        std::function<bool(const E&)> atteso;
    };
    const auto indirizzo = [](std::string t) {
        return [t](const E& e) { return e == E{E::Indirizzo{t}}; };
    };
    for (const auto& c : {
             Caso{"127.0.0.1", "127.0.0.1", 0, indirizzo("127.0.0.1")},
             Caso{"127.0.0.1", "::1", 5000, indirizzo("::1")},
             Caso{"127.0.0.1", "iPad.local", 5000, indirizzo("iPad.local")},
             Caso{"fe80::1", "127.0.0.1", 5000, indirizzo("fe80::1")},
             Caso{"192.0.2.77", "127.0.0.1", 5000,
                  [](const E& e) { return std::holds_alternative<E::Legame>(e.caso); }},
         }) {
        SCOPED_TRACE(std::string(c.sorgente) + " -> " + c.destinazione);
        try {
            InvioSchermoDelMac::crea(c.sorgente, c.destinazione, c.porta, 1, 1);
            ADD_FAILURE() << "opened";
        } catch (const E& e) {
            EXPECT_TRUE(c.atteso(e));
        }
    }
}

} // namespace
} // namespace orvanto
