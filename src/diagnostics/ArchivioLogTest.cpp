#include "diagnostics/ArchivioLog.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace orvanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ArchivioLog::Istante;

// A variable set for one test, put back after it.
class Variabile {
public:
    Variabile(const char* nome, const char* valore) : nome_(nome) {
        if (const char* prima = std::getenv(nome)) prima_ = prima;
        valore ? ::setenv(nome, valore, 1) : ::unsetenv(nome);
        ::tzset();
    }
    ~Variabile() {
        prima_ ? ::setenv(nome_, prima_->c_str(), 1) : ::unsetenv(nome_);
        ::tzset();
    }

private:
    const char* nome_;
    std::optional<std::string> prima_;
};

std::string contenuto(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const Istante adesso = std::chrono::sys_days(std::chrono::year(2026) / 12 / 20) + 18h + 30min + 5s;

// A logs folder whose files' creation dates the test chooses.
class Cartella : public ::testing::Test {
protected:
    void file(const std::string& nome, std::optional<Istante> data) {
        cartella.write(nome, "x");
        date[cartella.path() / nome] = data;
    }
    std::set<std::string> nomi() const {
        std::set<std::string> trovati;
        for (const auto& voce : fs::directory_iterator(cartella.path())) trovati.insert(voce.path().filename());
        return trovati;
    }
    ArchivioLog::DataCreazione data() const {
        return [this](const fs::path& percorso) -> std::optional<Istante> {
            auto it = date.find(percorso);
            return it == date.end() ? std::nullopt : it->second;
        };
    }

    TemporaryFolder cartella;
    std::map<fs::path, std::optional<Istante>> date;
};

TEST_F(Cartella, RetentionDropsOldLogsThenKeepsTheTenNewest) {
    for (int i = 0; i < 12; ++i)
        file("diagnostic-" + std::to_string(10 + i) + ".log", adesso - std::chrono::hours(i + 1));
    file("diagnostic-vecchio.log", adesso - 24h * 8);
    file("note.txt", adesso - 24h * 30);
    file(".x.log", adesso - 24h * 30);
    file("maiuscolo.LOG", adesso - 24h * 30);

    ArchivioLog::pulisciVecchi(cartella.path(), adesso, data());

    std::set<std::string> attesi{"note.txt", ".x.log", "maiuscolo.LOG"};
    for (int i = 0; i < 10; ++i) attesi.insert("diagnostic-" + std::to_string(10 + i) + ".log");
    EXPECT_EQ(nomi(), attesi);
}

TEST_F(Cartella, UnreadableDateSurvivesTheAgeRuleAndGoesFirstUnderTheCount) {
    file("illeggibile.log", std::nullopt);
    file("vecchio.log", adesso - 24h * 8);
    for (int i = 0; i < 9; ++i) file("recente-" + std::to_string(i) + ".log", adesso - 24h * 6);
    ArchivioLog::pulisciVecchi(cartella.path(), adesso, data());
    EXPECT_TRUE(nomi().contains("illeggibile.log"));
    EXPECT_FALSE(nomi().contains("vecchio.log"));
    EXPECT_EQ(nomi().size(), 10u);

    file("recente-9.log", adesso - 1h);
    ArchivioLog::pulisciVecchi(cartella.path(), adesso, data());
    EXPECT_FALSE(nomi().contains("illeggibile.log"));
    EXPECT_EQ(nomi().size(), 10u);
}

TEST_F(Cartella, ListNewestFirstUnreadableLast) {
    file("b.log", adesso - 2h);
    file("illeggibile.log", std::nullopt);
    file("a.log", adesso - 1h);
    file("c.log", adesso - 3h);
    file(".nascosto.log", adesso);
    file("note.txt", adesso);
    std::vector<std::string> trovati;
    for (const auto& percorso : ArchivioLog::elenco(cartella.path(), data())) trovati.push_back(percorso.filename());
    EXPECT_EQ(trovati, (std::vector<std::string>{"a.log", "b.log", "c.log", "illeggibile.log"}));
    EXPECT_TRUE(ArchivioLog::elenco(cartella.path() / "manca", data()).empty());
}

TEST_F(Cartella, NewFilesAreNamedInLocalTimeAndNeverReplaceOne) {
    Variabile tz("TZ", "Europe/Rome");
    fs::path tentato;
    std::vector<fs::path> fatti;
    for (int i = 0; i < 3; ++i) {
        auto nuovo = ArchivioLog::crea(cartella.path(), adesso, tentato);
        ASSERT_TRUE(nuovo);
        EXPECT_EQ(::write(nuovo->descrittore, "primo", 5), 5);
        ::close(nuovo->descrittore);
        fatti.push_back(nuovo->percorso.filename());
        struct stat info {};
        ASSERT_EQ(::stat(nuovo->percorso.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(fatti, (std::vector<fs::path>{"diagnostic-2026-12-20-193005.log", "diagnostic-2026-12-20-193005-2.log",
                                            "diagnostic-2026-12-20-193005-3.log"}));
    EXPECT_EQ(contenuto(cartella.path() / fatti[0]), "primo");

    EXPECT_FALSE(ArchivioLog::crea(cartella.path() / "manca", adesso, tentato));
    EXPECT_EQ(tentato, cartella.path() / "manca" / "diagnostic-2026-12-20-193005.log");
}

TEST_F(Cartella, FolderFromXdgStateHomeMadePrivate) {
    const fs::path stato = cartella.path() / "stato";
    {
        Variabile xdg("XDG_STATE_HOME", stato.c_str());
        EXPECT_EQ(ArchivioLog::cartella(), stato / "Orvanto" / "logs");
        struct stat info {};
        ASSERT_EQ(::stat((stato / "Orvanto" / "logs").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    const fs::path casa = cartella.path() / "casa";
    Variabile home("HOME", casa.c_str());
    Variabile relativo("XDG_STATE_HOME", "stato");
    EXPECT_EQ(ArchivioLog::cartella(), casa / ".local" / "state" / "Orvanto" / "logs");
    EXPECT_TRUE(fs::is_directory(casa / ".local" / "state" / "Orvanto" / "logs"));
    Variabile senzaCasa("HOME", nullptr);
    EXPECT_EQ(ArchivioLog::cartella(), std::nullopt);
}

TEST_F(Cartella, CreationDateOfARealFile) {
    const auto prima = std::chrono::system_clock::now() - 5s;
    file("vero.log", std::nullopt);
    const auto data = ArchivioLog::dataCreazione(cartella.path() / "vero.log");
    ASSERT_TRUE(data);
    EXPECT_GE(*data, prima);
    EXPECT_LE(*data, std::chrono::system_clock::now() + 5s);
    EXPECT_EQ(ArchivioLog::dataCreazione(cartella.path() / "manca.log"), std::nullopt);
}

} // namespace
} // namespace orvanto
