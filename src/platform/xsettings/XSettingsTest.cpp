#include "platform/xsettings/XSettings.hpp"

#include "platform/displays/TestXServer.hpp"

#include <xcb/xcb.h>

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

// A manager on a real server: it owns the selection and publishes the
// property; the reader follows each change and falls back once it goes.
TEST(XSettings, FollowsAManagerOnTheServer) {
    TestXServer server(TestXServer::Kind::xvfb);
    if (!server.running()) GTEST_SKIP() << "no test X server: " << server.failure();
    xcb_connection_t* gestore = xcb_connect(server.name().c_str(), nullptr);
    const auto atomo = [&](const char* nome) {
        auto* r = xcb_intern_atom_reply(gestore, xcb_intern_atom(gestore, 0, std::uint16_t(std::strlen(nome)), nome),
                                        nullptr);
        const xcb_atom_t a = r->atom;
        std::free(r);
        return a;
    };
    const auto* schermo = xcb_setup_roots_iterator(xcb_get_setup(gestore)).data;
    const xcb_window_t finestra = xcb_generate_id(gestore);
    xcb_create_window(gestore, XCB_COPY_FROM_PARENT, finestra, schermo->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t impostazioni = atomo("_XSETTINGS_SETTINGS");
    const auto pubblica = [&](std::int32_t animazioni) {
        const auto dati = Proprieta(false).intero("Gtk/EnableAnimations", animazioni).dati;
        xcb_change_property(gestore, XCB_PROP_MODE_REPLACE, finestra, impostazioni, impostazioni, 8,
                            std::uint32_t(dati.size()), dati.data());
        std::free(xcb_get_input_focus_reply(gestore, xcb_get_input_focus(gestore), nullptr));
    };
    pubblica(0);
    xcb_set_selection_owner(gestore, finestra, atomo("_XSETTINGS_S0"), XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(gestore, xcb_get_input_focus(gestore), nullptr));

    setenv("ORVANTO_REDUCE_MOTION", "1", 1);
    XSettings lettore(server.name());
    EXPECT_TRUE(lettore.movimentoRidotto());
    pubblica(1);
    EXPECT_FALSE(lettore.movimentoRidotto()) << "the manager's word beats the environment";
    // The manager goes: its release is done once its own round trip returns.
    xcb_set_selection_owner(gestore, XCB_WINDOW_NONE, atomo("_XSETTINGS_S0"), XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(gestore, xcb_get_input_focus(gestore), nullptr));
    EXPECT_TRUE(lettore.movimentoRidotto());
    xcb_disconnect(gestore);
    unsetenv("ORVANTO_REDUCE_MOTION");
}

} // namespace
} // namespace orvanto
