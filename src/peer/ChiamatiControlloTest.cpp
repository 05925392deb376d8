#include "peer/ChiamatiControllo.hpp"

#include "peer/AutorizzazioniControllo.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace C = ChiamatiControllo;

class Chiamati : public ::testing::Test {
  protected:
    void SetUp() override {
        isolateSettings();
        DepositoControllo::predefiniti().remove(C::chiaveDeposito);
    }
    const Bytes a = Bytes(32, 0xA1);
    const Bytes b = Bytes(32, 0xB2);
};

TEST_F(Chiamati, AServicePinnedToAKeyAdmitsOnlyThatKey) {
    EXPECT_TRUE(C::ammette("Studio di Anna", b)) << "nothing pinned yet";
    C::ricorda(a, "Studio di Anna", "Studio", {"169.254.3.4", "192.168.1.7"});
    EXPECT_TRUE(C::ammette("Studio di Anna", a));
    EXPECT_FALSE(C::ammette("Studio di Anna", b));
    EXPECT_TRUE(C::ammette("Cucina", b)) << "another service is another peer";

    const auto voce = DepositoControllo::predefiniti().object(C::chiaveDeposito);
    ASSERT_TRUE(voce);
    const auto& voci = std::get<DefaultsDictionary>(*voce);
    ASSERT_EQ(voci.size(), 1u);
    const auto& registrata = std::get<DefaultsDictionary>(voci.at(AutorizzazioniControllo::esadecimale(a)));
    EXPECT_EQ(std::get<std::string>(registrata.at("servizio")), "Studio di Anna");
    EXPECT_EQ(std::get<std::string>(registrata.at("nome")), "Studio");
    EXPECT_EQ(std::get<DefaultsList>(registrata.at("indirizzi")).size(), 2u);
}

TEST_F(Chiamati, ForgettingLetsTheServicePairAgain) {
    C::ricorda(a, "Studio di Anna", "Studio", {});
    C::dimentica(AutorizzazioniControllo::esadecimale(a));
    EXPECT_TRUE(C::ammette("Studio di Anna", b));
    C::ricorda(b, "Studio di Anna", "Studio", {});
    EXPECT_FALSE(C::ammette("Studio di Anna", a));
    C::dimentica("nessuna-chiave"); // unknown ids change nothing
    EXPECT_TRUE(C::ammette("Studio di Anna", b));
}

TEST_F(Chiamati, OnlyWholeKeysAndNamedServicesArePinned) {
    C::ricorda(Bytes(16, 1), "Studio", "Studio", {});
    C::ricorda(a, "", "Senza servizio", {});
    EXPECT_FALSE(DepositoControllo::predefiniti().object(C::chiaveDeposito));
}

} // namespace
} // namespace orvanto
