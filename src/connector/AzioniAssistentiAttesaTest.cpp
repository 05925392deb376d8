#include "connector/Anonimato.hpp"
#include "connector/Assistenti.hpp"
#include "connector/AzioniAssistenti.hpp"
#include "control/TestMotoreControllo.hpp"
#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TemporaryFolder.hpp"
#include "transfer/TestMotoreTrasferimento.hpp"

#include <fstream>
#include <gtest/gtest.h>

using namespace orvanto;
using A = AzioniAssistenti;
using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The actions that name a computer among those a feature's discovery found,
// asked while that discovery is young: over the engine doubles, a clock moved
// by hand and a question answered "no".
class AzioniAssistentiAttesaTest : public testing::Test {
  protected:
    AzioniAssistentiAttesaTest() {
        fs::create_directories(casa / "Documenti");
        std::ofstream(file) << "nota\n";
        controllo->impostaStato(StatoPonte::inAscolto(4000));
        trasferimento->accesoFinto = trasferimento->intentoAccesoFinto = true;
        trasferimento->cartellaArrivoFinta = casa / "Arrivi";
        trasferimento->dispositiviFinti.sceltaPossibile = true;
        dispositiviSchermo = [this] { return schermi; };
        ricercaSchermoDa = [this] { return schermoDa; };
        azioni.chiedi = [this](const std::string& titolo, const std::string&, const A::Pulsanti&,
                               std::function<void(A::Risposta)> fine) {
            domande.push_back(titolo);
            fine(A::Risposta::no);
        };
    }
    ~AzioniAssistentiAttesaTest() override {
        dispositiviSchermo = schermiPrima;
        ricercaSchermoDa = ricercaPrima;
    }

    // One action naming "Studio", and how its feature comes to find it.
    struct Azione {
        const char* nome;
        AzioneAI azione;
        json argomenti;
        std::function<void()> trova;
        // Its answer when nothing is found.
        std::string rifiuto;
    };
    std::vector<Azione> azioniConNome() {
        return {
            {"control_mac", AzioneAI::comanda, {{"name", "Studio"}},
             [this] {
                 controllo->impostaTrovati(
                     {{"Studio", "studio._pc", 4000, {{TipoCollegamento::thunderbolt, "169.254.1.2"}}, {}}});
             },
             L10n::text("connettore.azione.nessun.mac")},
            {"send_files to", AzioneAI::manda, {{"paths", {file.string()}}, {"to", "Studio"}},
             [this] {
                 MacTrovato mac;
                 mac.nome = "Studio";
                 mac.servizio = "studio._ft";
                 trasferimento->dispositiviFinti.elenco = {mac};
             },
             L10n::text("connettore.azione.nessun.mac")},
            {"extend_screen with a name", AzioneAI::estendi, {{"name", "Studio"}},
             [this] {
                 DispositivoSchermo d;
                 d.nome = "Studio";
                 d.servizio = "studio._sc";
                 schermi = {d};
             },
             L10n::text("connettore.azione.schermo.nessuno")},
        };
    }
    // Nothing found, every feature's discovery begun at `da`.
    void daCapo(std::optional<Clock::TimePoint> da) {
        controllo->impostaTrovati({});
        controllo->impostaRicercaDa(da);
        trasferimento->dispositiviFinti.elenco.clear();
        trasferimento->ricercaDaFinta = da;
        schermi.clear();
        schermoDa = da;
        risposte.clear();
        domande.clear();
        principale.drain();
    }
    void chiama(const Azione& a) {
        azioni.esegui(a.azione, a.argomenti, "claude-ai", anonimato,
                      [this](RispostaAttrezzo r) { risposte.push_back(std::move(r)); });
    }
    // Time moved on by `quanto`, in the flow's steps, what fell due run.
    void avanza(Clock::Duration quanto) {
        while (quanto > Clock::Duration::zero()) {
            const auto passo = std::min<Clock::Duration>(quanto, A::passoAttesa);
            orologio.advance(passo);
            quanto -= passo;
            principale.drain();
        }
    }
    std::string risultato() const {
        return risposte.size() == 1 ? risposte[0].dati.value("result", "") : "(" + std::to_string(risposte.size()) + " answers)";
    }
    std::string testo() const { return risposte.size() == 1 ? risposte[0].frase : ""; }

