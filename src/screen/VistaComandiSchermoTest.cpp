#include "screen/VistaComandiSchermo.hpp"

#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "screen/TestMotoreSchermo.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using VC = VistaComandiSchermo;

DispositivoSchermo schermoDelServizio(std::string servizio) {
    DispositivoSchermo d;
    d.nome = "Schermo " + servizio;
    d.servizio = std::move(servizio);
    return d;
}

class VistaComandi : public ::testing::Test {
  protected:
    MainQueue principale;
    TemporaryFolder cartella;
    std::shared_ptr<Defaults> deposito = Defaults::suite("schermoDelServizio", cartella.path());
    TestMotoreSchermo motore{principale, *deposito};
};

TEST_F(VistaComandi, ButtonsFollowTheState) {
    struct Caso {
        const char* cosa;
        StatoSchermo stato;
        bool trovati;
        bool elenco, estendi;
        const char* titoloFerma;
        bool ferma;
    };
    const char* annulla = "common.button.cancel";
    const char* ferma = "sc.riga.ferma";
    for (const auto& c : {
             Caso{"connecting", StatoSchermo::inCorso("A"), true, false, false, annulla, true},
             Caso{"in session", StatoSchermo::inUso("A", true), true, false, false, ferma, true},
             Caso{"off", StatoSchermo::spento(), true, false, false, ferma, false},
             Caso{"no network", StatoSchermo::senzaRete(), true, false, false, ferma, false},
             Caso{"listening, screens found", StatoSchermo::inAscolto(), true, true, true, ferma, false},
             Caso{"listening, none found", StatoSchermo::inAscolto(), false, false, false, ferma, false},
         }) {
        SCOPED_TRACE(c.cosa);
        motore.impostaTrovati(c.trovati ? std::vector{schermoDelServizio("a")} : std::vector<DispositivoSchermo>{});
        motore.impostaStato(c.stato);
        const VC v = VC::di(motore, false);
        EXPECT_EQ(v.elencoAttivo, c.elenco);
        EXPECT_EQ(v.estendiAttivo, c.estendi);
        EXPECT_EQ(v.titoloFerma, L10n::text(c.titoloFerma));
        EXPECT_EQ(v.fermaAttivo, c.ferma);
        EXPECT_EQ(v.interruttoreAttivo, c.stato.caso != StatoSchermo::Caso::inUso) << "no switching off in session";
        EXPECT_FALSE(v.suggerimentoEstendi);
    }
}

TEST_F(VistaComandi, AScreenOnlyComputerNeverExtendsAndSaysWhy) {
    motore.impostaTrovati({schermoDelServizio("a")});
    motore.impostaStato(StatoSchermo::inAscolto());
    motore.impostaPuoEstendere(false);
    const VC v = VC::di(motore, false);
    EXPECT_TRUE(v.elencoAttivo);
    EXPECT_FALSE(v.estendiAttivo);
    EXPECT_EQ(v.suggerimentoEstendi, L10n::text("sc.riga.solo.schermo"));
}

TEST_F(VistaComandi, LockdownUnchecksAndLocksWiFi) {
    motore.impostaWiFi(true);
    const VC fuori = VC::di(motore, false);
    EXPECT_TRUE(fuori.wifiSpuntato);
    EXPECT_TRUE(fuori.wifiAttivo);
    EXPECT_FALSE(fuori.lucchetto);
    const VC dentro = VC::di(motore, true);
    EXPECT_FALSE(dentro.wifiSpuntato);
    EXPECT_FALSE(dentro.wifiAttivo);
    EXPECT_TRUE(dentro.lucchetto);
}

TEST(VistaComandiSelezione, RememberedServiceThenTheOneInUseThenTheFirst) {
    const std::vector trovati{schermoDelServizio("a"), schermoDelServizio("b"), schermoDelServizio("c")};
    struct Caso {
        const char* cosa;
        std::optional<std::string> ricordato, inUso;
        std::size_t attesa;
    };
    for (const auto& c : {
             Caso{"remembered kept wherever it moved", "c", "b", 2},
             Caso{"remembered gone: the one in use", "z", "b", 1},
             Caso{"nothing remembered: the one in use", std::nullopt, "b", 1},
             Caso{"both gone: the first", "z", "y", 0},
             Caso{"neither: the first", std::nullopt, std::nullopt, 0},
         }) {
        SCOPED_TRACE(c.cosa);
        EXPECT_EQ(VC::selezione(trovati, c.ricordato, c.inUso), c.attesa);
    }
    EXPECT_EQ(VC::selezione({}, "a", "b"), 0u) << "no screen";
}

} // namespace
} // namespace orvanto
