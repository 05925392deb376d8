#include "transfer/MotoreTrasferimento.hpp"

#include "peer/AutorizzazioniControllo.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TemporaryFolder.hpp"
#include "transfer/Annulla.hpp"
#include "transfer/Ascoltatore.hpp"
#include "transfer/Autorizzazioni.hpp"
#include "transfer/DestinatariFile.hpp"
#include "transfer/ErroreCanale.hpp"
#include "transfer/NotificheTrasferimento.hpp"
#include "transfer/Preferenze.hpp"
#include "transfer/TestoFT.hpp"

#include <atomic>
#include <chrono>
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

namespace orvanto {

void PrintTo(const FTStatusRowView::State& s, std::ostream* os) {
    *os << "{" << static_cast<int>(s.caso) << " " << s.trasporto << " " << s.soggetto << " "
        << (s.mbs ? std::to_string(*s.mbs) : "-") << "}";
}

namespace {

using namespace std::chrono_literals;
using St = FTStatusRowView::State;
using Cs = St::Caso;
using Entry = FTReceivedLogView::Entry;

struct SchermoProva final : SchermoTrasferimento {
    struct Avanzamento {
        std::optional<double> frazione;
        std::string fatti, totale;
        int inCoda = 0;
    };
    std::vector<St> stati;
    std::vector<std::vector<Entry>> registri;
    std::vector<int> oggi;
    std::vector<Avanzamento> avanzamenti;
    int dispositivi = 0;
    void mostraStato(const St& s) override { stati.push_back(s); }
    void mostraRegistro(const std::vector<Entry>& v, int n) override {
        registri.push_back(v);
        oggi.push_back(n);
    }
    void mostraAvanzamento(std::optional<double> f, const std::string& a, const std::string& b,
                           int c) override {
        avanzamenti.push_back({f, a, b, c});
    }
    void mostraDispositivi(const std::vector<MacTrovato>&, const std::optional<std::string>&, bool) override {
        ++dispositivi;
    }
};

struct ScopertaProva final : ScopertaMotore {
    std::vector<MacTrovato> visti;
    std::vector<std::uint16_t> annunci;
    int ritiri = 0, riavvii = 0, riprove = 0, aggiornamenti = 0;
    bool firma = false;
    void annuncia(std::uint16_t porta) override { annunci.push_back(porta); }
    void cerca() override {}
    void ritira() override { ++ritiri; }
    void fermaRicerca() override {}
    void riavviaRicerca() override { ++riavvii; }
    void riprovaTutti() override { ++riprove; }
    void aggiornaTXT() override { ++aggiornamenti; }
    bool firmaCambiata() const override { return firma; }
    std::vector<MacTrovato> elenco() const override { return visti; }
};

MacTrovato macDiProva(const std::string& nome, int porta = 7000) {
    MacTrovato mac;
    mac.nome = nome;
    mac.servizio = nome;
    mac.porta = porta;
    mac.percorso = Percorso{"169.254.1.1", "thunderbolt0", "Thunderbolt Bridge",
                            TipoCollegamento::thunderbolt, "169.254.1.2"};
    return mac;
}

// What the fake sender does with one item: its outcome, after its cancel
// token was cancelled when `attendeAnnullo`.
struct Copione {
    std::optional<ErroreCanale> errore;
    std::int64_t byte = 1000;
    bool attendeAnnullo = false;
};

// Sent until cancelled.
const Copione annullabile{std::nullopt, 1000, true};

struct InvioVisto {
    std::string nome;
    bool nuovoInvio = false;
    bool risolto = false;
    std::string servizio;
};

class MotoreTrasferimentoTest : public ::testing::Test {
  protected:
    TemporaryFolder casa;
    ManualClock orologio;
    MainQueue principale{orologio};
    std::shared_ptr<SchermoProva> schermo = std::make_shared<SchermoProva>();
    std::shared_ptr<ScopertaProva> scoperta;
    std::shared_ptr<NotificheTrasferimento> notifiche = NotificheTrasferimento::crea(principale);
    std::vector<NotificaTrasferimento> avvisi;
    bool cavo = true;
    std::string impronta = "thunderbolt0=169.254.1.1";
    bool automatico = false;
    std::chrono::system_clock::time_point oraCivile = std::chrono::system_clock::now();

    std::mutex serratura;
    std::deque<std::function<double()>> misure; // under serratura
    std::vector<Clock::TimePoint> misureFatte;  // under serratura
    std::map<std::string, Copione> copioni;     // under serratura
    std::vector<InvioVisto> inviiVisti;         // under serratura
    std::atomic<int> inviiFiniti{0};

    std::shared_ptr<MotoreTrasferimento> motore;

