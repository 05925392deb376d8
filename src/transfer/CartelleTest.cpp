#include "transfer/Cartelle.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace orvanto {
namespace {

namespace fs = std::filesystem;

struct stat stato(const fs::path& percorso) {
    struct stat st {};
    EXPECT_EQ(::lstat(percorso.c_str(), &st), 0) << percorso;
    return st;
}

TEST(Cartelle, ModesAreMaskedAndDatesKeptInRange) {
    const struct {
        const char* caso;
        bool cartella;
        std::uint16_t permessi;
        mode_t umask;
        mode_t atteso;
    } modi[]{
        {"set-user-ID", false, 04755, 022, 0755}, {"sticky folder", true, 01777, 022, 0755},
        {"umask 077", false, 0755, 077, 0700},    {"umask 027", true, 02775, 027, 0750},
        {"no bits, file", false, 0, 022, 0600},   {"no bits, folder", true, 0, 022, 0700},
    };
    TemporaryFolder qui;
    for (const auto& m : modi) {
        const fs::path p = qui.path() / m.caso;
        if (m.cartella)
            fs::create_directory(p);
        else
            qui.write(m.caso, "");
        Cartelle::applica(p, 0, m.permessi, m.umask);
        EXPECT_EQ(stato(p).st_mode & 07777, m.atteso) << m.caso;
    }

    const struct {
        std::int64_t tempo;
        std::optional<std::int64_t> atteso;
    } tempi[]{{0, 0},
              {1'700'000'000, 1'700'000'000},
              {4'102'444'800, 4'102'444'800},
              {-1, std::nullopt},
              {4'102'444'801, std::nullopt}};
    for (const auto& t : tempi) {
        qui.write("t", "");
        const auto prima = stato(qui.path() / "t").st_mtim.tv_sec;
        Cartelle::applica(qui.path() / "t", t.tempo, 0644, 022);
        EXPECT_EQ(stato(qui.path() / "t").st_mtim.tv_sec, t.atteso.value_or(prima)) << t.tempo;
    }
}

TEST(Cartelle, ALinkAtThePathLeavesItsTargetAlone) {
    TemporaryFolder qui;
    qui.write("bersaglio", "");
    fs::permissions(qui.path() / "bersaglio", fs::perms(0640));
    fs::create_symlink(qui.path() / "bersaglio", qui.path() / "l");
    const auto prima = stato(qui.path() / "bersaglio");
    Cartelle::applica(qui.path() / "l", 0, 0777, 0);
    const auto dopo = stato(qui.path() / "bersaglio");
    EXPECT_EQ(dopo.st_mode, prima.st_mode);
    EXPECT_EQ(dopo.st_mtim.tv_sec, prima.st_mtim.tv_sec);
}

TEST(Cartelle, TheProcessUmaskIsReadFromTheSystem) {
    const mode_t vera = ::umask(0);
    ::umask(vera);
    EXPECT_EQ(Cartelle::umaskDelProcesso(), vera);
}

} // namespace
} // namespace orvanto
