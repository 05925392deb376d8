#pragma once

// For tests: recorders in place of every service of MasterAppDelegate. Each
// call becomes one entry of a shared list, in order ("Servizio.metodo", a
// closure assignment "Servizio.slot="), the closures are kept by slot name so
// that a test can run them, and the answers of queries are plain fields.

#include "app/MasterAppDelegateServizi.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanto::registro {

struct Chiamate {
    std::vector<std::string> elenco;
    // Closures handed out, by "Servizio.slot"; the latest assignment wins.
    std::map<std::string, std::function<void()>> azioni;
    std::map<std::string, std::function<std::optional<AppRole>()>> ruoli;

    void segna(std::string voce) { elenco.push_back(std::move(voce)); }
    void tieni(const std::string& slot, std::function<void()> azione) {
        segna(slot + "=");
        azioni[slot] = std::move(azione);
    }
    // Runs a kept closure; false when none was handed out or it is empty.
    bool esegui(const std::string& slot) {
        auto trovata = azioni.find(slot);
        if (trovata == azioni.end() || !trovata->second) return false;
        trovata->second();
        return true;
    }
    // The entries from the first one equal to `da` on (all when none is).
    std::vector<std::string> da(const std::string& voce) const {
        for (auto it = elenco.begin(); it != elenco.end(); ++it) {
            if (*it == voce) return {it, elenco.end()};
        }
        return elenco;
    }
};

struct Base {
    explicit Base(std::shared_ptr<Chiamate> c) : chiamate(std::move(c)) {}
    std::shared_ptr<Chiamate> chiamate;
    void segna(std::string voce) { chiamate->segna(std::move(voce)); }
};

struct Trasferimento : Base, MasterAppDelegateServizi::Trasferimento {
    using Base::Base;
    bool migrato = false;
    bool staOccupato = false;
    bool migraCartellaRicevuti(const std::filesystem::path&) override {
        segna("MotoreTrasferimento.migraCartellaRicevuti");
        return migrato;
    }
    void avviaVedetta() override { segna("MotoreTrasferimento.avviaVedetta"); }
    void ferma() override { segna("MotoreTrasferimento.ferma"); }
    void fermaTutto() override { segna("MotoreTrasferimento.fermaTutto"); }
    bool occupato() override { return staOccupato; }
    void riprendi() override { segna("MotoreTrasferimento.riprendi"); }
    void sospendi() override { segna("MotoreTrasferimento.sospendi"); }
};

struct Controllo : Base, MasterAppDelegateServizi::Controllo {
    using Base::Base;
    bool sessione = false;
    bool puntatoreDiLa = false;
    std::optional<MotoreControllo::Sessione> attuale;
    std::vector<std::string> motivi;
    void rilasciaRimastiPremuti() override { segna("MotoreControllo.rilasciaRimastiPremuti"); }
    void caricaBordo() override { segna("MotoreControllo.caricaBordo"); }
    void avviaVedetta() override { segna("MotoreControllo.avviaVedetta"); }
    bool inSessione() override { return sessione; }
    bool diLa() override { return puntatoreDiLa; }
    void riprendiCursore() override { segna("MotoreControllo.riprendiCursore"); }
    std::optional<MotoreControllo::Sessione> sessioneAttuale() override { return attuale; }
    void riprendiDopoSchermo() override { segna("MotoreControllo.riprendiDopoSchermo"); }
    void sospendiPerSchermo() override { segna("MotoreControllo.sospendiPerSchermo"); }
    void stacca(const std::string& motivo) override {
        motivi.push_back(motivo);
        segna("MotoreControllo.stacca");
    }
    void spegni() override { segna("MotoreControllo.spegni"); }
};

struct Specchio : Base, MasterAppDelegateServizi::Specchio {
    using Base::Base;
    void avvia() override { segna("MotoreSpecchio.avvia"); }
    void chiudiTutti() override { segna("MotoreSpecchio.chiudiTutti"); }
    void pausaPerMonitor() override { segna("MotoreSpecchio.pausaPerMonitor"); }
    void riprendiDopoMonitor() override { segna("MotoreSpecchio.riprendiDopoMonitor"); }
};