    void SetUp() override {
        isolateSettings();
        for (auto chiave : {Preferenze::chiaveCartellaArrivo, Preferenze::chiaveCartellaPersonale})
            Defaults::standard().remove(chiave);
        avvisi.clear();
        misure.clear();
        misureFatte.clear();
        copioni.clear();
        inviiVisti.clear();
        inviiFiniti = 0;
        schermo = std::make_shared<SchermoProva>();
        notifiche->mostra = [this](const NotificaTrasferimento& n) { avvisi.push_back(n); };
        MotoreTrasferimento::Ambiente a;
        a.principale = &principale;
        a.casa = casa.path();
        a.cablate = [this] {
            return cavo ? std::vector<InterfacciaCavo>{{"thunderbolt0", TipoCollegamento::thunderbolt,
                                                        "Thunderbolt Bridge", "169.254.1.1"}}
                        : std::vector<InterfacciaCavo>{};
        };
        a.impronta = [this] { return impronta; };
        a.automatico = [this] { return automatico; };
        a.oraCivile = [this] { return oraCivile; };
        a.creaScoperta = [this] {
            scoperta = std::make_shared<ScopertaProva>();
            return scoperta;
        };
        a.misura = [this](const Mittente::Verso&, int) {
            std::function<double()> prossima = [] { return 0.0 + throw_nonAncora(); };
            {
                const std::lock_guard blocco(serratura);
                misureFatte.push_back(orologio.now());
                if (!misure.empty()) {
                    prossima = misure.front();
                    misure.pop_front();
                }
            }
            return prossima();
        };
        a.inviaFile = [this](const std::filesystem::path& p, const Mittente::Invio& invio) {
            Copione copione;
            {
                const std::lock_guard blocco(serratura);
                inviiVisti.push_back(
                    {p.filename().string(), invio.nuovoInvio, invio.risolto, invio.servizio});
                if (const auto c = copioni.find(p.filename().string()); c != copioni.end())
                    copione = c->second;
            }
            struct Fine {
                std::atomic<int>& n;
                ~Fine() { ++n; }
            } fine{inviiFiniti};
            if (copione.attendeAnnullo) {
                const auto limite = std::chrono::steady_clock::now() + 30s;
                while (!invio.annulla->chiesto() && std::chrono::steady_clock::now() < limite)
                    std::this_thread::sleep_for(1ms);
                throw ErroreCanale::annullato();
            }
            if (copione.errore) throw *copione.errore;
            if (invio.suAvanzamento) invio.suAvanzamento(copione.byte, copione.byte);
            return Mittente::Esito{copione.byte, 0.5};
        };
        a.notifiche = notifiche;
        motore = MotoreTrasferimento::crea(std::move(a));
        motore->impostaSchermo(schermo);
    }

    void TearDown() override {
        motore.reset();
        GlobalQueue::waitIdle(30s);
    }

    static double throw_nonAncora() { throw ErroreCanale::nonAncora(); }

