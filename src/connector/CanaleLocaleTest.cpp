#include "connector/CanaleLocale.hpp"

#include "connector/mcp/Attrezzi.hpp"
#include "connector/mcp/SessioneMCP.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/localsocket/PeerCheck.hpp"
#include "support/AllaFine.hpp"
#include "support/CapturedLog.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

using namespace orvanto;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

namespace {

const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string pong = R"({"id":1,"jsonrpc":"2.0","result":{}})";

class Nessuno : public Attrezzi {
public:
    std::optional<RispostaAttrezzo> rispondi(const std::string&, const nlohmann::json&) override { return std::nullopt; }
};

int connetti(const fs::path& percorso) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un dove{};
    dove.sun_family = AF_UNIX;
    std::strncpy(dove.sun_path, percorso.c_str(), sizeof dove.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&dove), sizeof dove) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One client of the channel, read while the test's main queue runs.
class Cliente {
public:
    explicit Cliente(const fs::path& percorso) : fd_(connetti(percorso)) {}
    ~Cliente() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connesso() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void scrivi(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // The next line, or none once the channel closed or `limite` passed.
    std::optional<std::string> riga(MainQueue& principale, Clock::Duration limite = 5s) {
        const auto entro = Orologio::now() + limite;
        while (Orologio::now() < entro) {
            if (auto fine = ricevuto_.find('\n'); fine != std::string::npos) {
                std::string riga = ricevuto_.substr(0, fine);
                ricevuto_.erase(0, fine + 1);
                return riga;
            }
            if (chiusa_) return std::nullopt;
            principale.runUntil([] { return true; }, 0ms);
            pollfd attesa{fd_, POLLIN, 0};
            if (::poll(&attesa, 1, 10) <= 0) continue;
            char buffer[65536];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                chiusa_ = true;
            else
                ricevuto_.append(buffer, static_cast<std::size_t>(n));
        }
        return std::nullopt;
    }
    // Whether the channel closes it, having sent nothing, within `limite`.
    bool chiusoSenzaByte(MainQueue& principale, Clock::Duration limite = 5s) {
        return !riga(principale, limite) && chiusa_ && ricevuto_.empty();
    }
    bool chiuso() const { return chiusa_; }

private:
    int fd_;
    std::string ricevuto_;
    bool chiusa_ = false;
};

class CanaleLocaleTest : public testing::Test {
protected:
    fs::path cartella() const { return temp.path() / "orvanto"; }
    fs::path percorso() const { return cartella() / "connettore.sock"; }

    std::unique_ptr<CanaleLocale> canale(bool verificaFirma = false, RegoleCanale regole = {},
                                         std::optional<fs::path> dove = std::nullopt) {
        return std::make_unique<CanaleLocale>(
            dove.value_or(percorso()), verificaFirma,
            [this] {
                ++sessioni;
                return SessioneMCP::crea(attrezzi, "1.0", nullptr);
            },
            principale, std::move(regole));
    }

