#include "transfer/CacheScrittura.hpp"

#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"
#include "transfer/CacheLettura.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace orvanto {
namespace {

using M = ModoCache::Modo;
constexpr std::size_t mebi = 1 << 20;

// Why the cache of this folder cannot be measured, or none.
std::optional<std::string> nonMisurabile(const std::filesystem::path& cartella, std::uint64_t servono) {
    struct statfs fs {};
    if (::statfs(cartella.c_str(), &fs) != 0) return "statfs failed";
    if (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC)
        return "the temporary folder is in memory (tmpfs): its pages are the file, never dropped";
    struct statvfs spazio {};
    if (::statvfs(cartella.c_str(), &spazio) == 0 && spazio.f_bavail * spazio.f_frsize < servono + 256 * mebi)
        return "not enough free disk space";
    const auto prova = spawnChild({"fincore", "--version"}, {}, false, true);
    if (prova.pid < 0) return "fincore (util-linux-extra) is not installed";
    readToEnd(prova.output);
    if (waitForChild(prova.pid) != 0) return "fincore does not run";
    return std::nullopt;
}

// The bytes of the file in the page cache, as fincore reads them.
std::uint64_t residenti(const std::filesystem::path& file) {
    const auto fincore = spawnChild(
        {"fincore", "--bytes", "--noheadings", "--output", "RES", "--", file.string()}, {}, false, true);
    const std::string testo = readToEnd(fincore.output);
    EXPECT_EQ(waitForChild(fincore.pid), 0) << testo;
    return std::strtoull(testo.c_str(), nullptr, 10);
}

// Writes `quanti` mebi in 1 mebi pieces, telling the helper after each.
void scriviA(int fd, CacheScrittura& cache, std::size_t quanti, std::uint64_t& scritti) {
    const std::vector<std::uint8_t> pezzo(mebi, 0x5C);
    for (std::size_t i = 0; i < quanti; ++i) {
        ASSERT_EQ(::write(fd, pezzo.data(), pezzo.size()), static_cast<ssize_t>(pezzo.size()));
        scritti += pezzo.size();
        ASSERT_TRUE(cache.scritti(pezzo.size()));
    }
}

class CacheSuDisco : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const auto perche = nonMisurabile(cartella.path(), 512 * mebi)) GTEST_SKIP() << *perche;
    }
    int apri(const char* nome) {
        file = cartella.path() / nome;
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        return fd;
    }
    void TearDown() override {
        if (fd >= 0) ::close(fd);
    }
    TemporaryFolder cartella;
    std::filesystem::path file;
    int fd = -1;
};

TEST_F(CacheSuDisco, WithoutCacheAReceivedFileLeavesLittleInMemory) {
    CacheScrittura cache(apri("nessuna"), M::nessuna);
    std::uint64_t scritti = 0;
    scriviA(fd, cache, 512, scritti);
    EXPECT_LE(residenti(file), 64 * mebi);
}

// The full cache keeps most of what was written; a send without cache then
// drops each piece once read.
TEST_F(CacheSuDisco, TheFullCacheKeepsTheFileUntilASendWithoutCacheReadsIt) {
    CacheScrittura cache(apri("piena"), M::piena);
    std::uint64_t scritti = 0;
    scriviA(fd, cache, 512, scritti);
    EXPECT_GE(residenti(file), 384 * mebi);

    ASSERT_EQ(::fsync(fd), 0); // dirty pages are never dropped
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    CacheLettura lettura(fd, scritti, M::nessuna);
    std::vector<std::uint8_t> pezzo(mebi);
    for (ssize_t n; (n = ::read(fd, pezzo.data(), pezzo.size())) > 0;)
        lettura.letti(static_cast<std::size_t>(n));
    EXPECT_LE(residenti(file), 64 * mebi);
}

TEST_F(CacheSuDisco, FlushingFlushesEvery64MiB) {
    std::uint64_t scritti = 0;
    std::vector<std::uint64_t> scarichi;
    CacheScrittura cache(apri("scarico"), M::scarico, [&](int quale) {
        scarichi.push_back(scritti);
        return ::fsync(quale);
    });
    scriviA(fd, cache, 200, scritti);
    EXPECT_EQ(scarichi, (std::vector<std::uint64_t>{64 * mebi, 128 * mebi, 192 * mebi}));
    EXPECT_LE(residenti(file), 64 * mebi) << "the flushed ranges were dropped";
}

// A file of 256 mebi or less, or any file under the full cache, is left to the system.
TEST(CacheLettura, SmallFilesAndTheFullCacheAreLeftAlone) {
    for (const auto& [dimensione, modo] :
         {std::pair{CacheLettura::oltre, M::nessuna}, std::pair{CacheLettura::oltre + 1, M::piena}}) {
        TemporaryFolder cartella;
        const auto file = cartella.path() / "f";
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        std::vector<std::uint8_t> pezzo(mebi, 1);
        ASSERT_EQ(::write(fd, pezzo.data(), pezzo.size()), static_cast<ssize_t>(pezzo.size()));
        ASSERT_EQ(::fsync(fd), 0);
        CacheLettura lettura(fd, dimensione, modo);
        ASSERT_EQ(::pread(fd, pezzo.data(), pezzo.size(), 0), static_cast<ssize_t>(pezzo.size()));
        lettura.letti(pezzo.size());
        if (!nonMisurabile(cartella.path(), 0)) EXPECT_GE(residenti(file), mebi / 2);
        ::close(fd);
    }
}

} // namespace
} // namespace orvanto
