// The assistants' channel in a process of its own, reached by socat as a
// user would type to it: replies line by line, several lines in one write,
// CRLF, and the socket gone when the channel stops; and its framing and
// limits as a client in this process meets them.

#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

using namespace orvanto;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Orologio = std::chrono::steady_clock;

// Reads `fd` until `righe` lines came or `limite` passed.
std::vector<std::string> leggiRighe(int fd, std::size_t righe, std::chrono::milliseconds limite) {
    std::vector<std::string> lette;
    std::string resto;
    const auto entro = Orologio::now() + limite;
    while (lette.size() < righe && Orologio::now() < entro) {
        pollfd attesa{fd, POLLIN, 0};
        if (::poll(&attesa, 1, 100) <= 0) continue;
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        resto.append(buffer, static_cast<std::size_t>(n));
        for (auto fine = resto.find('\n'); fine != std::string::npos; fine = resto.find('\n')) {
            lette.push_back(resto.substr(0, fine));
            resto.erase(0, fine + 1);
        }
    }
    return lette;
}

struct Figlio {
    pid_t pid = -1;
    int uscita = -1;
    int entrata = -1;

    Figlio(const std::vector<std::string>& argv) {
        int su[2], giu[2];
        if (::pipe2(su, O_CLOEXEC) != 0 || ::pipe2(giu, O_CLOEXEC) != 0) return;
        pid = spawnProcess(argv, currentEnvironment(), {{0, giu[0]}, {1, su[1]}});
        ::close(su[1]);
        ::close(giu[0]);
        uscita = su[0];
        entrata = giu[1];
    }
    ~Figlio() {
        if (entrata >= 0) ::close(entrata);
        if (uscita >= 0) ::close(uscita);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    void scrivi(const std::string& testo) const { ASSERT_EQ(::write(entrata, testo.data(), testo.size()), ssize_t(testo.size())); }
    int aspetta() {
        int stato = 0;
        ::waitpid(pid, &stato, 0);
        pid = -1;
        return stato;
    }
};

TEST(CanaleDiProva, SocatScriveInitializeETools_listERiceveLeRisposte) {
    TemporaryFolder temp;
    const fs::path percorso = temp.path() / "orvanto" / "connettore.sock";
    Figlio canale({CANALE_DI_PROVA, percorso.string()});
    // The channel's log line comes first.
    const auto avvio = leggiRighe(canale.uscita, 2, 10s);
    ASSERT_EQ(avvio.size(), 2u);
    ASSERT_EQ(avvio[1], "pronto");
    struct stat info {};
    ASSERT_EQ(::lstat(percorso.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    Figlio socat({"socat", "-", "UNIX-CONNECT:" + percorso.string()});
    // Two messages in one write, the second ending in CRLF, then a blank line.
    socat.scrivi(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"socat"}}})"
                 "\n"
                 R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
                 "\r\n\n");
    const auto righe = leggiRighe(socat.uscita, 2, 10s);
    ASSERT_EQ(righe.size(), 2u);
    EXPECT_NE(righe[0].find(R"("id":1)"), std::string::npos) << righe[0];
    EXPECT_NE(righe[0].find("serverInfo"), std::string::npos) << righe[0];
    EXPECT_NE(righe[1].find(R"("id":2)"), std::string::npos) << righe[1];
    EXPECT_NE(righe[1].find(R"("tools")"), std::string::npos) << righe[1];

    ::kill(canale.pid, SIGTERM);
    const int stato = canale.aspetta();
    EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(percorso)));
    EXPECT_TRUE(leggiRighe(socat.uscita, 1, 5s).empty()) << "socat's connection ends";
}

const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string pong = R"({"id":1,"jsonrpc":"2.0","result":{}})";
constexpr std::size_t mebibyte = 1048576;

// One client connection of this process.
struct Connessione {
    int fd = -1;

