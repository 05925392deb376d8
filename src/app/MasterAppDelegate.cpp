#include "app/MasterAppDelegate.hpp"

#include "foundation/AppVersion.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "platform/dispatch/WorkQueue.hpp"
#include "platform/log/Log.hpp"

#include <chrono>
#include <string>
#include <utility>

namespace orvanto {

namespace {

// Carbon's key codes and modifier masks, which the hotkey layer keeps.
constexpr std::uint32_t tastoE = 14;
constexpr std::uint32_t tastoX = 7;
constexpr std::uint32_t comandoMaiuscolo = 0x100 | 0x200;

constexpr auto attesaRolePicker = std::chrono::milliseconds(100);

std::optional<GDSection> sezioneDa(int valore) {
    if (valore < static_cast<int>(GDSection::firstConnection) || valore > static_cast<int>(GDSection::antivirus)) {
        return std::nullopt;
    }
    return static_cast<GDSection>(valore);
}

// A scheme followed by ':', as a URL starts.
bool sembraIndirizzo(std::string_view testo) {
    auto duepunti = testo.find(':');
    if (duepunti == std::string_view::npos || duepunti == 0) return false;
    auto lettera = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!lettera(testo[0])) return false;
    for (char c : testo.substr(0, duepunti)) {
        if (!lettera(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

} // namespace

std::shared_ptr<MasterAppDelegate> MasterAppDelegate::crea(AppEdition edizione, Servizi servizi) {
    return std::shared_ptr<MasterAppDelegate>(new MasterAppDelegate(edizione, std::move(servizi)));
}

MasterAppDelegate::MasterAppDelegate(AppEdition edizione, Servizi servizi)
    : edizione_(edizione), servizi_(std::move(servizi)) {}

void MasterAppDelegate::scrivi(std::string_view messaggio) const { Log::line("Orvanto", messaggio); }

std::function<void()> MasterAppDelegate::finche(void (MasterAppDelegate::*azione)()) {
    return [debole = debole(), azione] {
        if (auto delegato = debole.lock()) ((*delegato).*azione)();
    };
}

template <class T>
void MasterAppDelegate::rilascia(T oggetto) {
    // The object may be the very caller of this path (an engine's callback,
    // a window's closing): it goes once that call has returned.
    if (oggetto) servizi_.coda->async([tenuto = std::shared_ptr<typename T::element_type>(std::move(oggetto))] {});
}

// MARK: launch

void MasterAppDelegate::applicationWillFinishLaunching() {
    if (edizione_ == AppEdition::full) accettaIndirizzi_ = true;
}

void MasterAppDelegate::applicationDidFinishLaunching() { avvio(); }

void MasterAppDelegate::gestisciIndirizzo(std::string_view indirizzo) {
    if (!accettaIndirizzi_) return;
    std::string pulito = Testo::senzaControlli(indirizzo);
    if (!sembraIndirizzo(pulito)) return;
    scrivi("🔗 Indirizzo ricevuto: " + pulito);
    servizi_.connettore->ricevi(pulito);
}

void MasterAppDelegate::avvio() {
    const bool tindro = edizione_ == AppEdition::tindro;
    scrivi("=== Orvanto " + std::string(AppVersion::current) + " — edition: " + (tindro ? "Tindro" : "Full") + " ===");
    // Both editions inject input: what a killed run left held goes first.
    servizi_.controllo->rilasciaRimastiPremuti();
    if (tindro) {
        scrivi("🎯 Tindro edition → solo schermo, col saluto e le sei cifre della 4.0");
        servizi_.tindro->avvia([debole = debole()](bool avanti) {
            if (auto delegato = debole.lock()) delegato->dopoAvvioTindro(avanti);
        });
        return;
    }
    auto& s = servizi_;
    if (s.trasferimento->migraCartellaRicevuti(s.processo->home())) {
        scrivi("📁 «Orvanto/Ricevuti» ora si chiama «Orvanto/Received», coi file di prima");
    }

    auto guidaPredefinita = [debole = debole()] {
        if (auto delegato = debole.lock()) delegato->apriGuidaA(std::nullopt);
    };
    auto guidaA = [this](GDSection sezione) {
        return [debole = debole(), sezione] {
            if (auto delegato = debole.lock()) delegato->apriGuidaA(sezione);
        };
    };
    s.shell->creaIcona(finche(&MasterAppDelegate::mostraRolePicker), guidaPredefinita);
    appMenuBar_ = true;

    s.shell->apriGuidaSezioneGlobale([debole = debole()](int sezione) {
        if (auto delegato = debole.lock()) delegato->apriGuidaA(sezioneDa(sezione));
    });
    s.shell->apriGuidaGlobale(guidaPredefinita);
    s.shell->apriFinestraPrincipale(finche(&MasterAppDelegate::mostraRolePickerInSessione));
    s.finestreAltre->apriGuidaTrasferimento(guidaA(GDSection::fileTransfer));
    s.finestreAltre->apriGuidaControllo(guidaA(GDSection::control));

    senderHotkey_ = s.processo->creaScorciatoia();
    senderHotkey_->onTriggered([debole = debole()] {
        auto delegato = debole.lock();
        if (!delegato) return;
        auto& servizi = delegato->servizi_;
        if (!delegato->currentRole_ && servizi.schermo->puoEstendere()) {
            delegato->scrivi("⌨️ Hotkey ⌘+⇧+E premuta → 4.0: scelta del dispositivo");
            servizi.finestreSchermo->mostraSceltaRapida();
        } else if (delegato->currentRole_ == AppRole::sender && !servizi.shell->vassoioDisponibile()) {
            // With no tray icon the session's Stop has no other way in.
            delegato->scrivi("⌨️ Hotkey ⌘+⇧+E premuta → nessuna area per l'icona: la finestra dello schermo, con Stop");
            servizi.finestreSchermo->mostraFinestra();
        } else {
            delegato->estendiDaTastiera();
        }
    });
    // A shortcut whose picker is not built yet is left to other applications.
    if (s.finestreSchermo->sceltaRapidaPronta()) senderHotkey_->registra(tastoE, comandoMaiuscolo);
    fileHotkey_ = s.processo->creaScorciatoia();
    // The windows are held weakly too: the service that keeps this closure
    // may be what owns them.
    fileHotkey_->onTriggered([debole = debole(), finestreDeboli = std::weak_ptr(s.finestreAltre)] {
        if (auto delegato = debole.lock()) delegato->scrivi("⌨️ Hotkey ⌘+⇧+X premuta → a chi mandare i file");
        if (auto finestre = finestreDeboli.lock()) finestre->mostraSceltaRapidaFile();
    });
    if (s.finestreAltre->sceltaRapidaFilePronta()) fileHotkey_->registra(tastoX, comandoMaiuscolo);

    s.processo->avviaAggiornamenti();
    s.trasferimento->avviaVedetta();
    s.controllo->caricaBordo();
    s.controllo->avviaVedetta();

    impostaHookSchermo();
    s.attesa->riprendiFunzioni([debole = debole()] {
        auto delegato = debole.lock();
        if (!delegato) return;
        auto& servizi = delegato->servizi_;
        servizi.trasferimento->riprendi();
        servizi.controllo->riprendiDopoSchermo();
        servizi.specchio->riprendiDopoMonitor();
    });
    s.schermo->avvia();
    s.specchio->avvia();
    impostaHookConnessioni();
    impostaFinestreSchermo();

    primaSchermata();

    if (s.esecutore) s.connettore->comandi(s.esecutore(debole()));
    s.connettore->ruolo([debole = debole()]() -> std::optional<AppRole> {
        auto delegato = debole.lock();
        return delegato ? delegato->currentRole_ : std::nullopt;
    });
    s.connettore->apriGuida([debole = debole()](GDSection sezione, std::optional<std::string> ancora) {
        if (auto delegato = debole.lock()) delegato->apriGuidaA(sezione, ancora);
    });
    s.connettore->sincronizza();
}

void MasterAppDelegate::impostaHookSchermo() {
    auto& schermo = *servizi_.schermo;
    schermo.ruoloAttuale([debole = debole()]() -> std::optional<AppRole> {
        auto delegato = debole.lock();
        return delegato ? delegato->currentRole_ : std::nullopt;
    });
    if (edizione_ == AppEdition::full) {
        schermo.avviaEstensione([debole = debole()] {
            auto delegato = debole.lock();
            if (!delegato || delegato->currentRole_) return;
            delegato->scrivi("🖥 Schermo esteso: l'altro dispositivo ha detto sì → estendo (stesso avvio di ⌘⇧E)");
            delegato->chiudiFinestreDiScelta();
            delegato->servizi_.finestreSchermo->nascondiFinestre();
            delegato->avviaRuolo(AppRole::sender, false, true, false);
        });
        schermo.schermoVirtualeAttuale([debole = debole()]() -> std::optional<std::uint32_t> {
            auto delegato = debole.lock();
            if (!delegato || !delegato->senderEngine_) return std::nullopt;
            return delegato->senderEngine_->displayIDAttivo();
        });
    }
    schermo.avviaRicezione(finche(&MasterAppDelegate::faiDaSchermo));
    schermo.fermaSessione([debole = debole()] {
        auto delegato = debole.lock();
        if (!delegato) return;
        delegato->sessioneFinita([debole] {
            if (auto delegato = debole.lock()) delegato->connessionePersa();
        });
    });
}

void MasterAppDelegate::impostaHookConnessioni() {
    auto& schermo = *servizi_.schermo;
    schermo.connessioneInCorso([debole = debole()]() -> std::optional<MotoreSchermo::ConnessioneInCorso> {
        auto delegato = debole.lock();
        if (!delegato) return std::nullopt;
        auto& servizi = delegato->servizi_;
        if (servizi.controllo->inSessione()) {
            if (auto sessione = servizi.controllo->sessioneAttuale()) {
                return MotoreSchermo::ConnessioneInCorso{MotoreSchermo::ConnessioneInCorso::Tipo::controllo,
                                                         sessione->nome};
            }
        }
        if (servizi.trasferimento->occupato()) {
            return MotoreSchermo::ConnessioneInCorso{MotoreSchermo::ConnessioneInCorso::Tipo::trasferimento, {}};
        }
        return std::nullopt;
    });
    schermo.chiudiConnessioneInCorso([debole = debole()] {
        auto delegato = debole.lock();
        if (!delegato) return;
        auto& servizi = delegato->servizi_;
        if (servizi.controllo->inSessione()) servizi.controllo->stacca(L10n::text("sc.conn.corso.staccato"));
        if (servizi.trasferimento->occupato()) servizi.trasferimento->fermaTutto();
    });
    schermo.riportaIlPuntatore([debole = debole()] {
        auto delegato = debole.lock();
        if (delegato && delegato->servizi_.controllo->diLa()) delegato->servizi_.controllo->riprendiCursore();
    });
}

void MasterAppDelegate::impostaFinestreSchermo() {
    auto& finestre = *servizi_.finestreSchermo;
    finestre.apriGuida([debole = debole()] {
        if (auto delegato = debole.lock()) delegato->apriGuidaA(GDSection::extendedDisplay);
    });
    finestre.estensioneAttiva([debole = debole()] {
        auto delegato = debole.lock();
        return delegato && delegato->senderEngine_ && delegato->senderEngine_->pipelineStarted();
    });
    finestre.cambiaDensita([debole = debole()](double densita) {
        auto delegato = debole.lock();
        return delegato && delegato->senderEngine_ && delegato->senderEngine_->chiediCambioDensita(densita);
    });
    finestre.cambiaFotogrammi([debole = debole()](int fotogrammi) {
        auto delegato = debole.lock();
        return delegato && delegato->senderEngine_ && delegato->senderEngine_->applicaFotogrammiDelloSchermo(fotogrammi);
    });
    // The sender evaluates the stored choice again only for the device it extends onto.
    finestre.suSceltaAudio([debole = debole()](const std::string& dispositivo, bool) {
        auto delegato = debole.lock();
        if (delegato && delegato->senderEngine_) delegato->senderEngine_->sceltaAudioCambiata(dispositivo);
    });
    finestre.capacitaAudio([debole = debole()](const DispositivoSchermo& dispositivo) {
        auto delegato = debole.lock();
        if (!delegato || !dispositivo.riproduceAudio) return std::pair{false, PermessoAudio::nonChiesto};
        return std::pair{true, delegato->servizi_.finestreSchermo->permessoAudio()};
    });
    finestre.disconnetti([debole = debole()] {
        auto delegato = debole.lock();
        if (!delegato) return;
        auto& schermo = *delegato->servizi_.schermo;
        if (schermo.inSessione()) {
            schermo.ferma();
        } else if (delegato->currentRole_ == AppRole::sender) {
            schermo.annullaRitorno("«Disconnetti» nella finestra del dispositivo");
            delegato->cambiaModalita();
        }
    });
}

void MasterAppDelegate::primaSchermata() {
    auto& s = servizi_;
    if (auto ruolo = s.processo->ruoloDaAmbiente()) {
        scrivi("📌 Ruolo da env var ORVANTO_ROLE=" + std::string(ruolo->rawValue()) + " → avvio diretto");
        avviaRuolo(*ruolo, false, true, false);
        return;
    }
    const bool dalConnettore = s.processo->apertoDalConnettore();
    if ((dalConnettore || s.processo->apertoAlLogin()) && s.guida->giaMostrata()) {
        scrivi(dalConnettore ? "🔌 Avviata dal connettore"
                             : "🔑 Aperta dal desktop al login → niente finestra: solo l'icona in alto");
        s.processo->dimenticaRuolo();
        soloIcona();
        return;
    }
    scrivi("📌 Mostro RolePicker (sempre, all'avvio)");
    s.processo->dimenticaRuolo();
    mostraRolePicker();
    auto decisione = s.guida->decidi();
    if (decisione.mostrata) return;
    if (decisione.passo > 0) {
        scrivi("🎓 Percorso della guida non finito → riprendo dal passo " + std::to_string(decisione.passo + 1));
    } else {
        scrivi("🎓 Primo avvio rilevato → Guida iniziale accanto al RolePicker");
    }
    auto guida = s.guida->creaAlPasso(decisione.passo);
    guida->onClose([debole = debole()] {
        auto delegato = debole.lock();
        if (!delegato) return;
        delegato->rilascia(std::move(delegato->tutorialWindow_));
        delegato->scrivi("🎓 Guida iniziale chiusa");
    });
    if (rolePicker_) {
        auto area = rolePicker_->areaSchermo().value_or(s.shell->areaSchermoPrincipale());
        auto [origineGuida, origineScelta] = s.guida->affianca(guida->misura(), rolePicker_->misura(), area);
        rolePicker_->sposta(origineScelta);
        guida->sposta(origineGuida);
    }
    guida->mostra();
    s.shell->attiva();
    tutorialWindow_ = std::move(guida);
}

void MasterAppDelegate::soloIcona() {
    if (!servizi_.shell->vassoioDisponibile()) {
        // Without a tray the icon would leave the application invisible.
        scrivi("🪟 Nessuna area per l'icona → mostro la finestra iniziale");
        mostraRolePicker();
        return;
    }
    servizi_.shell->installaMenu();
    if (appMenuBar_) servizi_.shell->mostraIcona();
}

void MasterAppDelegate::dopoAvvioTindro(bool avanti) {
    if (!avanti) {
        servizi_.shell->termina();
        return;
    }
    impostaHookSchermo();
    servizi_.tindro->costruisciFinestra();
    servizi_.schermo->avvia();
}

// MARK: windows

std::unique_ptr<MasterAppDelegate::Servizi::FinestraScelta> MasterAppDelegate::nuovaScelta() {
    return servizi_.shell->creaScelta([debole = debole()] {
        auto delegato = debole.lock();
        if (!delegato) return;
        delegato->scrivi("👆 Guida iniziale richiesta dal bottone '?' RolePicker");
        delegato->apriGuidaA(std::nullopt);
    });
}

void MasterAppDelegate::mostraRolePicker() {
    chiudiScelta();
    auto scelta = nuovaScelta();
    servizi_.shell->installaMenu();
    scelta->mostra();
    servizi_.shell->attiva();
    rolePicker_ = std::move(scelta);
    if (appMenuBar_) servizi_.shell->mostraIcona();
}

void MasterAppDelegate::mostraRolePickerInSessione() {
    if (rolePicker_) {
        rolePicker_->portaDavanti();
        servizi_.shell->attiva();
        return;
    }
    auto scelta = nuovaScelta();
    scelta->mostra();
    servizi_.shell->attiva();
    rolePicker_ = std::move(scelta);
    scrivi("📌 Role Picker aperto durante la sessione (senza l'icona a riposo)");
}

void MasterAppDelegate::apriGuidaA(std::optional<GDSection> sezione, const std::optional<std::string>& ancora) {
    if (tutorialWindow_) {
        if (sezione) tutorialWindow_->mostraSezione(*sezione, ancora);
        tutorialWindow_->mostra();
        servizi_.shell->attiva();
        return;
    }
    auto guida = sezione ? servizi_.guida->crea(*sezione, ancora) : servizi_.guida->crea();
    guida->onClose([debole = debole()] {
        if (auto delegato = debole.lock()) delegato->rilascia(std::move(delegato->tutorialWindow_));
    });
    guida->mostra();
    servizi_.shell->attiva();
    tutorialWindow_ = std::move(guida);
}

void MasterAppDelegate::chiudiGuida() {
    if (!tutorialWindow_) return;
    tutorialWindow_->onClose({});
    tutorialWindow_->nascondi();
    rilascia(std::move(tutorialWindow_));
}

void MasterAppDelegate::chiudiScelta() {
    if (!rolePicker_) return;
    rolePicker_->nascondi();
    rilascia(std::move(rolePicker_));
}

void MasterAppDelegate::chiudiFinestreDiScelta() {
    servizi_.finestreSchermo->chiudiSceltaRapida();
    chiudiGuida();
    chiudiScelta();
}

void MasterAppDelegate::estendiDaTastiera() {
    scrivi("⌨️ Hotkey ⌘+⇧+E premuta");
    if (currentRole_ == AppRole::sender) {
        scrivi("   → già in modalità Sender, no-op");
        return;
    }
    if (currentRole_ == AppRole::receiver) {
        scrivi("   → in Receiver mode, hotkey ignorata (per cambiare modalità: menu \"Cambia modalità…\")");
        return;
    }
    scrivi("   → attivo Sender mode con AUTO-START connessione (chiudo tutorial/RolePicker se aperti)");
    chiudiGuida();
    chiudiScelta();
    avviaRuolo(AppRole::sender, false, true, false);
}

// MARK: roles

void MasterAppDelegate::avviaRuolo(AppRole role, bool autoStart, bool askIfLinked, bool hidden) {
    auto tenuto = shared_from_this(); // the alert below runs a nested event loop
    auto& s = servizi_;
    if (edizione_ == AppEdition::full && s.controllo->inSessione()) {
        if (role == AppRole::sender && s.controllo->diLa()) s.controllo->riprendiCursore();
        if (role == AppRole::receiver && askIfLinked) {
            if (auto sessione = s.controllo->sessioneAttuale()) {
                s.shell->attiva();
                const char* chiave = sessione->inAllestimento ? "rolepicker.control.leave.title.pairing"
                                     : sessione->comando      ? "rolepicker.control.leave.title.commanding"
                                                              : "rolepicker.control.leave.title.obeying";
                bool conferma = s.shell->chiedi(L10n::format(chiave, {sessione->nome}),
                                                L10n::text("rolepicker.control.leave.body"),
                                                L10n::text("rolepicker.control.leave.confirm"),
                                                L10n::text("rolepicker.control.leave.cancel"));
                if (!conferma) {
                    scrivi("↩️ Ruolo annullato dall'utente: c'era un collegamento di controllo aperto");
                    mostraRolePicker();
                    return;
                }
                if (currentRole_) {
                    // A session hook started a role while the question was open.
                    scrivi("↩️ Ruolo " + std::string(currentRole_->rawValue()) +
                           " già partito mentre chiedevo → resta quello");
                    return;
                }
            }
        }
    }

    currentRole_ = role;
    regoleRuolo();

    if (role == AppRole::receiver) {
        if (appMenuBar_) s.shell->nascondiIcona();
        auto engine = s.processo->creaReceiver();
        engine->suRitmoSchermo = [debole = debole()](bool verdetto, int disegnati, int decodificati) {
            if (auto delegato = debole.lock()) delegato->servizi_.schermo->segnalaRitmo(verdetto, disegnati, decodificati);
        };
        engine->chiaveAudio = [debole = debole()]() -> std::optional<std::vector<std::uint8_t>> {
            auto delegato = debole.lock();
            return delegato ? delegato->servizi_.schermo->chiaveAudio() : std::nullopt;
        };
        engine->sorgenteSessione = [debole = debole()]() -> std::optional<std::string> {
            auto delegato = debole.lock();
            return delegato ? delegato->servizi_.schermo->sorgenteSessione() : std::nullopt;
        };
        engine->suPrimoPacchetto = [debole = debole()] {
            if (auto delegato = debole.lock()) delegato->servizi_.schermo->flussoArrivato();
        };
        engine->onChangeModeRequested = finche(&MasterAppDelegate::cambiaModalita);
        engine->onConnessionePersa = finche(&MasterAppDelegate::fineSessioneRicevitore);
        engine->onShowTutorial = [debole = debole()] {
            auto delegato = debole.lock();
            if (!delegato) return;
            delegato->scrivi("👆 Guida iniziale richiesta dal bottone '?' del Receiver");
            delegato->apriGuidaA(std::nullopt);
        };
        engine->finestrellaNascosta = hidden;
        if (autoStart) {
            engine->startAutoConnect();
        } else {
            engine->start();
        }
        receiverEngine_ = std::move(engine);
        return;
    }

    if (appMenuBar_) s.shell->nascondiIcona();
    auto engine = s.processo->creaSender();
    engine->onChangeModeRequested = finche(&MasterAppDelegate::cambiaModalita);
    engine->onShowRolePickerRequested = finche(&MasterAppDelegate::mostraRolePickerInSessione);
    // Held before the start: its check's alerts run a nested loop in which
    // the role may already ask to end.
    senderEngine_ = engine;
    engine->avvioAutomatico();
}

void MasterAppDelegate::regoleRuolo() {
    if (edizione_ == AppEdition::tindro) return;
    auto& s = servizi_;
    if (!currentRole_) {
        if (!s.attesa->occupato()) {
            s.trasferimento->riprendi();
            s.controllo->riprendiDopoSchermo();
            s.specchio->riprendiDopoMonitor();
        }
        s.schermo->ruoloFinito();
        return;
    }
    if (*currentRole_ == AppRole::receiver) {
        s.trasferimento->sospendi();
        s.controllo->sospendiPerSchermo();
        s.specchio->pausaPerMonitor();
    }
    s.schermo->altroRuoloPartito();
}

void MasterAppDelegate::fermaMotori() {
    if (senderEngine_) senderEngine_->stop();
    rilascia(std::move(senderEngine_));
    if (receiverEngine_) receiverEngine_->stop();
    rilascia(std::move(receiverEngine_));
}

void MasterAppDelegate::chiudiSchedaDiagnostica(std::string_view riga, const std::string& titolo) {
    if (!servizi_.diagnostica->attiva()) return;
    scrivi(riga);
    servizi_.diagnostica->chiudiScheda(titolo);
}

void MasterAppDelegate::cambiaModalita() {
    scrivi("🔄 Cambio modalità richiesto — tear down engine corrente");
    schermoDaRichiesta_ = false;
    fermaMotori();
    currentRole_.reset();
    regoleRuolo();
    servizi_.processo->dimenticaRuolo();
    chiudiSchedaDiagnostica(
        "🔄 Cambio ruolo: la scheda di questa sessione si chiude qui, la diagnostica resta accesa.", "Cambio ruolo");
    servizi_.shell->attiva();
    servizi_.coda->asyncAfter(attesaRolePicker, finche(&MasterAppDelegate::mostraRolePicker));
}

void MasterAppDelegate::fineSessioneRicevitore() {
    if (edizione_ == AppEdition::tindro) {
        scrivi("🔌 Tindro: sessione finita → mi chiudo");
        servizi_.shell->termina();
        return;
    }
    servizi_.attesa->sessioneChiusa(finche(&MasterAppDelegate::connessionePersa));
}

void MasterAppDelegate::connessionePersa() {
    scrivi("🔌 Connessione persa sul ricevitore → sessione spenta, l'app resta in background (⌘⇧M per ricollegarsi)");
    if (receiverEngine_) receiverEngine_->stop();
    rilascia(std::move(receiverEngine_));
    currentRole_.reset();
    regoleRuolo();
    servizi_.processo->dimenticaRuolo();
    chiudiSchedaDiagnostica(
        "🔌 Fine sessione: la scheda di questa sessione si chiude qui, la diagnostica resta accesa.", "Fine sessione");
    soloIcona();
}

void MasterAppDelegate::faiDaSchermo() {
    if (currentRole_) return;
    scrivi("🖥 Schermo esteso: consentito → faccio da schermo (stesso avvio di ⌘⇧M)");
    chiudiFinestreDiScelta();
    servizi_.finestreSchermo->nascondiFinestre();
    schermoDaRichiesta_ = true;
    bool ritorno = servizi_.schermo->prendiRicezioneDelRitorno();
    avviaRuolo(AppRole::receiver, true, false, ritorno);
}

void MasterAppDelegate::sessioneFinita(const std::function<void()>& continuazione) {
    if (currentRole_ == AppRole::sender) {
        scrivi("🖥 Schermo esteso: il Mac-schermo ha finito → chiudo l'estensione");
        cambiaModalita();
    } else if (currentRole_ == AppRole::receiver) {
        scrivi("🖥 Schermo esteso: il Mac principale ha finito → torno in background");
        if (edizione_ == AppEdition::tindro) {
            scrivi("🔌 Tindro: sessione finita → mi chiudo");
            servizi_.shell->termina();
        } else {
            servizi_.attesa->sessioneChiusa(continuazione);
            // Back to the window the request hid, whose status says how the
            // session ended; not over a standby waiting for the other computer.
            if (std::exchange(schermoDaRichiesta_, false) && !servizi_.attesa->occupato())
                servizi_.finestreSchermo->mostraFinestra();
        }
    }
}

// MARK: quit and reopen

bool MasterAppDelegate::applicationShouldTerminate() {
    scrivi("ApplicationShouldTerminate — cleanup pre-quit (sync)");
    if (senderEngine_) senderEngine_->stop();
    if (receiverEngine_) receiverEngine_->stop();
    return true;
}

void MasterAppDelegate::applicationWillTerminate() { chiusura(); }

void MasterAppDelegate::chiusura() {
    auto& s = servizi_;
    scrivi("Terminating app…");
    if (senderEngine_) senderEngine_->stop();
    if (receiverEngine_) receiverEngine_->stop();
    if (edizione_ == AppEdition::tindro) {
        s.schermo->chiudiPerUscita();
        s.tindro->espelliChiavetta();
    } else {
        s.trasferimento->ferma();
        s.controllo->stacca("Orvanto si sta chiudendo.");
        s.controllo->spegni();
        s.specchio->chiudiTutti();
        s.schermo->chiudiPerUscita();
        s.attesa->chiusura();
        s.connettore->spegniCanale();
    }
    if (senderHotkey_) senderHotkey_->annulla();
    if (fileHotkey_) fileHotkey_->annulla();
    // Its dialogs are windows: they must close before the application goes.
    if (edizione_ == AppEdition::full) s.processo->fermaAggiornamenti();
    s.diagnostica->ferma();
}

bool MasterAppDelegate::applicationShouldHandleReopen() {
    if (edizione_ == AppEdition::tindro) {
        if (!servizi_.shell->finestraVisibile() && !currentRole_) servizi_.tindro->mostraFinestra();
        return true;
    }
    if (currentRole_ == AppRole::sender && !servizi_.shell->vassoioDisponibile()) {
        scrivi("👆 Nuovo avvio durante la sessione, nessuna area per l'icona → la finestra dello schermo, con Stop");
        servizi_.finestreSchermo->mostraFinestra();
    } else if (currentRole_) {
        scrivi("👆 Clic sull'icona nel Dock durante la sessione → finestra principale, la sessione resta aperta");
        mostraRolePickerInSessione();
    } else if (!servizi_.shell->finestraVisibile()) {
        mostraRolePicker();
    }
    return true;
}

} // namespace orvanto
