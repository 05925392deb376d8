#include "screen/RitornoDopoStop.hpp"

#include "screen/AlimentazioneFinta.hpp"
#include "screen/AttesaSchermo.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/session/BusConnection.hpp"
#include "platform/session/FakeLoginSession.hpp"
#include "platform/session/TestBus.hpp"
#include "platform/session/TestLogind.hpp"

#include "support/CapturedLog.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Chiave = std::vector<std::uint8_t>;

const std::string codiceS = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// Two machines of a screen session on one manual queue: S (`AttesaSchermo`)
// shows M's desktop, M (`RitornoDopoStop`) extends onto S. The link between
// them delivers signals in order while it is up; S's listener lets only the
// awaited key on the same line class in while it waits, as the engine does.
// The boot clock moves with the queue's, and alone while M sleeps.
class Coppia {
public:
    Coppia() {
        AttesaSchermo::orologio = [this] { return avvio; };
        s.restaSveglio = [this] { return restaSveglio; };
        s.durata = [this] { return durata; };
        s.modo = [] { return ModoAttesa(ModoAttesa::schermoAcceso); };
        s.mostraFinestra = [this](const std::string& nome, std::function<void()> uscita) {
            finestre.push_back(nome);
            esci = std::move(uscita);
        };
        s.chiudiFinestra = [this] { ++finestreChiuse; };
        s.riprendiFunzioni = [this] { ++riprese; };
        s.cambioAttesa = [this](const std::optional<AttesaSchermo::Chi>& chi) {
            atteso = chi;
            cambi.push_back(chi ? chi->nome : "-");
        };
        s.secondiDallUltimoGesto = [this] { return gesto; };
        s.appDavantiAdesso = [this] { return davanti; };

        m.orologio = [this] { return avvio; };
        m.avvisoSoloWiFi = [this] { return soloWiFi; };
        m.schermiSvegli = [this] { return schermiSvegli; };
        m.mandaVadoInStop = [this] {
            // The sleep must still be held back while the signal is written.
            ritardoTenutoAlSegnale = !login->requests().empty() && !login->requests().back().released;
            if (!collegati || canaleBloccato) return false;
            principale.async([this] { s.vadoInStop(); });
            return true;
        };
        m.mandaNonAspettarmi = [this] {
            principale.async([this] { s.lasciaPromessa("Mac di Ada dice di non aspettarlo"); });
        };
        m.cerca = [this](const std::string& codice) {
            return visibile && codice == codiceS ? std::optional(schermo(lineaOra)) : std::nullopt;
        };
        m.verifica = [this](const DispositivoSchermo&, RitornoDopoStop::SuVerifica poi) {
            principale.async([this, poi] { poi(schermo(lineaOra)); });
        };
        m.libero = [this] { return !collegati; };
        m.estendi = [this](const DispositivoSchermo& dispositivo) {
            ++chiamate;
            if (!chiamataParte) return false;
            principale.async([this, dispositivo] { chiama(dispositivo); });
            return true;
        };
        m.annulla = [this] { ++annullate; };
        m.centro = [this] { return login; };
        m.avvia();
        svuota();
    }
    ~Coppia() {
        AttesaSchermo::orologio = [] { return 0.0; };
    }

    DispositivoSchermo schermo(TipoCollegamento via) const {
        DispositivoSchermo d;
        d.nome = "Mac di Bea";
        d.servizio = "bea";
        d.porta = 5000;
        d.dispositivo = tipoS;
        d.codice = codiceS;
        d.percorso = Percorso{.sorgente = "10.0.0.1", .bsd = "tb0", .nome = "tb0", .tipo = via, .ip = "10.0.0.2"};
        return d;
    }

    // Work posted by work runs too.
    void svuota() {
        for (int giro = 0; giro < 8; ++giro) principale.drain();
    }
    // Both machines awake: second by second, as their timers tick.
    void passa(int secondi) {
        for (int i = 0; i < secondi; ++i) {
            orologio.advance(1s);
            avvio += 1;
            svuota();
        }
    }

