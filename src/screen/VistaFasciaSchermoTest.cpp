#include "screen/VistaFasciaSchermo.hpp"

#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "screen/TestMotoreSchermo.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using VF = VistaFasciaSchermo;
using T = TintaSchermo;
using S = PulsanteRiga::Stato;
using FotoFascia = VF::Foto;

std::string t(const char* chiave) { return L10n::text(chiave); }

DispositivoSchermo schermo(std::string servizio, std::optional<std::string> codice = std::nullopt) {
    DispositivoSchermo d;
    d.nome = "Schermo " + servizio;
    d.servizio = std::move(servizio);
    d.codice = std::move(codice);
    return d;
}

FotoFascia in(StatoSchermo stato, int trovati = 0) {
    FotoFascia f;
    f.stato = std::move(stato);
    for (int i = 0; i < trovati; ++i) f.elenco.push_back(schermo(std::to_string(i)));
    f.descrizioneCollegamenti = "Thunderbolt + Wi-Fi";
    f.testoStato = "Estendo lo schermo su «Studio»";
    f.inSessione = f.stato.caso == StatoSchermo::Caso::inUso;
    return f;
}

template <typename Modifica> FotoFascia con(FotoFascia f, Modifica modifica) {
    modifica(f);
    return f;
}

std::vector<S> stati(const VF& v) {
    std::vector<S> s;
    for (const auto& r : v.righe) s.push_back(r.stato);
    return s;
}

