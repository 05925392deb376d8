#pragma once

// For tests only: the tool provider over engine doubles, with the machine's
// facts set by hand and the settings of the process in a folder of its own.

#include "connector/AttrezziOrvanto.hpp"
#include "connector/AzioniAssistenti.hpp"
#include "connector/EsecutoreAzioni.hpp"
#include "control/TestMotoreControllo.hpp"
#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "screen/TestMotoreSchermo.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TemporaryFolder.hpp"
#include "transfer/TestMotoreTrasferimento.hpp"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace orvanto {

// Takes every action and keeps its completion for the test to answer.
class EsecutoreFinto : public EsecutoreAzioni {
  public:
    std::vector<std::string> azioni;
    std::vector<Completamento> inAttesa;

    void esegui(const std::string& azione, const nlohmann::json&, const std::string& cliente, Anonimato&,
                Completamento completamento) override {
        azioni.push_back(azione + " " + cliente);
        inAttesa.push_back(std::move(completamento));
    }
};

inline Percorso via(TipoCollegamento tipo) {
    Percorso percorso;
    percorso.tipo = tipo;
    return percorso;
}

inline MacTrovato peer(std::string nome, std::string servizio,
                       TipoCollegamento tipo = TipoCollegamento::ethernet) {
    MacTrovato mac;
    mac.nome = std::move(nome);
    mac.servizio = std::move(servizio);
    mac.percorso = via(tipo);
    return mac;
}

inline MacDaComandare daComandare(std::string nome, TipoCollegamento tipo = TipoCollegamento::ethernet) {
    MacDaComandare mac;
    mac.nome = mac.servizio = std::move(nome);
    mac.percorso = via(tipo);
    return mac;
}

inline DispositivoSchermo schermo(std::string nome, TipoCollegamento tipo = TipoCollegamento::thunderbolt) {
    DispositivoSchermo dispositivo;
    dispositivo.nome = dispositivo.servizio = std::move(nome);
    dispositivo.percorso = via(tipo);
    return dispositivo;
}

inline std::string nomeDi(TipoCollegamento tipo) {
    return tipo.nomeDaMostrare();
}

inline std::vector<std::string> righe(const std::string& testo) {
    std::vector<std::string> risultato;
    std::size_t inizio = 0;
    for (auto capo = testo.find('\n'); capo != std::string::npos; capo = testo.find('\n', inizio)) {
        risultato.push_back(testo.substr(inizio, capo - inizio));
        inizio = capo + 1;
    }
    risultato.push_back(testo.substr(inizio));
    return risultato;
}

// The engines as doubles, the hooks pointed at them, the machine's facts set
// by hand; the hooks go back to their defaults at the end.
struct Banco {
    // First: the engines read the settings as they are made.
    const std::filesystem::path& impostazioni = isolateSettings();
    ManualClock orologio;
    MainQueue principale{orologio};
    TemporaryFolder cartella;
    std::shared_ptr<Defaults> deposito = Defaults::suite("attrezzi", cartella.path());
    InterfaceFixture nessunaInterfaccia;
    std::shared_ptr<TestMotoreControllo> controllo = TestMotoreControllo::crea(principale, *deposito);
    TestMotoreSchermo schermo{principale, *deposito};
    std::shared_ptr<TestMotoreTrasferimento> trasferimento = [this] {
        MotoreTrasferimento::Ambiente ambiente;
        ambiente.principale = &principale;
        return TestMotoreTrasferimento::crea(std::move(ambiente));
    }();
    MotoreSpecchio::PermessoMancante permesso = MotoreSpecchio::PermessoMancante::nessuno;
    std::vector<std::string> schermi;
    std::vector<InterfacciaCavo> cavi;
    bool lockdown = false;
    bool accessibilita = true;
    bool registrazione = true;
    NetworkPreferences reti = NetworkPreferences::allAllowed;
    std::vector<std::string> specchio;
    std::vector<Comandi::Voce> comandi;
    std::string formatoData = L10n::logDateFormat();
    std::string build;
    bool anonimi = false;
    EsecutoreFinto esecutore;
    std::vector<DispositivoUSB> telefoni;
    std::set<std::string> attivi;

    decltype(dispositiviSchermo) primaSchermo = dispositiviSchermo;
    decltype(dispositiviSpecchio) primaSpecchio = dispositiviSpecchio;
    decltype(specchiAttivi) primaAttivi = specchiAttivi;

    std::shared_ptr<AttrezziOrvanto> attrezzi = std::make_shared<AttrezziOrvanto>(ambiente());

    Banco() {
        controllo->impostaInterfacce(nessunaInterfaccia.info());
        dispositiviSchermo = [this] { return schermo.trovati(); };
        dispositiviSpecchio = [this] { return telefoni; };
        specchiAttivi = [this] { return attivi; };
    }
    ~Banco() {
        dispositiviSchermo = primaSchermo;
        dispositiviSpecchio = primaSpecchio;
        specchiAttivi = primaAttivi;
    }

    AttrezziOrvanto::Ambiente ambiente() {
        AttrezziOrvanto::Ambiente a;
        a.controllo = [this]() -> MotoreControllo& { return *controllo; };
        a.schermo = [this]() -> MotoreSchermo& { return schermo; };
        a.trasferimento = [this]() -> MotoreTrasferimento& { return *trasferimento; };
        a.permessoMancante = [this] { return permesso; };
        a.schermi = [this] { return schermi; };
        a.cablate = [this] { return cavi; };
        a.lockdown = [this] { return lockdown; };
        a.accessibilita = [this] { return accessibilita; };
        a.registrazione = [this] { return registrazione; };
        a.reti = [this] { return reti; };
        a.registroSpecchio = [this] { return specchio; };
        a.registroComandi = [this] { return comandi; };
        a.formatoData = [this] { return formatoData; };
        a.build = [this] { return build; };
        a.esecutore = [this]() -> EsecutoreAzioni& { return esecutore; };
        a.anonimato = {
            .attivo = [this] { return anonimi; },
            .nomeDelMac = [] { return std::string("Banco"); },
            .testo = [](std::string_view chiave) { return L10n::text(chiave); },
        };
        return a;
    }

    RispostaAttrezzo leggi(const std::string& attrezzo,
                           const nlohmann::json& argomenti = nlohmann::json::object()) {
        auto risposta = attrezzi->rispondi(attrezzo, argomenti);
        EXPECT_TRUE(risposta) << attrezzo;
        EXPECT_FALSE(risposta && risposta->errore) << attrezzo;
        return risposta.value_or(RispostaAttrezzo{});
    }
};

} // namespace orvanto