    // M dials S. While S waits, its listener answers busy unless the
    // awaited key comes on the same line class.
    void chiama(const DispositivoSchermo& dispositivo) {
        m.nuovaChiamata();
        const TipoCollegamento via = dispositivo.tipoCollegamento();
        if (atteso && !(s.puoEntrare(chiaveM) && RitornoDopoStop::stessaLinea(*atteso->strada, via))) {
            m.tentativoFallito("lo schermo è occupato");
            return;
        }
        if (m.faseChiamata(!seiCifre)) return;
        if (!m.collegato(dispositivo, chiaveS)) return;
        collegati = true;
        const AttesaSchermo::Chi chi{"id-m", chiaveM, "Mac di Ada", via};
        s.altroRuolo(true, chi);
        s.sessioneAperta(chi, [this](std::uint32_t ore) {
            detti.push_back(ore);
            principale.async([this, ore] {
                if (collegati) m.tiAspetto(ore);
            });
        });
        svuota();
    }
    // The link dies (or the session ends): S's role ends, then both tear down.
    void cade() {
        collegati = false;
        s.sessioneChiusa([this] {
            occupatoMentreDecide = s.occupato();
            s.ruoloFermato();
        });
        s.sessioneFinita();
        m.sessioneFinita();
        svuota();
    }
    void dormeM() {
        login->sleep();
        svuota();
    }
    // M wakes `secondi` after it fell asleep: only the boot clock moved.
    void svegliaM(int secondi) {
        avvio += secondi;
        login->wake();
        svuota();
    }
    // The usual way into standby: M sleeps, the link dies 10 s later.
    void standby() {
        dormeM();
        passa(10);
        cade();
    }

    TemporaryFolder cartella;
    std::shared_ptr<Defaults> preferenze = Defaults::suite("attesa", cartella.path());
    ManualClock orologio;
    MainQueue principale{orologio};
    CapturedLog log;
    AlimentazioneFinta alimentazione;
    std::shared_ptr<FakeLoginSession> login = std::make_shared<FakeLoginSession>();
    AttesaSchermo s{alimentazione, principale, *preferenze};
    RitornoDopoStop m{principale};

    double avvio = 1000;
    bool restaSveglio = true;
    DurataAttesa durata = DurataAttesa::ore1;
    double gesto = std::numeric_limits<double>::infinity();
    std::pair<std::optional<int>, std::optional<std::string>> davanti;
    bool soloWiFi = false;
    bool schermiSvegli = true;
    bool canaleBloccato = false;
    bool visibile = true;
    bool seiCifre = false;
    bool chiamataParte = true;
    std::string tipoS = "mac";
    TipoCollegamento lineaOra = TipoCollegamento::thunderbolt;
    Chiave chiaveS = Chiave(32, 9);
    const Chiave chiaveM = Chiave(32, 7);

    bool collegati = false;
    bool ritardoTenutoAlSegnale = false;
    bool occupatoMentreDecide = false;
    std::optional<AttesaSchermo::Chi> atteso;
    std::vector<std::string> cambi;
    std::vector<std::uint32_t> detti;
    std::vector<std::string> finestre;
    std::function<void()> esci;
    int finestreChiuse = 0;
    int riprese = 0;
    int chiamate = 0;
    int annullate = 0;
};