struct Schermo : Base, MasterAppDelegateServizi::Schermo {
    using Base::Base;
    bool sessione = false;
    bool ritorno = false;
    std::optional<std::string> sorgente;
    bool estendere = true;
    std::vector<DispositivoSchermo> dispositivi;
    std::vector<std::string> motivi;
    std::function<std::optional<AppRole>()> ruolo;
    std::function<std::optional<std::uint32_t>()> virtuale;
    std::function<std::optional<MotoreSchermo::ConnessioneInCorso>()> connessione;

    void ruoloAttuale(std::function<std::optional<AppRole>()> hook) override {
        segna("MotoreSchermo.ruoloAttuale=");
        ruolo = std::move(hook);
    }
    void avviaEstensione(std::function<void()> hook) override {
        chiamate->tieni("MotoreSchermo.avviaEstensione", std::move(hook));
    }
    void schermoVirtualeAttuale(std::function<std::optional<std::uint32_t>()> hook) override {
        segna("MotoreSchermo.schermoVirtualeAttuale=");
        virtuale = std::move(hook);
    }
    void avviaRicezione(std::function<void()> hook) override {
        chiamate->tieni("MotoreSchermo.avviaRicezione", std::move(hook));
    }
    void fermaSessione(std::function<void()> hook) override {
        chiamate->tieni("MotoreSchermo.fermaSessione", std::move(hook));
    }
    void connessioneInCorso(std::function<std::optional<MotoreSchermo::ConnessioneInCorso>()> hook) override {
        segna("MotoreSchermo.connessioneInCorso=");
        connessione = std::move(hook);
    }
    void chiudiConnessioneInCorso(std::function<void()> hook) override {
        chiamate->tieni("MotoreSchermo.chiudiConnessioneInCorso", std::move(hook));
    }
    void riportaIlPuntatore(std::function<void()> hook) override {
        chiamate->tieni("MotoreSchermo.riportaIlPuntatore", std::move(hook));
    }
    void avvia() override { segna("MotoreSchermo.avvia"); }
    void altroRuoloPartito() override { segna("MotoreSchermo.altroRuoloPartito"); }
    void annullaRitorno(const std::string& motivo) override {
        motivi.push_back(motivo);
        segna("MotoreSchermo.annullaRitorno");
    }
    std::optional<std::vector<std::uint8_t>> chiaveAudio() override { return std::nullopt; }
    std::optional<std::string> sorgenteSessione() override { return sorgente; }
    void chiudiPerUscita() override { segna("MotoreSchermo.chiudiPerUscita"); }
    void ferma() override { segna("MotoreSchermo.ferma"); }
    bool inSessione() override { return sessione; }
    bool prendiRicezioneDelRitorno() override { return std::exchange(ritorno, false); }
    bool puoEstendere() override { return estendere; }
    void ruoloFinito() override { segna("MotoreSchermo.ruoloFinito"); }
    void segnalaRitmo(bool, int, int) override { segna("MotoreSchermo.segnalaRitmo"); }
    void flussoArrivato() override { segna("MotoreSchermo.flussoArrivato"); }
    std::vector<DispositivoSchermo> trovati() override { return dispositivi; }
};

struct Attesa : Base, MasterAppDelegateServizi::Attesa {
    using Base::Base;
    bool standby = false;
    void riprendiFunzioni(std::function<void()> chiusura) override {
        chiamate->tieni("AttesaSchermo.riprendiFunzioni", std::move(chiusura));
    }
    bool occupato() override { return standby; }
    void sessioneChiusa(std::function<void()> continuazione) override {
        segna("AttesaSchermo.sessioneChiusa");
        if (continuazione) continuazione();
    }
    void chiusura() override { segna("AttesaSchermo.chiusura"); }
};