    TemporaryFolder temp;
    MainQueue principale;
    std::shared_ptr<Attrezzi> attrezzi = std::make_shared<Nessuno>();
    int sessioni = 0;
};

TEST_F(CanaleLocaleTest, ServeIlSocketPrivatoEAllaFineTogliSoloIlSuoFile) {
    auto c = canale();
    c->avvia();
    c->avvia();
    EXPECT_TRUE(c->attivo());
    struct stat info {};
    ASSERT_EQ(::lstat(percorso().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(cartella().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    Cliente cliente(percorso());
    cliente.scrivi(ping + "\n");
    EXPECT_EQ(cliente.riga(principale), pong);
    c->ferma();
    EXPECT_FALSE(c->attivo());
    EXPECT_FALSE(fs::exists(fs::symlink_status(percorso())));
    EXPECT_TRUE(cliente.chiusoSenzaByte(principale));

    // Another copy's file made meanwhile stays.
    c->avvia();
    fs::remove(percorso());
    std::ofstream(percorso()) << "";
    c->ferma();
    EXPECT_TRUE(fs::is_regular_file(percorso()));
}

TEST_F(CanaleLocaleTest, OgniMessaggioArrivaUnaVoltaComeRigaPulita) {
    auto c = canale();
    c->avvia();
    Cliente cliente(percorso());
    const std::string secondo = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
    cliente.scrivi(ping + "\n" + secondo + "\n");
    EXPECT_EQ(cliente.riga(principale), pong);
    EXPECT_EQ(cliente.riga(principale), R"({"id":2,"jsonrpc":"2.0","result":{}})");
    for (char byte : ping) {
        cliente.scrivi(std::string(1, byte));
        std::this_thread::yield();
    }
    cliente.scrivi("\r\n\n  \r\n");
    EXPECT_EQ(cliente.riga(principale), pong) << "one over many writes, CRLF, blank lines";
    // A string holding invalid bytes: a normal reply, with U+FFFD in place.
    cliente.scrivi("{\"jsonrpc\":\"2.0\",\"id\":\"a\xff\",\"method\":\"ping\"}\n");
    EXPECT_EQ(cliente.riga(principale), "{\"id\":\"a\xEF\xBF\xBD\",\"jsonrpc\":\"2.0\",\"result\":{}}");
    EXPECT_EQ(sessioni, 1);
}

TEST_F(CanaleLocaleTest, UnMegabyteSenzaACapoTieneLaConnessioneUnByteInPiuLaChiude) {
    auto c = canale();
    c->avvia();
    Cliente tiene(percorso()), chiude(percorso());
    tiene.scrivi(std::string(CanaleLocale::massimoNonDiviso, 'x'));
    chiude.scrivi(std::string(CanaleLocale::massimoNonDiviso + 1, 'x'));
    EXPECT_TRUE(chiude.chiusoSenzaByte(principale));
    tiene.scrivi("\n" + ping + "\n");
    EXPECT_NE(tiene.riga(principale), std::nullopt) << "the long line's error reply";
    EXPECT_EQ(tiene.riga(principale), pong);
}

TEST_F(CanaleLocaleTest, LaNonaConnessioneSiChiudeSenzaUnByteMentreOttoRestano) {
    auto c = canale();
    c->avvia();
    std::vector<std::unique_ptr<Cliente>> otto;
    for (int i = 0; i < 8; ++i) {
        otto.push_back(std::make_unique<Cliente>(percorso()));
        otto.back()->scrivi(ping + "\n");
        ASSERT_EQ(otto.back()->riga(principale), pong);
    }
    Cliente nona(percorso());
    ASSERT_TRUE(nona.connesso());
    EXPECT_TRUE(nona.chiusoSenzaByte(principale));
    for (auto& cliente : otto) {
        cliente->scrivi(ping + "\n");
        EXPECT_EQ(cliente->riga(principale), pong);
    }
}

TEST_F(CanaleLocaleTest, ConLaVerificaUnProgrammaDiversoSiChiudeSenzaUnByte) {
    if (!PeerCheck::kernelIndicaIlProcesso()) GTEST_SKIP() << "this kernel does not report a peer's process";
    CapturedLog log;
    auto c = canale(true);
    c->avvia();
    const auto righe = log.lines();
    EXPECT_TRUE(std::any_of(righe.begin(), righe.end(), [](const std::string& riga) {
        return riga.find("solo processi di questo utente che eseguono una copia identica di") != std::string::npos;
    }));
    Cliente cliente(percorso());
    cliente.scrivi(ping + "\n");
    EXPECT_TRUE(cliente.chiusoSenzaByte(principale));
    EXPECT_EQ(sessioni, 0);
}

TEST_F(CanaleLocaleTest, UnLettoreLentoSiChiudeAlTettoODopoIlLimiteMentreGliAltriPassano) {
    auto c = canale();
    c->avvia();
    Cliente veloce(percorso());
    // 10 000 unread tools/list outgrow the write buffer.
    Cliente alTetto(percorso());
    std::string tanti;
    for (int i = 0; i < 10000; ++i) tanti += R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n";
    std::thread scrittore([&] { alTetto.scrivi(tanti); });
    // A check that fails returns with the writer perhaps blocked in its send:
    // its socket shut down lets it return.
    AllaFine fermaLoScrittore([&] {
        if (!scrittore.joinable()) return;
        ::shutdown(alTetto.fd(), SHUT_RDWR);
        scrittore.join();
    });
    // About a hundred unread replies: under the cap, so the time limit ends it.
    Cliente lento(percorso());
    const int socketBuffer = 4096;
    ::setsockopt(lento.fd(), SOL_SOCKET, SO_RCVBUF, &socketBuffer, sizeof socketBuffer);
    std::string cento;
    for (int i = 0; i < 100; ++i) cento += R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n";
    lento.scrivi(cento);
    const auto inizio = Orologio::now();
    // When the slow one was seen closed, looked at every 20 ms whatever the fast one waits.
    std::optional<Orologio::time_point> chiusoIl;
    const auto guarda = [&] {
        pollfd attesa{lento.fd(), POLLRDHUP, 0};
        if (!chiusoIl && ::poll(&attesa, 1, 0) > 0 && (attesa.revents & (POLLRDHUP | POLLHUP)))
            chiusoIl = Orologio::now();
    };
    while (!chiusoIl && Orologio::now() - inizio < 7s) {
        // Well under the slow one's 5 s: the fast one is served meanwhile, not after.
        const auto prima = Orologio::now();
        veloce.scrivi(ping + "\n");
        std::optional<std::string> risposta;
        while (!risposta && !veloce.chiuso() && Orologio::now() - prima < 3s) {
            risposta = veloce.riga(principale, 20ms);
            guarda();
        }
        ASSERT_EQ(risposta, pong) << "no answer within 3 s";
        principale.runUntil([] { return false; }, 20ms);
        guarda();
    }
    ASSERT_TRUE(chiusoIl) << "the slow reader still open after 7 s";
    const auto dopo = *chiusoIl - inizio;
    EXPECT_GE(dopo, 5s);
    EXPECT_LT(dopo, 6500ms);
    scrittore.join();
    std::vector<char> scarto(1 << 20);
    ssize_t n;
    std::size_t letti = 0;
    while ((n = ::recv(alTetto.fd(), scarto.data(), scarto.size(), 0)) > 0) letti += static_cast<std::size_t>(n);
    EXPECT_LT(letti, 10000u * 1000u) << "closed at the cap, not after every reply";
    const auto prima = Orologio::now();
    c->ferma();
    EXPECT_LT(Orologio::now() - prima, 1s);
}

TEST_F(CanaleLocaleTest, UnaRispostaMessaInCodaPrimaDiFermaArriva) {
    auto c = canale();
    c->avvia();
    Cliente cliente(percorso());
    cliente.scrivi(ping + "\n");
    // Wait for the line to reach the session, then stop before the queue writes.
    principale.runUntil([&] { return sessioni == 1; }, 5s);
    principale.runUntil([] { return false; }, 50ms);
    c->ferma();
    EXPECT_EQ(cliente.riga(principale), pong);
}

// A tool that answers 30 s later on the main queue's clock, and one that
// costs 1 ms of the main thread per call.
class AttrezziLenti : public Attrezzi {
public:
    std::optional<RispostaAttrezzo> rispondi(const std::string& nome, const nlohmann::json&) override {
        if (nome != "costoso") return std::nullopt;
        std::this_thread::sleep_for(1ms);
        return RispostaAttrezzo{"fatto", nlohmann::json::object(), false};
    }
    void chiama(const std::string& nome, const nlohmann::json& argomenti, const std::string& cliente,
                Completamento completamento) override {
        if (nome != "differito") return Attrezzi::chiama(nome, argomenti, cliente, std::move(completamento));
        auto timer = std::make_shared<std::optional<DispatchTimer>>();
        timer->emplace(*principale, 30s, [timer, completamento] {
            completamento(RispostaAttrezzo{"dopo", nlohmann::json::object(), false});
            timer->reset();
        }, DispatchTimer::Repeat::once);
    }
    WorkQueue* principale = nullptr;
};

std::string chiamata(int id, const std::string& nome) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" + nome +
           R"("}})" "\n";
}