TEST(RitornoDopoStop, TheWholeExchangeBetweenTheTwoMachines) {
    Coppia c;
    c.chiama(c.schermo(TipoCollegamento::thunderbolt));
    c.passa(5);
    EXPECT_EQ(c.detti, (std::vector<std::uint32_t>{1, 1, 1})) << "at once, after 1 s and after 5 s";

    c.dormeM();
    EXPECT_TRUE(c.ritardoTenutoAlSegnale);
    EXPECT_TRUE(c.login->requests().at(0).released) << "the sleep goes once the signal is written";
    c.passa(10);
    c.cade();
    EXPECT_TRUE(c.occupatoMentreDecide);
    EXPECT_TRUE(c.s.staAspettando());
    EXPECT_EQ(c.alimentazione.chieste, (std::vector<std::pair<bool, std::string>>{
                                           {false, "Orvanto: in attesa del computer principale"},
                                           {true, "Orvanto: in attesa del computer principale"}}));
    EXPECT_EQ(c.alimentazione.tenute.size(), 2u);
    EXPECT_EQ(c.finestre, (std::vector<std::string>{"Mac di Ada"}));
    EXPECT_FALSE(c.s.puoEntrare(Chiave(32, 8))) << "anybody else is busy";

    c.svegliaM(50);
    EXPECT_EQ(c.login->requests().size(), 2u) << "a new delay for the next sleep";
    EXPECT_EQ(c.m.dispositivoInRitorno()->nome, "Mac di Bea");
    c.passa(1);
    EXPECT_EQ(c.chiamate, 1);
    EXPECT_TRUE(c.collegati);
    EXPECT_FALSE(c.s.staAspettando());
    EXPECT_EQ(c.finestreChiuse, 1);
    EXPECT_EQ(c.alimentazione.tenute.size(), 2u) << "kept through the session that resumed";
    EXPECT_TRUE(c.m.prendiAvvioDelRitorno());
    EXPECT_FALSE(c.m.prendiAvvioDelRitorno());

    c.cade();
    EXPECT_TRUE(c.alimentazione.tenute.empty()) << "let go once the role stops";
    EXPECT_EQ(c.riprese, 0);
    EXPECT_EQ(c.cambi, (std::vector<std::string>{"Mac di Ada", "-"}));
    c.passa(10);
    EXPECT_EQ(c.chiamate, 1) << "one attempt per sleep";

    EXPECT_EQ(testi(c.log),
              (std::vector<std::string>{
                  "Dico a Mac di Ada: se va in stop lo aspetto (per 1 h, schermo acceso)",
                  "Mac di Bea mi aspetterà per 1 h se vado in stop",
                  "Ripeto a Mac di Ada il «ti aspetto» (1): il primo può essere arrivato prima che ascoltasse",
                  "Ripeto a Mac di Ada il «ti aspetto» (1): il primo può essere arrivato prima che ascoltasse",
                  "Vado in stop: detto a Mac di Bea, che mi aspetta per 1 h; al risveglio mi ricollego (per 3 minuti, "
                  "una volta sola)",
                  "Mac di Ada va in stop: lo aspetto (per 1 h, schermo acceso) se la sessione si chiude entro 30 s",
                  "Standby: aspetto Mac di Ada (schermo acceso, per 1 h): occupato per gli altri, altre funzioni ferme",
                  "Standby: la schermata d'attesa per Mac di Ada",
                  "Standby: blocco dello stop preso (Mac acceso, 1)",
                  "Standby: blocco dello stop preso (schermo acceso, 2)",
                  "Risveglio: mi ricollego a Mac di Bea appena ricompare (per 3 minuti, una volta sola)",
                  "Ritorno: Mac di Bea è nella scoperta, verifico la sua strada",
                  "Ritorno: Mac di Bea ricompare con una strada verificata: mi ricollego (una volta sola)",
                  "Ritorno: ricollegato a Mac di Bea, la chiave è la stessa",
                  "Standby finito: è tornato Mac di Ada, lo schermo esteso riprende",
                  "Dico a Mac di Ada: se va in stop lo aspetto (per 1 h, schermo acceso)",
                  "Mac di Bea mi aspetterà per 1 h se vado in stop",
                  "Blocco dello stop lasciato (1)",
                  "Blocco dello stop lasciato (2)",
              }));
}

