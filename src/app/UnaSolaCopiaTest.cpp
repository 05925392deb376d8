#include "app/UnaSolaCopia.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/localsocket/CartellaDiSessione.hpp"
#include "support/CapturedLog.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

using namespace orvanto;
using namespace std::chrono_literals;
using Consegna = UnaSolaCopia::Consegna;
using Ceduta = UnaSolaCopia::Ceduta;
using Esito = std::variant<UnaSolaCopia, Ceduta>;

namespace {

UnaSolaCopia::Impostazioni impostazioni(const std::filesystem::path& folder, std::vector<std::string> argomenti = {},
                                        std::string token = {}) {
    UnaSolaCopia::Impostazioni result{folder, std::move(argomenti), std::move(token), {}};
    result.attese = {200ms, 1500ms, 20ms, 1000ms};
    return result;
}

std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

bool lancia(const Esito& esito) { return std::holds_alternative<UnaSolaCopia>(esito); }
UnaSolaCopia& copia(Esito& esito) { return std::get<UnaSolaCopia>(esito); }

// What the holder hears, on a main queue of the test's own, answering with
// `ruolo`. Made before the holder, so that it is destroyed after it: the
// holder's listener posts into the queue until the holder is gone.
struct Ascoltatore {
    void ascolta(UnaSolaCopia& holder) {
        holder.accogli(coda, [this](Consegna consegna) {
            ricevute.push_back(std::move(consegna));
            return ruolo;
        });
    }
    bool aspetta(std::size_t count) {
        return coda.runUntil([&] { return ricevute.size() >= count; }, 5s);
    }
    // A later copy started on a thread of its own, while this queue runs as
    // the holder's main loop does.
    Esito avviaAccanto(UnaSolaCopia::Impostazioni impostazioni) {
        auto later = std::async(std::launch::async, [&] { return UnaSolaCopia::verifica(impostazioni); });
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (later.wait_for(5ms) != std::future_status::ready && std::chrono::steady_clock::now() < end)
            coda.drain();
        return later.get();
    }
    MainQueue coda;
    std::vector<Consegna> ricevute;
    std::optional<AppRole> ruolo;
};

bool anyLineHas(const CapturedLog& log, std::string_view text) {
    auto lines = log.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
}

} // namespace

TEST(UnaSolaCopia, SecondLaunchHandsOverItsLinksAndTokenButNoFlagsThenGivesWay) {
    TemporaryFolder folder;
    Ascoltatore ascoltatore;
    auto holder = UnaSolaCopia::verifica(impostazioni(folder.path()));
    ASSERT_TRUE(lancia(holder));
    ascoltatore.ascolta(copia(holder));

    auto start = std::chrono::steady_clock::now();
    auto second = ascoltatore.avviaAccanto(impostazioni(
        folder.path(), {"--dopo-cambio-lingua", "orvanto://estendi", "-psn_0_1", "ORVANTO:file?x=1"}, "startup-42"));
    ASSERT_FALSE(lancia(second));
    EXPECT_TRUE(std::get<Ceduta>(second).accolta);
    // The flag still counts here: the long wait of a relaunch ran out first.
    EXPECT_GE(since(start), 1500ms);

    ASSERT_TRUE(ascoltatore.aspetta(1));
    EXPECT_EQ(ascoltatore.ricevute[0], (Consegna{{"orvanto://estendi", "ORVANTO:file?x=1"}, "startup-42"}));
}

// The line the person who launched again reads is in the interface's language.
TEST(UnaSolaCopia, TheSecondLaunchSaysItGivesWayInTheInterfacesLanguage) {
    isolateSettings();
    for (const char* nome : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) ::setenv(nome, "en_GB.UTF-8", 1);
    TemporaryFolder folder;
    Ascoltatore ascoltatore;
    auto holder = UnaSolaCopia::verifica(impostazioni(folder.path()));
    ASSERT_TRUE(lancia(holder));
    ascoltatore.ascolta(copia(holder));
    CapturedLog log;
    auto second = ascoltatore.avviaAccanto(impostazioni(folder.path()));
    ASSERT_FALSE(lancia(second));
    EXPECT_TRUE(anyLineHas(log, "Another copy of Orvanto is already open → bringing it to the front and quitting"));
    EXPECT_FALSE(anyLineHas(log, "Un'altra copia"));
}