    const fs::path& impostazioni = isolateSettings();
    ManualClock orologio;
    MainQueue principale{orologio};
    TemporaryFolder cartella;
    fs::path casa = fs::canonical(cartella.path()) / "casa";
    fs::path file = casa / "Documenti" / "nota.txt";
    std::shared_ptr<Defaults> deposito = Defaults::suite("attesa", cartella.path() / "impostazioni");
    std::shared_ptr<TestMotoreControllo> controllo = TestMotoreControllo::crea(principale, *deposito);
    std::shared_ptr<TestMotoreTrasferimento> trasferimento = [this] {
        MotoreTrasferimento::Ambiente ambiente;
        ambiente.principale = &principale;
        ambiente.casa = casa;
        return TestMotoreTrasferimento::crea(std::move(ambiente));
    }();
    std::vector<DispositivoSchermo> schermi;
    std::optional<Clock::TimePoint> schermoDa;
    decltype(dispositiviSchermo) schermiPrima = dispositiviSchermo;
    decltype(ricercaSchermoDa) ricercaPrima = ricercaSchermoDa;
    bool lockdown = false, acceso = true;
    std::vector<RispostaAttrezzo> risposte;
    std::vector<std::string> domande;
    Anonimato anonimato{{.attivo = [] { return false; },
                         .nomeDelMac = [] { return std::string("Banco"); },
                         .testo = [](std::string_view chiave) { return L10n::text(chiave); }}};
    A azioni{{.preferenze = *deposito,
              .lockdown = [this] { return lockdown; },
              .registra = [](const Frase&, bool) {},
              .connettoreAcceso = [this] { return acceso; },
              .controllo = [this]() -> MotoreControllo& { return *controllo; },
              .trasferimento = [this]() -> MotoreTrasferimento& { return *trasferimento; },
              .casa = [this] { return casa; },
              .rifiutoSchermo = [] { return Frase("connettore.azione.schermo.nessuno"); },
              .principale = &principale}};
};

TEST_F(AzioniAssistentiAttesaTest, ANameFoundWithinTheSettleTimeIsAskedAbout) {
    for (const auto& a : azioniConNome()) {
        SCOPED_TRACE(a.nome);
        daCapo(orologio.now());
        chiama(a);
        avanza(2s);
        EXPECT_TRUE(risposte.empty()) << risultato();
        EXPECT_TRUE(domande.empty());
        a.trova();
        avanza(A::passoAttesa);
        EXPECT_EQ(domande.size(), 1u);
        EXPECT_EQ(risultato(), "declined");
        avanza(A::assestamentoScoperta);
        EXPECT_EQ(risposte.size(), 1u) << "answered twice";
    }
}

TEST_F(AzioniAssistentiAttesaTest, ANameNotFoundIsRefusedOnceTheSettleTimeSinceDiscoveryBeganHasPassed) {
    for (const auto& a : azioniConNome()) {
        SCOPED_TRACE(a.nome);
        // The call comes two seconds into discovery: three are left.
        daCapo(orologio.now());
        avanza(2s);
        chiama(a);
        avanza(3s - A::passoAttesa);
        EXPECT_TRUE(risposte.empty()) << risultato();
        avanza(A::passoAttesa);
        EXPECT_EQ(risultato(), "not_now");
        EXPECT_EQ(testo(), a.rifiuto);
        EXPECT_TRUE(domande.empty());
    }
}

TEST_F(AzioniAssistentiAttesaTest, DiscoveryLongUnderWayOrNotRunningRefusesAtOnce) {
    for (const auto& a : azioniConNome())
        for (const auto& [caso, da] : std::vector<std::pair<const char*, std::optional<Clock::TimePoint>>>{
                 {"discovering for the settle time", orologio.now() - A::assestamentoScoperta},
                 {"discovering for long", orologio.now() - 1min},
                 {"not discovering", std::nullopt}}) {
            SCOPED_TRACE(std::string(a.nome) + ", " + caso);
            daCapo(da);
            chiama(a);
            EXPECT_EQ(risultato(), "not_now");
            EXPECT_EQ(testo(), a.rifiuto);
        }
}

TEST_F(AzioniAssistentiAttesaTest, LockdownOrTheConnectorSwitchedOffWhileARequestWaitsRefusesItUnasked) {
    struct Caso {
        const char* caso;
        bool* interruttore;
        bool valore;
        std::string testo;
    };
    for (const auto& [caso, interruttore, valore, atteso] :
         std::vector<Caso>{{"Lockdown on", &lockdown, true, L10n::text("connettore.rifiuto.lockdown")},
                           {"the connector off", &acceso, false, L10n::text("connettore.azione.spento")}}) {
        SCOPED_TRACE(caso);
        lockdown = false;
        acceso = true;
        const auto a = azioniConNome().front();
        daCapo(orologio.now());
        chiama(a);
        avanza(1s);
        *interruttore = valore;
        a.trova();
        avanza(A::passoAttesa);
        EXPECT_EQ(risultato(), "not_now");
        EXPECT_EQ(testo(), atteso);
        EXPECT_TRUE(domande.empty());
    }
}

TEST_F(AzioniAssistentiAttesaTest, AnotherNameFoundMeanwhileStillWaitsThenNamesWhatWasFound) {
    const auto a = azioniConNome().front();
    daCapo(orologio.now());
    chiama(a);
    controllo->impostaTrovati({{"Cucina", "cucina._pc", 4000, {{TipoCollegamento::thunderbolt, "169.254.1.3"}}, {}}});
    avanza(A::assestamentoScoperta - A::passoAttesa);
    EXPECT_TRUE(risposte.empty()) << risultato();
    avanza(A::passoAttesa);
    EXPECT_EQ(testo(), Frase("connettore.azione.mac.sconosciuto", {citazione("Cucina")}).testo());
}

} // namespace
