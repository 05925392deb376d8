#include "platform/xsettings/XSettings.hpp"

#include "platform/displays/TestXServer.hpp"
#include "platform/xsettings/GestoreXSettingsProva.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace orvanto {
namespace {

// Builds a _XSETTINGS_SETTINGS property in either byte order.
class Proprieta {
public:
    explicit Proprieta(bool grande) : grande_(grande) {
        dati.push_back(grande ? 1 : 0);
        dati.insert(dati.end(), 3, 0);
        numero<std::uint32_t>(7);    // serial
        conteggio_ = dati.size();
        numero<std::uint32_t>(0);    // settings, counted as they come
    }
    Proprieta& intero(const std::string& nome, std::int32_t valore) {
        intestazione(0, nome);
        numero<std::uint32_t>(static_cast<std::uint32_t>(valore));
        return *this;
    }
    Proprieta& testo(const std::string& nome, const std::string& valore) {
        intestazione(1, nome);
        numero<std::uint32_t>(static_cast<std::uint32_t>(valore.size()));
        conPadding(valore);
        return *this;
    }
    Proprieta& colore(const std::string& nome, XSettings::Colore c) {
        intestazione(2, nome);
        for (std::uint16_t v : {c.rosso, c.blu, c.verde, c.alfa}) numero<std::uint16_t>(v);
        return *this;
    }
    std::vector<std::uint8_t> dati;

private:
    template <class T> void numero(T valore, std::size_t dove = std::size_t(-1)) {
        std::vector<std::uint8_t> byte;
        for (std::size_t i = 0; i < sizeof(T); ++i) byte.push_back(std::uint8_t(valore >> (8 * i)));
        if (grande_) std::reverse(byte.begin(), byte.end());
        if (dove == std::size_t(-1))
            dati.insert(dati.end(), byte.begin(), byte.end());
        else
            std::copy(byte.begin(), byte.end(), dati.begin() + static_cast<long>(dove));
    }
    void intestazione(std::uint8_t tipo, const std::string& nome) {
        numero<std::uint32_t>(++quanti_, conteggio_);
        dati.push_back(tipo);
        dati.push_back(0);
        numero<std::uint16_t>(static_cast<std::uint16_t>(nome.size()));
        conPadding(nome);
        numero<std::uint32_t>(3); // last change serial
    }
    void conPadding(const std::string& testo) {
        dati.insert(dati.end(), testo.begin(), testo.end());
        while (dati.size() % 4) dati.push_back(0);
    }
    bool grande_;
    std::size_t conteggio_ = 0;
    std::uint32_t quanti_ = 0;
};

TEST(XSettings, ReadsEveryKindInBothByteOrders) {
    for (bool grande : {false, true}) {
        Proprieta p(grande);
        p.intero("Gtk/EnableAnimations", 0).testo("Net/ThemeName", "Adwaita").colore("Gtk/Colore", {1, 2, 3, 4});
        const auto valori = XSettings::leggi(p.dati);
        ASSERT_TRUE(valori) << (grande ? "MSB" : "LSB");
        EXPECT_EQ(valori->at("Gtk/EnableAnimations"), XSettings::Valore(std::int32_t(0)));
        EXPECT_EQ(valori->at("Net/ThemeName"), XSettings::Valore(std::string("Adwaita")));
        EXPECT_EQ(valori->at("Gtk/Colore"), XSettings::Valore(XSettings::Colore{1, 2, 3, 4}));
    }
}

TEST(XSettings, DataCutAnywhereIsRefused) {
    Proprieta p(false);
    p.testo("Net/ThemeName", "Adwaita").intero("Gtk/EnableAnimations", 1);
    ASSERT_TRUE(XSettings::leggi(p.dati));
    for (std::size_t n = 0; n < p.dati.size(); ++n)
        EXPECT_FALSE(XSettings::leggi(std::span(p.dati.data(), n))) << n << " bytes";
}

TEST(XSettings, MalformedFieldsAreRefused) {
    auto tipoIgnoto = Proprieta(false).intero("Gtk/EnableAnimations", 0).dati;
    tipoIgnoto[12] = 9;
    auto ordineIgnoto = Proprieta(false).dati;
    ordineIgnoto[0] = 2;
    auto troppi = Proprieta(false).intero("a", 1).dati;
    troppi[8] = 0xFF; // claims 255 settings
    auto nomeLungo = Proprieta(false).intero("a", 1).dati;
    nomeLungo[14] = 0xFF;
    nomeLungo[15] = 0xFF;
    auto testoLungo = Proprieta(false).testo("a", "b").dati;
    testoLungo[24] = 0xFF;
    testoLungo[25] = 0xFF;
    testoLungo[26] = 0xFF;
    testoLungo[27] = 0xFF;
    for (const auto* dati : {&tipoIgnoto, &ordineIgnoto, &troppi, &nomeLungo, &testoLungo})
        EXPECT_FALSE(XSettings::leggi(*dati));
}

TEST(XSettings, WithoutAManagerTheEnvironmentDecides) {
    XSettings senzaServer(":4095");
    EXPECT_FALSE(senzaServer.attuali());
    unsetenv("ORVANTO_REDUCE_MOTION");
    EXPECT_FALSE(senzaServer.movimentoRidotto()) << "off by default";
    setenv("ORVANTO_REDUCE_MOTION", "1", 1);
    EXPECT_TRUE(senzaServer.movimentoRidotto());
    unsetenv("ORVANTO_REDUCE_MOTION");
}

// A manager on a real server: the reader follows each change and falls
// back once the manager goes.
TEST(XSettings, FollowsAManagerOnTheServer) {
    TestXServer server(TestXServer::Kind::xvfb);
    if (!server.running()) GTEST_SKIP() << "no test X server: " << server.failure();
    GestoreXSettingsProva gestore(server.name());
    gestore.pubblica({{"Gtk/EnableAnimations", 0}});
    setenv("ORVANTO_REDUCE_MOTION", "1", 1);
    XSettings lettore(server.name());
    EXPECT_TRUE(lettore.movimentoRidotto());
    gestore.pubblica({{"Gtk/EnableAnimations", 1}});
    EXPECT_FALSE(lettore.movimentoRidotto()) << "the manager's word beats the environment";
    gestore.lascia();
    EXPECT_TRUE(lettore.movimentoRidotto());
    unsetenv("ORVANTO_REDUCE_MOTION");
}

} // namespace
} // namespace orvanto
