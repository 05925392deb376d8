// The assistants' channel in a process of its own, reached by socat as a
// user would type to it: replies line by line, several lines in one write,
// CRLF, and the socket gone when the channel stops.

#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

} // namespace