TEST(CanaleLocaleDifferito, UnaRispostaDi30SecondiDopoArrivaMentreIPingPassano) {
    TemporaryFolder temp;
    ManualClock orologio;
    MainQueue principale(orologio);
    auto attrezzi = std::make_shared<AttrezziLenti>();
    attrezzi->principale = &principale;
    const fs::path percorso = temp.path() / "orvanto" / "connettore.sock";
    CanaleLocale canale(percorso, false, [&] { return SessioneMCP::crea(attrezzi, "1.0", nullptr); }, principale);
    canale.avvia();
    Cliente attende(percorso), chiude(percorso);
    attende.scrivi(chiamata(5, "differito"));
    chiude.scrivi(chiamata(6, "differito"));
    for (Cliente* c : {&attende, &chiude}) {
        c->scrivi(ping + "\n");
        EXPECT_EQ(c->riga(principale), pong) << "pings pass while the call waits";
    }
    ::shutdown(chiude.fd(), SHUT_RDWR);
    EXPECT_FALSE(chiude.riga(principale, 1s));
    orologio.advance(30s);
    const auto riga = attende.riga(principale);
    ASSERT_TRUE(riga);
    EXPECT_NE(riga->find(R"("id":5)"), std::string::npos) << *riga;
    EXPECT_NE(riga->find("dopo"), std::string::npos) << *riga;
    attende.scrivi(ping + "\n");
    EXPECT_EQ(attende.riga(principale), pong) << "the closed one's late reply hurt nothing";
}