// Whether `attese` appear in `righe` in that order, each as a part of a line.
::testing::AssertionResult inOrdine(const std::vector<std::string>& righe, const std::vector<std::string>& attese) {
    auto riga = righe.begin();
    for (const auto& attesa : attese) {
        riga = std::find_if(riga, righe.end(), [&](const std::string& r) { return r.find(attesa) != std::string::npos; });
        if (riga == righe.end()) {
            auto fallito = ::testing::AssertionFailure() << "missing, in this order: " << attesa << "\nlog:";
            for (const auto& r : righe) fallito << "\n  " << r;
            return fallito;
        }
        ++riga;
    }
    return ::testing::AssertionSuccess();
}

long quante(const std::vector<std::string>& righe, const std::string& parte) {
    return std::count_if(righe.begin(), righe.end(),
                         [&](const std::string& r) { return r.find(parte) != std::string::npos; });
}

// The ways the agreement ends, each with its lines, after a session that
// started with the short notice.
TEST(RitornoDopoStop, EdgesOfTheExchange) {
    struct Caso {
        std::string nome;
        std::function<void(Coppia&)> prima; // settings before the session starts
        std::function<void(Coppia&)> copione;
        std::vector<std::string> righe; // in this order
        std::vector<std::string> assenti;
        int chiamate;
        bool sAspetta; // S still waits at the end
    };
    const auto niente = [](Coppia&) {};
    const std::vector<Caso> casi = {
        {"the session closes 31 s after the signal", niente,
         [](Coppia& c) {
             c.dormeM();
             c.passa(31);
             c.cade();
         },
         {"Niente standby per Mac di Ada: la sessione non si è chiusa entro 30 s da «vado in stop»"},
         {"Standby: aspetto"},
         0,
         false},
        {"the promised duration ends while M searches", niente,
         [](Coppia& c) {
             c.visibile = false;
             c.standby();
             c.svegliaM(3570);
             c.passa(30);
         },
         {"Risveglio: mi ricollego a Mac di Bea",
          "Ritorno a Mac di Bea dimenticato: l'attesa di Mac di Bea è finita (la sua durata è passata)",
          "Standby finito: durata scaduta; Mac di Ada non si aspetta più, questo Mac torna libero"},
         {},
         0,
         false},
        {"nothing found within 3 minutes of the wake", niente,
         [](Coppia& c) {
             c.visibile = false;
             c.standby();
             c.svegliaM(50);
             c.passa(181);
         },
         {"Ritorno a Mac di Bea dimenticato: 3 minuti passati senza ritrovarlo"},
         {},
         0,
         true},
        {"found 2 min 59 s after the wake", niente,
         [](Coppia& c) {
             c.visibile = false;
             c.standby();
             c.svegliaM(50);
             c.passa(179);
             c.visibile = true;
             c.m.trovato(c.schermo(TipoCollegamento::thunderbolt));
             c.svuota();
         },
         {"Ritorno: ricollegato a Mac di Bea, la chiave è la stessa", "Standby finito: è tornato Mac di Ada"},
         {"dimenticato"},
         1,
         false},
        {"a wake 2 h into a wait of 1 h", niente,
         [](Coppia& c) {
             c.standby();
             c.svegliaM(7200);
             c.passa(2);
         },
         {"Ritorno a Mac di Bea dimenticato: l'attesa di Mac di Bea è finita (la sua durata è passata)",
          "Standby finito: durata scaduta"},
         {"Risveglio: mi ricollego"},
         0,
         false},
        {"no limit: only the 3 minutes count", [](Coppia& c) { c.durata = DurataAttesa::sempre; },
         [](Coppia& c) {
             c.standby();
             c.svegliaM(5 * 3600);
             c.passa(2);
         },
         {"Mac di Bea mi aspetterà senza limite se vado in stop", "Ritorno: ricollegato a Mac di Bea"},
         {},
         1,
         false},
        {"found again on another line, said once", niente,
         [](Coppia& c) {
             c.standby();
             c.lineaOra = TipoCollegamento::wifi;
             c.svegliaM(50);
             c.passa(30);
         },
         {"Ritorno: Mac di Bea risponde da un'altra linea (prima Thunderbolt, adesso Wi-Fi): non mi ricollego da "
          "solo; riguardo dentro i 3 minuti"},
         {"ricompare con una strada verificata"},
         0,
         true},
        {"S asks for the six digits at the return", niente,
         [](Coppia& c) {
             c.standby();
             c.seiCifre = true;
             c.svegliaM(50);
             c.passa(10);
         },
         {"Ritorno: Mac di Bea chiede le sei cifre (niente più «Consenti sempre»): annullo subito"},
         {"ricollegato"},
         1,
         true},
        {"another key answers the return", niente,
         [](Coppia& c) {
             c.standby();
             c.chiaveS = Chiave(32, 1);
             c.svegliaM(50);
             c.passa(10);
         },
         {"Ritorno: dall'altra parte non c'è Mac di Bea (la chiave è un'altra): chiudo, nessuna sessione"},
         {"ricollegato"},
         1,
         true},
        {"the dial does not start", niente,
         [](Coppia& c) {
             c.standby();
             c.chiamataParte = false;
             c.svegliaM(50);
             c.passa(10);
         },
         {"Ritorno a Mac di Bea: il collegamento non è partito; non riprovo (una volta sola)"},
         {},
         1,
         true},
        {"motion is no gesture, a press is", niente,
         [](Coppia& c) {
             c.standby();
             c.davanti = {4242, "firefox"};
             c.gesto = 10;
             c.passa(2);
             c.s.appPassataDavanti(4242, "firefox");
             c.gesto = 1;
             c.passa(1);
         },
         {"Standby: davanti firefox, ma nessuno usa il Mac (ultimo gesto: 10 s fa): continuo ad aspettare",
          "Blocco dello stop lasciato (1)",
          "Standby finito: qualcuno usa il Mac con un'altra app davanti (firefox); Mac di Ada non si aspetta più, "
          "questo Mac torna libero"},
         {},
         0,
         false},
        {"Esc in the waiting window", niente,
         [](Coppia& c) {
             c.standby();
             c.esci();
         },
         {"Standby finito: Esc o finestra chiusa; Mac di Ada non si aspetta più, questo Mac torna libero"},
         {},
         0,
         false},
        {"S starts another role", niente,
         [](Coppia& c) {
             c.standby();
             c.s.altroRuolo(false, std::nullopt);
         },
         {"Standby finito: questo Mac comincia a estendere"},
         {},
         0,
         false},
        {"both quit", niente,
         [](Coppia& c) {
             c.standby();
             c.s.chiusura();
             c.m.chiusura();
         },
         {"Standby finito: Orvanto si chiude (Mac di Ada non si aspetta più)", "Blocco dello stop lasciato (1)",
          "Ritorno a Mac di Bea dimenticato: Orvanto si chiude"},
         {},
         0,
         false},
        {"a settings change during the session", niente,
         [](Coppia& c) {
             c.durata = DurataAttesa::ore3;
             c.preferenze->set("receiver.attesa.durata", 3);
             c.preferenze->set("altro", 1);
             c.svuota();
             EXPECT_EQ(c.detti, (std::vector<std::uint32_t>{1, 1, 1, 3})) << "one new value, none for another key";
         },
         {"Dico a Mac di Ada: se va in stop lo aspetto (per 3 h, schermo acceso)",
          "Mac di Bea mi aspetterà per 3 h se vado in stop"},
         {},
         0,
         false},
        {"the signal is not written in time", [](Coppia& c) { c.canaleBloccato = true; },
         [](Coppia& c) {
             c.standby();
             c.svegliaM(50);
             c.passa(2);
         },
         {"Vado in stop: «vado in stop» non è partito in 0.3 s, non ricordo niente"},
         {"Mac di Ada va in stop", "Standby: aspetto", "Risveglio"},
         0,
         false},
        {"a session started with the six digits", [](Coppia& c) { c.seiCifre = true; },
         [](Coppia& c) { c.standby(); },
         {"Vado in stop: la sessione con Mac di Bea era partita con le sei cifre, non ricordo niente"},
         {"Standby: aspetto"},
         0,
         false},
        {"S would not wait", [](Coppia& c) { c.restaSveglio = false; },
         [](Coppia& c) { c.standby(); },
         {"Vado in stop: Mac di Bea non ha detto «ti aspetto», non ricordo niente (tutto come sempre)"},
         {"mi aspetterà", "Standby: aspetto"},
         0,
         false},
        {"S is an iPad", [](Coppia& c) { c.tipoS = "ipad"; },
         [](Coppia& c) { c.dormeM(); },
         {"Vado in stop: estendo su un ipad, il ritorno vale solo fra Mac"},
         {},
         0,
         false},
        {"Wi-Fi only would ask to confirm", [](Coppia& c) { c.soloWiFi = true; },
         [](Coppia& c) { c.dormeM(); },
         {"Vado in stop: con le preferenze di rete di adesso l'avvio mostrerebbe l'avviso «solo Wi-Fi»: non "
          "ricordo niente (tutto come sempre)"},
         {},
         0,
         false},
        {"a wake with the screens off, a sleep, then the screens come on", niente,
         [](Coppia& c) {
             c.standby();
             c.schermiSvegli = false;
             c.svegliaM(50);
             c.passa(3);
             c.dormeM();
             c.svegliaM(50);
             c.passa(3);
             c.schermiSvegli = true;
             c.passa(2);
         },
         {"Risveglio con gli schermi spenti (Power Nap?): aspetto il risveglio vero per tornare da Mac di Bea",
          "Di nuovo in stop prima di un risveglio vero (Power Nap?): tengo il ritorno a Mac di Bea",
          "Risveglio con gli schermi spenti", "Risveglio: mi ricollego a Mac di Bea",
          "Ritorno: ricollegato a Mac di Bea"},
         {},
         1,
         false},
        {"the sleep is cancelled, then «Ferma»", niente,
         [](Coppia& c) {
             c.dormeM();
             c.m.lascia("«Ferma»");
             c.svuota();
             c.cade();
         },
         {"Ritorno: «Ferma» dopo «vado in stop» senza lo stop: dico all'altro Mac di non aspettarmi",
          "Ritorno a Mac di Bea dimenticato: «Ferma»", "Niente standby per Mac di Ada: Mac di Ada dice di non aspettarlo"},
         {"Standby: aspetto"},
         0,
         false},
        {"the user here refuses the returning machine", niente,
         [](Coppia& c) {
             c.standby();
             std::vector<DecisioneSchermo> passate;
             const auto decidi = [&](DecisioneSchermo d) { passate.push_back(d); };
             c.s.conDecisione("Mac di Ada", decidi)(DecisioneSchermo::occupato);
             c.s.conDecisione("Mac di Ada", decidi)(DecisioneSchermo::consentiUnaVolta);
             EXPECT_TRUE(c.s.staAspettando()) << "a yes or busy never ends the wait";
             c.s.conDecisione("Mac di Ada", decidi)(DecisioneSchermo::rifiuta);
             EXPECT_EQ(passate, (std::vector{DecisioneSchermo::occupato, DecisioneSchermo::consentiUnaVolta,
                                             DecisioneSchermo::rifiuta}))
                 << "every answer goes on";
         },
         {"Standby: aspetto",
          "Standby finito: chi è qui ha detto no al ritorno di Mac di Ada; Mac di Ada non si aspetta più"},
         {},
         0,
         false},
        {"M sleeps again while armed", niente,
         [](Coppia& c) {
             c.visibile = false;
             c.standby();
             c.svegliaM(50);
             c.passa(3);
             c.dormeM();
             c.svegliaM(50);
             c.passa(10);
         },
         {"Ritorno a Mac di Bea dimenticato: questo Mac va di nuovo in stop"},
         {},
         0,
         true},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Coppia c;
        caso.prima(c);
        c.chiama(c.schermo(TipoCollegamento::thunderbolt));
        c.passa(5);
        caso.copione(c);
        const auto righe = testi(c.log);
        EXPECT_TRUE(inOrdine(righe, caso.righe));
        for (const auto& assente : caso.assenti) EXPECT_EQ(quante(righe, assente), 0) << assente;
        EXPECT_EQ(c.chiamate, caso.chiamate);
        EXPECT_EQ(c.s.staAspettando(), caso.sAspetta);
        // Holds only while S waits, and through the session that came back.
        const bool tornato = c.collegati && quante(righe, "Standby finito: è tornato") > 0;
        EXPECT_EQ(!c.alimentazione.tenute.empty(), caso.sAspetta || tornato);
        // Every change of the wait is told, and it ends told as none.
        EXPECT_EQ(c.cambi.empty() || c.cambi.back() == "-", !caso.sAspetta);
    }
}

