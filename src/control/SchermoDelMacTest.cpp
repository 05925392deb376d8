#include "control/SchermoDelMac.hpp"

#include "foundation/L10n.hpp"
#include "platform/resources/Resources.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvanto {
namespace {

using Uscita = std::variant<Messaggio, std::vector<SchermoVista>>;

class CanaleFinto final : public CanaleVista {
  public:
    void mandaEvento(Messaggio messaggio) override { uscite.emplace_back(messaggio); }
    void manda(Contenuto contenuto) override {
        uscite.emplace_back(std::get<Contenuto::SchermiVista>(contenuto.caso).schermi);
    }
    const std::string& nomeAltrui() const override { return nome; }
    const std::optional<std::string>& ipLocale() const override { return locale; }
    const std::optional<std::string>& ipAltrui() const override { return altrui; }
    TipoCollegamento strada() const override { return tipo; }
    const std::optional<Crypto::SymmetricKey>& chiaveSchermo() const override { return chiave; }

    std::vector<Uscita> uscite;
    std::string nome = "iPad di Anna";
    std::optional<std::string> locale = "192.168.1.2";
    std::optional<std::string> altrui = "192.168.1.9";
    TipoCollegamento tipo = TipoCollegamento::ethernet;
    std::optional<Crypto::SymmetricKey> chiave;
};

struct Registro {
    std::vector<ParametriVista> avvii;
    int keyframe = 0;
    int fermate = 0;
    int creati = 0;
};

class MotoreFinto final : public MotoreVista {
  public:
    explicit MotoreFinto(Registro& r) : r_(r) {}
    void avvia(const ParametriVista& p, std::shared_ptr<SigillatoreVista> s) override {
        EXPECT_TRUE(s);
        r_.avvii.push_back(p);
    }
    void chiediKeyframe() override { ++r_.keyframe; }
    void ferma() override { ++r_.fermate; }

  private:
    Registro& r_;
};

// Every key seals one stream per process: each bench has its own.
Crypto::SymmetricKey chiaveNuova() {
    static std::uint8_t n = 0;
    Crypto::SymmetricKey k{};
    k.fill(++n);
    return k;
}

struct Banco {
    explicit Banco(bool conFabbrica = true) : conFabbrica(conFabbrica) { canale->chiave = chiaveNuova(); }

    // Built on first use: the switches hold as the test set them.
    SchermoDelMac& crea() {
        if (servizio) return *servizio;
        AmbienteVista a;
        if (conFabbrica)
            a.creaMotore = [this]() -> std::unique_ptr<MotoreVista> {
                ++registro.creati;
                auto m = std::make_unique<MotoreFinto>(registro);
                motore = m.get();
                return m;
            };
        a.permesso = [this] { return permesso; };
        a.chiediPermesso = [this] { ++richieste; };
        a.bloccato = [this] { return bloccato; };
        a.usaBloccato = true;
        a.offreEsteso = offreEsteso;
        a.schermiGrezzi = [this] { return grezzi; };
        a.principale = [this] { return principaleId; };
        a.esteso = [this] { return esteso; };
        a.conOrologio = true;
        servizio = std::make_unique<SchermoDelMac>(std::move(a), coda);
        servizio->nota = [this](const std::string& t) { note.push_back(t); };
        servizio->suCambiamento = [this] { ++cambiamenti; };
        return *servizio;
    }

