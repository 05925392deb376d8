#include "screen/VistaRigaStato.hpp"

#include "foundation/L10n.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using V = VistaRigaStato;
using T = TintaSchermo;
using Foto = V::Foto;

std::string t(const char* chiave) { return L10n::text(chiave); }

Foto in(StatoSchermo stato) {
    Foto f;
    f.stato = std::move(stato);
    f.descrizioneCollegamenti = "Cavo e Wi-Fi";
    return f;
}

V vista(V::Punto punto, std::optional<std::string> ruolo, std::string soggetto, bool semplice,
        std::optional<std::string> suggerimento = std::nullopt, std::optional<std::string> azione = std::nullopt) {
    V v;
    v.indicatore = punto;
    v.ruolo = std::move(ruolo);
    v.soggetto = std::move(soggetto);
    v.soggettoSemplice = semplice;
    v.tintaSoggetto = semplice ? T::secondaria : T::primaria;
    v.suggerimento = std::move(suggerimento);
    v.azione = std::move(azione);
    return v;
}

TEST(VistaRigaStato, EachStateAndItsVariants) {
    struct Caso {
        const char* cosa;
        Foto foto;
        V attesa;
    };
    const auto con = [](Foto f, auto modifica) {
        modifica(f);
        return f;
    };
    const std::vector<Caso> casi{
        {"connecting, the peer not showing digits yet", in(StatoSchermo::inCorso("Studio")),
         vista({T::avviso, true}, "Studio", t("sc.finestra.collego"), true, t("sc.finestra.collego.attesa"))},
        {"connecting, the peer shows the digits",
         con(in(StatoSchermo::inCorso("Studio")), [](Foto& f) { f.cifreInVista = true; }),
         vista({T::avviso, true}, "Studio", t("sc.finestra.collego"), true, t("sc.finestra.collego.suggerimento"))},
        {"extending over a known link",
         con(in(StatoSchermo::inUso("Studio", true)),
             [](Foto& f) {
                 f.inSessione = true;
                 f.stradaSessione = TipoCollegamento::thunderbolt;
             }),
         vista({T::buona, true}, t("sc.finestra.estendo.ruolo"),
               L10n::format("sc.finestra.voce",
                            {"Studio", TipoCollegamento(TipoCollegamento::thunderbolt).nomeDaMostrare()}),
               false)},
        {"being the screen, link kind not known yet",
         con(in(StatoSchermo::inUso("Studio", false)), [](Foto& f) { f.inSessione = true; }),
         vista({T::buona, true}, t("sc.finestra.schermo.ruolo"), "Studio", false)},
        {"off", in(StatoSchermo::spento()), vista({T::terziaria, false}, std::nullopt, t("pc.status.off"), false)},
        {"no network, Wi-Fi refused", in(StatoSchermo::senzaRete()),
         vista({T::cattiva, true}, t("pc.status.nocable.role"), t("pc.status.nocable.detail"), true, std::nullopt,
               t("pc.status.nocable.action"))},
        {"no network, Wi-Fi allowed", con(in(StatoSchermo::senzaRete()), [](Foto& f) { f.wifiAmmesso = true; }),
         vista({T::cattiva, true}, t("pc.status.nocable.role"), t("pc.status.nocable.detail.wifi"), true,
               std::nullopt, t("pc.status.nocable.action"))},
        {"no network under Lockdown, Wi-Fi allowed in the settings",
         con(in(StatoSchermo::senzaRete()),
             [](Foto& f) {
                 f.lockdown = true;
                 f.wifiAmmesso = true;
             }),
         vista({T::cattiva, true}, t("pc.status.nocable.role"), t("sc.finestra.senza.cavo.lockdown"), true,
               std::nullopt, t("pc.status.nocable.action"))},
        {"one screen found", con(in(StatoSchermo::inAscolto()), [](Foto& f) { f.trovati = 1; }),
         vista({T::accento, true}, "Cavo e Wi-Fi", t("sc.finestra.trovato.uno"), false,
               t("sc.finestra.trovati.suggerimento"))},
        {"two screens found", con(in(StatoSchermo::inAscolto()), [](Foto& f) { f.trovati = 2; }),
         vista({T::accento, true}, "Cavo e Wi-Fi", L10n::format("sc.finestra.trovati.n", {2}), false,
               t("sc.finestra.trovati.suggerimento"))},
        {"none found, local network refused",
         con(in(StatoSchermo::inAscolto()), [](Foto& f) { f.reteLocaleNegata = true; }),
         vista({T::cattiva, true}, "Cavo e Wi-Fi", t("sc.stato.rete.locale"), true)},
        {"found screens win over a refused local network",
         con(in(StatoSchermo::inAscolto()),
             [](Foto& f) {
                 f.reteLocaleNegata = true;
                 f.trovati = 1;
             }),
         vista({T::accento, true}, "Cavo e Wi-Fi", t("sc.finestra.trovato.uno"), false,
               t("sc.finestra.trovati.suggerimento"))},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.cosa);
        EXPECT_EQ(V::di(c.foto), c.attesa);
    }
    V cerco = vista({}, "Cavo e Wi-Fi", t("sc.finestra.cerco"), true);
    cerco.indicatore = V::Simbolo{"bolt.fill", T::accento};
    EXPECT_EQ(V::di(in(StatoSchermo::inAscolto())), cerco) << "searching";
}