// A later copy gives way as soon as the running one has taken its request,
// not after the wait for a copy that quits, and learns the role it runs.
TEST(UnaSolaCopia, SecondLaunchGivesWayOnceTakenAndLearnsTheRunningRole) {
    for (std::optional<AppRole> ruolo : {std::optional<AppRole>(), std::optional<AppRole>(AppRole::sender),
                                         std::optional<AppRole>(AppRole::receiver)}) {
        SCOPED_TRACE(ruolo ? ruolo->rawValue() : "no role");
        TemporaryFolder folder;
        Ascoltatore ascoltatore;
        ascoltatore.ruolo = ruolo;
        auto holder = UnaSolaCopia::verifica(impostazioni(folder.path()));
        ASSERT_TRUE(lancia(holder));
        ascoltatore.ascolta(copia(holder));

        auto attese = impostazioni(folder.path(), {"orvanto://estendi"});
        attese.attese.normale = 5s;
        const auto start = std::chrono::steady_clock::now();
        auto second = ascoltatore.avviaAccanto(attese);
        EXPECT_LT(since(start), 2500ms) << "the later copy waited as for a copy that quits";
        ASSERT_FALSE(lancia(second));
        EXPECT_TRUE(std::get<Ceduta>(second).accolta);
        EXPECT_EQ(std::get<Ceduta>(second).ruoloInCorso, ruolo);
        ASSERT_EQ(ascoltatore.ricevute.size(), 1u);
        EXPECT_EQ(ascoltatore.ricevute[0].indirizzi, std::vector<std::string>{"orvanto://estendi"});
    }
}

TEST(UnaSolaCopia, CopiesStartedTogetherLeaveExactlyOneHolder) {
    TemporaryFolder folder;
    std::promise<void> go;
    std::shared_future<void> ready = go.get_future().share();
    std::vector<std::future<bool>> results;
    std::vector<std::optional<UnaSolaCopia>> holders(4);
    for (std::size_t i = 0; i < holders.size(); ++i) {
        results.push_back(std::async(std::launch::async, [&, i] {
            ready.wait();
            auto esito = UnaSolaCopia::verifica(impostazioni(folder.path(), {"orvanto://copia"}));
            if (!lancia(esito)) return false;
            holders[i].emplace(std::move(copia(esito)));
            return true;
        }));
    }
    go.set_value();
    int running = 0;
    for (auto& result : results) running += result.get() ? 1 : 0;
    EXPECT_EQ(running, 1);
}

TEST(UnaSolaCopia, CopyThatQuitsDuringTheWaitLetsTheNewOneLaunch) {
    struct Case {
        const char* name;
        std::vector<std::string> argomenti;
        std::chrono::milliseconds oldCopyQuitsAfter;
        bool launches;
    };
    // The old copy is quitting: its main loop no longer takes requests.
    const Case cases[] = {
        {"quits within the 2 s", {}, 80ms, true},
        {"quits after the 2 s, while asked", {}, 600ms, true},
        {"quits after the 2 s and the 1 s of a request", {}, 1500ms, false},
        {"quits after 2 s but within 20 s of a language change", {"--dopo-cambio-lingua"}, 600ms, true},
        {"quits after 2 s but within 20 s of starting its copy from a stick", {"--tindro-chiavetta=/media/u/T"}, 600ms,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        std::optional<Esito> old = UnaSolaCopia::verifica(impostazioni(folder.path()));
        ASSERT_TRUE(lancia(*old));
        // When the old copy really began and ended quitting: a loaded
        // machine may wake its thread late.
        using Istante = std::chrono::steady_clock::time_point;
        auto quitting = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(c.oldCopyQuitsAfter);
            const Istante inizio = std::chrono::steady_clock::now();
            old.reset();
            return std::pair{inizio, std::chrono::steady_clock::now()};
        });
        auto copy = UnaSolaCopia::verifica(impostazioni(folder.path(), c.argomenti));
        const Istante tornata = std::chrono::steady_clock::now();
        const auto [quitStarted, quitEnded] = quitting.get();
        EXPECT_EQ(lancia(copy), c.launches);
        if (c.launches) {
            EXPECT_GE(tornata, quitStarted);
            // The poll sees it gone within one interval or so, not at the deadline.
            EXPECT_LT(tornata - quitEnded, 150ms);
        }
    }
}

