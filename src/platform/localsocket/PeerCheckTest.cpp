#include "platform/localsocket/PeerCheck.hpp"

#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

using namespace orvanto;
namespace fs = std::filesystem;

namespace {

// A process that waits to be ended, and a pidfd of it.
class Processo {
public:
    explicit Processo(const fs::path& programma) {
        pid_ = spawnProcess({programma.string(), "60"}, currentEnvironment());
        if (pid_ > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    }
    ~Processo() {
        finisci();
        if (pidfd_ >= 0) ::close(pidfd_);
    }
    void finisci() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // A source that hands out copies of the pidfd, as the kernel does.
    PeerCheck::SorgentePidfd sorgente() const {
        return [fd = pidfd_](int) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); };
    }
    bool pronto() const { return pidfd_ >= 0; }

private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
};

const fs::path sleep = fs::canonical("/bin/sleep");

fs::path copia(const TemporaryFolder& temp, const char* nome, bool cambiaUnByte) {
    const fs::path dove = temp.path() / nome;
    fs::copy_file(sleep, dove);
    if (cambiaUnByte) {
        std::fstream file(dove, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(-1, std::ios::end);
        file.put('\x5a');
    }
    fs::permissions(dove, fs::perms::owner_all);
    return dove;
}

TEST(PeerCheck, StessoEseguibileConfrontaIlProgrammaDelProcesso) {
    TemporaryFolder temp;
    const fs::path uguale = copia(temp, "orvanto-mcp", false);
    const fs::path diverso = copia(temp, "cambiato", true);
    Processo processo(sleep);
    ASSERT_TRUE(processo.pronto());
    struct Caso {
        const char* nome;
        fs::path atteso;
        bool passa;
    };
    for (const Caso& caso : {Caso{"the expected program", sleep, true},
                             Caso{"a byte-identical copy elsewhere", uguale, true},
                             Caso{"another program", fs::canonical("/bin/true"), false},
                             Caso{"one byte changed", diverso, false},
                             Caso{"an unreadable file", temp.path() / "mancante", false}})
        EXPECT_EQ(PeerCheck::stessoEseguibile(-1, caso.atteso, processo.sorgente()), caso.passa) << caso.nome;
    processo.finisci();
    EXPECT_FALSE(PeerCheck::stessoEseguibile(-1, sleep, processo.sorgente())) << "a process gone";
    EXPECT_FALSE(PeerCheck::stessoEseguibile(-1, sleep, [](int) { return -1; })) << "no pidfd";
}

TEST(PeerCheck, ConProcessiVeriDoveIlKernelLoDice) {
    int coppia[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, coppia), 0);
    EXPECT_TRUE(PeerCheck::utente(coppia[0]));
    if (!PeerCheck::kernelIndicaIlProcesso()) {
        ::close(coppia[0]);
        ::close(coppia[1]);
        GTEST_SKIP() << "this kernel does not report a peer's process (SO_PEERPIDFD)";
    }
    EXPECT_TRUE(PeerCheck::stessoEseguibile(coppia[0], fs::canonical("/proc/self/exe")));
    EXPECT_FALSE(PeerCheck::stessoEseguibile(coppia[0], fs::canonical("/bin/true")));
    ::close(coppia[0]);
    ::close(coppia[1]);
}

} // namespace
