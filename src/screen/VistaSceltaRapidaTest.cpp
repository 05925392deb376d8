#include "screen/VistaSceltaRapida.hpp"

#include "foundation/L10n.hpp"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace orvanto {

void PrintTo(const VistaSceltaRapida& v, std::ostream* out) {
    *out << "{stato \"" << v.stato << "\" colore " << static_cast<int>(v.coloreStato) << ", elenco " << v.elenco
         << ", vuoto " << (v.vuoto ? "\"" + *v.vuoto + "\"" : "-") << ", accendi " << v.accendi << ", rotella "
         << v.rotella << ", estendi " << v.estendiAmmesso << ", suggerimento "
         << (v.suggerimentoEstendi ? *v.suggerimentoEstendi : "-") << ", annulla \"" << v.annulla << "\", chiudi "
         << v.chiudi << "}";
}

namespace {

using Caso = StatoSchermo::Caso;
using Colore = VistaSceltaRapida::Colore;
using Foto = VistaSceltaRapida::Foto;

DispositivoSchermo schermoDi(std::string nome, std::string servizio) {
    DispositivoSchermo d;
    d.nome = std::move(nome);
    d.servizio = std::move(servizio);
    return d;
}

const DispositivoSchermo studio = schermoDi("Studio", "studio._orvanto._tcp");
const DispositivoSchermo cucina = schermoDi("Cucina", "cucina._orvanto._tcp");
const DispositivoSchermo studioBis = schermoDi("Studio", "studio-2._orvanto._tcp");

Foto foto(StatoSchermo stato, std::vector<DispositivoSchermo> trovati) {
    Foto f;
    f.stato = std::move(stato);
    f.trovati = std::move(trovati);
    f.puoEstendere = true;
    f.testoStato = "Estendo lo schermoDi su «Studio»";
    f.descrizioneCollegamenti = "Thunderbolt + Wi-Fi";
    return f;
}

template <typename Modifica>
Foto con(Foto f, Modifica modifica) {
    modifica(f);
    return f;
}

TEST(VistaSceltaRapida, EachStateOfTheEngine) {
    const std::string annulla = L10n::text("common.button.cancel");
    const std::string soloSchermo = L10n::text("sc.riga.solo.schermo");
    struct Riga {
        const char* cosa;
        Foto foto;
        VistaSceltaRapida vista;
    };
    const std::vector<Riga> righe{
        {"connecting: orange, the cancel cancels the request, no Extend",
         foto(StatoSchermo::inCorso("Studio"), {studio, cucina}),
         {.stato = L10n::format("sc.stato.collego", {"Studio"}),
          .coloreStato = Colore::arancione,
          .elenco = true,
          .annulla = L10n::text("sc.rapida.annulla.richiesta")}},
        {"a connecting name is shown without its direction controls",
         foto(StatoSchermo::inCorso("Stu\u202Edio"), {studio}),
         {.stato = L10n::format("sc.stato.collego", {"Studio"}),
          .coloreStato = Colore::arancione,
          .elenco = true,
          .annulla = L10n::text("sc.rapida.annulla.richiesta")}},
        {"extending: the engine's status, and the picker closes",
         foto(StatoSchermo::inUso("Studio", true), {studio}),
         {.stato = "Estendo lo schermoDi su «Studio»", .elenco = true, .annulla = annulla, .chiudi = true}},
        {"acting as a screen: the picker stays",
         foto(StatoSchermo::inUso("Studio", false), {}),
         {.stato = "Estendo lo schermoDi su «Studio»", .annulla = annulla}},
        {"off with nothing found: the switch-on button",
         foto(StatoSchermo::spento(), {}),
         {.stato = L10n::text("sc.stato.spento"),
          .vuoto = L10n::text("sc.rapida.spenta"),
          .accendi = true,
          .annulla = annulla}},
        {"off with screens still listed may extend",
         foto(StatoSchermo::spento(), {studio}),
         {.stato = L10n::text("sc.stato.spento"),
          .elenco = true,
          .vuoto = L10n::text("sc.rapida.spenta"),
          .accendi = true,
          .estendiAmmesso = true,
          .annulla = annulla}},
        {"no network",
         foto(StatoSchermo::senzaRete(), {}),
         {.stato = L10n::text("sc.stato.senza.rete"), .vuoto = L10n::text("sc.vuoto.senza.rete"), .annulla = annulla}},
        {"one screen found",
         foto(StatoSchermo::inAscolto(), {studio}),
         {.stato = L10n::format("sc.stato.trovato.uno", {1, "Thunderbolt + Wi-Fi"}),
          .elenco = true,
          .estendiAmmesso = true,
          .annulla = annulla}},
        {"two screens found",
         foto(StatoSchermo::inAscolto(), {studio, cucina}),
         {.stato = L10n::format("sc.stato.trovati", {2, "Thunderbolt + Wi-Fi"}),
          .elenco = true,
          .estendiAmmesso = true,
          .annulla = annulla}},
        {"a computer that cannot extend: no Extend, and the tooltip says why",
         con(foto(StatoSchermo::inAscolto(), {studio, cucina}), [](Foto& f) { f.puoEstendere = false; }),
         {.stato = L10n::format("sc.stato.trovati", {2, "Thunderbolt + Wi-Fi"}),
          .elenco = true,
          .suggerimentoEstendi = soloSchermo,
          .annulla = annulla}},
        {"searching: the spinner",
         foto(StatoSchermo::inAscolto(), {}),
         {.stato = L10n::text("sc.finestra.cerco"), .vuoto = L10n::text("sc.vuoto.cerco"), .rotella = true,
          .annulla = annulla}},
        {"searching without the local network: the permission text, no spinner",
         con(foto(StatoSchermo::inAscolto(), {}), [](Foto& f) { f.reteLocaleNegata = true; }),
         {.stato = L10n::text("sc.finestra.cerco"), .vuoto = L10n::text("sc.vuoto.rete.locale"), .annulla = annulla}},
        {"a grave notice takes the status line, in red",
         con(foto(StatoSchermo::inAscolto(), {studio}), [](Foto& f) { f.avviso = MotoreSchermo::Avviso{"Rifiutato", true}; }),
         {.stato = "Rifiutato", .coloreStato = Colore::rosso, .elenco = true, .estendiAmmesso = true, .annulla = annulla}},
        {"a mild notice, in orange, also over connecting",
         con(foto(StatoSchermo::inCorso("Studio"), {studio}), [](Foto& f) { f.avviso = MotoreSchermo::Avviso{"Riprovo", false}; }),
         {.stato = "Riprovo",
          .coloreStato = Colore::arancione,
          .elenco = true,
          .annulla = L10n::text("sc.rapida.annulla.richiesta")}},
        {"a notice during a session stays out",
         con(foto(StatoSchermo::inUso("Studio", false), {studio}), [](Foto& f) {
             f.avviso = MotoreSchermo::Avviso{"Rifiutato", true};
             f.inSessione = true;
         }),
         {.stato = "Estendo lo schermoDi su «Studio»", .elenco = true, .annulla = annulla}},
    };
    for (const auto& riga : righe) {
        SCOPED_TRACE(riga.cosa);
        EXPECT_EQ(VistaSceltaRapida::per(riga.foto), riga.vista);
    }
}

TEST(VistaSceltaRapida, ThePickersTextsAreInBothLanguages) {
    for (const char* chiave : {"sc.rapida.titolo", "sc.rapida.accendi", "sc.rapida.annulla.richiesta",
                               "sc.fascia.impostazioni", "sc.stato.trovati", "sc.vuoto.cerco"}) {
        SCOPED_TRACE(chiave);
        EXPECT_NE(L10n::text(chiave), chiave);
    }
}

TEST(SelezioneSceltaRapida, WhichRowIsSelected) {
    using R = std::optional<int>;
    using S = std::optional<std::string>;
    struct Riga {
        const char* cosa;
        std::vector<DispositivoSchermo> trovati;
        S servizioPrima;
        S ultimo;
        R attesa;
    };
    const std::vector<Riga> righe{
        {"nothing listed", {}, "studio._orvanto._tcp", "Studio", std::nullopt},
        {"the selected device moved down", {cucina, studioBis, studio}, "studio._orvanto._tcp", "Cucina", 2},
        {"the selected device went: the remembered name", {cucina, studioBis}, "studio._orvanto._tcp", "Studio", 1},
        {"nothing selected: the first row named as remembered", {cucina, studio, studioBis}, std::nullopt, "Studio", 1},
        {"a remembered name no row has: the first row", {cucina, studio}, std::nullopt, "Ufficio", 0},
        {"nothing remembered: the first row", {cucina, studio}, std::nullopt, std::nullopt, 0},
    };
    for (const auto& riga : righe) {
        SCOPED_TRACE(riga.cosa);
        EXPECT_EQ(SelezioneSceltaRapida::dopoAggiornamento(riga.trovati, riga.servizioPrima, riga.ultimo), riga.attesa);
    }
    EXPECT_EQ(SelezioneSceltaRapida::riga({cucina, studio}, "studio-2._orvanto._tcp"), std::nullopt);
}

TEST(SelezioneSceltaRapida, WhenExtendIsEnabled) {
    const Foto ascolto = foto(StatoSchermo::inAscolto(), {studio, cucina});
    const VistaSceltaRapida ammessa = VistaSceltaRapida::per(ascolto);
    EXPECT_TRUE(SelezioneSceltaRapida::estendiDopoAggiornamento(ammessa, 1, 2));
    EXPECT_FALSE(SelezioneSceltaRapida::estendiDopoAggiornamento(ammessa, std::nullopt, 2));
    EXPECT_FALSE(SelezioneSceltaRapida::estendiDopoAggiornamento(ammessa, 2, 2));
    EXPECT_FALSE(SelezioneSceltaRapida::estendiDopoAggiornamento(
        VistaSceltaRapida::per(foto(StatoSchermo::inCorso("Studio"), {studio})), 0, 1));

    EXPECT_TRUE(SelezioneSceltaRapida::estendiDopoSelezione(ascolto, 0));
    EXPECT_FALSE(SelezioneSceltaRapida::estendiDopoSelezione(ascolto, -1));
    EXPECT_FALSE(SelezioneSceltaRapida::estendiDopoSelezione(ascolto, 2));
    EXPECT_FALSE(SelezioneSceltaRapida::estendiDopoSelezione(
        con(ascolto, [](Foto& f) { f.puoEstendere = false; }), 0));
    // Off, a listed screen may be extended onto after a refresh, but moving
    // the selection only enables Extend while listening.
    EXPECT_FALSE(SelezioneSceltaRapida::estendiDopoSelezione(foto(StatoSchermo::spento(), {studio}), 0));
}

} // namespace
} // namespace orvanto
