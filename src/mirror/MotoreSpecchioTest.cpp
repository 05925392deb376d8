#include "mirror/MotoreSpecchio.hpp"

#include "platform/defaults/Defaults.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace orvanto {
namespace {

class MotoreSpecchioTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { isolateSettings(); }
};

// The keys the standard suite holds on disk.
std::vector<std::string> chiaviSalvate() {
    std::ifstream in(Defaults::standard().path());
    std::vector<std::string> chiavi;
    const auto json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_object())
        for (const auto& [chiave, valore] : json.items()) chiavi.push_back(chiave);
    return chiavi;
}

TEST_F(MotoreSpecchioTest, AbsentSettingsReadAsDefaults) {
    MotoreSpecchio motore;
    EXPECT_FALSE(motore.automatico("iPad di Anna"));
    EXPECT_DOUBLE_EQ(motore.grandezza("iPad di Anna"), 0.85);
    EXPECT_FALSE(motore.muto("iPad di Anna"));
}

TEST_F(MotoreSpecchioTest, SettersStoreUnderTheEncodedNameAndNotify) {
    MotoreSpecchio motore;
    int avvisi = 0;
    motore.suCambiamento["prova"] = [&] { ++avvisi; };
    const std::string nome = "a.b/../c%2E\x01";
    motore.impostaAutomatico(true, nome);
    motore.impostaGrandezza(nome, 0.45);
    motore.impostaMuto(true, nome);
    EXPECT_EQ(avvisi, 3);
    EXPECT_TRUE(motore.automatico(nome));
    EXPECT_DOUBLE_EQ(motore.grandezza(nome), 0.45);
    EXPECT_TRUE(motore.muto(nome));
    // A name that differs only by what encoding hides reads nothing of it.
    EXPECT_FALSE(motore.automatico("a.b/../c.\x01"));

    const std::string codificato = Defaults::percentEncoded(nome);
    std::vector<std::string> delNome;
    for (const auto& chiave : chiaviSalvate())
        if (chiave.rfind("specchio.", 0) == 0) delNome.push_back(chiave);
    EXPECT_EQ(delNome, (std::vector<std::string>{"specchio.automatico." + codificato, "specchio.grandezza." + codificato,
                                                 "specchio.muto." + codificato}));
    for (const auto& chiave : delNome) EXPECT_EQ(std::count(chiave.begin(), chiave.end(), '.'), 2) << chiave;
}

TEST(DispositivoUSB, FamigliaByTheNamesStart) {
    const std::pair<std::string, std::string> casi[] = {
        {"iPad di Anna", "ipad"}, {"IPAD", "ipad"}, {"iPhone", "iphone"}, {"Anna's iPad", "iphone"}, {"", "iphone"}};
    for (const auto& [nome, famiglia] : casi) EXPECT_EQ((DispositivoUSB{"1", nome}.famiglia()), famiglia) << nome;
}

} // namespace
} // namespace orvanto