TEST(VistaRigaStato, APendingRequestOverridesEveryStateOffIncluded) {
    for (const auto& stato : {StatoSchermo::spento(), StatoSchermo::senzaRete(), StatoSchermo::inAscolto(),
                              StatoSchermo::inCorso("Studio"), StatoSchermo::inUso("Studio", true)}) {
        SCOPED_TRACE(static_cast<int>(stato.caso));
        Foto f = in(stato);
        f.richiedente = "Cucina";
        const V v = V::di(f);
        EXPECT_EQ(v.indicatore, (std::variant<V::Punto, V::Simbolo>(V::Punto{T::avviso, true})));
        EXPECT_EQ(v.ruolo, "Cucina") << "the caption comes back even when off hid it";
        EXPECT_EQ(v.soggetto, t("sc.finestra.richiesta"));
        EXPECT_TRUE(v.soggettoSemplice);
        EXPECT_EQ(v.suggerimento, t("sc.finestra.collego.suggerimento"));
    }
}

TEST(VistaRigaStato, PeerNamesShowWithoutControlCharacters) {
    Foto f = in(StatoSchermo::inCorso("Stu\ndio\x1b"));
    EXPECT_EQ(V::di(f).ruolo, "Studio");
    f.richiedente = "Cu\tcina";
    EXPECT_EQ(V::di(f).ruolo, "Cucina");
}

TEST(VistaRigaStato, ANoticeReplacesTheSubjectOnlyAndNeverInSession) {
    Foto trovati = in(StatoSchermo::inAscolto());
    trovati.trovati = 2;
    const V senza = V::di(trovati);
    for (const bool grave : {true, false}) {
        SCOPED_TRACE(grave);
        Foto f = trovati;
        f.avviso = MotoreSchermo::Avviso{"Studio ha rifiutato", grave};
        V attesa = senza;
        attesa.soggetto = "Studio ha rifiutato";
        attesa.soggettoSemplice = true;
        attesa.tintaSoggetto = grave ? T::cattiva : T::avviso;
        EXPECT_EQ(V::di(f), attesa);
    }
    Foto sessione = in(StatoSchermo::inUso("Studio", true));
    sessione.inSessione = true;
    const V inSessione = V::di(sessione);
    sessione.avviso = MotoreSchermo::Avviso{"Studio ha rifiutato", true};
    EXPECT_EQ(V::di(sessione), inSessione);
}

} // namespace
} // namespace orvanto
