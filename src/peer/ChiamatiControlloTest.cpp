#include "peer/ChiamatiControllo.hpp"

#include "peer/AutorizzazioniControllo.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>
#include <thread>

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
    EXPECT_EQ(std::get<DefaultsList>(registrata.at("servizi")), DefaultsList{"Studio di Anna"});
    EXPECT_EQ(std::get<std::string>(registrata.at("nome")), "Studio");
    EXPECT_EQ(std::get<DefaultsList>(registrata.at("indirizzi")).size(), 2u);
}

// Someone publishes "Studio" first, so the real peer renames itself "Studio
// #2" and the user dials it there.
TEST_F(Chiamati, APeerDialledUnderANewNameKeepsItsOldNamePinned) {
    C::ricorda(a, "Studio", "Studio", {"169.254.3.4"});
    C::ricorda(a, "Studio #2", "Studio", {"169.254.3.4"});
    C::ricorda(a, "Studio #2", "Studio", {"169.254.3.4"}); // dialled there again
    EXPECT_FALSE(C::ammette("Studio", b)) << "the impostor under the first name";
    EXPECT_FALSE(C::ammette("Studio #2", b));
    EXPECT_TRUE(C::ammette("Studio", a));
    EXPECT_TRUE(C::ammette("Studio #2", a));

    const auto voci =
        std::get<DefaultsDictionary>(*DepositoControllo::predefiniti().object(C::chiaveDeposito));
    const auto& registrata = std::get<DefaultsDictionary>(voci.at(AutorizzazioniControllo::esadecimale(a)));
    EXPECT_EQ(std::get<DefaultsList>(registrata.at("servizi")), (DefaultsList{"Studio", "Studio #2"}));
}

// Pins stored before a key could be pinned under several names name one
// "servizio": they still hold, and a new name joins them.
TEST_F(Chiamati, APinStoredWithOneServiceStillHoldsAndKeepsItsServiceWhenRenamed) {
    const std::string id = AutorizzazioniControllo::esadecimale(a);
    DepositoControllo::predefiniti().set(
        C::chiaveDeposito,
        DefaultsDictionary{{id, DefaultsDictionary{{"servizio", std::string("Studio")},
                                                   {"nome", std::string("Studio")},
                                                   {"indirizzi", DefaultsList{}},
                                                   {"quando", 1.0},
                                                   {"chiave", id}}}});
    EXPECT_FALSE(C::ammette("Studio", b));
    EXPECT_TRUE(C::ammette("Studio", a));

    C::ricorda(a, "Studio #2", "Studio", {});
    EXPECT_FALSE(C::ammette("Studio", b)) << "the impostor under the first name";
    EXPECT_FALSE(C::ammette("Studio #2", b));
    const auto voci =
        std::get<DefaultsDictionary>(*DepositoControllo::predefiniti().object(C::chiaveDeposito));
    const auto& registrata = std::get<DefaultsDictionary>(voci.at(id));
    EXPECT_EQ(std::get<DefaultsList>(registrata.at("servizi")), (DefaultsList{"Studio", "Studio #2"}));
}

TEST_F(Chiamati, TheFirstKeyPinnedUnderAServiceKeepsIt) {
    C::ricorda(a, "Studio", "Studio", {});
    C::ricorda(b, "Studio", "Impostore", {}); // a dial that passed the check before the first pin
    EXPECT_TRUE(C::ammette("Studio", a));
    EXPECT_FALSE(C::ammette("Studio", b));
}

TEST_F(Chiamati, PinsFromTwoThreadsAtOnceAreAllKept) {
    constexpr int perFilo = 40;
    const auto pinna = [](std::uint8_t filo) {
        for (int i = 0; i < perFilo; ++i) {
            Bytes chiave(32, filo);
            chiave[31] = static_cast<std::uint8_t>(i);
            C::ricorda(chiave, "servizio " + std::to_string(filo) + "." + std::to_string(i), "Mac", {});
        }
    };
    {
        std::jthread dial([&] { pinna(1); });
        pinna(2);
    }
    const auto voci =
        std::get<DefaultsDictionary>(*DepositoControllo::predefiniti().object(C::chiaveDeposito));
    EXPECT_EQ(voci.size(), 2u * perFilo) << "a whole-dictionary rewrite lost another's update";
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