struct FinestreSchermo : Base, MasterAppDelegateServizi::FinestreSchermo {
    using Base::Base;
    std::optional<DispositivoSchermo> scelto;
    std::vector<DispositivoSchermo> scelte;
    std::function<bool()> estendo;
    std::function<bool(double)> densita;
    std::function<bool(int)> fotogrammi;
    std::function<void(const std::string&, bool)> audio;
    std::function<std::pair<bool, PermessoAudio>(const DispositivoSchermo&)> capacita;
    bool pronta = true;

    void apriGuida(std::function<void()> chiusura) override {
        chiamate->tieni("SCFinestraSchermo.apriGuida", std::move(chiusura));
    }
    void estensioneAttiva(std::function<bool()> chiusura) override {
        segna("SCFinestraSchermo.estensioneAttiva=");
        estendo = std::move(chiusura);
    }
    void cambiaDensita(std::function<bool(double)> chiusura) override {
        segna("SCFinestraSchermo.cambiaDensita=");
        densita = std::move(chiusura);
    }
    void cambiaFotogrammi(std::function<bool(int)> chiusura) override {
        segna("SCFinestraSchermo.cambiaFotogrammi=");
        fotogrammi = std::move(chiusura);
    }
    void suSceltaAudio(std::function<void(const std::string&, bool)> chiusura) override {
        segna("SCFinestraDispositivo.suSceltaAudio=");
        audio = std::move(chiusura);
    }
    void capacitaAudio(std::function<std::pair<bool, PermessoAudio>(const DispositivoSchermo&)> chiusura) override {
        segna("SCFinestraDispositivo.capacitaAudio=");
        capacita = std::move(chiusura);
    }
    void disconnetti(std::function<void()> chiusura) override {
        chiamate->tieni("SCFinestraSchermo.disconnetti", std::move(chiusura));
    }
    void nascondiFinestre() override { segna("SCFinestraSchermo.nascondiFinestre"); }
    void mostraFinestra() override { segna("SCFinestraSchermo.mostra"); }
    bool sceltaRapidaPronta() override { return pronta; }
    void mostraSceltaRapida() override { segna("SCSceltaRapida.mostra"); }
    void chiudiSceltaRapida() override { segna("SCSceltaRapida.chiudiAperta"); }
    void scegli(const DispositivoSchermo& dispositivo) override {
        scelte.push_back(dispositivo);
        segna("SCSceltaRapida.scegli");
    }
    std::optional<DispositivoSchermo> selezionato() override { return scelto; }
    PermessoAudio permessoAudio() override { return PermessoAudio::dato; }
};

struct FinestreAltre : Base, MasterAppDelegateServizi::FinestreAltre {
    using Base::Base;
    void apriGuidaTrasferimento(std::function<void()> chiusura) override {
        chiamate->tieni("FTTransferWindowController.apriGuida", std::move(chiusura));
    }
    void apriGuidaControllo(std::function<void()> chiusura) override {
        chiamate->tieni("PCControlWindowController.apriGuida", std::move(chiusura));
    }
    bool pronta = true;
    bool sceltaRapidaFilePronta() override { return pronta; }
    void mostraSceltaRapidaFile() override { segna("FTSceltaRapida.mostra"); }
};

struct Connettore : Base, MasterAppDelegateServizi::Connettore {
    using Base::Base;
    std::vector<std::string> ricevuti;
    std::function<void(GDSection, std::optional<std::string>)> guida;
    MasterAppDelegateServizi::ChiusureComandi comandiInstallati;
    void sincronizza() override { segna("Assistenti.sincronizza"); }
    void spegniCanale() override { segna("Assistenti.spegniCanale"); }
    void ruolo(std::function<std::optional<AppRole>()> chiusura) override {
        segna("AttrezziOrvanto.ruolo=");
        chiamate->ruoli["AttrezziOrvanto.ruolo"] = std::move(chiusura);
    }
    void apriGuida(std::function<void(GDSection, std::optional<std::string>)> chiusura) override {
        segna("AzioniAssistenti.apriGuida=");
        guida = std::move(chiusura);
    }
    void comandi(const MasterAppDelegateServizi::ChiusureComandi& chiusure) override {
        if (chiusure.fattibile) segna("Comandi.fattibile=");
        if (chiusure.esegui) segna("Comandi.esegui=");
        if (chiusure.estendiVerso) segna("Comandi.estendiVerso=");
        comandiInstallati = chiusure;
    }
    void ricevi(const std::string& indirizzo) override {
        ricevuti.push_back(indirizzo);
        segna("Comandi.ricevi");
    }
};