    void collega() {
        crea().collega(canale);
        canale->uscite.clear();
    }
    void arriva(const Messaggio& m) { EXPECT_TRUE(servizio->gestisci(m, false)); }
    void accendi(std::uint32_t schermo = 0, int l = 1920, int a = 1080, bool hevc = false, std::uint16_t porta = 5000) {
        arriva(Messaggio::vistaAccendi(porta, schermo, l, a, hevc));
    }
    void evento(EventoMotoreVista::Tipo tipo, MotivoVista motivo = MotivoVista::nessuno) {
        ASSERT_TRUE(motore && motore->suEvento);
        motore->suEvento({tipo, motivo});
    }
    // Accepted and running, the records cleared.
    void acceso(std::uint32_t schermo = 0) {
        collega();
        accendi(schermo);
        evento(EventoMotoreVista::Tipo::partito);
        canale->uscite.clear();
    }
    void secondi(int n) {
        for (int i = 0; i < n; ++i) {
            orologio.advance(std::chrono::seconds(1));
            coda.drain();
        }
    }
    std::vector<std::array<std::uint8_t, 32>> records() const {
        std::vector<std::array<std::uint8_t, 32>> r;
        for (const auto& u : canale->uscite)
            if (const auto* m = std::get_if<Messaggio>(&u)) r.push_back(m->codifica());
        return r;
    }
    std::vector<std::vector<SchermoVista>> elenchi() const {
        std::vector<std::vector<SchermoVista>> r;
        for (const auto& u : canale->uscite)
            if (const auto* e = std::get_if<std::vector<SchermoVista>>(&u)) r.push_back(*e);
        return r;
    }