TEST(RitornoDopoStop, RepeatedAnnouncementsSayNothingNewAChangeToZeroIsSaid) {
    Coppia c;
    c.chiama(c.schermo(TipoCollegamento::thunderbolt));
    c.passa(5);
    c.m.tiAspetto(1);
    c.m.tiAspetto(0);
    c.m.tiAspetto(7); // no duration of the menu
    c.m.tiAspetto(0xFFFFFFFF);
    const auto righe = testi(c.log);
    EXPECT_EQ(quante(righe, "mi aspetterà per 1 h"), 1);
    EXPECT_EQ(quante(righe, "Mac di Bea non mi aspetterà se vado in stop"), 1);
    EXPECT_EQ(righe.back(), "Mac di Bea mi aspetterà senza limite se vado in stop");
}

TEST(RitornoDopoStop, AVerificationThatNeverAnswersBlocksSearchesFor15SecondsOnly) {
    Coppia c;
    std::vector<RitornoDopoStop::SuVerifica> sospese;
    c.m.verifica = [&](const DispositivoSchermo&, RitornoDopoStop::SuVerifica poi) { sospese.push_back(poi); };
    c.chiama(c.schermo(TipoCollegamento::thunderbolt));
    c.passa(5);
    c.standby();
    c.svegliaM(50);
    c.passa(1);
    ASSERT_EQ(sospese.size(), 1u);
    c.passa(14);
    EXPECT_EQ(sospese.size(), 1u);
    c.passa(5);
    ASSERT_EQ(sospese.size(), 2u);
    sospese[0](c.schermo(TipoCollegamento::thunderbolt)); // late: its number is old
    c.svuota();
    EXPECT_EQ(c.chiamate, 0);
    sospese[1](c.schermo(TipoCollegamento::thunderbolt));
    c.svuota();
    EXPECT_EQ(c.chiamate, 1);
}