    void misuraCosi(std::function<double()> esito) {
        const std::lock_guard blocco(serratura);
        misure.push_back(std::move(esito));
    }
    std::size_t misureContate() {
        const std::lock_guard blocco(serratura);
        return misureFatte.size();
    }
    void copione(const std::string& nome, Copione c) {
        const std::lock_guard blocco(serratura);
        copioni[nome] = c;
    }
    std::vector<InvioVisto> visti() {
        const std::lock_guard blocco(serratura);
        return inviiVisti;
    }
    bool attendi(const std::function<bool()>& fatto) { return principale.runUntil(fatto, 30s); }
    void avanza(Clock::Duration quanto) {
        orologio.advance(quanto);
        principale.drain();
    }
    // Second by second, so that what each step arms starts from its own time.
    void avanzaAPassi(std::chrono::seconds quanto) {
        for (int i = 0; i < quanto.count(); ++i) {
            avanza(1s);
            quiete();
        }
    }
    // Drains until nothing more is in flight: what the background sent back has run.
    void quiete() {
        for (;;) {
            ASSERT_TRUE(GlobalQueue::waitIdle(30s));
            principale.drain();
            if (GlobalQueue::running() == 0) return;
        }
    }
    // On with one partner, measured with a figure.
    void acceso(const std::string& nome = "Studio", double mibs = 100) {
        ASSERT_TRUE(motore->accendi());
        misuraCosi([mibs] { return mibs; });
        scoperta->visti.push_back(macDiProva(nome));
        motore->trovato(scoperta->visti.back());
        quiete();
        ASSERT_EQ(motore->stato(), St::connected("Thunderbolt Bridge", nome, static_cast<int>(mibs)));
    }
    std::filesystem::path file(const std::string& nome) {
        const auto p = casa.path() / "da" / nome;
        std::filesystem::create_directories(p.parent_path());
        return p;
    }
    std::vector<MotoreTrasferimento::Elemento> elementi(std::initializer_list<const char*> nomi) {
        std::vector<MotoreTrasferimento::Elemento> v;
        for (const char* n : nomi)
            v.push_back({file(n), false});
        return v;
    }
    void inviaEAttendi(std::initializer_list<const char*> nomi, int quanti) {
        const int prima = inviiFiniti;
        motore->accoda(elementi(nomi));
        ASSERT_TRUE(attendi([&] { return inviiFiniti >= prima + quanti && !motore->occupato(); }));
        quiete();
    }
    std::vector<std::string> registroNomi() {
        std::vector<std::string> v;
        for (const auto& r : motore->registro())
            v.push_back(r.voce.name + (r.riuscito ? "+" : "-"));
        return v;
    }
};

TEST_F(MotoreTrasferimentoTest, FourFailedMeasurementsRetryAfterSevenNineAndNineSecondsThenBlock) {
    ASSERT_TRUE(motore->accendi());
    for (int i = 0; i < 4; ++i)
        misuraCosi([]() -> double { throw ErroreCanale::connessioneChiusa(); });
    scoperta->visti.push_back(macDiProva("Studio"));
    motore->trovato(scoperta->visti.back());
    quiete();
    EXPECT_EQ(motore->stato(), St::reconnecting("Studio", std::nullopt));
    for (const auto attesa : {7s, 9s, 9s}) {
        const auto prima = misureContate();
        avanzaAPassi(attesa - 1s);
        EXPECT_EQ(misureContate(), prima) << attesa.count();
        avanzaAPassi(1s);
        EXPECT_EQ(misureContate(), prima + 1) << attesa.count();
    }
    EXPECT_EQ(motore->stato(), St::semplice(Cs::blocked));
    EXPECT_EQ(scoperta->riavvii, 3);
    std::vector<Cs> casi;
    for (const auto& s : schermo->stati)
        if (s.caso == Cs::reconnecting || s.caso == Cs::blocked) casi.push_back(s.caso);
    EXPECT_EQ(casi, (std::vector<Cs>{Cs::reconnecting, Cs::reconnecting, Cs::reconnecting, Cs::blocked}));
    avanza(60s);
    quiete();
    EXPECT_EQ(misureContate(), 4u);
}

TEST_F(MotoreTrasferimentoTest, ARefusalShowsRefusedForTwoSecondsThenConnectedWithoutFigure) {
    ASSERT_TRUE(motore->accendi());
    misuraCosi([]() -> double { throw ErroreCanale::rifiutatoDallAltro(); });
    scoperta->visti.push_back(macDiProva("Studio"));
    motore->trovato(scoperta->visti.back());
    quiete();
    EXPECT_EQ(motore->stato(), St::refused("Studio"));
    avanza(1900ms);
    EXPECT_EQ(motore->stato(), St::refused("Studio"));
    avanza(100ms);
    EXPECT_EQ(motore->stato(), St::connected("Thunderbolt Bridge", "Studio", std::nullopt));
}

TEST_F(MotoreTrasferimentoTest, AnUnknownPeersMeasurementConnectsWithoutFigure) {
    ASSERT_TRUE(motore->accendi());
    scoperta->visti.push_back(macDiProva("Studio"));
    motore->trovato(scoperta->visti.back());
    EXPECT_EQ(motore->stato(), St::waiting("Thunderbolt Bridge"));
    quiete();
    EXPECT_EQ(motore->stato(), St::connected("Thunderbolt Bridge", "Studio", std::nullopt));
}

TEST_F(MotoreTrasferimentoTest, AMeasurementEndingAfterAnotherChoiceChangesNothing) {
    acceso("Studio");
    scoperta->visti.push_back(macDiProva("Portatile"));
    misuraCosi([] { return 10.0; });
    motore->scegli("Portatile");
    quiete();
    EXPECT_EQ(motore->stato(), St::connected("Thunderbolt Bridge", "Portatile", 10));
    const auto stati = schermo->stati.size();
    // A late answer for the peer left behind.
    motore->trovato(macDiProva("Studio"));
    EXPECT_EQ(motore->partner()->servizio, "Portatile");
    EXPECT_EQ(schermo->stati.size(), stati);
}

TEST_F(MotoreTrasferimentoTest, ThreeFilesAreOneBatchOpenedOnceAndNotifiedOnce) {
    acceso();
    inviaEAttendi({"a", "b", "c"}, 3);
    const auto v = visti();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ((std::vector<bool>{v[0].nuovoInvio, v[1].nuovoInvio, v[2].nuovoInvio}),
              (std::vector<bool>{true, false, false}));
    EXPECT_EQ(v[0].servizio, "Studio");
    EXPECT_EQ(registroNomi(), (std::vector<std::string>{"c+", "b+", "a+"}));
    ASSERT_EQ(avvisi.size(), 1u);
    EXPECT_EQ(avvisi[0].titolo, testoFT("ft.notify.sent.many", {"Studio"}));
    EXPECT_EQ(motore->riuscitiOggi(), 3);
    EXPECT_FALSE(schermo->avanzamenti.back().frazione);
}

TEST_F(MotoreTrasferimentoTest, SendOutcomesByError) {
    struct Caso {
        const char* nome;
        std::optional<ErroreCanale> errore;
        std::vector<std::string> registro; // newest first
        std::size_t avvisi;
    };
    const std::vector<Caso> casi{
        // Busy on the second item drops the third; both failures notified.
        {"occupato", ErroreCanale::occupato(), {"z+", "c-", "b-", "a+"}, 3},
        {"scaduta", ErroreCanale::scaduta(), {"z+", "c-", "b-", "a+"}, 3},
        {"chiaveCambiata", ErroreCanale::chiaveCambiata(), {"z+", "c-", "b-", "a+"}, 3},
        {"nonAbbinato", ErroreCanale::nonAbbinato(), {"z+", "c-", "b-", "a+"}, 3},
        // A generic failure fails its item only.
        {"generico", ErroreCanale::fileNonLeggibile("/x"), {"z+", "c+", "b-", "a+"}, 3},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        TearDown();
        SetUp();
        acceso();
        copione("b", {caso.errore, 1000, false});
        inviaEAttendi({"a", "b", "c"}, caso.registro[1] == "c-" ? 2 : 3);
        inviaEAttendi({"z"}, 1);
        EXPECT_EQ(registroNomi(), caso.registro);
        EXPECT_EQ(avvisi.size(), caso.avvisi);
        if (caso.registro[1] == "c-") {
            ASSERT_GE(avvisi.size(), 2u);
            EXPECT_EQ(avvisi[1].titolo, testoFT("ft.notify.notsent.many", {"Studio"}));
        }
    }
}

TEST_F(MotoreTrasferimentoTest, ACancelGivesNoNoticeAndForgetsTheBatch) {
    acceso();
    copione("a", annullabile);
    motore->accoda(elementi({"a", "b"}));
    ASSERT_TRUE(motore->occupato());
    motore->annullaInvio();
    ASSERT_TRUE(attendi([&] { return !motore->occupato(); }));
    quiete();
    EXPECT_EQ(registroNomi(), (std::vector<std::string>{"b-", "a-"}));
    EXPECT_EQ(motore->registro()[1].voce.reason, ErroreCanale::annullato().errorDescription());
    EXPECT_TRUE(avvisi.empty());
    EXPECT_EQ(visti().size(), 1u);
}

// What the engine asks of its send widget, in order.
class WidgetRegistrato final : public WidgetInvio {
  public:
    explicit WidgetRegistrato(std::vector<std::string>& chiamate) : chiamate_(chiamate) {}
    void impostaAngolo(AngoloWidget angolo) override { segna("angolo", valoreGrezzo(angolo)); }
    void impostaMisura(MisuraWidget misura) override { segna("misura", valoreGrezzo(misura)); }
    void impostaPosizioneLibera(std::optional<Punto> posizione) override {
        chiamate_.push_back(posizione ? "posizione " + std::to_string(int(posizione->x)) + "," +
                                            std::to_string(int(posizione->y))
                                      : "posizione nessuna");
    }
    void impostaModo(ModoWidget modo) override { segna("modo", valoreGrezzo(modo)); }
    void impostaDestinazione(const std::string& nome) override { chiamate_.push_back("destinazione " + nome); }
    void accendi() override { chiamate_.emplace_back("accendi"); }
    void spegni() override { chiamate_.emplace_back("spegni"); }

