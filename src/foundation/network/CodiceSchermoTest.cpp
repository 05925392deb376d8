#include "foundation/network/CodiceSchermo.hpp"

#include "foundation/PreferencesStore.hpp"
#include "foundation/network/ImpostazioniProvvisorie.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/resources/Resources.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace orvanto {
namespace {

constexpr const char* uscitaFiglio = "ORVANTO_TEST_CODICE_USCITA";

// The code is computed once per process, so each case reads it in a child
// process of its own: this runs before any test there and ends the child.
[[maybe_unused]] const bool figlio = [] {
    const char* uscita = std::getenv(uscitaFiglio);
    if (!uscita)
        return false;
    const std::string primo = CodiceSchermo::corrente();
    ::setenv("ORVANTO_CODICE_SCHERMO", "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", 1);
    std::ofstream(uscita) << primo << '\n' << (CodiceSchermo::corrente() == primo ? "stable" : "changed") << '\n';
    std::exit(0);
}();

class CodiceSchermoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImpostazioniProvvisorie::pulisci({"ORVANTO_CODICE_SCHERMO"}, {"receiver.codiceSchermo"});
        uscita = std::string(std::getenv("XDG_CONFIG_HOME")) + "/codice.txt";
    }

    // The code a fresh process computes, with the variable set when given.
    std::string inUnProcessoNuovo(std::optional<std::string> variabile) {
        std::vector<std::string> ambiente;
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("ORVANTO_CODICE_SCHERMO="))
                ambiente.emplace_back(*e);
        ambiente.push_back(std::string(uscitaFiglio) + "=" + uscita);
        if (variabile)
            ambiente.push_back("ORVANTO_CODICE_SCHERMO=" + *variabile);
        std::vector<char*> envp;
        for (auto& voce : ambiente)
            envp.push_back(voce.data());
        envp.push_back(nullptr);
        const std::string programma = Resources::executablePath().string();
        char* argv[] = {const_cast<char*>(programma.c_str()), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawn(&pid, programma.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        int stato = 0;
        ::waitpid(pid, &stato, 0);
        EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0);
        std::ifstream in(uscita);
        std::string codice, stabile;
        std::getline(in, codice);
        std::getline(in, stabile);
        EXPECT_EQ(stabile, "stable") << "later calls keep the first answer";
        std::filesystem::remove(uscita);
        return codice;
    }

    std::string uscita;
};

TEST_F(CodiceSchermoTest, FirstUseMakesAndStoresAnUpperCaseCode) {
    const auto codice = inUnProcessoNuovo(std::nullopt);
    EXPECT_TRUE(CodiceSchermo::valido(codice)) << codice;
    EXPECT_EQ(codice.find_first_of("abcdef"), std::string::npos) << codice;
    EXPECT_EQ(codice[14], '4') << "a random (version 4) UUID";
    EXPECT_EQ(inUnProcessoNuovo(std::nullopt), codice) << "the next launch reads what was stored";
}

TEST_F(CodiceSchermoTest, StoredLowerCaseCodeIsUsedAsItIs) {
    PreferencesStore::setString("0f0e0d0c-0b0a-4908-8706-050403020100", CodiceSchermo::chiavePreferenza);
    EXPECT_EQ(inUnProcessoNuovo(std::nullopt), "0f0e0d0c-0b0a-4908-8706-050403020100");
}

TEST_F(CodiceSchermoTest, ValidVariableWinsWithoutBeingStored) {
    PreferencesStore::setString("0f0e0d0c-0b0a-4908-8706-050403020100", CodiceSchermo::chiavePreferenza);
    EXPECT_EQ(inUnProcessoNuovo("ABCDEF01-2345-6789-ABCD-EF0123456789"), "ABCDEF01-2345-6789-ABCD-EF0123456789");
}

TEST_F(CodiceSchermoTest, InvalidVariableFallsBackToTheStoredCodeAndNeverReplacesIt) {
    PreferencesStore::setString("0f0e0d0c-0b0a-4908-8706-050403020100", CodiceSchermo::chiavePreferenza);
    EXPECT_EQ(inUnProcessoNuovo("0f0e0d0c-0b0a-4908-8706-05040302010"), "0f0e0d0c-0b0a-4908-8706-050403020100");
    EXPECT_EQ(inUnProcessoNuovo(std::nullopt), "0f0e0d0c-0b0a-4908-8706-050403020100");
}

TEST_F(CodiceSchermoTest, InvalidVariableAndInvalidStoredCodeMakeANewOne) {
    PreferencesStore::setString("not a code", CodiceSchermo::chiavePreferenza);
    const auto codice = inUnProcessoNuovo("typo");
    EXPECT_TRUE(CodiceSchermo::valido(codice)) << codice;
    EXPECT_EQ(inUnProcessoNuovo(std::nullopt), codice) << "the new code was stored";
}

TEST(CodiceSchermo, Validity) {
    EXPECT_TRUE(CodiceSchermo::valido("ABCDEF01-2345-6789-abcd-ef0123456789"));
    for (const char* cattivo : {"ABCDEF01234567890ABCDEF0123456789", "ABCDEF0123456789ABCDEF0123456789",
                                "ABCDEF01-2345-6789-ABCD-EF012345678G", "ABCDEF01-2345-6789-ABCD+EF0123456789",
                                "ABCDEF012-345-6789-ABCD-EF0123456789", "{BCDEF01-2345-6789-ABCD-EF012345678}", ""})
        EXPECT_FALSE(CodiceSchermo::valido(cattivo)) << cattivo;
}

TEST(CodiceSchermo, IdentityStaysInItsRanges) {
    const auto a = CodiceSchermo::identitaSchermo("ABCDEF01-2345-6789-ABCD-EF0123456789");
    EXPECT_EQ(a, CodiceSchermo::identitaSchermo("ABCDEF01-2345-6789-ABCD-EF0123456789"));
    EXPECT_NE(a, CodiceSchermo::identitaSchermo("abcdef01-2345-6789-abcd-ef0123456789"))
        << "the bytes of the text are hashed as they are";
    for (int i = 0; i < 2000; ++i) {
        char codice[37];
        std::snprintf(codice, sizeof codice, "%08X-0000-4000-8000-000000000000", i * 7919);
        const auto id = CodiceSchermo::identitaSchermo(codice);
        ASSERT_GE(id.vendor, 0xF000u);
        ASSERT_LE(id.vendor, 0xFFFEu);
        ASSERT_GE(id.product, 1u);
        ASSERT_LE(id.product, 65534u);
        ASSERT_NE(id.serial, 0u);
    }
}

} // namespace
} // namespace orvanto