    ManualClock orologio;
    MainQueue coda{orologio};
    std::shared_ptr<CanaleFinto> canale = std::make_shared<CanaleFinto>();
    Registro registro;
    MotoreFinto* motore = nullptr;
    bool permesso = true;
    bool bloccato = false;
    bool offreEsteso = true;
    int richieste = 0;
    int cambiamenti = 0;
    std::vector<SchermoGrezzo> grezzi{{7, true, false, 2560, 1664, "Pannello"}, {9, false, false, 1920, 1080, "Dell"}};
    std::uint32_t principaleId = 7;
    std::optional<AmbienteVista::Esteso> esteso;
    std::vector<std::string> note;
    bool conFabbrica;
    std::unique_ptr<SchermoDelMac> servizio;
};

std::array<std::uint8_t, 32> stato(StatoVista s, MotivoVista m = MotivoVista::nessuno, std::uint32_t schermo = 0,
                                   int l = 0, int a = 0, bool hevc = false, int fps = 0) {
    return Messaggio::statoVista(s, m, schermo, l, a, hevc, fps).codifica();
}
const auto disponibile = stato(StatoVista::disponibile);

TEST(SchermoDelMac, AttachSendsAvailabilityThenTheScreensList) {
    Banco b;
    b.crea().collega(b.canale);
    ASSERT_EQ(b.canale->uscite.size(), 2u);
    EXPECT_EQ(std::get<Messaggio>(b.canale->uscite[0]).codifica(), disponibile);
    const auto& elenco = std::get<std::vector<SchermoVista>>(b.canale->uscite[1]);
    ASSERT_EQ(elenco.size(), 2u);
    EXPECT_EQ(elenco[0].numero, 7u);
    EXPECT_EQ(elenco[0].tipo, SchermoVista::Tipo::principale);
    EXPECT_EQ(elenco[1].tipo, SchermoVista::Tipo::altro);
}

TEST(SchermoDelMac, WithoutAFactoryNothingIsAnnouncedAndRequestsAreTooOld) {
    Banco b(false);
    b.crea().collega(b.canale);
    EXPECT_TRUE(b.canale->uscite.empty());
    b.accendi();
    EXPECT_EQ(b.records(), (std::vector{stato(StatoVista::no, MotivoVista::sistemaVecchio)}));
}

// A request's first answer, by the state of the machine.
TEST(SchermoDelMac, RequestsAreAnsweredByTheirCase) {
    struct Caso {
        const char* nome;
        std::function<void(Banco&)> prepara;
        Messaggio richiesta;
        std::vector<std::array<std::uint8_t, 32>> attesi; // after the engine's first frame
        std::optional<std::uint32_t> avviatoSu;
    };
    const auto accesaSu = [](std::uint32_t s, int l, int a, MotivoVista m) {
        return stato(StatoVista::accesa, m, s, l, a, false, 30);
    };
    const std::vector<Caso> casi{
        {"main display", {}, Messaggio::vistaAccendi(5000, 0, 1920, 1080, false),
         {accesaSu(7, 1662, 1080, MotivoVista::nessuno)}, 7},
        {"another display", {}, Messaggio::vistaAccendi(5000, 9, 1920, 1080, false),
         {accesaSu(9, 1920, 1080, MotivoVista::nessuno)}, 9},
        {"unknown display", {}, Messaggio::vistaAccendi(5000, 42, 1920, 1080, false),
         {accesaSu(7, 1662, 1080, MotivoVista::nonTrovatoSiVedeIlPrincipale)}, 7},
        {"HEVC asked", {}, Messaggio::vistaAccendi(5000, 0, 1920, 1080, true),
         {accesaSu(7, 1662, 1080, MotivoVista::nessuno)}, 7},
        {"extended display not offered",
         [](Banco& b) {
             b.esteso = AmbienteVista::Esteso{9, "Studio"};
             b.offreEsteso = false;
         },
         Messaggio::vistaAccendi(5000, 9, 1920, 1080, false), {stato(StatoVista::no, MotivoVista::nonOfferto)},
         std::nullopt},
        {"invalid request", {}, Messaggio::vistaAccendi(0, 0, 1920, 1080, false),
         {stato(StatoVista::no, MotivoVista::richiestaNonValida)}, std::nullopt},
        {"locked", [](Banco& b) { b.bloccato = true; }, Messaggio::vistaAccendi(5000, 0, 1920, 1080, false),
         {stato(StatoVista::no, MotivoVista::bloccato)}, std::nullopt},
        {"no addresses", [](Banco& b) { b.canale->altrui.reset(); },
         Messaggio::vistaAccendi(5000, 0, 1920, 1080, false), {stato(StatoVista::no, MotivoVista::guasto)},
         std::nullopt},
        {"no view key", [](Banco& b) { b.canale->chiave.reset(); },
         Messaggio::vistaAccendi(5000, 0, 1920, 1080, false), {stato(StatoVista::no, MotivoVista::guasto)},
         std::nullopt},
        {"no screens", [](Banco& b) { b.grezzi.clear(); }, Messaggio::vistaAccendi(5000, 0, 1920, 1080, false),
         {stato(StatoVista::no, MotivoVista::guasto)}, std::nullopt},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Banco d;
        if (caso.prepara) caso.prepara(d);
        d.collega();
        d.arriva(caso.richiesta);
        if (caso.avviatoSu) {
            ASSERT_EQ(d.registro.avvii.size(), 1u);
            EXPECT_EQ(d.registro.avvii[0].schermo, *caso.avviatoSu);
            EXPECT_FALSE(d.registro.avvii[0].hevc);
            EXPECT_TRUE(d.records().empty());
            d.evento(EventoMotoreVista::Tipo::partito);
            EXPECT_EQ(d.servizio->fase(), SchermoDelMac::Fase::accesa);
        } else {
            EXPECT_TRUE(d.registro.avvii.empty());
        }
        EXPECT_EQ(d.records(), caso.attesi);
    }
}

// The prompt comes once per process: only this case may meet a missing permission.
TEST(SchermoDelMac, PermissionMissingTwicePromptsOnce) {
    Banco b;
    b.permesso = false;
    b.collega();
    b.accendi();
    b.accendi();
    EXPECT_EQ(b.richieste, 1);
    EXPECT_EQ(b.records(), (std::vector{stato(StatoVista::no, MotivoVista::permesso),
                                        stato(StatoVista::no, MotivoVista::permesso)}));
}

TEST(SchermoDelMac, OutputSizeKeepsTheAspectWithinTheLinksCap) {
    for (const auto& [tipo, l, a] : {std::tuple{TipoCollegamento::ethernet, 2462, 1600},
                                     std::tuple{TipoCollegamento::wifi, 1846, 1200}}) {
        SCOPED_TRACE(TipoCollegamento(tipo).rawValue());
        Banco b;
        b.canale->tipo = tipo;
        b.collega();
        b.accendi(0, 2732, 2048);
        ASSERT_EQ(b.registro.avvii.size(), 1u);
        const auto& p = b.registro.avvii[0];
        EXPECT_EQ(p.larghezza, l);
        EXPECT_EQ(p.altezza, a);
        const bool wifi = tipo == TipoCollegamento::wifi;
        EXPECT_EQ(p.banda, wifi ? 4'000'000 : 10'000'000);
        EXPECT_EQ(p.bandaMassima, wifi ? 8'000'000 : 16'000'000);
        EXPECT_EQ(p.sorgente, "192.168.1.2");
        EXPECT_EQ(p.destinazione, "192.168.1.9");
        EXPECT_EQ(p.porta, 5000);
        EXPECT_EQ(p.fotogrammi, 30);
    }
}

TEST(SchermoDelMac, TheSameRequestWhileOnResendsAndAsksForAKeyframe) {
    Banco b;
    b.acceso();
    b.accendi();
    EXPECT_EQ(b.registro.avvii.size(), 1u);
    EXPECT_EQ(b.registro.keyframe, 1);
    EXPECT_EQ(b.records(), (std::vector{stato(StatoVista::accesa, MotivoVista::nessuno, 7, 1662, 1080, false, 30)}));
}

TEST(SchermoDelMac, RequestsThatNeedAViewDoNothingWithoutOne) {
    Banco b;
    b.collega();
    b.arriva(Messaggio::vistaScegli(9));
    b.arriva(Messaggio::vistaKeyframe());
    EXPECT_TRUE(b.canale->uscite.empty());
    EXPECT_EQ(b.registro.keyframe, 0);
    b.arriva(Messaggio::vistaSpegni());
    EXPECT_EQ(b.records(), (std::vector{disponibile}));
    EXPECT_TRUE(b.note.empty());
}

TEST(SchermoDelMac, ChoosingAndSwitchingOffWhileOn) {
    Banco b;
    b.acceso();
    b.arriva(Messaggio::vistaScegli(9));
    ASSERT_EQ(b.registro.avvii.size(), 2u);
    EXPECT_EQ(b.registro.avvii[1].schermo, 9u);
    b.evento(EventoMotoreVista::Tipo::partito);
    EXPECT_EQ(b.servizio->nomeSchermoInVista(), "Dell");
    b.arriva(Messaggio::vistaSpegni());
    EXPECT_EQ(b.registro.fermate, 1);
    EXPECT_EQ(b.servizio->fase(), SchermoDelMac::Fase::spenta);
    EXPECT_EQ(b.servizio->nomeSchermoInVista(), std::nullopt);
    EXPECT_EQ(b.records(), (std::vector{stato(StatoVista::accesa, MotivoVista::nessuno, 9, 1920, 1080, false, 30),
                                        disponibile}));
    ASSERT_FALSE(b.note.empty());
    EXPECT_EQ(b.note.back(), L10n::format("pcl.vista.spenta", {"iPad di Anna"}));
}

TEST(SchermoDelMac, ARefusalWhileOnIsFollowedByTheRunningState) {
    Banco b;
    b.acceso();
    b.arriva(Messaggio::vistaAccendi(0, 0, 1920, 1080, false));
    EXPECT_EQ(b.records(), (std::vector{stato(StatoVista::no, MotivoVista::richiestaNonValida),
                                        stato(StatoVista::accesa, MotivoVista::nessuno, 7, 1662, 1080, false, 30)}));
    EXPECT_EQ(b.servizio->fase(), SchermoDelMac::Fase::accesa);
}

TEST(SchermoDelMac, TheListSkipsIdZeroAndHoldsSixteen) {
    Banco b;
    b.grezzi.clear();
    b.grezzi.push_back({0, false, false, 800, 600, "nulla"});
    for (std::uint32_t n = 1; n <= 17; ++n)
        b.grezzi.push_back({n, false, n == 3, 800, 600, "S\n" + std::to_string(n)});
    b.principaleId = 5;
    b.esteso = AmbienteVista::Esteso{2, std::nullopt};
    b.crea().collega(b.canale);
    const auto elenchi = b.elenchi();
    ASSERT_EQ(elenchi.size(), 1u);
    const auto& e = elenchi[0];
    ASSERT_EQ(e.size(), 16u);
    EXPECT_EQ(e[0].numero, 5u);
    EXPECT_TRUE(e[0].principale);
    for (std::size_t i = 1; i < e.size(); ++i) EXPECT_NE(e[i].numero, 0u);
    EXPECT_EQ(e[1].numero, 1u);
    EXPECT_EQ(e[2].tipo, SchermoVista::Tipo::estesoDaOrvanto);
    EXPECT_EQ(e[2].nome, "S 2");
    EXPECT_TRUE(e[3].duplicato);
    EXPECT_EQ(e[15].numero, 16u);
}

TEST(SchermoDelMac, TheViewedDisplayResizedRestartsOnIt) {
    Banco b;
    b.acceso(9);
    b.grezzi[1].larghezza = 1280;
    b.grezzi[1].altezza = 720;
    b.servizio->schermiCambiati();
    ASSERT_EQ(b.elenchi().size(), 1u);
    ASSERT_EQ(b.registro.avvii.size(), 2u);
    EXPECT_EQ(b.registro.avvii[1].schermo, 9u);
    EXPECT_EQ(b.registro.avvii[1].larghezza, 1280);
    b.evento(EventoMotoreVista::Tipo::partito);
    EXPECT_EQ(b.note.back(), L10n::format("pcl.vista.cambiata", {"Dell"}));
    // Nothing changed: nothing is sent or restarted.
    b.canale->uscite.clear();
    b.servizio->schermiCambiati();
    EXPECT_TRUE(b.canale->uscite.empty());
    EXPECT_EQ(b.registro.avvii.size(), 2u);
}

TEST(SchermoDelMac, TheViewedDisplayUnpluggedMovesToTheMainOne) {
    Banco b;
    b.acceso(9);
    b.grezzi.pop_back();
    b.servizio->schermiCambiati();
    ASSERT_EQ(b.registro.avvii.size(), 2u);
    EXPECT_EQ(b.registro.avvii[1].schermo, 7u);
    EXPECT_EQ(b.note.back(), L10n::text("pcl.vista.sparito"));
    b.evento(EventoMotoreVista::Tipo::partito);
    EXPECT_EQ(b.records(), (std::vector{stato(StatoVista::accesa, MotivoVista::sparitoSiVedeIlPrincipale, 7, 1662,
                                              1080, false, 30)}));
}

TEST(SchermoDelMac, ALockStopsTheViewAtTheNextTickAndIsAnnouncedWhenIdle) {
    Banco b;
    b.acceso();
    b.bloccato = true;
    b.secondi(1);
    EXPECT_EQ(b.records(), (std::vector{stato(StatoVista::fermata, MotivoVista::bloccato)}));
    EXPECT_EQ(b.registro.fermate, 1);

    Banco idle;
    idle.collega();
    idle.bloccato = true;
    idle.secondi(4);
    EXPECT_TRUE(idle.records().empty());
    idle.secondi(1);
    EXPECT_EQ(idle.records(), (std::vector{stato(StatoVista::nonDisponibile, MotivoVista::bloccato)}));
    idle.secondi(5);
    EXPECT_EQ(idle.records().size(), 1u);
}

TEST(SchermoDelMac, EngineEventsEndTheViewWithTheirReasons) {
    using Tipo = EventoMotoreVista::Tipo;
    struct Caso {
        Tipo tipo;
        MotivoVista motivo;
        bool partito;
        std::array<std::uint8_t, 32> atteso;
    };
    for (const auto& c : {Caso{Tipo::fermatoDalSistema, {}, true, stato(StatoVista::fermata, MotivoVista::catturaFermata)},
                          Caso{Tipo::silenzio, {}, true, stato(StatoVista::fermata, MotivoVista::videoNonArriva)},
                          Caso{Tipo::nonPartito, MotivoVista::codificatore, false,
                               stato(StatoVista::no, MotivoVista::codificatore)},
                          Caso{Tipo::nonPartito, MotivoVista::codificatore, true,
                               stato(StatoVista::fermata, MotivoVista::codificatore)},
                          Caso{Tipo::schermoSparito, {}, true, stato(StatoVista::fermata, MotivoVista::catturaFermata)}}) {
        SCOPED_TRACE(int(c.tipo));
        Banco b;
        b.collega();
        b.accendi();
        if (c.partito) b.evento(Tipo::partito);
        b.canale->uscite.clear();
        b.evento(c.tipo, c.motivo);
        EXPECT_EQ(b.records(), (std::vector{c.atteso}));
        EXPECT_EQ(b.servizio->fase(), SchermoDelMac::Fase::spenta);
        // The engine is kept, and starts again on the next request.
        b.accendi();
        EXPECT_EQ(b.registro.creati, 1);
        EXPECT_EQ(b.registro.avvii.size(), 2u);
    }
}

TEST(SchermoDelMac, ACommandingSideConsumesViewRecordsAndAnswersNothing) {
    Banco b;
    b.collega();
    for (const auto& m : {Messaggio::vistaAccendi(5000, 0, 1920, 1080, false), Messaggio::vistaSpegni(),
                          Messaggio::statoVista(StatoVista::accesa, MotivoVista::nessuno, 1, 2, 2, false, 30)})
        EXPECT_TRUE(b.servizio->gestisci(m, true));
    EXPECT_FALSE(b.servizio->gestisci(Messaggio{TipoMessaggio::movimento}, true));
    EXPECT_FALSE(b.servizio->gestisci(Messaggio{TipoMessaggio::movimento}, false));
    EXPECT_TRUE(b.canale->uscite.empty());
    EXPECT_TRUE(b.registro.avvii.empty());
}

TEST(SchermoDelMac, DetachingStopsTheEngineAndTheClock) {
    Banco b;
    b.acceso();
    b.servizio->stacca();
    EXPECT_EQ(b.registro.fermate, 1);
    EXPECT_EQ(b.servizio->fase(), SchermoDelMac::Fase::spenta);
    b.bloccato = true;
    b.secondi(5);
    EXPECT_TRUE(b.canale->uscite.empty());
}

TEST(SchermoDelMac, NotesCarryANameLiterally) {
    Banco b;
    b.grezzi[0].nome = "Schermo %@ %d";
    b.collega();
    b.accendi();
    b.evento(EventoMotoreVista::Tipo::partito);
    ASSERT_EQ(b.note.size(), 1u);
    EXPECT_NE(b.note[0].find("Schermo %@ %d"), std::string::npos);
    EXPECT_NE(b.note[0].find("iPad di Anna"), std::string::npos);
}

TEST(SchermoDelMac, NotesResolveInItalianAndEnglish) {
    const std::vector<std::pair<const char*, L10n::Arguments>> note{
        {"pcl.vista.accesa", {"A%@", "B%@", 1662, 1080}},
        {"pcl.vista.cambiata", {"B%@"}},
        {"pcl.vista.fermata", {"C%@"}},
        {"pcl.vista.no", {"C%@"}},
        {"pcl.vista.spenta", {"A%@"}},
        {"pcl.vista.sparito", {}},
        {"pc.status.obeying.vista", {"B%@"}},
    };
    for (const char* lingua : {"it", "en"}) {
        const auto tabelle = L10n::Tables::load(Resources::root() / "l10n", lingua);
        for (const auto& [chiave, argomenti] : note) {
            SCOPED_TRACE(std::string(lingua) + " " + chiave);
            ASSERT_NE(tabelle.text(chiave), chiave);
            const auto testo = tabelle.format(chiave, argomenti);
            for (const auto& a : argomenti)
                if (const auto* s = std::get_if<std::string>(&a.value)) EXPECT_NE(testo.find(*s), std::string::npos);
        }
        for (int codice : {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 20, 21})
            EXPECT_NE(tabelle.text("vista.motivo." + std::to_string(codice)), "vista.motivo." + std::to_string(codice));
    }
    EXPECT_EQ(SchermoDelMac::testo("nessuna.chiave.cosi", {}), std::nullopt);
    EXPECT_EQ(SchermoDelMac::testo("pc.status.obeying.vista", {"Dell"}), L10n::format("pc.status.obeying.vista", {"Dell"}));
}

} // namespace
} // namespace orvanto
