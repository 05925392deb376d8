#include "app/MasterAppDelegate.hpp"
#include "app/MasterAppDelegateRegistro.hpp"

#include "connector/Comandi.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "support/CapturedLog.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

// The delegate's connector handing links to a real Comandi, as the
// application's does to the shared one.
struct ConnettoreConComandi : registro::Connettore {
    ConnettoreConComandi(std::shared_ptr<registro::Chiamate> chiamate, Comandi& comandi)
        : registro::Connettore(std::move(chiamate)), c(comandi) {}
    void comandi(const MasterAppDelegateServizi::ChiusureComandi& chiusure) override {
        c.fattibile = chiusure.fattibile;
        c.esegui(chiusure.esegui);
        c.estendiVerso = chiusure.estendiVerso;
    }
    void ricevi(const std::string& indirizzo) override { c.ricevi(indirizzo); }
    Comandi& c;
};

// One link through the whole intake: the delegate, the commands' gates, the
// executor and the activity log.
struct Intake {
    explicit Intake(bool comandiAccesi, bool lockdown) : inLockdown(lockdown) {
        comandi.domanda = [this](const std::string&, const std::string&, const std::vector<std::string>& pulsanti) {
            ++domande;
            // The consent question's "once"; a switch question is declined.
            return pulsanti.size() == 3 ? std::size_t{1} : pulsanti.size() - 1;
        };
        comandi.avviso = [this](const std::string&, const std::string&) { ++avvisi; };
        comandi.comandiEsterni(comandiAccesi);
        r.connettore = std::make_shared<ConnettoreConComandi>(r.chiamate, comandi);
        auto servizi = r.servizi(coda);
        servizi.esecutore = [this](std::weak_ptr<MasterAppDelegate>) {
            MasterAppDelegateServizi::ChiusureComandi chiusure;
            chiusure.fattibile = [](Comando) { return std::optional<EsitoComando>{}; };
            chiusure.esegui = [this](Comando c) {
                eseguiti.push_back(std::string(c.rawValue()));
                return EsitoComando::fatto();
            };
            chiusure.estendiVerso = [this](std::optional<std::string> nome) {
                eseguiti.push_back("estendi verso " + nome.value_or("(list)"));
                return nome ? EsitoComando::fatto() : EsitoComando::elenco();
            };
            return chiusure;
        };
        delegato = MasterAppDelegate::crea(AppEdition::full, std::move(servizi));
        delegato->applicationWillFinishLaunching();
        delegato->applicationDidFinishLaunching();
        coda.drain();
    }
    std::vector<Frase> righe() {
        std::vector<Frase> tutte;
        for (const auto& voce : comandi.registro())
            if (voce.frase->chiave() != "connettore.registro.accesi") tutte.push_back(*voce.frase);
        return tutte;
    }

    CapturedLog log;
    TemporaryFolder temp;
    std::shared_ptr<Defaults> preferenze = Defaults::suite("indirizzi", temp.path() / "impostazioni");
    ManualClock clock;
    MainQueue coda{clock};
    bool inLockdown;
    Comandi comandi{{*preferenze, coda, [this] { return inLockdown; }}};
    registro::Tutti r;
    std::shared_ptr<MasterAppDelegate> delegato;
    int domande = 0;
    int avvisi = 0;
    std::vector<std::string> eseguiti;
};

TEST(MasterAppDelegateIndirizzi, EveryLinkGoesThroughTheDelegateToTheCommandsGates) {
    const Frase estendi = Comando(Comando::estendi).frase();
    const Frase monitor = Comando(Comando::diventaMonitor).frase();
    struct Caso {
        const char* indirizzo;
        bool accesi, lockdown;
        std::vector<std::string> eseguiti;
        std::vector<Frase> righe;
        int domande, avvisi;
    };
    const std::vector<Caso> casi{
        {"ORVANTO://EXTEND/", true, false, {"estendi verso (list)"}, {Frase("connettore.registro.elenco", {estendi})},
         0, 0},
        {"orvanto://ballare", true, false, {}, {Frase("connettore.registro.sconosciuto", {"orvanto://ballare"})}, 0, 0},
        // Another scheme naming a command's word is no command of ours.
        {"https://estendi", true, false, {}, {Frase("connettore.registro.sconosciuto", {"https://estendi"})}, 0, 0},
        {"orvanto://estendi?nome=%20%20Sala%20riunioni%0A", true, false, {"estendi verso Sala riunioni"},
         {Frase("connettore.registro.fatto.su", {estendi, "Sala riunioni"})}, 1, 0},
        {"orvanto://estendi?name=Sala+riunioni", true, false, {"estendi verso Sala+riunioni"},
         {Frase("connettore.registro.fatto.su", {estendi, "Sala+riunioni"})}, 1, 0},
        // The first matching item decides, even empty: the list, unasked.
        {"orvanto://estendi?mac=&name=Studio", true, false, {"estendi verso (list)"},
         {Frase("connettore.registro.elenco", {estendi})}, 0, 0},
        {"orvanto://become-monitor", false, true, {},
         {Frase("connettore.registro.rifiutato", {monitor, Frase("connettore.esito.monitor.ritirato")})}, 0, 1},
        // The delegate strips control characters before anything reads the link.
        {"orvanto://x\x1b[2J\ny", true, false, {}, {Frase("connettore.registro.sconosciuto", {"orvanto://x[2Jy"})}, 0, 0},
        {"orvanto://ferma", false, false, {}, {Frase("connettore.registro.non.acceso", {Comando(Comando::ferma).frase()})},
         1, 0},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.indirizzo);
        Intake intake(caso.accesi, caso.lockdown);
        intake.delegato->gestisciIndirizzo(caso.indirizzo);
        intake.coda.drain();
        EXPECT_EQ(intake.eseguiti, caso.eseguiti);
        EXPECT_EQ(intake.righe(), caso.righe);
        EXPECT_EQ(intake.domande, caso.domande);
        EXPECT_EQ(intake.avvisi, caso.avvisi);
    }
}

} // namespace
} // namespace orvanto