struct Diagnostica : Base, MasterAppDelegateServizi::Diagnostica {
    using Base::Base;
    bool accesa = false;
    std::vector<std::string> schede;
    bool attiva() override { return accesa; }
    void chiudiScheda(const std::string& titolo) override {
        schede.push_back(titolo);
        segna("DiagnosticsLogger.chiudiScheda");
    }
    void ferma() override { segna("DiagnosticsLogger.ferma"); }
};

struct FinestraGuida : Base, MasterAppDelegateServizi::FinestraGuida {
    FinestraGuida(std::shared_ptr<Chiamate> c, std::string n) : Base(std::move(c)), nome(std::move(n)) {}
    std::string nome;
    void onClose(std::function<void()> chiusura) override { chiamate->tieni(nome + ".onClose", std::move(chiusura)); }
    void mostraSezione(GDSection sezione, const std::optional<std::string>&) override {
        segna(nome + ".showSection(" + std::to_string(static_cast<int>(sezione)) + ")");
    }
    void mostra() override { segna(nome + ".mostra"); }
    void nascondi() override { segna(nome + ".nascondi"); }
    MasterAppDelegateServizi::Misura misura() override { return {500, 400}; }
    void sposta(MasterAppDelegateServizi::Punto origine) override {
        segna(nome + ".sposta(" + std::to_string(int(origine.x)) + "," + std::to_string(int(origine.y)) + ")");
    }
};

struct Guida : Base, MasterAppDelegateServizi::Guida {
    using Base::Base;
    GDAvvio::Decisione decisione;
    bool mostrata = false;
    GDAvvio::Decisione decidi() override { return decisione; }
    bool giaMostrata() override { return mostrata; }
    std::pair<MasterAppDelegateServizi::Punto, MasterAppDelegateServizi::Punto>
    affianca(MasterAppDelegateServizi::Misura g, MasterAppDelegateServizi::Misura s,
             MasterAppDelegateServizi::Riquadro v) override {
        segna("GDAvvio.affianca");
        return GDAvvio::affianca(g, s, v);
    }
    std::unique_ptr<MasterAppDelegateServizi::FinestraGuida> crea() override {
        segna("GDWindowController.init()");
        return std::make_unique<FinestraGuida>(chiamate, "Guida");
    }
    std::unique_ptr<MasterAppDelegateServizi::FinestraGuida> crea(GDSection sezione,
                                                                  const std::optional<std::string>&) override {
        segna("GDWindowController.init(section:" + std::to_string(static_cast<int>(sezione)) + ")");
        return std::make_unique<FinestraGuida>(chiamate, "Guida");
    }
    std::unique_ptr<MasterAppDelegateServizi::FinestraGuida> creaAlPasso(int passo) override {
        segna("GDWindowController.init(step:" + std::to_string(passo) + ")");
        return std::make_unique<FinestraGuida>(chiamate, "Guida");
    }
};

struct FinestraScelta : Base, MasterAppDelegateServizi::FinestraScelta {
    using Base::Base;
    void mostra() override { segna("RolePicker.mostra"); }
    void portaDavanti() override { segna("RolePicker.portaDavanti"); }
    void nascondi() override { segna("RolePicker.nascondi"); }
    MasterAppDelegateServizi::Misura misura() override { return {640, 667}; }
    std::optional<MasterAppDelegateServizi::Riquadro> areaSchermo() override { return std::nullopt; }
    void sposta(MasterAppDelegateServizi::Punto origine) override {
        segna("RolePicker.sposta(" + std::to_string(int(origine.x)) + "," + std::to_string(int(origine.y)) + ")");
    }
};

