#include "audio/InvioAudio.hpp"

#include "foundation/stream/ErroreAudio.hpp"
#include "foundation/stream/PacchettoAudio.hpp"
#include "foundation/stream/ResocontoAudio.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "support/CapturedLog.hpp"
#include "support/ChildProcess.hpp"
#include "support/NetworkNamespace.hpp"
#include "support/OwnNetwork.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanto {

// The drain's side of the ring's lock, held by a test.
struct SerraturaAnelloDiProva {
    explicit SerraturaAnelloDiProva(InvioAudio& invio) : lock(invio.anello_) {}
    std::unique_lock<std::mutex> lock;
};

namespace {

using namespace std::chrono_literals;

// The receiver's end: a UDP socket on loopback that opens the packets with
// the session's key and answers with sealed reports.
class Ricevitore {
public:
    explicit Ricevitore(const Crypto::SymmetricKey& chiave, const char* indirizzo = "127.0.0.1") : chiave_(chiave) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // A whole ring arrives in one drain.
        const int grande = 16 << 20;
        if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &grande, sizeof grande) != 0) {
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &grande, sizeof grande);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, indirizzo, &a.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        porta_ = ntohs(a.sin_port);
    }
    ~Ricevitore() { ::close(fd_); }

    std::uint16_t porta() const { return porta_; }

    // The next packet within the deadline, opened; none on time-out. A
    // datagram that does not open fails the test.
    std::optional<PacchettoAudioAperto> prossimo(std::chrono::milliseconds limite = 5s) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limite.count())) != 1) return std::nullopt;
        std::array<std::uint8_t, 2048> buffer{};
        sockaddr_in da{};
        socklen_t n = sizeof da;
        const ssize_t letti = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&da), &n);
        if (letti <= 0) return std::nullopt;
        mittente_ = da;
        auto aperto = PacchettoAudio::apri(std::span(buffer.data(), static_cast<std::size_t>(letti)), chiave_);
        EXPECT_TRUE(aperto) << "a datagram of " << letti << " bytes does not open";
        return aperto;
    }

    std::vector<PacchettoAudioAperto> prossimi(std::size_t quanti) {
        std::vector<PacchettoAudioAperto> pacchetti;
        while (pacchetti.size() < quanti) {
            auto p = prossimo();
            if (!p) break;
            pacchetti.push_back(*p);
        }
        return pacchetti;
    }

    void rispondi(bool suona, bool fine = false) {
        ResocontoAudio r;
        r.numero = numero_++;
        r.suona = suona;
        r.fine = fine;
        manda(*r.sigilla(chiave_));
    }
    void manda(std::span<const std::uint8_t> byte) {
        ::sendto(fd_, byte.data(), byte.size(), 0, reinterpret_cast<const sockaddr*>(&mittente_), sizeof mittente_);
    }
    const sockaddr_in& mittente() const { return mittente_; }

private:
    Crypto::SymmetricKey chiave_;
    int fd_ = -1;
    std::uint16_t porta_ = 0;
    sockaddr_in mittente_{};
    std::uint64_t numero_ = 0;
};

// Frames whose samples name their place: frame i carries (base + i) on the
// left and its negative on the right, exact through the 16-bit conversion.
struct Blocco {
    std::vector<float> sinistro, destro;
    Blocco(int base, int quanti) {
        for (int i = 0; i < quanti; ++i) {
            const int v = (base + i) % 30'000;
            sinistro.push_back(static_cast<float>(v) / 32767.0f);
            destro.push_back(-static_cast<float>(v) / 32767.0f);
        }
    }
    int quanti() const { return static_cast<int>(sinistro.size()); }
};