TEST(RitornoDopoStop, LineClasses) {
    using T = TipoCollegamento;
    struct Caso {
        T a, b;
        bool stessa;
    };
    for (const auto& [a, b, stessa] : std::vector<Caso>{{T::thunderbolt, T::thunderbolt, true},
                                                        {T::thunderbolt, T::ethernet, false},
                                                        {T::ethernet, T::altro, true},
                                                        {T::wifi, T::wifi, true},
                                                        {T::wifi, T::altro, false},
                                                        {T::sconosciuto, T::sconosciuto, false}}) {
        EXPECT_EQ(RitornoDopoStop::stessaLinea(a, b), stessa) << a.rawValue() << " " << b.rawValue();
        EXPECT_EQ(RitornoDopoStop::stessaLinea(b, a), stessa) << b.rawValue() << " " << a.rawValue();
    }
}

// The sleep against a login manager on a private bus: "vadoInStop" goes
// out on the session's channel while the delay inhibitor still holds the
// sleep back, the inhibitor goes as soon as that is done (or has failed),
// and the wake takes a new one.
class RitornoSulBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.running()) GTEST_SKIP() << bus.failure();
        bus.useAsSystemBus();
        logind = std::make_unique<TestLogind>();
        ASSERT_TRUE(logind->running());
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, canale), 0);
        login = LoginSession::logind(BusConnection::open(BusConnection::Kind::system), "c1");
        m.centro = [this] { return login; };
        // The session's channel: the signal must be written within 0.3 s.
        m.mandaVadoInStop = [this] {
            trattenutoAlSegnale = !logind->released(0, 0ms);
            pollfd scrivibile{canale[0], POLLOUT, 0};
            const bool scritto = ::poll(&scrivibile, 1, 300) == 1 && ::send(canale[0], "v", 1, MSG_NOSIGNAL) == 1;
            trattenutoFinoAllaFine = !logind->released(0, 0ms);
            return scritto;
        };
        m.avvia();
        ASSERT_TRUE(main.runUntil([&] { return logind->inhibitors().size() == 1; }, 10s));
        // A session with a screen that promised to wait.
        DispositivoSchermo schermo;
        schermo.nome = "Mac di Bea";
        schermo.codice = codiceS;
        m.nuovaChiamata();
        m.faseChiamata(true);
        m.collegato(schermo, Chiave(32, 9));
        m.tiAspetto(1);
    }
    void TearDown() override {
        for (int fd : canale)
            if (fd >= 0) ::close(fd);
    }
    bool detto(const std::string& parte) {
        return main.runUntil([&] { return quante(testi(log), parte) == 1; }, 10s);
    }
    // What the peer read from the channel.
    std::string letto() {
        char dati[8];
        const ssize_t n = ::recv(canale[1], dati, sizeof dati, 0);
        return n > 0 ? std::string(dati, static_cast<std::size_t>(n)) : "";
    }

    TestBus bus;
    std::unique_ptr<TestLogind> logind;
    MainQueue main;
    CapturedLog log;
    std::shared_ptr<LoginSession> login;
    RitornoDopoStop m{main};
    int canale[2] = {-1, -1};
    bool trattenutoAlSegnale = false;
    bool trattenutoFinoAllaFine = false;
};