TEST(UnaSolaCopia, HolderReplacesTheSocketFileOfADeadCopy) {
    TemporaryFolder folder;
    ::mkdir(folder.path().c_str(), 0700);
    folder.write("orvanto.sock", "left behind");
    Ascoltatore ascoltatore;
    std::optional<Esito> holder = UnaSolaCopia::verifica(impostazioni(folder.path()));
    ASSERT_TRUE(lancia(*holder));
    ascoltatore.ascolta(copia(*holder));
    EXPECT_FALSE(lancia(ascoltatore.avviaAccanto(impostazioni(folder.path(), {"orvanto://uno"}))));
    ASSERT_TRUE(ascoltatore.aspetta(1));
    EXPECT_EQ(ascoltatore.ricevute[0].indirizzi, std::vector<std::string>{"orvanto://uno"});

    holder.reset();
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "orvanto.sock"));
}

TEST(UnaSolaCopia, OversizedOrForeignRequestsAreDroppedAndTheNextOneIsHeard) {
    TemporaryFolder folder;
    CapturedLog log;
    Ascoltatore ascoltatore;
    auto holder = UnaSolaCopia::verifica(impostazioni(folder.path()));
    ASSERT_TRUE(lancia(holder));
    ascoltatore.ascolta(copia(holder));

    auto send = [&](const std::string& bytes) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (folder.path() / "orvanto.sock").c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break; // the holder hung up on an oversized request
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        char byte;
        while (::recv(fd, &byte, 1, 0) > 0) {
        }
        ::close(fd);
    };
    send(std::string("orvanto-vieni-avanti\0\0orvanto://", 32) + std::string(200 * 1024, 'x'));
    send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(anyLineHas(log, "troppo grande"));

    EXPECT_FALSE(lancia(ascoltatore.avviaAccanto(impostazioni(folder.path(), {"orvanto://dopo"}))));
    ASSERT_TRUE(ascoltatore.aspetta(1));
    ASSERT_EQ(ascoltatore.ricevute.size(), 1u);
    EXPECT_EQ(ascoltatore.ricevute[0].indirizzi, std::vector<std::string>{"orvanto://dopo"});
}