std::int16_t valore(int n) {
    return static_cast<std::int16_t>(n % 30'000);
}

bool aspetta(const std::function<bool()>& condizione, std::chrono::steady_clock::duration limite = 10s) {
    const auto fine = std::chrono::steady_clock::now() + limite;
    while (!condizione()) {
        if (std::chrono::steady_clock::now() >= fine) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A sender with a fresh key towards a receiver of its own; its drain runs
// only when the test moves its clock.
struct BancoInvio {
    explicit BancoInvio(ManualClock& orologio, const std::function<double()>& adesso)
        : orologio(orologio), invio(std::make_shared<InvioAudio>(chiave, adesso, orologio)) {
        invio->apri("127.0.0.1", ricevitore.porta(), std::nullopt);
    }
    ~BancoInvio() { invio->chiudi(); }

    void spingi(const Blocco& b) { invio->spingi(b.sinistro.data(), b.destro.data(), b.quanti()); }
    void svuota() { orologio.advance(5ms); }

    ManualClock& orologio;
    Crypto::SymmetricKey chiave = Crypto::randomKey();
    Ricevitore ricevitore{chiave};
    std::shared_ptr<InvioAudio> invio;
};

class InvioAudioTest : public testing::Test {
protected:
    std::function<double()> tempo() {
        return [this] { return adesso.load(); };
    }
    ManualClock orologio;
    std::atomic<double> adesso{1'000.0};
};

// Each packet's counter and frames, checked against the frames that should
// be in it: frame k of packet j is `primo + k`.
void controlla(const PacchettoAudioAperto& p, std::uint64_t contatore, int primo) {
    EXPECT_EQ(p.contatore, contatore);
    for (int k = 0; k < 240; ++k) {
        ASSERT_EQ(p.campioni[2 * k], valore(primo + k)) << "packet " << p.contatore << " frame " << k;
        ASSERT_EQ(p.campioni[2 * k + 1], -valore(primo + k)) << "packet " << p.contatore << " frame " << k;
    }
}

// One push sequence before a drain: the packets that come out (their
// counters and the frame each begins with; packets between two listed ones
// follow on) and the frames dropped.
struct Spinta {
    int base;
    int quanti;
};
struct Atteso {
    std::uint64_t contatore;
    int primo;
};
struct RigaAnello {
    const char* caso;
    std::vector<Spinta> spinte;
    std::vector<Atteso> pacchetti;
    std::int64_t scartati;
    std::vector<std::uint64_t> saltati = {};
};

TEST_F(InvioAudioTest, TheRingKeepsTheNewestSoundAndMarksOneHoleWhereSoundWasLost) {
    const RigaAnello righe[] = {
        {"nothing and less than nothing change nothing", {{5, 0}, {5, -3}, {0, 480}}, {{0, 0}, {1, 240}}, 0},
        {"96 000 frames fit exactly", {{0, 96'000}}, {{0, 0}, {1, 240}, {399, 399 * 240}}, 0},
        {"96 001 frames are dropped whole, with a hole", {{0, 96'001}, {7, 240}}, {{1, 7}}, 96'001},
        {"an overflow drops what waits and keeps the new", {{0, 95'000}, {20'000, 2'000}},
         {{1, 20'000}, {8, 20'000 + 7 * 240}}, 95'000},
        // A: 1000 frames, then a hole; B after it is dropped by the second
        // hole; C follows. The partial packet of A goes, one counter is skipped.
        {"two holes before one drain skip one counter",
         {{0, 1'000}, {0, 96'001}, {5'000, 1'000}, {0, 96'001}, {9'000, 480}},
         {{0, 0}, {3, 720}, {5, 9'000}, {6, 9'240}},
         96'001 + 1'000 + 96'001,
         {4}},
    };
    for (const auto& riga : righe) {
        SCOPED_TRACE(riga.caso);
        BancoInvio banco(orologio, tempo());
        for (const auto& s : riga.spinte) banco.spingi(Blocco(s.base, std::max(s.quanti, 0)));
        // Pushes of no frames are made by hand: a block cannot hold fewer.
        banco.invio->spingi(nullptr, nullptr, 0);
        banco.invio->spingi(nullptr, nullptr, -5);
        banco.svuota();
        const std::uint64_t ultimo = riga.pacchetti.back().contatore;
        std::vector<PacchettoAudioAperto> arrivati;
        std::vector<std::uint64_t> contatori;
        while (contatori.empty() || contatori.back() < ultimo) {
            auto p = banco.ricevitore.prossimo();
            ASSERT_TRUE(p) << "after " << arrivati.size() << " packets";
            arrivati.push_back(*p);
            contatori.push_back(p->contatore);
        }
        // Every counter from the first listed to the last, but the skipped.
        std::vector<std::uint64_t> attesi;
        for (auto c = riga.pacchetti.front().contatore; c <= ultimo; ++c) {
            if (std::find(riga.saltati.begin(), riga.saltati.end(), c) == riga.saltati.end()) attesi.push_back(c);
        }
        EXPECT_EQ(contatori, attesi);
        for (const auto& a : riga.pacchetti) {
            const auto trovato = std::find_if(arrivati.begin(), arrivati.end(),
                                              [&](const auto& p) { return p.contatore == a.contatore; });
            ASSERT_NE(trovato, arrivati.end()) << "counter " << a.contatore;
            controlla(*trovato, a.contatore, a.primo);
        }
        EXPECT_EQ(banco.invio->conti().campioniScartati, riga.scartati);
        EXPECT_EQ(banco.invio->conti().inviati, static_cast<std::int64_t>(arrivati.size()));
    }
}

// While the drain holds the ring, pushes from the capture's thread return
// at once into the side buffer; once that is full they are lost as one hole.
TEST_F(InvioAudioTest, PushesMetByTheDrainWaitBesideTheRingThenOverflowIntoOneHole) {
    BancoInvio banco(orologio, tempo());
    const auto daUnAltroFilo = [&](const std::vector<Spinta>& spinte) {
        std::thread([&] {
            for (const auto& s : spinte) banco.spingi(Blocco(s.base, s.quanti));
        }).join();
    };
    // The side buffer belongs to the opening of the last push that took the ring.
    daUnAltroFilo({{0, 240}});
    {
        SerraturaAnelloDiProva drenaggio(*banco.invio);
        daUnAltroFilo({{240, 300}});
    }
    daUnAltroFilo({{540, 180}});
    banco.svuota();
    const auto insieme = banco.ricevitore.prossimi(3);
    ASSERT_EQ(insieme.size(), 3u);
    controlla(insieme[0], 0, 0);
    controlla(insieme[1], 1, 240);
    controlla(insieme[2], 2, 480);
    EXPECT_EQ(banco.invio->conti().attesePerSerratura, 1);

    {
        SerraturaAnelloDiProva drenaggio(*banco.invio);
        // 8192 frames fit beside the ring; one more loses them all.
        daUnAltroFilo({{0, 4'096}, {0, 4'096}, {0, 1}});
    }
    daUnAltroFilo({{1'000, 480}});
    banco.svuota();
    const auto dopo = banco.ricevitore.prossimi(2);
    ASSERT_EQ(dopo.size(), 2u);
    // Counter 3 is the hole.
    controlla(dopo[0], 4, 1'000);
    controlla(dopo[1], 5, 1'240);
    const auto conti = banco.invio->conti();
    EXPECT_EQ(conti.campioniScartati, 8'193);
    EXPECT_EQ(conti.attesePerSerratura, 4);
}

TEST_F(InvioAudioTest, SoundWhileClosedIsCountedAndNumberingGoesOnAcrossOpenings) {
    BancoInvio banco(orologio, tempo());
    banco.spingi(Blocco(0, 480));
    banco.svuota();
    ASSERT_EQ(banco.ricevitore.prossimi(2).size(), 2u);

    banco.invio->chiudi();
    EXPECT_EQ(banco.invio->portaLocale(), 0);
    banco.spingi(Blocco(0, 100));
    EXPECT_EQ(banco.invio->conti().campioniFuoriSessione, 100);
    banco.invio->apri("127.0.0.1", banco.ricevitore.porta(), std::nullopt);
    EXPECT_NE(banco.invio->portaLocale(), 0);
    banco.spingi(Blocco(500, 240));
    banco.svuota();
    const auto p = banco.ricevitore.prossimo();
    ASSERT_TRUE(p);
    controlla(*p, 2, 500);
    EXPECT_EQ(banco.invio->conti().campioniFuoriSessione, 100);
    EXPECT_EQ(banco.invio->conti().inviati, 3);
}

TEST_F(InvioAudioTest, VolumeAndMuteTravelInEveryPacket) {
    struct Riga {
        float volume;
        float letto;
        std::uint16_t campo;
    };
    const Riga righe[] = {{1.5f, 1.0f, 65'535}, {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0},
                          {-0.2f, 0.0f, 0},     {0.5f, 0.5f, 32'768}};
    BancoInvio banco(orologio, tempo());
    int base = 0;
    for (const auto& r : righe) {
        banco.invio->volume(r.volume);
        EXPECT_EQ(banco.invio->volume(), r.letto) << r.volume;
        banco.invio->muto(base % 480 == 0);
        banco.spingi(Blocco(base, 240));
        banco.svuota();
        const auto p = banco.ricevitore.prossimo();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->volume, r.campo) << r.volume;
        EXPECT_EQ(p->muto, base % 480 == 0);
        base += 240;
    }
}

// The capture's thread pushes blocks of odd sizes while the drain runs on
// its own: the receiver gets every frame, in order, 240 to a packet.
TEST(InvioAudioDalVivoTest, OddSizedPushesFromAnotherThreadArriveWholeAndInOrder) {
    const auto chiave = Crypto::randomKey();
    Ricevitore ricevitore(chiave);
    auto invio = std::make_shared<InvioAudio>(chiave);
    invio->apri("127.0.0.1", ricevitore.porta(), "127.0.0.1");
    constexpr int totale = 24'000;
    std::thread cattura([&] {
        int fatti = 0;
        for (int dimensione = 1; fatti < totale; dimensione = dimensione * 7 % 997 + 1) {
            const int n = std::min(dimensione, totale - fatti);
            const Blocco b(fatti, n);
            invio->spingi(b.sinistro.data(), b.destro.data(), n);
            fatti += n;
            if (fatti % 7 == 0) std::this_thread::sleep_for(1ms);
        }
    });
    const auto pacchetti = ricevitore.prossimi(totale / 240);
    cattura.join();
    ASSERT_EQ(pacchetti.size(), static_cast<std::size_t>(totale / 240));
    for (std::size_t j = 0; j < pacchetti.size(); ++j) controlla(pacchetti[j], j, static_cast<int>(j) * 240);
    invio->chiudi();
}

// The receiver's reports tell whether it plays: for 3 s after the last
// playing one, at once no longer with the end flag or when closing.
TEST_F(InvioAudioTest, TheOtherSidePlaysForThreeSecondsAfterItsLastReport) {
    BancoInvio banco(orologio, tempo());
    banco.spingi(Blocco(0, 240));
    banco.svuota();
    ASSERT_TRUE(banco.ricevitore.prossimo());
    const auto valide = [&](std::int64_t n) {
        return aspetta([&] { return banco.invio->conti().resocontiValidi == n; });
    };

    banco.ricevitore.rispondi(false);
    ASSERT_TRUE(valide(1));
    EXPECT_FALSE(banco.invio->altroSuona());
    EXPECT_EQ(banco.invio->conti().resocontiNonSuono, 1);

    banco.ricevitore.rispondi(true);
    ASSERT_TRUE(valide(2));
    EXPECT_TRUE(banco.invio->altroSuona());
    adesso = adesso + 2.9;
    EXPECT_TRUE(banco.invio->altroSuona());
    // A report that it does not play does not end it early.
    banco.ricevitore.rispondi(false);
    ASSERT_TRUE(valide(3));
    EXPECT_TRUE(banco.invio->altroSuona());
    adesso = adesso + 0.1;
    EXPECT_FALSE(banco.invio->altroSuona());

    banco.ricevitore.rispondi(true);
    ASSERT_TRUE(valide(4));
    EXPECT_TRUE(banco.invio->altroSuona());
    banco.ricevitore.rispondi(true, true);
    ASSERT_TRUE(valide(5));
    EXPECT_FALSE(banco.invio->altroSuona());
    EXPECT_EQ(banco.invio->conti().resocontiFine, 1);

    banco.ricevitore.rispondi(true);
    ASSERT_TRUE(valide(6));
    EXPECT_TRUE(banco.invio->altroSuona());
    banco.invio->chiudi();
    EXPECT_FALSE(banco.invio->altroSuona());
    ASSERT_TRUE(banco.invio->conti().ultimoResoconto);
    EXPECT_TRUE(banco.invio->conti().ultimoResoconto->suona);
}

TEST_F(InvioAudioTest, ReportsThatDoNotOpenAreCountedAndIgnored) {
    BancoInvio banco(orologio, tempo());
    banco.spingi(Blocco(0, 240));
    banco.svuota();
    ASSERT_TRUE(banco.ricevitore.prossimo());
    ResocontoAudio altrui;
    altrui.suona = true;
    const std::array<std::uint8_t, 3> corto{1, 2, 3};
    banco.ricevitore.manda(corto);
    banco.ricevitore.manda(*altrui.sigilla(Crypto::randomKey()));
    ResocontoAudio vero;
    vero.suona = true;
    const auto sigillato = *vero.sigilla(banco.chiave);
    banco.ricevitore.manda(sigillato);
    // Replayed.
    banco.ricevitore.manda(sigillato);
    ASSERT_TRUE(aspetta([&] { return banco.invio->conti().resocontiRifiutati == 3; }));
    EXPECT_EQ(banco.invio->conti().resocontiValidi, 1);
}

TEST_F(InvioAudioTest, AKeyServesOneSenderInTheLifeOfTheProcess) {
    BancoInvio banco(orologio, tempo());
    InvioAudio secondo(banco.chiave, tempo(), orologio);
    for (int volta = 0; volta < 2; ++volta) {
        try {
            secondo.apri("127.0.0.1", banco.ricevitore.porta(), std::nullopt);
            ADD_FAILURE() << "opened with a key already used";
        } catch (const ErroreAudio& e) {
            EXPECT_EQ(e, ErroreAudio::chiaveGiaUsata());
            EXPECT_EQ(e.testo(), "chiaveGiaUsata");
        }
    }
}

TEST_F(InvioAudioTest, AddressesItCannotReadAreRefusedAndAnyAddressIsAny) {
    BancoInvio banco(orologio, tempo());
    struct Riga {
        const char* verso;
        std::optional<std::string> da;
        std::optional<std::string> errore;
    };
    const Riga righe[] = {
        {"127.0.0.1", std::nullopt, std::nullopt},
        {"127.0.0.1", "", std::nullopt},
        {"127.0.0.1", "0.0.0.0", std::nullopt},
        {"127.0.0.1", "127.0.0.1", std::nullopt},
        {"localhost", std::nullopt, "indirizzo(localhost)"},
        {"::1", std::nullopt, "indirizzo(::1)"},
        {"127.0.0.1", "::1", "indirizzo(::1)"},
        {"127.0.0.1", "10.0.0.256", "indirizzo(10.0.0.256)"},
    };
    for (const auto& r : righe) {
        SCOPED_TRACE(std::string(r.verso) + " da " + r.da.value_or("(none)"));
        try {
            banco.invio->apri(r.verso, banco.ricevitore.porta(), r.da);
            EXPECT_FALSE(r.errore);
            EXPECT_NE(banco.invio->portaLocale(), 0);
        } catch (const ErroreAudio& e) {
            EXPECT_EQ(e.testo(), r.errore.value_or("(opened)"));
            // What was open before is closed.
            EXPECT_EQ(banco.invio->portaLocale(), 0);
        }
    }
    EXPECT_EQ(ErroreAudio::socket(EADDRNOTAVAIL).testo(), "socket(99)");
}

// Linux doubles a send buffer request and caps it at twice its maximum:
// the line tells what the socket got, not what was asked.
TEST_F(InvioAudioTest, TheLogTellsTheSendBufferTheSystemGranted) {
    std::ifstream massimo("/proc/sys/net/core/wmem_max");
    long wmemMax = 0;
    ASSERT_TRUE(massimo >> wmemMax);
    const long concesso = std::min(2L * 262'144, 2 * wmemMax);
    CapturedLog log;
    BancoInvio banco(orologio, tempo());
    const auto righe = log.lines();
    EXPECT_TRUE(std::any_of(righe.begin(), righe.end(), [&](const std::string& r) {
        return r.ends_with("[InvioAudio] SO_SNDBUF chiesto=262144, concesso=" + std::to_string(concesso));
    })) << (righe.empty() ? std::string("(no line)") : righe.back());
}

// The lines of `ss` about our UDP sockets: "address%interface:port" when
// bound to an interface.
std::string socketUDP() {
    std::string uscita;
    runChild({"ss", "-u", "-a", "-n", "-H"}, &uscita);
    return uscita;
}

TEST(InvioAudioReteTest, ASourceAddressAlsoBindsItsInterfaceUntilItGoes) {
    if (!insideOwnNetwork()) return runInsideOwnNetwork();
    bringLoopbackUp();
    ASSERT_EQ(runChild({"ip", "link", "add", "va", "type", "veth", "peer", "name", "vb"}), 0);
    ASSERT_EQ(runChild({"ip", "addr", "add", "10.77.0.1/24", "dev", "va"}), 0);
    ASSERT_EQ(runChild({"ip", "link", "set", "va", "up"}), 0);
    ASSERT_EQ(runChild({"ip", "link", "set", "vb", "up"}), 0);

    auto invio = std::make_shared<InvioAudio>(Crypto::randomKey());
    invio->apri("10.77.0.2", 40'000, "10.77.0.1");
    const std::string porta = std::to_string(invio->portaLocale());
    EXPECT_NE(socketUDP().find("10.77.0.1%va:" + porta), std::string::npos) << socketUDP();

    ASSERT_EQ(runChild({"ip", "addr", "del", "10.77.0.1/24", "dev", "va"}), 0);
    invio->apri("10.77.0.2", 40'000, "10.77.0.1");
    const std::string altra = std::to_string(invio->portaLocale());
    const std::string righe = socketUDP();
    EXPECT_NE(righe.find("0.0.0.0:" + altra), std::string::npos) << righe;
    EXPECT_EQ(righe.find("%va"), std::string::npos) << righe;
    invio->chiudi();
}

} // namespace
} // namespace orvanto