struct Shell : Base, MasterAppDelegateServizi::Shell {
    using Base::Base;
    bool vassoio = true;
    bool visibile = false;
    bool risposta = true;
    // Runs while the question is open, as a nested event loop would.
    std::function<void()> mentreChiede;
    std::vector<std::string> domande;
    std::function<void()> tutorial;

    void apriGuidaSezioneGlobale(std::function<void(int)> chiusura) override {
        segna("apriGuidaSezioneGlobale=");
        sezione = std::move(chiusura);
    }
    void apriGuidaGlobale(std::function<void()> chiusura) override {
        chiamate->tieni("apriGuidaGlobale", std::move(chiusura));
    }
    void apriFinestraPrincipale(std::function<void()> chiusura) override {
        chiamate->tieni("apriFinestraPrincipale", std::move(chiusura));
    }
    std::unique_ptr<MasterAppDelegateServizi::FinestraScelta> creaScelta(std::function<void()> onShowTutorial) override {
        segna("RolePickerWindow.init");
        tutorial = std::move(onShowTutorial);
        return std::make_unique<FinestraScelta>(chiamate);
    }
    MasterAppDelegateServizi::Riquadro areaSchermoPrincipale() override { return {{0, 0}, {1920, 1080}}; }
    void creaIcona(std::function<void()> impostazioni, std::function<void()> guida) override {
        segna("AppMenuBarController.init");
        chiamate->azioni["AppMenuBarController.impostazioni"] = std::move(impostazioni);
        chiamate->azioni["AppMenuBarController.guida"] = std::move(guida);
    }
    void mostraIcona() override { segna("AppMenuBarController.mostra"); }
    void nascondiIcona() override { segna("AppMenuBarController.nascondi"); }
    bool vassoioDisponibile() override { return vassoio; }
    void installaMenu() override { segna("MenuApp.installa"); }
    bool finestraVisibile() override { return visibile; }
    void attiva() override { segna("attiva"); }
    bool chiedi(const std::string& messaggio, const std::string& dettaglio, const std::string& conferma,
                const std::string& annulla) override {
        domande.push_back(messaggio + "|" + dettaglio + "|" + conferma + "|" + annulla);
        segna("chiedi");
        if (mentreChiede) mentreChiede();
        return risposta;
    }
    void termina() override { segna("termina"); }

    std::function<void(int)> sezione;
};

// A sender engine that only records; stop is recorded at every call.
struct Sender : SenderEngine {
    explicit Sender(std::shared_ptr<Chiamate> c) : SenderEngine(Ambiente::inerte()), chiamate(std::move(c)) {}
    std::shared_ptr<Chiamate> chiamate;
    bool pipeline = false;
    void start() override { chiamate->segna("SenderEngine.start"); }
    void stop() override { chiamate->segna("SenderEngine.stop"); }
    void avvioAutomatico() override { chiamate->segna("SenderEngine.avvioAutomatico"); }
    bool pipelineStarted() const override { return pipeline; }
    std::optional<std::uint32_t> displayIDAttivo() const override { return 7; }
};

struct Receiver : ReceiverEngine {
    explicit Receiver(std::shared_ptr<Chiamate> c) : chiamate(std::move(c)) {}
    std::shared_ptr<Chiamate> chiamate;
    void start() override { chiamate->segna("ReceiverEngine.start"); }
    void stop() override { chiamate->segna("ReceiverEngine.stop"); }
    void startAutoConnect() override { chiamate->segna("ReceiverEngine.startAutoConnect"); }
};

struct Scorciatoia : Base, MasterAppDelegateServizi::Scorciatoia {
    Scorciatoia(std::shared_ptr<Chiamate> c, std::string n) : Base(std::move(c)), nome(std::move(n)) {}
    std::string nome;
    void onTriggered(std::function<void()> azione) override { chiamate->tieni(nome + ".onTriggered", std::move(azione)); }
    void registra(std::uint32_t keyCode, std::uint32_t modifiers) override {
        segna(nome + ".register(" + std::to_string(keyCode) + "," + std::to_string(modifiers) + ")");
    }
    void annulla() override { segna(nome + ".unregister"); }
};

