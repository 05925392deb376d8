#include "screen/VistaRigaStato.hpp"

#include "foundation/L10n.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using VR = VistaRigaStato;
using T = TintaSchermo;
using FotoRiga = VR::Foto;

std::string testoDi(const char* chiave) { return L10n::text(chiave); }

FotoRiga inStato(StatoSchermo stato) {
    FotoRiga f;
    f.stato = std::move(stato);
    f.descrizioneCollegamenti = "Cavo e Wi-Fi";
    return f;
}

VR vista(VR::Punto punto, std::optional<std::string> ruolo, std::string soggetto, bool semplice,
        std::optional<std::string> suggerimento = std::nullopt, std::optional<std::string> azione = std::nullopt) {
    VR v;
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
        FotoRiga foto;
        VR attesa;
    };
    const auto con = [](FotoRiga f, auto modifica) {
        modifica(f);
        return f;
    };
    const std::vector<Caso> casi{
        {"connecting, the peer not showing digits yet", inStato(StatoSchermo::inCorso("Studio")),
         vista({T::avviso, true}, "Studio", testoDi("sc.finestra.collego"), true, testoDi("sc.finestra.collego.attesa"))},
        {"connecting, the peer shows the digits",
         con(inStato(StatoSchermo::inCorso("Studio")), [](FotoRiga& f) { f.cifreInVista = true; }),
         vista({T::avviso, true}, "Studio", testoDi("sc.finestra.collego"), true, testoDi("sc.finestra.collego.suggerimento"))},
        {"extending over a known link",
         con(inStato(StatoSchermo::inUso("Studio", true)),
             [](FotoRiga& f) {
                 f.inSessione = true;
                 f.stradaSessione = TipoCollegamento::thunderbolt;
             }),
         vista({T::buona, true}, testoDi("sc.finestra.estendo.ruolo"),
               L10n::format("sc.finestra.voce",
                            {"Studio", TipoCollegamento(TipoCollegamento::thunderbolt).nomeDaMostrare()}),
               false)},
        {"being the screen, link kind not known yet",
         con(inStato(StatoSchermo::inUso("Studio", false)), [](FotoRiga& f) { f.inSessione = true; }),
         vista({T::buona, true}, testoDi("sc.finestra.schermo.ruolo"), "Studio", false)},
        {"off", inStato(StatoSchermo::spento()), vista({T::terziaria, false}, std::nullopt, testoDi("pc.status.off"), false)},
        {"no network, Wi-Fi refused", inStato(StatoSchermo::senzaRete()),
         vista({T::cattiva, true}, testoDi("pc.status.nocable.role"), testoDi("pc.status.nocable.detail"), true, std::nullopt,
               testoDi("pc.status.nocable.action"))},
        {"no network, Wi-Fi allowed", con(inStato(StatoSchermo::senzaRete()), [](FotoRiga& f) { f.wifiAmmesso = true; }),
         vista({T::cattiva, true}, testoDi("pc.status.nocable.role"), testoDi("pc.status.nocable.detail.wifi"), true,
               std::nullopt, testoDi("pc.status.nocable.action"))},
        {"no network under Lockdown, Wi-Fi allowed inStato the settings",
         con(inStato(StatoSchermo::senzaRete()),
             [](FotoRiga& f) {
                 f.lockdown = true;
                 f.wifiAmmesso = true;
             }),
         vista({T::cattiva, true}, testoDi("pc.status.nocable.role"), testoDi("sc.finestra.senza.cavo.lockdown"), true,
               std::nullopt, testoDi("pc.status.nocable.action"))},
        {"one screen found", con(inStato(StatoSchermo::inAscolto()), [](FotoRiga& f) { f.trovati = 1; }),
         vista({T::accento, true}, "Cavo e Wi-Fi", testoDi("sc.finestra.trovato.uno"), false,
               testoDi("sc.finestra.trovati.suggerimento"))},
        {"two screens found", con(inStato(StatoSchermo::inAscolto()), [](FotoRiga& f) { f.trovati = 2; }),
         vista({T::accento, true}, "Cavo e Wi-Fi", L10n::format("sc.finestra.trovati.n", {2}), false,
               testoDi("sc.finestra.trovati.suggerimento"))},
        {"none found, local network refused",
         con(inStato(StatoSchermo::inAscolto()), [](FotoRiga& f) { f.reteLocaleNegata = true; }),
         vista({T::cattiva, true}, "Cavo e Wi-Fi", testoDi("sc.stato.rete.locale"), true)},
        {"found screens win over a refused local network",
         con(inStato(StatoSchermo::inAscolto()),
             [](FotoRiga& f) {
                 f.reteLocaleNegata = true;
                 f.trovati = 1;
             }),
         vista({T::accento, true}, "Cavo e Wi-Fi", testoDi("sc.finestra.trovato.uno"), false,
               testoDi("sc.finestra.trovati.suggerimento"))},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.cosa);
        EXPECT_EQ(VR::di(c.foto), c.attesa);
    }
    VR cerco = vista({}, "Cavo e Wi-Fi", testoDi("sc.finestra.cerco"), true);
    cerco.indicatore = VR::Simbolo{"bolt.fill", T::accento};
    EXPECT_EQ(VR::di(inStato(StatoSchermo::inAscolto())), cerco) << "searching";
}