TEST(UnaSolaCopia, CopyThatHoldsTheLockButNeverAnswersStillMakesTheNewOneExit) {
    TemporaryFolder folder;
    ::mkdir(folder.path().c_str(), 0700);
    // A hung copy: the lock is held and nobody listens.
    int lock = ::open((folder.path() / "orvanto.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    auto start = std::chrono::steady_clock::now();
    auto copy = UnaSolaCopia::verifica(impostazioni(folder.path(), {"orvanto://perso"}));
    ASSERT_FALSE(lancia(copy));
    EXPECT_FALSE(std::get<Ceduta>(copy).accolta);
    // The 2 s wait, then at most the 3 s for the hand-over (stand-ins 0.2 s and 1 s).
    EXPECT_LT(since(start), 1200ms + 500ms);
    ::close(lock);
}

TEST(UnaSolaCopia, CopyWhoseBacklogIsFullStillMakesTheNewOneExitInTime) {
    TemporaryFolder folder;
    ::mkdir(folder.path().c_str(), 0700);
    int lock = ::open((folder.path() / "orvanto.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    // A stuck copy: it listens but never accepts, and earlier launches have
    // filled its backlog.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (folder.path() / "orvanto.sock").c_str());
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> waiting;
    for (;;) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            break;
        }
        waiting.push_back(fd);
    }
    ASSERT_FALSE(waiting.empty());

    auto start = std::chrono::steady_clock::now();
    auto copy = std::async(std::launch::async,
                           [&] { return UnaSolaCopia::verifica(impostazioni(folder.path(), {"orvanto://x"})); });
    const bool ended = copy.wait_for(5s) == std::future_status::ready;
    // Lets a copy stuck in connect go, so that a failure ends the test.
    ::close(listener);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(lancia(copy.get()));
    EXPECT_LT(since(start), 1200ms + 500ms);
    for (int fd : waiting) ::close(fd);
    ::close(lock);
}

TEST(UnaSolaCopia, FolderThatCannotBePrivateSkipsTheRule) {
    TemporaryFolder base;
    std::filesystem::create_directory(base.path() / "real");
    std::filesystem::create_directory_symlink(base.path() / "real", base.path() / "link");
    CapturedLog log;
    auto first = UnaSolaCopia::verifica(impostazioni(base.path() / "link"));
    auto second = UnaSolaCopia::verifica(impostazioni(base.path() / "link"));
    EXPECT_TRUE(lancia(first));
    EXPECT_TRUE(lancia(second));
    EXPECT_TRUE(anyLineHas(log, "non utilizzabile"));
    EXPECT_FALSE(std::filesystem::exists(base.path() / "real" / "orvanto.lock"));
}

TEST(UnaSolaCopia, OpenFolderIsClosedToOthersBeforeUse) {
    TemporaryFolder base;
    const auto folder = base.path() / "run";
    ::mkdir(folder.c_str(), 0777);
    ::chmod(folder.c_str(), 0777);
    auto holder = UnaSolaCopia::verifica(impostazioni(folder));
    ASSERT_TRUE(lancia(holder));
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(UnaSolaCopia, LinksAreTheOrvantoSchemeInAnyCase) {
    EXPECT_EQ(UnaSolaCopia::indirizziTra({"orvanto://estendi", "--dopo-cambio-lingua", "Orvanto:x", "orvanto",
                                          "https://orvanto.app", "xorvanto://y", ""}),
              (std::vector<std::string>{"orvanto://estendi", "Orvanto:x"}));
}

TEST(UnaSolaCopia, SessionFolderIsTheRuntimeFolderElseAPrivateCacheFolder) {
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
    EXPECT_EQ(UnaSolaCopia::cartellaDiSessione(), "/run/user/1234/orvanto");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_CACHE_HOME", "/home/u/.cache", 1);
    EXPECT_EQ(UnaSolaCopia::cartellaDiSessione(), "/home/u/.cache/orvanto/run");
    ::unsetenv("XDG_CACHE_HOME");
    ::setenv("HOME", "/home/v", 1);
    EXPECT_EQ(UnaSolaCopia::cartellaDiSessione(), "/home/v/.cache/orvanto/run");
    EXPECT_EQ(percorsoCanalePredefinito().parent_path(), UnaSolaCopia::cartellaDiSessione())
        << "the connector's socket lies beside the single-instance one";
}

TEST(UnaSolaCopia, StartupTokenComesFromEitherLauncherVariable) {
    ::unsetenv("DESKTOP_STARTUP_ID");
    ::unsetenv("XDG_ACTIVATION_TOKEN");
    EXPECT_EQ(UnaSolaCopia::tokenDalLanciatore(), "");
    ::setenv("XDG_ACTIVATION_TOKEN", "wayland-1", 1);
    EXPECT_EQ(UnaSolaCopia::tokenDalLanciatore(), "wayland-1");
    ::setenv("DESKTOP_STARTUP_ID", "x11-1", 1);
    EXPECT_EQ(UnaSolaCopia::tokenDalLanciatore(), "x11-1");
}