    explicit Connessione(const fs::path& percorso) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un dove{};
        dove.sun_family = AF_UNIX;
        std::strncpy(dove.sun_path, percorso.c_str(), sizeof dove.sun_path - 1);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&dove), sizeof dove) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Connessione() {
        if (fd >= 0) ::close(fd);
    }
    void scrivi(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Whether the channel closes it, having sent nothing, within `limite`.
    bool chiusaSenzaByte(std::chrono::milliseconds limite) const {
        pollfd attesa{fd, POLLIN, 0};
        if (::poll(&attesa, 1, static_cast<int>(limite.count())) <= 0) return false;
        char byte;
        return ::recv(fd, &byte, 1, 0) == 0;
    }
};

struct Framing {
    const char* nome;
    // Connections that hold (each answered one ping) before the test's own.
    int altre;
    // The test's connection's writes, each a separate send.
    std::vector<std::string> scritture;
    // The replies expected on it, in order; none and `chiusa`: closed without a byte.
    std::vector<std::string> risposte;
    bool chiusa = false;
};

void PrintTo(const Framing& caso, std::ostream* os) { *os << caso.nome; }

std::vector<std::string> unByteAllaVolta(const std::string& riga) {
    std::vector<std::string> byte;
    for (char c : riga) byte.emplace_back(1, c);
    return byte;
}

const std::string rigaTroppoLunga =
    R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";

class CanaleDiProvaFraming : public testing::TestWithParam<Framing> {};

TEST_P(CanaleDiProvaFraming, UnClienteInUnAltroProcessoRiceveLeRighePulite) {
    const Framing& caso = GetParam();
    TemporaryFolder temp;
    const fs::path percorso = temp.path() / "orvanto" / "connettore.sock";
    Figlio canale({CANALE_DI_PROVA, percorso.string()});
    const auto avvio = leggiRighe(canale.uscita, 2, 10s);
    ASSERT_EQ(avvio.size(), 2u);
    ASSERT_EQ(avvio[1], "pronto");

    std::vector<std::unique_ptr<Connessione>> altre;
    for (int i = 0; i < caso.altre; ++i) {
        altre.push_back(std::make_unique<Connessione>(percorso));
        altre.back()->scrivi(ping + "\n");
        ASSERT_EQ(leggiRighe(altre.back()->fd, 1, 10s), std::vector<std::string>{pong});
    }
    Connessione cliente(percorso);
    ASSERT_GE(cliente.fd, 0);
    for (const auto& scrittura : caso.scritture) cliente.scrivi(scrittura);
    if (caso.chiusa) {
        EXPECT_TRUE(cliente.chiusaSenzaByte(10s));
    } else {
        EXPECT_EQ(leggiRighe(cliente.fd, caso.risposte.size(), 10s), caso.risposte);
    }
    for (auto& altra : altre) {
        altra->scrivi(ping + "\n");
        EXPECT_EQ(leggiRighe(altra->fd, 1, 10s), std::vector<std::string>{pong}) << "the others still hold";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Casi, CanaleDiProvaFraming,
    testing::Values(
        Framing{"dueMessaggiInUnaScrittura", 0,
                {ping + "\n" + R"({"jsonrpc":"2.0","id":2,"method":"ping"})" + "\n"},
                {pong, R"({"id":2,"jsonrpc":"2.0","result":{}})"}},
        Framing{"unoInMolteScritture", 0, unByteAllaVolta(ping + "\n"), {pong}},
        Framing{"crlf", 0, {ping + "\r\n"}, {pong}},
        Framing{"righeVuote", 0, {"\n  \r\n\n", ping + "\n"}, {pong}},
        Framing{"byteNonValidiInUnaStringa", 0, {"{\"jsonrpc\":\"2.0\",\"id\":\"a\xff\",\"method\":\"ping\"}\n"},
                {"{\"id\":\"a\xEF\xBF\xBD\",\"jsonrpc\":\"2.0\",\"result\":{}}"}},
        Framing{"unMebibyteSenzaACapoTiene", 0, {std::string(mebibyte, 'x'), "\n" + ping + "\n"},
                {rigaTroppoLunga, pong}},
        Framing{"unByteInPiuChiude", 0, {std::string(mebibyte + 1, 'x')}, {}, true},
        Framing{"laNonaSiChiudeMentreOttoRestano", 8, {}, {}, true}),
    [](const auto& info) { return std::string(info.param.nome); });

} // namespace