TEST(VistaRigaStato, APendingRequestOverridesEveryStateOffIncluded) {
    for (const auto& stato : {StatoSchermo::spento(), StatoSchermo::senzaRete(), StatoSchermo::inAscolto(),
                              StatoSchermo::inCorso("Studio"), StatoSchermo::inUso("Studio", true)}) {
        SCOPED_TRACE(static_cast<int>(stato.caso));
        FotoRiga f = inStato(stato);
        f.richiedente = "Cucina";
        const VR v = VR::di(f);
        EXPECT_EQ(v.indicatore, (std::variant<VR::Punto, VR::Simbolo>(VR::Punto{T::avviso, true})));
        EXPECT_EQ(v.ruolo, "Cucina") << "the caption comes back even when off hid it";
        EXPECT_EQ(v.soggetto, testoDi("sc.finestra.richiesta"));
        EXPECT_TRUE(v.soggettoSemplice);
        EXPECT_EQ(v.suggerimento, testoDi("sc.finestra.collego.suggerimento"));
    }
}

TEST(VistaRigaStato, PeerNamesShowWithoutControlCharacters) {
    FotoRiga f = inStato(StatoSchermo::inCorso("Stu\ndio\x1b"));
    EXPECT_EQ(VR::di(f).ruolo, "Studio");
    f.richiedente = "Cu\tcina";
    EXPECT_EQ(VR::di(f).ruolo, "Cucina");
}

TEST(VistaRigaStato, ANoticeReplacesTheSubjectOnlyAndNeverInSession) {
    FotoRiga trovati = inStato(StatoSchermo::inAscolto());
    trovati.trovati = 2;
    const VR senza = VR::di(trovati);
    for (const bool grave : {true, false}) {
        SCOPED_TRACE(grave);
        FotoRiga f = trovati;
        f.avviso = MotoreSchermo::Avviso{"Studio ha rifiutato", grave};
        VR attesa = senza;
        attesa.soggetto = "Studio ha rifiutato";
        attesa.soggettoSemplice = true;
        attesa.tintaSoggetto = grave ? T::cattiva : T::avviso;
        EXPECT_EQ(VR::di(f), attesa);
    }
    FotoRiga sessione = inStato(StatoSchermo::inUso("Studio", true));
    sessione.inSessione = true;
    const VR inSessione = VR::di(sessione);
    sessione.avviso = MotoreSchermo::Avviso{"Studio ha rifiutato", true};
    EXPECT_EQ(VR::di(sessione), inSessione);
}

} // namespace
} // namespace orvanto