  private:
    void segna(const char* cosa, int valore) { chiamate_.push_back(std::string(cosa) + " " + std::to_string(valore)); }
    std::vector<std::string>& chiamate_;
};

TEST_F(MotoreTrasferimentoTest, TheSendWidgetComesWithThePartnerInTheStoredSettingsAndHandsItsDropsOn) {
    std::vector<std::string> chiamate;
    WidgetRegistrato* widget = nullptr;
    MotoreTrasferimento::creaWidget = [&] {
        auto nuovo = std::make_unique<WidgetRegistrato>(chiamate);
        widget = nuovo.get();
        return nuovo;
    };
    Preferenze::impostaPosizioneWidget(Preferenze::Punto{300, 200});
    ASSERT_TRUE(motore->accendi());
    EXPECT_EQ(widget, nullptr) << "no partner yet, no widget";
    scoperta->visti.push_back(macDiProva("Studio"));
    motore->trovato(scoperta->visti.back());
    quiete();
    ASSERT_NE(widget, nullptr);
    // Nothing else stored: always shown, medium, bottom right.
    ASSERT_GE(chiamate.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(chiamate.begin(), chiamate.begin() + 6),
              (std::vector<std::string>{"angolo 3", "misura 1", "posizione 300,200", "modo 0",
                                        "destinazione Studio", "accendi"}));
    widget->alRilascio({file("a"), file("cartella")});
    EXPECT_TRUE(visti().empty()) << "handed on through the main queue";
    ASSERT_TRUE(attendi([&] { return visti().size() == 2; }));
    EXPECT_EQ(visti()[0].nome, "a");
    EXPECT_EQ(visti()[1].nome, "cartella");
    quiete();
    motore->spegni();
    EXPECT_EQ(chiamate.back(), "spegni");
    MotoreTrasferimento::creaWidget = {};
}

TEST_F(MotoreTrasferimentoTest, ItemsQueuedWithoutPartnerWaitForOne) {
    ASSERT_TRUE(motore->accendi());
    motore->accoda(elementi({"libero"}));
    EXPECT_TRUE(motore->occupato());
    EXPECT_TRUE(visti().empty());
    scoperta->visti.push_back(macDiProva("Studio"));
    motore->trovato(scoperta->visti.back());
    // Sent once an item is added or one finishes, not by the partner's coming.
    inviaEAttendi({"altro"}, 2);
    ASSERT_EQ(visti().size(), 2u);
    EXPECT_EQ(visti()[0].nome, "libero");
    EXPECT_EQ(visti()[0].servizio, "Studio");
}

TEST_F(MotoreTrasferimentoTest, ChoosingWhileSendingOnlyNotifies) {
    acceso("Studio");
    scoperta->visti.push_back(macDiProva("Portatile"));
    copione("a", annullabile);
    motore->accoda(elementi({"a"}));
    int osservato = 0;
    motore->suCambiamento["prova"] = [&] { ++osservato; };
    const auto stati = schermo->stati.size();
    motore->scegli("Portatile");
    EXPECT_EQ(motore->partner()->servizio, "Studio");
    EXPECT_EQ(schermo->stati.size(), stati);
    EXPECT_EQ(osservato, 1);
    EXPECT_FALSE(motore->dispositivi().sceltaPossibile);
    motore->annullaInvio();
    ASSERT_TRUE(attendi([&] { return !motore->occupato(); }));
    quiete();
}

TEST_F(MotoreTrasferimentoTest, ATargetChangeFailsItemsBoundElsewhereAndKeepsUnboundOnes) {
    acceso("Studio");
    copione("a", annullabile);
    motore->accoda(elementi({"a"}));
    motore->accoda(elementi({"b"})); // bound to Studio
    scoperta->visti.clear();
    motore->perso("Studio");
    motore->annullaInvio();
    ASSERT_TRUE(attendi([&] { return inviiFiniti >= 1; }));
    quiete();
    motore->accoda(elementi({"libero"})); // no partner: bound to none
    scoperta->visti = {macDiProva("Portatile")};
    misuraCosi([] { return 5.0; });
    motore->scegli("Portatile");
    quiete();
    EXPECT_EQ(motore->partner()->servizio, "Portatile");
    EXPECT_EQ(motore->registro().front().voce, Entry::failed("b", testoFT("ft.target.changed")));
    EXPECT_TRUE(motore->occupato());
    inviaEAttendi({"dopo"}, 2);
    const auto v = visti();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[1].nome, "libero");
    EXPECT_EQ(v[1].servizio, "Portatile");
    EXPECT_EQ(v[2].nome, "dopo");
}

TEST_F(MotoreTrasferimentoTest, FermaTuttoWhileAFileMovesFreesTheLink) {
    acceso();
    copione("a", annullabile);
    motore->accoda(elementi({"a", "b"}));
    motore->accoda(elementi({"c"}));
    EXPECT_TRUE(motore->occupato());
    motore->fermaTutto();
    ASSERT_TRUE(attendi([&] { return !motore->occupato(); }));
    quiete();
    // The queued items go without a trace; only the cancelled one is logged.
    EXPECT_EQ(registroNomi(), (std::vector<std::string>{"a-"}));
    EXPECT_EQ(visti().size(), 1u);
    EXPECT_TRUE(avvisi.empty());
}

TEST_F(MotoreTrasferimentoTest, ForgettingADecisionAlsoForgetsTheKeyPinnedAsReceiver) {
    const std::vector<std::uint8_t> uno(32, 0xab), due(32, 0x01);
    for (const auto& chiave : {uno, due}) {
        Autorizzazioni::ricordaConsentito(chiave, "Studio", "mac");
        DestinatariFile::ricorda(chiave == uno ? "Studio" : "Portatile", chiave, "Studio");
    }
    motore->dimentica(AutorizzazioniControllo::esadecimale(uno));
    EXPECT_FALSE(DestinatariFile::conosciuta(uno));
    EXPECT_FALSE(Autorizzazioni::consentitoSempre(uno));
    EXPECT_TRUE(DestinatariFile::conosciuta(due));
    motore->dimentica("not hex");
    motore->dimenticaTutti();
    EXPECT_FALSE(DestinatariFile::conosciuta(due));
    EXPECT_TRUE(Autorizzazioni::consentiti().empty());
}

TEST_F(MotoreTrasferimentoTest, FermaTuttoWithNothingQueuedStillTellsTheWindow) {
    motore->fermaTutto();
    ASSERT_FALSE(schermo->avanzamenti.empty());
    EXPECT_FALSE(schermo->avanzamenti.back().frazione);
    EXPECT_EQ(schermo->avanzamenti.back().inCoda, 0);
}

TEST_F(MotoreTrasferimentoTest, TheLogKeepsEightyAndCountsOnlyTodaysSuccesses) {
    acceso();
    oraCivile -= 48h;
    inviaEAttendi({"ieri"}, 1);
    oraCivile += 48h;
    for (int i = 0; i < 80; ++i) {
        const std::string nome = "f" + std::to_string(i);
        inviaEAttendi({nome.c_str()}, 1);
    }
    const auto r = motore->registro();
    ASSERT_EQ(r.size(), 80u);
    EXPECT_EQ(r.front().voce.name, "f79");
    EXPECT_EQ(r.back().voce.name, "f0");
    EXPECT_EQ(motore->riuscitiOggi(), 80);
    EXPECT_EQ(schermo->oggi.back(), 80);
}

TEST_F(MotoreTrasferimentoTest, YesterdaysSuccessesAreNotToday) {
    acceso();
    oraCivile -= 48h;
    inviaEAttendi({"ieri"}, 1);
    oraCivile += 48h;
    inviaEAttendi({"oggi"}, 1);
    EXPECT_EQ(motore->riuscitiOggi(), 1);
}

TEST_F(MotoreTrasferimentoTest, IncomingItemsKeepTheEngineBusyUntilTheLastEnds) {
    ASSERT_TRUE(motore->accendi());
    auto& a = *motore->ascoltatore();
    a.suAvanzamento(1, "uno", 10, 100);
    a.suAvanzamento(2, "due", 10, 100);
    principale.drain();
    EXPECT_TRUE(motore->occupato());
    a.suArrivo({1, "uno", casa.path() / "uno", 100, 1.0, "Air"});
    principale.drain();
    // One Boolean would read false here, with "due" still arriving.
    EXPECT_TRUE(motore->occupato());
    a.suFine(2);
    principale.drain();
    EXPECT_FALSE(motore->occupato());
    EXPECT_EQ(motore->registro().front().voce.name, "uno");
    avanza(2s);
    ASSERT_EQ(avvisi.size(), 1u);
    EXPECT_EQ(avvisi[0].titolo, testoFT("ft.notify.received.one", {"Air"}));
}

TEST_F(MotoreTrasferimentoTest, AReceiveProgressOfTotalZeroShowsZero) {
    ASSERT_TRUE(motore->accendi());
    motore->ascoltatore()->suAvanzamento(1, "vuoto", 0, 0);
    principale.drain();
    ASSERT_FALSE(schermo->avanzamenti.empty());
    EXPECT_EQ(schermo->avanzamenti.back().frazione, 0.0);
    EXPECT_FALSE(motore->occupato());
}

TEST_F(MotoreTrasferimentoTest, TheReceiveFolderAndTheDesktopQueueNothing) {
    acceso();
    const auto arrivo = motore->cartellaArrivo();
    const auto scrivania = motore->cartellaScrivania();
    std::filesystem::create_directories(arrivo);
    std::filesystem::create_directories(scrivania);
    std::filesystem::create_symlink(scrivania, casa.path() / "collegamento");
    for (const auto& p : {arrivo, scrivania, std::filesystem::path(scrivania.string() + "/"),
                          casa.path() / "collegamento", arrivo / "."})
        motore->accoda({{p, false}});
    EXPECT_FALSE(motore->occupato());
    EXPECT_TRUE(visti().empty());
}

TEST_F(MotoreTrasferimentoTest, TheResolvedMarkReachesTheSender) {
    acceso();
    motore->accoda({{file("gia"), true}});
    ASSERT_TRUE(attendi([&] { return inviiFiniti >= 1 && !motore->occupato(); }));
    quiete();
    ASSERT_EQ(visti().size(), 1u);
    EXPECT_TRUE(visti()[0].risolto);
}

TEST_F(MotoreTrasferimentoTest, AnUnlistedPartnerComesFirst) {
    acceso("Studio");
    scoperta->visti = {macDiProva("Altro")};
    const auto d = motore->dispositivi();
    ASSERT_EQ(d.elenco.size(), 2u);
    EXPECT_EQ(d.elenco[0].servizio, "Studio");
    EXPECT_EQ(d.scelto, "Studio");
    EXPECT_TRUE(d.sceltaPossibile);
}

TEST_F(MotoreTrasferimentoTest, WithNothingChosenBeforeTheCandidateBecomesPartner) {
    ASSERT_TRUE(motore->accendi());
    scoperta->visti = {macDiProva("Primo"), macDiProva("Secondo")};
    motore->trovato(scoperta->visti[1]);
    EXPECT_EQ(motore->partner()->servizio, "Secondo");
    quiete();
}

TEST_F(MotoreTrasferimentoTest, TheFirstSuccessWithNoSpeedKnownMeasuresOnceTheQueueEmpties) {
    ASSERT_TRUE(motore->accendi());
    scoperta->visti.push_back(macDiProva("Studio"));
    motore->trovato(scoperta->visti.back());
    quiete();
    ASSERT_EQ(misureContate(), 1u);
    misuraCosi([] { return 50.0; });
    inviaEAttendi({"a", "b"}, 2);
    quiete();
    EXPECT_EQ(misureContate(), 2u);
    EXPECT_EQ(motore->stato(), St::connected("Thunderbolt Bridge", "Studio", 50));
    inviaEAttendi({"c"}, 1);
    EXPECT_EQ(misureContate(), 2u);
}

TEST_F(MotoreTrasferimentoTest, AnUnblockWithdrawsWaitsTwoSecondsAndAnnouncesOnceOnTheSamePort) {
    ASSERT_TRUE(motore->accendi());
    const auto porta = *motore->portaAscolto();
    ASSERT_EQ(scoperta->annunci, (std::vector<std::uint16_t>{porta}));
    NotificationCenter::defaultCenter().post(Autorizzazioni::notificaRiaperti);
    principale.drain();
    motore->riannuncia();
    EXPECT_EQ(scoperta->ritiri, 1);
    avanza(1900ms);
    EXPECT_EQ(scoperta->annunci.size(), 1u);
    avanza(100ms);
    EXPECT_EQ(scoperta->annunci, (std::vector<std::uint16_t>{porta, porta}));
}

TEST_F(MotoreTrasferimentoTest, TheWatchdogFollowsTheCable) {
    automatico = false;
    ASSERT_TRUE(motore->accendi());
    motore->avviaVedetta();
    cavo = false;
    impronta = "";
    schermo->stati.clear();
    avanza(2s);
    EXPECT_EQ(schermo->stati, (std::vector<St>{St::semplice(Cs::off), St::semplice(Cs::noCable)}));
    EXPECT_EQ(motore->stato(), St::semplice(Cs::noCable));
    // The user still wants it on: the cable's return switches it on.
    cavo = true;
    impronta = "thunderbolt0=169.254.1.1";
    avanza(2s);
    EXPECT_TRUE(motore->acceso());
    motore->spegni();
    EXPECT_EQ(motore->stato(), St::semplice(Cs::off));
    // Off by the user and no automatic start: a change of network leaves it off.
    impronta = "thunderbolt0=169.254.9.9";
    avanza(2s);
    EXPECT_FALSE(motore->acceso());
    // With "trasferimento.automatico" a change switches on again, also after spegni.
    automatico = true;
    impronta = "thunderbolt0=169.254.1.1";
    avanza(2s);
    EXPECT_TRUE(motore->acceso());
}

TEST_F(MotoreTrasferimentoTest, NoCableReadsOffOnceSwitchedOff) {
    cavo = false;
    EXPECT_FALSE(motore->accendi());
    EXPECT_EQ(motore->stato(), St::semplice(Cs::noCable));
    motore->spegni();
    EXPECT_EQ(motore->stato(), St::semplice(Cs::off));
}

TEST_F(MotoreTrasferimentoTest, SuspensionWinsOverSwitchingOn) {
    motore->sospendi();
    EXPECT_FALSE(motore->accendi());
    EXPECT_EQ(motore->stato(), St::semplice(Cs::sospeso));
    motore->riprendi();
    EXPECT_FALSE(motore->acceso());
    EXPECT_EQ(motore->stato(), St::semplice(Cs::off));

    ASSERT_TRUE(motore->accendi());
    motore->sospendi();
    EXPECT_FALSE(motore->acceso());
    EXPECT_TRUE(motore->sospeso());
    motore->riprendi();
    EXPECT_TRUE(motore->acceso());
}

TEST_F(MotoreTrasferimentoTest, SwitchingOnTwiceChangesNothing) {
    ASSERT_TRUE(motore->accendi());
    const auto porta = motore->portaAscolto();
    const auto stati = schermo->stati.size();
    auto* ascoltatore = motore->ascoltatore().get();
    EXPECT_TRUE(motore->accendi());
    EXPECT_EQ(motore->portaAscolto(), porta);
    EXPECT_EQ(motore->ascoltatore().get(), ascoltatore);
    EXPECT_EQ(schermo->stati.size(), stati);
}

TEST_F(MotoreTrasferimentoTest, MigrationOfTheReceivedFolder) {
    namespace fs = std::filesystem;
    struct Caso {
        const char* nome;
        bool vecchia, nuova;
        std::optional<std::string> arrivo; // relative to home
        bool spostata;
        std::optional<std::string> dopo;
    };
    const std::vector<Caso> casi{
        {"moved", true, false, "Orvanto/Ricevuti", true, "Orvanto/Received"},
        {"sub kept under new", true, false, "Orvanto/Ricevuti/foto", true, "Orvanto/Received/foto"},
        {"new present, stored legacy rewritten", true, true, "Orvanto/Ricevuti", false, "Orvanto/Received"},
        {"new present, sub stays", true, true, "Orvanto/Ricevuti/foto", false, "Orvanto/Ricevuti/foto"},
        {"nothing there", false, false, std::nullopt, false, std::nullopt},
        {"other folder", true, false, "Altrove", true, "Altrove"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        TemporaryFolder home;
        if (caso.vecchia) fs::create_directories(home.path() / "Orvanto/Ricevuti");
        if (caso.nuova) fs::create_directories(home.path() / "Orvanto/Received");
        Preferenze::impostaCartellaArrivo(caso.arrivo ? std::optional((home.path() / *caso.arrivo).string())
                                                      : std::nullopt);
        Preferenze::impostaCartellaPersonale(Preferenze::cartellaArrivo());
        EXPECT_EQ(motore->migraCartellaRicevuti(home.path()), caso.spostata);
        const auto atteso = caso.dopo ? std::optional((home.path() / *caso.dopo).string()) : std::nullopt;
        EXPECT_EQ(Preferenze::cartellaArrivo(), atteso);
        EXPECT_EQ(Preferenze::cartellaPersonale(), atteso);
        EXPECT_EQ(fs::exists(home.path() / "Orvanto/Received"), caso.spostata || caso.nuova);
    }
}

TEST_F(MotoreTrasferimentoTest, OpeningTheReceiveFolderCreatesItAndHandsTheResolvedPath) {
    // The opener of the fixture's engine is the real one; this one records.
    std::vector<std::filesystem::path> aperte;
    MotoreTrasferimento::Ambiente a;
    a.principale = &principale;
    a.casa = casa.path();
    a.apri = [&](const std::filesystem::path& p) { aperte.push_back(p); };
    a.notifiche = notifiche;
    auto proprio = MotoreTrasferimento::crea(std::move(a));
    proprio->impostaCartellaArrivo(casa.path() / "uno" / "due" / "", false);
    proprio->apriCartellaArrivo();
    ASSERT_EQ(aperte.size(), 1u);
    EXPECT_EQ(aperte[0], std::filesystem::canonical(casa.path() / "uno" / "due"));
    EXPECT_TRUE(std::filesystem::is_directory(aperte[0]));
}

// The assistants' actions give a discovery just begun a moment to find a
// peer named: the time it began is kept from its start to its stop.
TEST_F(MotoreTrasferimentoTest, DiscoveryKeepsWhenItBeganUntilItStops) {
    EXPECT_EQ(motore->ricercaDa(), std::nullopt);
    ASSERT_TRUE(motore->accendi());
    const auto inizio = orologio.now();
    EXPECT_EQ(motore->ricercaDa(), inizio);
    avanza(3s);
    motore->trovato(macDiProva("Studio"));
    EXPECT_EQ(motore->ricercaDa(), inizio);
    motore->spegni();
    EXPECT_EQ(motore->ricercaDa(), std::nullopt);
    avanza(1s);
    ASSERT_TRUE(motore->accendi());
    EXPECT_EQ(motore->ricercaDa(), orologio.now());
}

} // namespace
} // namespace orvanto