// The main queue, counting the items that wait on it, not yet started.
class CodaContata final : public WorkQueue {
public:
    explicit CodaContata(MainQueue& coda) : WorkQueue("contata", Clock::steady()), coda_(coda) {}
    void async(Work work) override {
        massimo_ = std::max(massimo_.load(), ++inAttesa_);
        coda_.async([this, work = std::move(work)] {
            --inAttesa_;
            work();
        });
    }
    bool isCurrent() const override { return coda_.isCurrent(); }
    int massimo() const { return massimo_; }

private:
    MainQueue& coda_;
    std::atomic<int> inAttesa_{0}, massimo_{0};
};

TEST_F(CanaleLocaleTest, UnaPienaNonTieneMaiPiuDi32RigheInAttesaEGliAltriPassano) {
    auto costosi = std::make_shared<AttrezziLenti>();
    CodaContata contata(principale);
    CanaleLocale c(percorso(), false, [&] { return SessioneMCP::crea(costosi, "1.0", nullptr); }, contata);
    c.avvia();
    Cliente piena(percorso()), altro(percorso());
    for (Cliente* cliente : {&piena, &altro}) {
        cliente->scrivi(ping + "\n");
        ASSERT_EQ(cliente->riga(principale), pong);
    }
    std::string flusso;
    for (int i = 0; i < 3000; ++i) flusso += chiamata(1, "costoso");
    std::thread scrittore([&] { piena.scrivi(flusso); });
    std::thread lettore([&] {
        std::vector<char> scarto(1 << 16);
        while (::recv(piena.fd(), scarto.data(), scarto.size(), 0) > 0) {
        }
    });
    for (int i = 0; i < 20; ++i) {
        const auto prima = Orologio::now();
        altro.scrivi(ping + "\n");
        ASSERT_EQ(altro.riga(principale, 2s), pong);
        EXPECT_LT(Orologio::now() - prima, 1s);
    }
    scrittore.join();
    c.ferma();
    lettore.join();
    // The flood's 32 and the other client's one ping.
    EXPECT_LE(contata.massimo(), CanaleLocale::massimoRigheInAttesa + 1);
    EXPECT_GE(contata.massimo(), CanaleLocale::massimoRigheInAttesa) << "the flood did fill its share";
}