struct Processo : Base, MasterAppDelegateServizi::Processo {
    using Base::Base;
    std::optional<AppRole> ruolo;
    bool login = false;
    bool connettore = false;
    int scorciatoie = 0;
    std::shared_ptr<Sender> sender;
    std::shared_ptr<Receiver> receiver;
    std::unique_ptr<MasterAppDelegateServizi::Scorciatoia> creaScorciatoia() override {
        return std::make_unique<Scorciatoia>(chiamate, "GlobalHotkey" + std::to_string(++scorciatoie));
    }
    void avviaAggiornamenti() override { segna("UpdateController.start"); }
    void fermaAggiornamenti() override { segna("UpdateController.ferma"); }
    std::shared_ptr<SenderEngine> creaSender() override {
        segna("SenderEngine.init");
        sender = std::make_shared<Sender>(chiamate);
        return sender;
    }
    std::shared_ptr<ReceiverEngine> creaReceiver() override {
        segna("ReceiverEngine.init");
        receiver = std::make_shared<Receiver>(chiamate);
        return receiver;
    }
    std::optional<AppRole> ruoloDaAmbiente() override { return ruolo; }
    void dimenticaRuolo() override { segna("AppRoleStore.forget"); }
    bool apertoAlLogin() override { return login; }
    bool apertoDalConnettore() override { return connettore; }
    std::filesystem::path home() override { return "/home/prova"; }
};

struct Tindro : Base, MasterAppDelegateServizi::Tindro {
    using Base::Base;
    bool avanti = true;
    void avvia(std::function<void(bool)> completamento) override {
        segna("Tindro.avvia");
        completamento(avanti);
    }
    void costruisciFinestra() override { segna("Tindro.costruisciFinestra"); }
    void espelliChiavetta() override { segna("Tindro.espelliChiavetta"); }
    void mostraFinestra() override { segna("Tindro.mostraFinestra"); }
};

// Every recorder, sharing one list of calls, and the services made of them.
struct Tutti {
    std::shared_ptr<Chiamate> chiamate = std::make_shared<Chiamate>();
    std::shared_ptr<Trasferimento> trasferimento = std::make_shared<Trasferimento>(chiamate);
    std::shared_ptr<Controllo> controllo = std::make_shared<Controllo>(chiamate);
    std::shared_ptr<Specchio> specchio = std::make_shared<Specchio>(chiamate);
    std::shared_ptr<Schermo> schermo = std::make_shared<Schermo>(chiamate);
    std::shared_ptr<Attesa> attesa = std::make_shared<Attesa>(chiamate);
    std::shared_ptr<FinestreSchermo> finestreSchermo = std::make_shared<FinestreSchermo>(chiamate);
    std::shared_ptr<FinestreAltre> finestreAltre = std::make_shared<FinestreAltre>(chiamate);
    std::shared_ptr<Connettore> connettore = std::make_shared<Connettore>(chiamate);
    std::shared_ptr<Diagnostica> diagnostica = std::make_shared<Diagnostica>(chiamate);
    std::shared_ptr<Guida> guida = std::make_shared<Guida>(chiamate);
    std::shared_ptr<Shell> shell = std::make_shared<Shell>(chiamate);
    std::shared_ptr<Processo> processo = std::make_shared<Processo>(chiamate);
    std::shared_ptr<Tindro> tindro = std::make_shared<Tindro>(chiamate);

    MasterAppDelegateServizi servizi(WorkQueue& coda) const {
        MasterAppDelegateServizi s;
        s.trasferimento = trasferimento;
        s.controllo = controllo;
        s.specchio = specchio;
        s.schermo = schermo;
        s.attesa = attesa;
        s.finestreSchermo = finestreSchermo;
        s.finestreAltre = finestreAltre;
        s.connettore = connettore;
        s.diagnostica = diagnostica;
        s.guida = guida;
        s.shell = shell;
        s.processo = processo;
        s.tindro = tindro;
        s.coda = &coda;
        return s;
    }
};

} // namespace orvanto::registro
