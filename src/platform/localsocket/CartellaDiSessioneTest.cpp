#include "platform/localsocket/CartellaDiSessione.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace orvanto;
namespace fs = std::filesystem;

namespace {

// Puts the variables back as they were.
class Variabile {
public:
    Variabile(const char* nome, std::optional<std::string> valore) : nome_(nome) {
        if (const char* prima = std::getenv(nome)) prima_ = prima;
        if (valore)
            ::setenv(nome, valore->c_str(), 1);
        else
            ::unsetenv(nome);
    }
    ~Variabile() {
        if (prima_)
            ::setenv(nome_, prima_->c_str(), 1);
        else
            ::unsetenv(nome_);
    }

private:
    const char* nome_;
    std::optional<std::string> prima_;
};

enum class Utente { nostra0700, mancante, altrui, nostra0755 };

// Which path is padded so that the default channel path is exactly 100 bytes.
enum class Cento { no, casa, radice };

struct Riga {
    const char* nome;
    bool runtime;
    Utente utente;
    Cento cento;
};

void PrintTo(const Riga& riga, std::ostream* os) { *os << riga.nome; }

class CartellaDiSessioneTabella : public testing::TestWithParam<Riga> {};

TEST_P(CartellaDiSessioneTabella, LaCartellaEIlSocketDelConnettoreSiIncontrano) {
    const Riga& riga = GetParam();
    TemporaryFolder temp;
    const std::string uid = std::to_string(::getuid());
    fs::path radice = temp.path() / "run-user";
    if (riga.cento == Cento::radice)
        radice += std::string(100 - (radice / uid / "orvanto/connettore.sock").native().size(), 'r');
    const fs::path utente = radice / uid;
    fs::create_directories(radice);
    if (riga.utente != Utente::mancante) {
        fs::create_directories(utente);
        ::chmod(utente.c_str(), riga.utente == Utente::nostra0755 ? 0755 : 0700);
        if (riga.utente == Utente::altrui) {
            if (::getuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
            ASSERT_EQ(::chown(utente.c_str(), 65534, 65534), 0);
        }
    }
    fs::path home = temp.path() / "casa";
    const std::string fineCache = "/.cache/orvanto/run/connettore.sock";
    if (riga.cento == Cento::casa) home += std::string(100 - home.native().size() - fineCache.size(), 'h');
    fs::create_directories(home);
    const fs::path runtime = temp.path() / "xdg";
    Variabile xdgRuntime("XDG_RUNTIME_DIR", riga.runtime ? std::optional(runtime.string()) : std::nullopt);
    Variabile xdgCache("XDG_CACHE_HOME", std::nullopt);
    Variabile casa("HOME", home.string());

    const fs::path cartella = cartellaDiSessione(radice);
    const fs::path canale = percorsoCanalePredefinito(radice);
    const fs::path attesa = riga.runtime                        ? runtime / "orvanto"
                            : riga.utente == Utente::nostra0700 ? utente / "orvanto"
                                                                : home / ".cache/orvanto/run";
    EXPECT_EQ(cartella, attesa);
    if (riga.cento != Cento::no) EXPECT_EQ((cartella / "connettore.sock").native().size(), 100u);
    EXPECT_EQ(canale, cartella / "connettore.sock");
    // The single-instance socket lies in the session folder: both sockets meet in one folder.
    EXPECT_EQ((cartella / "orvanto.sock").parent_path(), canale.parent_path());
}

INSTANTIATE_TEST_SUITE_P(Righe, CartellaDiSessioneTabella,
                         testing::Values(Riga{"runtime", true, Utente::nostra0700, Cento::no},
                                         Riga{"utenteNostra", false, Utente::nostra0700, Cento::no},
                                         Riga{"utenteMancante", false, Utente::mancante, Cento::no},
                                         Riga{"utenteAltrui", false, Utente::altrui, Cento::no},
                                         Riga{"utente0755", false, Utente::nostra0755, Cento::no},
                                         Riga{"centoByteUtenteNostra", false, Utente::nostra0700, Cento::radice},
                                         Riga{"centoByteUtenteMancante", false, Utente::mancante, Cento::casa},
                                         Riga{"centoByteUtente0755", false, Utente::nostra0755, Cento::casa}),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST(PercorsoCanalePredefinito, TroppoLungoVaNellaCartellaDellUtenteQuandoENostra) {
    TemporaryFolder temp;
    const fs::path radice = temp.path() / "r";
    const fs::path utente = radice / std::to_string(::getuid());
    fs::create_directories(utente);
    ::chmod(utente.c_str(), 0700);
    const fs::path runtime = temp.path() / std::string(100, 'x');
    Variabile xdgRuntime("XDG_RUNTIME_DIR", runtime.string());
    EXPECT_EQ(cartellaDiSessione(radice), runtime / "orvanto");
    EXPECT_EQ(percorsoCanalePredefinito(radice), utente / "orvanto" / "connettore.sock");
    ::chmod(utente.c_str(), 0755);
    EXPECT_EQ(percorsoCanalePredefinito(radice), runtime / "orvanto" / "connettore.sock");
}

TEST(RendiPrivata, CreaStringeERifiutaCioCheNonENostro) {
    TemporaryFolder temp;
    const fs::path nuova = temp.path() / "a" / "b";
    EXPECT_EQ(rendiPrivata(nuova), std::nullopt);
    EXPECT_TRUE(cartellaPrivataNostra(nuova));
    ::chmod(nuova.c_str(), 0755);
    EXPECT_EQ(rendiPrivata(nuova), std::nullopt);
    EXPECT_TRUE(cartellaPrivataNostra(nuova));
    const fs::path link = temp.path() / "link";
    fs::create_directory_symlink(nuova, link);
    EXPECT_EQ(rendiPrivata(link), "not a folder");
    EXPECT_FALSE(cartellaPrivataNostra(link));
}

} // namespace