// In a child of user 65534, keeping CAP_DAC_OVERRIDE or not: connects to
// `percorso` and reads. Answers the connect's errno, or 0 and whether the
// channel closed it without a byte. Needs root.
std::pair<int, bool> daUtente65534(const fs::path& percorso, bool dacOverride) {
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) return {-1, false};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(tubo[0]);
        int esito[2] = {0, 0};
        ::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        __user_cap_header_struct testa{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct dati[2]{};
        if (dacOverride) dati[0].effective = dati[0].permitted = 1u << CAP_DAC_OVERRIDE;
        if (::syscall(SYS_capset, &testa, dati) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un dove{};
        dove.sun_family = AF_UNIX;
        std::strncpy(dove.sun_path, percorso.c_str(), sizeof dove.sun_path - 1);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&dove), sizeof dove) != 0) {
            esito[0] = errno;
        } else {
            const std::string riga = ping + "\n";
            ::send(fd, riga.data(), riga.size(), MSG_NOSIGNAL);
            char byte;
            // Closed with our line unread: an end or a reset, never a byte.
            esito[1] = ::recv(fd, &byte, 1, 0) <= 0;
        }
        [[maybe_unused]] auto scritti = ::write(tubo[1], esito, sizeof esito);
        ::_exit(0);
    }
    ::close(tubo[1]);
    int esito[2] = {-1, 0};
    pollfd attesa{tubo[0], POLLIN, 0};
    if (::poll(&attesa, 1, 10000) > 0) [[maybe_unused]] auto letti = ::read(tubo[0], esito, sizeof esito);
    ::close(tubo[0]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return {esito[0], esito[1] != 0};
}

TEST_F(CanaleLocaleTest, UnAltroUtenteNonEntraNemmenoScavalcandoIPermessi) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run a process of another user";
    auto c = canale();
    c->avvia();
    // The socket's folder is 0700: the other user cannot reach the file.
    EXPECT_EQ(daUtente65534(percorso(), false), std::make_pair(EACCES, false));
    EXPECT_EQ(daUtente65534(percorso(), true), std::make_pair(0, true)) << "closed without a byte";
    EXPECT_EQ(sessioni, 0);
}

enum class Prima { fileNormale, socketAltrui, cartellaAltrui, cartellaLink, copiaViva, socketVecchio, cartella0755,
                   percorso107, percorso108, listenFallisce };

struct Avvio {
    const char* nome;
    Prima prima;
    std::optional<CanaleLocale::Guasto> guasto;
    bool root = false;
};

void PrintTo(const Avvio& avvio, std::ostream* os) { *os << avvio.nome; }

class CanaleLocaleAvvio : public CanaleLocaleTest, public testing::WithParamInterface<Avvio> {};