TEST_F(RitornoSulBus, TheSignalGoesOutWhileTheSleepIsHeldBackAndAWakeHoldsTheNextOne) {
    logind->prepareForSleep(true);
    ASSERT_TRUE(detto("Vado in stop: detto a Mac di Bea, che mi aspetta per 1 h"));
    EXPECT_TRUE(trattenutoAlSegnale);
    EXPECT_EQ(letto(), "v");
    EXPECT_TRUE(logind->released(0, 5s));

    logind->prepareForSleep(false);
    ASSERT_TRUE(detto("Risveglio: mi ricollego a Mac di Bea"));
    ASSERT_TRUE(main.runUntil([&] { return logind->inhibitors().size() == 2; }, 10s));
    EXPECT_FALSE(logind->released(1, 0ms));
    const auto ritardo = logind->inhibitors().at(1);
    EXPECT_EQ(ritardo.what, "sleep");
    EXPECT_EQ(ritardo.mode, "delay");
    EXPECT_EQ(ritardo.why, RitornoDopoStop::motivoRitardo);
}

TEST_F(RitornoSulBus, AStuckChannelHoldsTheSleepBackOnlyUntilItsTimeOut) {
    // The peer reads nothing: the channel's buffers fill up.
    const std::string blocco(4096, 'x');
    while (::send(canale[0], blocco.data(), blocco.size(), MSG_NOSIGNAL) > 0) {
    }
    const auto prima = std::chrono::steady_clock::now();
    logind->prepareForSleep(true);
    ASSERT_TRUE(detto("Vado in stop: «vado in stop» non è partito in 0.3 s, non ricordo niente"));
    EXPECT_TRUE(trattenutoFinoAllaFine) << "held through the whole wait";
    EXPECT_TRUE(logind->released(0, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - prima, 300ms);
}

} // namespace
} // namespace orvanto