TEST(VistaFasciaSchermo, TheStatusLineForEachStateAndItsOverrides) {
    struct Caso {
        const char* cosa;
        FotoFascia foto;
        T pallino;
        std::string testo;
        T tintaTesto = T::secondaria;
    };
    const std::string via = "Thunderbolt + Wi-Fi";
    const auto ritorno = [](FotoFascia& f) { f.ritorno = schermo("r", "R1"); };
    const auto avviso = [](bool grave) { return [grave](FotoFascia& f) { f.avviso = MotoreSchermo::Avviso{"Non risponde", grave}; }; };
    const auto negata = [](FotoFascia& f) { f.reteLocaleNegata = true; };
    const auto ferma = [](FotoFascia& f) { f.ricercaFerma = "avahi-daemon assente"; };
    const std::string nonCerco = L10n::format("sc.stato.ricerca.ferma", {"avahi-daemon assente"});
    const std::vector<Caso> casi{
        {"connecting", in(StatoSchermo::inCorso("Studio")), T::avviso, L10n::format("sc.stato.collego", {"Studio"})},
        {"connecting shows the name plainly", in(StatoSchermo::inCorso("Stu\u202Edio")), T::avviso,
         L10n::format("sc.stato.collego", {"Studio"})},
        {"in use: the engine's text", in(StatoSchermo::inUso("Studio", true)), T::buona, "Estendo lo schermo su «Studio»"},
        {"off", in(StatoSchermo::spento(), 2), T::terziaria, t("sc.stato.spento")},
        {"no network", in(StatoSchermo::senzaRete()), T::cattiva, t("sc.stato.senza.rete")},
        {"listening, one found", in(StatoSchermo::inAscolto(), 1), T::blu, L10n::format("sc.stato.trovato.uno", {1, via})},
        {"listening, two found", in(StatoSchermo::inAscolto(), 2), T::blu, L10n::format("sc.stato.trovati", {2, via})},
        {"listening, none found", in(StatoSchermo::inAscolto()), T::avviso, L10n::format("sc.stato.cerco", {via})},
        {"local network denied, none found", con(in(StatoSchermo::inAscolto()), negata), T::cattiva,
         t("sc.stato.rete.locale")},
        {"local network denied, but a screen found", con(in(StatoSchermo::inAscolto(), 1), negata), T::blu,
         L10n::format("sc.stato.trovato.uno", {1, via})},
        {"local network denied while off", con(in(StatoSchermo::spento()), negata), T::terziaria,
         t("sc.stato.spento")},
        {"search off, none found: not the looking text", con(in(StatoSchermo::inAscolto()), ferma), T::cattiva,
         nonCerco},
        {"search off says more than a denied local network", con(con(in(StatoSchermo::inAscolto()), negata), ferma),
         T::cattiva, nonCerco},
        {"search off while screens found before are listed", con(in(StatoSchermo::inAscolto(), 1), ferma),
         T::cattiva, nonCerco},
        {"search off while off", con(in(StatoSchermo::spento()), ferma), T::terziaria, t("sc.stato.spento")},
        {"search off in session is not shown", con(in(StatoSchermo::inUso("Studio", true)), ferma), T::buona,
         "Estendo lo schermo su «Studio»"},
        {"a notice over a search that is off", con(con(in(StatoSchermo::inAscolto()), ferma), avviso(false)),
         T::cattiva, "Non risponde", T::avviso},
        {"a notice keeps the dot", con(in(StatoSchermo::inAscolto(), 1), avviso(false)), T::blu, "Non risponde",
         T::avviso},
        {"a grave notice", con(in(StatoSchermo::inAscolto(), 1), avviso(true)), T::blu, "Non risponde", T::cattiva},
        {"a notice over a denied local network",
         con(con(in(StatoSchermo::inAscolto()), negata), avviso(true)), T::cattiva, "Non risponde", T::cattiva},
        {"a notice in session is not shown", con(in(StatoSchermo::inUso("Studio", true)), avviso(true)), T::buona,
         "Estendo lo schermo su «Studio»"},
        {"returning, over a notice",
         con(con(in(StatoSchermo::inAscolto(), 1), avviso(true)), ritorno), T::avviso,
         L10n::format("rolepicker.transfer.state.reconnecting", {"Schermo r"})},
        {"returning while in session is not shown", con(in(StatoSchermo::inUso("Studio", true)), ritorno), T::buona,
         "Estendo lo schermo su «Studio»"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        const VF v = VF::di(c.foto);
        EXPECT_EQ(v.pallino, c.pallino);
        EXPECT_EQ(v.testo, c.testo);
        EXPECT_EQ(v.tintaTesto, c.tintaTesto);
    }
}

TEST(VistaFasciaSchermo, RowStates) {
    struct Caso {
        const char* cosa;
        FotoFascia foto;
        std::vector<S> stati;
    };
    const auto inUsoIl = [](std::string servizio) {
        return [servizio](FotoFascia& f) { f.servizioInUso = servizio; };
    };
    const std::vector<Caso> casi{
        {"listening: all free", in(StatoSchermo::inAscolto(), 2), {S::libero, S::libero}},
        {"connecting to the second", con(in(StatoSchermo::inCorso("Schermo 1"), 2), inUsoIl("1")),
         {S::occupato, S::inCorso}},
        {"in session with the first", con(in(StatoSchermo::inUso("Schermo 0", true), 2), inUsoIl("0")),
         {S::inUso, S::occupato}},
        {"in session, the screen in use not listed", con(in(StatoSchermo::inUso("X", true), 1), inUsoIl("x")),
         {S::occupato}},
        {"off", in(StatoSchermo::spento(), 2), {S::occupato, S::occupato}},
        {"no network", in(StatoSchermo::senzaRete(), 1), {S::occupato}},
        {"the returning device is connecting",
         con(in(StatoSchermo::inAscolto(), 1),
             [](FotoFascia& f) {
                 f.elenco.insert(f.elenco.begin(), schermo("r", "R1"));
                 f.ritorno = schermo("r", "R1");
             }),
         {S::inCorso, S::libero}},
        {"a returning device without a code matches no row",
         con(in(StatoSchermo::inAscolto(), 1), [](FotoFascia& f) { f.ritorno = schermo("0"); }), {S::libero}},
        {"the returning device while in session follows the session",
         con(in(StatoSchermo::inUso("Schermo 0", true), 1),
             [](FotoFascia& f) {
                 f.elenco.push_back(schermo("r", "R1"));
                 f.ritorno = schermo("r", "R1");
                 f.servizioInUso = "0";
             }),
         {S::inUso, S::occupato}},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        EXPECT_EQ(stati(VF::di(c.foto)), c.stati);
    }
}

TEST(VistaFasciaSchermo, RowsCarryDistinctNamesAndMarkTheLast) {
    FotoFascia f = in(StatoSchermo::inAscolto());
    f.elenco = {schermo("a"), schermo("b"), schermo("c")};
    f.elenco[1].nome = f.elenco[0].nome;
    const VF v = VF::di(f);
    ASSERT_EQ(v.righe.size(), 3u);
    EXPECT_EQ(v.righe[0].nome, f.elenco[0].nomeDistinto(f.elenco));
    EXPECT_NE(v.righe[0].nome, v.righe[1].nome);
    EXPECT_EQ(v.righe[2].nome, "Schermo c");
    EXPECT_EQ((std::vector<bool>{v.righe[0].ultima, v.righe[1].ultima, v.righe[2].ultima}),
              (std::vector<bool>{false, false, true}));
    EXPECT_FALSE(v.vuoto);
}

TEST(VistaFasciaSchermo, TheTextInPlaceOfAnEmptyList) {
    struct Caso {
        const char* cosa;
        FotoFascia foto;
        const char* chiave;
    };
    const auto negata = [](FotoFascia& f) { f.reteLocaleNegata = true; };
    const auto ferma = [](FotoFascia& f) { f.ricercaFerma = "avahi-daemon assente"; };
    const std::vector<Caso> casi{
        {"off", in(StatoSchermo::spento()), "sc.vuoto.spento"},
        {"listening, search off", con(in(StatoSchermo::inAscolto()), ferma), "sc.vuoto.ricerca.ferma"},
        {"listening, search off and local network denied", con(con(in(StatoSchermo::inAscolto()), negata), ferma),
         "sc.vuoto.ricerca.ferma"},
        {"off, search off", con(in(StatoSchermo::spento()), ferma), "sc.vuoto.spento"},
        {"off, local network denied", con(in(StatoSchermo::spento()), negata), "sc.vuoto.spento"},
        {"no network", con(in(StatoSchermo::senzaRete()), negata), "sc.vuoto.senza.rete"},
        {"listening", in(StatoSchermo::inAscolto()), "sc.vuoto.cerco"},
        {"listening, local network denied", con(in(StatoSchermo::inAscolto()), negata), "sc.vuoto.rete.locale"},
        {"in use with nothing listed", in(StatoSchermo::inUso("Studio", false)), "sc.vuoto.cerco"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        const VF v = VF::di(c.foto);
        EXPECT_TRUE(v.righe.empty());
        EXPECT_EQ(v.vuoto, t(c.chiave));
    }
}

TEST(VistaFasciaSchermo, TheListGoesBackToItsTopOnlyForANewScreenAtTheTop) {
    using C = VF::Cima;
    struct Caso {
        const char* cosa;
        C prima, ora;
        bool scorre;
    };
    const std::vector<Caso> casi{
        {"nothing then nothing", {}, {}, false},
        {"a first last-used screen", {}, {std::nullopt, "a"}, true},
        {"the same last-used screen", {std::nullopt, "a"}, {std::nullopt, "a"}, false},
        {"another last-used screen", {std::nullopt, "a"}, {std::nullopt, "b"}, true},
        {"the last-used screen forgotten", {std::nullopt, "a"}, {}, false},
        {"a returning device", {std::nullopt, "a"}, {"r", "a"}, true},
        {"the same returning device", {"r", "a"}, {"r", "a"}, false},
        {"the return over", {"r", "a"}, {std::nullopt, "a"}, false},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        EXPECT_EQ(c.ora.nuovaRispettoA(c.prima), c.scorre);
    }
}

class FotoDelMotore : public ::testing::Test {
  protected:
    MainQueue principale;
    TemporaryFolder cartella;
    std::shared_ptr<Defaults> deposito = Defaults::suite("schermo", cartella.path());
    TestMotoreSchermo motore{principale, *deposito};

    std::vector<std::string> servizi() const {
        std::vector<std::string> s;
        for (const auto& d : FotoFascia::di(motore).elenco) s.push_back(d.servizio);
        return s;
    }
};

TEST_F(FotoDelMotore, AReturningDeviceNotFoundYetIsListedFirst) {
    motore.impostaTrovati({schermo("a", "A1"), schermo("b", "B1")});
    motore.impostaRitorno(schermo("r", "R1"));
    EXPECT_EQ(servizi(), (std::vector<std::string>{"r", "a", "b"}));
    EXPECT_EQ(VF::di(FotoFascia::di(motore)).cima.ritorno, "R1");
}

TEST_F(FotoDelMotore, AReturningDeviceFoundAgainIsListedOnceFirst) {
    motore.impostaTrovati({schermo("a", "A1"), schermo("b", "B1")});
    // Found again under a new service name: the same code is the same device.
    motore.impostaRitorno(schermo("b-vecchio", "B1"));
    EXPECT_EQ(servizi(), (std::vector<std::string>{"b", "a"}));
}

TEST_F(FotoDelMotore, TheLastUsedScreenComesFirst) {
    motore.impostaTrovati({schermo("a", "A1"), schermo("b", "B1")});
    motore.impostaUltimoMonitor("B1");
    EXPECT_EQ(servizi(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(VF::di(FotoFascia::di(motore)).cima.ultimo, "B1");
}

} // namespace
} // namespace orvanto
