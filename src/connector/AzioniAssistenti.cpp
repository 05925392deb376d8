#include "connector/AzioniAssistenti.hpp"

#include "connector/Anonimato.hpp"
#include "connector/Assistenti.hpp"
#include "connector/AttrezziOrvanto.hpp"
#include "connector/Comandi.hpp"
#include "control/MotoreControllo.hpp"
#include "diagnostics/DiagnosticsLogger.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Lockdown.hpp"
#include "platform/defaults/Defaults.hpp"
#include "mirror/MotoreSpecchio.hpp"
#include "screen/MotoreSchermo.hpp"
#include "transfer/MotoreTrasferimento.hpp"

#include <cstdlib>

namespace orvanto {

std::function<std::vector<DispositivoSchermo>()> dispositiviSchermo = [] {
    return MotoreSchermo::condiviso().trovati();
};

std::function<std::optional<Clock::TimePoint>()> ricercaSchermoDa = [] {
    return MotoreSchermo::condiviso().ricercaDa();
};

std::function<std::vector<DispositivoUSB>()> dispositiviSpecchio = [] { return MotoreSpecchio::condiviso().collegati; };

std::function<std::set<std::string>()> specchiAttivi = [] {
    std::set<std::string> id;
    for (const auto& dispositivo : MotoreSpecchio::condiviso().inCorso) id.insert(dispositivo.id);
    return id;
};

// Nothing until the application installs the quick picker.
std::function<void(const DispositivoSchermo&)> estendiSuSchermo = [](const DispositivoSchermo&) {};

AzioniAssistenti& AzioniAssistenti::condiviso() {
    static AzioniAssistenti azioni({
        .preferenze = Defaults::standard(),
        .lockdown = [] { return Lockdown::attivo(); },
        .registra = [](const Frase& frase, bool ok) { Comandi::condiviso().registra(frase, ok); },
        .connettoreAcceso = [] { return Assistenti::condiviso().acceso(); },
        .controlloInPausa = [] { return AttrezziOrvanto::condiviso()->controlloInPausa(); },
        .trasferimentoInPausa = [] { return AttrezziOrvanto::trasferimentoInPausa(MotoreTrasferimento::condiviso()); },
        .schermoVirtualePresente = [] { return AttrezziOrvanto::condiviso()->schermoVirtualePresente(); },
        .diagnostica = {[] { return DiagnosticsLogger::condiviso().isActive(); },
                        [] { return DiagnosticsLogger::condiviso().avvia(); },
                        [] { return DiagnosticsLogger::condiviso().ferma(); }, &DiagnosticsLogger::elencoLog},
        .controllo = []() -> MotoreControllo& { return MotoreControllo::condiviso(); },
        .trasferimento = []() -> MotoreTrasferimento& { return MotoreTrasferimento::condiviso(); },
        .comandi = []() -> Comandi& { return Comandi::condiviso(); },
        .ruolo = [] { return AttrezziOrvanto::condiviso()->ruolo(); },
        .casa = [] {
            const char* casa = std::getenv("HOME");
            return std::filesystem::path(casa ? casa : "");
        },
        .fattibile = [](Comando comando) -> std::optional<EsitoComando> {
            const auto& fattibile = Comandi::condiviso().fattibile;
            if (!fattibile) return std::nullopt;
            return fattibile(comando);
        },
    });
    return azioni;
}

AzioniAssistenti::AzioniAssistenti(Dipendenze dipendenze)
    : chiedi([this](const std::string& titolo, const std::string& testo, const Pulsanti& pulsanti,
                    std::function<void(Risposta)> fine) { chiediConferma(titolo, testo, pulsanti, std::move(fine)); }),
      connettoreAcceso(dipendenze.connettoreAcceso), dipendenze_(std::move(dipendenze)) {
    osservaLockdown_ = NotificationCenter::defaultCenter().addObserver(std::string(Lockdown::cambiata),
                                                                        [this] { sincronizzaLockdown(); });
    sincronizzaLockdown();
}

AzioniAssistenti::Decisione AzioniAssistenti::decidi(AzioneAI azione, bool lockdown, bool sempre, bool automatico) {
    if (lockdown) return Rifiuta{Frase("connettore.rifiuto.lockdown")};
    if (azione.maiChiede()) return Esegui{};
    // Sending files and taking control are never run unasked.
    if (azione.chiedeOgniVolta()) return Chiedi{false};
    if (sempre) return Esegui{};
    if (automatico) return Esegui{true};
    return Chiedi{true};
}

bool AzioniAssistenti::sempreConsentita(AzioneAI azione) const {
    if (azione.chiedeOgniVolta()) return false;
    return dipendenze_.preferenze.boolean(std::string(prefissoSempre) + std::string(azione.rawValue()));
}

AzioniAssistenti::StatoPermesso AzioniAssistenti::statoPermesso(AzioneAI azione) const {
    if (azione.maiChiede()) return StatoPermesso::maiChiede;
    if (azione.chiedeOgniVolta()) return StatoPermesso::ogniVolta;
    return sempreConsentita(azione) ? StatoPermesso::sempre : StatoPermesso::primaVolta;
}

void AzioniAssistenti::consentiSempre(AzioneAI azione, bool valore) {
    if (azione.chiedeOgniVolta() || sempreConsentita(azione) == valore) return;
    dipendenze_.preferenze.set(std::string(prefissoSempre) + std::string(azione.rawValue()), valore);
    dipendenze_.registra(Frase(valore ? "connettore.registro.ai.sempre" : "connettore.registro.ai.revocato",
                               {azione.frase()}),
                         true);
    annuncia();
}

std::vector<AzioneAI> AzioniAssistenti::azioniConsentite() const {
    std::vector<AzioneAI> consentite;
    for (const AzioneAI azione : AzioneAI::visibili())
        if (sempreConsentita(azione)) consentite.push_back(azione);
    return consentite;
}

void AzioniAssistenti::revocaTutte() {
    for (const AzioneAI azione : azioniConsentite()) consentiSempre(azione, false);
}

bool AzioniAssistenti::automatico() const {
    return dipendenze_.preferenze.boolean(chiaveAutomatico) && !dipendenze_.lockdown();
}

void AzioniAssistenti::automatico(bool valore) {
    const bool lockdown = dipendenze_.lockdown();
    if (valore && lockdown) return;
    if (dipendenze_.preferenze.boolean(chiaveAutomatico) == valore) return;
    dipendenze_.preferenze.set(chiaveAutomatico, valore);
    dipendenze_.registra(Frase(valore      ? "connettore.registro.ai.auto.accesa"
                               : lockdown ? "connettore.registro.ai.auto.lockdown"
                                          : "connettore.registro.ai.auto.spenta"),
                         true);
    annuncia();
}

void AzioniAssistenti::sincronizzaLockdown() {
    auto& preferenze = dipendenze_.preferenze;
    const bool lockdown = dipendenze_.lockdown();
    const bool acceso = preferenze.boolean(chiaveAutomatico);
    const bool ricordato = preferenze.boolean(automaticoPrimaDelLockdown);
    const bool connettore = connettoreAcceso && connettoreAcceso();
    if (lockdown) {
        scrivi(automaticoPrimaDelLockdown, ricordato || acceso);
        automatico(false);
        return;
    }
    scrivi(automaticoPrimaDelLockdown, false);
    if (ricordato && !acceso && connettore) {
        preferenze.set(chiaveAutomatico, true);
        dipendenze_.registra(Frase("connettore.registro.ai.auto.ripristinata"), true);
        annuncia();
    }
}

void AzioniAssistenti::connettoreSpento() {
    if (chiudiConferma) chiudiConferma(Risposta::no);
    scrivi(automaticoPrimaDelLockdown, false);
    automatico(false);
}

void AzioniAssistenti::scrivi(std::string_view chiave, bool valore) {
    if (dipendenze_.preferenze.boolean(chiave) != valore) dipendenze_.preferenze.set(chiave, valore);
}

void AzioniAssistenti::annuncia() const { NotificationCenter::defaultCenter().post(Assistenti::cambiato); }

std::string AzioniAssistenti::Riquadro::descrizione() const {
    if (!acceso) return L10n::text("connettore.riquadro.spento");
    // Each size and corner has its key, by raw value.
    const auto testo = [](std::string_view famiglia, int valore) {
        return L10n::text(std::string(famiglia) + std::to_string(valore));
    };
    const std::string grandezza = testo("connettore.riquadro.misura.", valoreGrezzo(misura));
    if (modo == ModoWidget::sempre) return L10n::format("connettore.riquadro.sempre", {grandezza});
    return L10n::format("connettore.riquadro.angolo",
                        {testo("connettore.riquadro.angolo.", valoreGrezzo(angolo)), grandezza});
}

nlohmann::json AzioniAssistenti::Riquadro::dati() const {
    return {{"on", acceso},
            {"mode", paroleModo[valoreGrezzo(modo)]},
            {"corner", paroleAngolo[valoreGrezzo(angolo)]},
            {"size", paroleMisura[valoreGrezzo(misura)]}};
}

nlohmann::json AzioniAssistenti::elencoDispositivi(const std::vector<DispositivoSchermo>& dispositivi,
                                                   Anonimato& anonimato) {
    auto elenco = nlohmann::json::array();
    for (const auto& dispositivo : dispositivi)
        elenco.push_back({{"name", anonimato.nomeMac(dispositivo.nomeDistinto(dispositivi))},
                          {"connection", dispositivo.tipoCollegamento().nomeDaMostrare()},
                          {"device", dispositivo.dispositivo}});
    return elenco;
}

nlohmann::json AzioniAssistenti::elencoSpecchio(const std::vector<DispositivoUSB>& dispositivi,
                                                Anonimato& anonimato) {
    auto elenco = nlohmann::json::array();
    if (dispositivi.empty()) return elenco;
    const auto attivi = specchiAttivi();
    for (const auto& dispositivo : dispositivi)
        elenco.push_back({{"name", anonimato.nomeMac(dispositivo.nome)},
                          {"kind", dispositivo.famiglia()},
                          {"mirroring", attivi.contains(dispositivo.id)}});
    return elenco;
}

} // namespace orvanto