TEST_P(CanaleLocaleAvvio, FallisceInParoleOParte) {
    const Avvio& caso = GetParam();
    if (caso.root && ::getuid() != 0) GTEST_SKIP() << "needs root to make another user's files";
    fs::path dove = percorso();
    RegoleCanale regole;
    std::unique_ptr<CanaleLocale> vivo;
    fs::create_directories(cartella());
    ::chmod(cartella().c_str(), 0700);
    auto socketVecchio = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, dove.c_str());
        ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        ::close(fd);
    };
    switch (caso.prima) {
    case Prima::fileNormale: std::ofstream(dove) << "x"; break;
    case Prima::socketAltrui:
        socketVecchio();
        ASSERT_EQ(::lchown(dove.c_str(), 65534, 65534), 0);
        break;
    case Prima::cartellaAltrui: ASSERT_EQ(::chown(cartella().c_str(), 65534, 65534), 0); break;
    case Prima::cartellaLink:
        fs::create_directory(temp.path() / "vera");
        dove = temp.path() / "link" / "connettore.sock";
        fs::create_directory_symlink(temp.path() / "vera", temp.path() / "link");
        break;
    case Prima::copiaViva:
        vivo = canale();
        vivo->avvia();
        break;
    case Prima::socketVecchio: socketVecchio(); break;
    case Prima::cartella0755: ::chmod(cartella().c_str(), 0755); break;
    case Prima::percorso107:
    case Prima::percorso108: {
        const std::size_t voluti = caso.prima == Prima::percorso107 ? 107 : 108;
        const std::string fine = "/c.sock";
        dove = cartella() / std::string(voluti - cartella().native().size() - 1 - fine.size(), 'p');
        fs::create_directories(dove);
        dove += fine;
        ASSERT_EQ(dove.native().size(), voluti);
        break;
    }
    case Prima::listenFallisce:
        regole.ascolta = [](int, int) {
            errno = EADDRINUSE;
            return -1;
        };
        break;
    }
    auto c = canale(false, regole, dove);
    std::optional<CanaleLocale::Guasto> guasto;
    try {
        c->avvia();
    } catch (const CanaleLocale::Guasto& g) {
        guasto = g;
    }
    std::optional<CanaleLocale::Guasto> atteso = caso.guasto;
    if (atteso && std::holds_alternative<CanaleLocale::Occupato>(atteso->caso))
        atteso->caso = CanaleLocale::Occupato{dove.string()};
    if (atteso && std::holds_alternative<CanaleLocale::Cartella>(atteso->caso))
        atteso->caso = CanaleLocale::Cartella{dove.parent_path().string()};
    EXPECT_EQ(guasto, atteso);
    EXPECT_EQ(c->attivo(), !caso.guasto);
    struct stat info {};
    const bool esiste = ::lstat(dove.c_str(), &info) == 0;
    switch (caso.prima) {
    case Prima::copiaViva: EXPECT_TRUE(esiste && S_ISSOCK(info.st_mode)) << "its file left"; break;
    case Prima::listenFallisce: EXPECT_FALSE(esiste) << "the file made is removed"; break;
    case Prima::cartella0755:
        ASSERT_EQ(::lstat(cartella().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        break;
    case Prima::socketVecchio: {
        Cliente cliente(dove);
        cliente.scrivi(ping + "\n");
        EXPECT_EQ(cliente.riga(principale), pong) << "a stale socket replaced";
        break;
    }
    default: break;
    }
}

using G = CanaleLocale::Guasto;
INSTANTIATE_TEST_SUITE_P(
    Casi, CanaleLocaleAvvio,
    testing::Values(
        Avvio{"fileNormale", Prima::fileNormale, G{CanaleLocale::Occupato{}}},
        Avvio{"socketAltrui", Prima::socketAltrui, G{CanaleLocale::Occupato{}}, true},
        Avvio{"cartellaAltrui", Prima::cartellaAltrui, G{CanaleLocale::Cartella{}}, true},
        Avvio{"cartellaLink", Prima::cartellaLink, G{CanaleLocale::Cartella{}}},
        Avvio{"copiaViva", Prima::copiaViva, G{CanaleLocale::AltraCopia{}}},
        Avvio{"socketVecchio", Prima::socketVecchio, std::nullopt},
        Avvio{"cartella0755", Prima::cartella0755, std::nullopt},
        Avvio{"percorso107", Prima::percorso107, std::nullopt},
        Avvio{"percorso108", Prima::percorso108, G{CanaleLocale::Socket{"bind()", ENAMETOOLONG}}},
        Avvio{"listenFallisce", Prima::listenFallisce, G{CanaleLocale::Socket{"listen()", EADDRINUSE}}}),
    [](const auto& info) { return std::string(info.param.nome); });

} // namespace
