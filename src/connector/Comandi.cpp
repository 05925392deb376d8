#include "connector/Comandi.hpp"

#include "connector/IndirizzoComando.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Lockdown.hpp"
#include "foundation/Testo.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>
#include <cctype>

namespace orvanto {

namespace {

std::string minuscolo(std::string testo) {
    std::ranges::transform(testo, testo.begin(), [](unsigned char c) { return std::tolower(c); });
    return testo;
}

std::string_view senzaSpazi(std::string_view testo) {
    const auto spazio = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!testo.empty() && spazio(testo.front())) testo.remove_prefix(1);
    while (!testo.empty() && spazio(testo.back())) testo.remove_suffix(1);
    return testo;
}

} // namespace

Comandi& Comandi::condiviso() {
    static Comandi comandi({Defaults::standard(), MainQueue::shared(), [] { return Lockdown::attivo(); }});
    return comandi;
}

Comandi::Comandi(Dipendenze dipendenze) : dipendenze_(std::move(dipendenze)) {}

std::optional<Comando> Comandi::comando(const std::string& indirizzo) {
    const auto letto = IndirizzoComando::leggi(indirizzo);
    if (!letto || minuscolo(letto->schema) != "orvanto") return std::nullopt;
    std::string_view parola = letto->host.empty() ? letto->percorso : letto->host;
    while (parola.starts_with('/')) parola.remove_prefix(1);
    while (parola.ends_with('/')) parola.remove_suffix(1);
    return Comando::daParola(minuscolo(std::string(parola)));
}

std::optional<std::string> Comandi::destinazione(const std::string& indirizzo) {
    const auto letto = IndirizzoComando::leggi(indirizzo);
    if (!letto || !letto->query) return std::nullopt;
    for (const auto& voce : *letto->query) {
        const auto nome = minuscolo(voce.nome);
        if (nome != "mac" && nome != "name" && nome != "nome") continue;
        // The first such item decides, empty or not.
        if (!voce.valore) return std::nullopt;
        const auto valore = senzaSpazi(*voce.valore);
        if (valore.empty()) return std::nullopt;
        return std::string(valore);
    }
    return std::nullopt;
}

void Comandi::ricevi(const std::string& indirizzo) {
    const auto trovato = comando(indirizzo);
    if (!trovato) {
        registra(Frase("connettore.registro.sconosciuto", {Testo::perMostrare(indirizzo)}), false);
        return;
    }
    if (*trovato == Comando::diventaMonitor) {
        rifiuta(*trovato, Frase("connettore.esito.monitor.ritirato"));
        return;
    }
    auto nome = *trovato == Comando::estendi ? destinazione(indirizzo) : std::nullopt;
    if (!esegui_) {
        if (inAttesa_.size() >= attesaMassima) {
            if (!attesaPiena_)
                Log::line("Orvanto", "⚠️ Comandi in attesa dell'avvio oltre " + std::to_string(attesaMassima) +
                                         ": i seguenti sono scartati");
            attesaPiena_ = true;
            return;
        }
        inAttesa_.emplace_back(*trovato, std::move(nome));
        return;
    }
    decidi(*trovato, nome);
}

void Comandi::esegui(std::function<EsitoComando(Comando)> esegui) {
    esegui_ = std::move(esegui);
    riprendiInAttesa();
}

void Comandi::riprendiInAttesa() {
    if (!esegui_ || inAttesa_.empty()) return;
    auto attesa = std::exchange(inAttesa_, {});
    attesaPiena_ = false;
    dipendenze_.principale.async([vita = std::weak_ptr<void>(vita_), this, attesa = std::move(attesa)] {
        for (const auto& [comando, nome] : attesa) {
            if (vita.expired()) return;
            decidi(comando, nome);
        }
    });
}

Comandi::Decisione Comandi::verdetto(Comando comando, const std::optional<std::string>& destinazione) const {
    if (dipendenze_.lockdown()) return Rifiuta{Frase("connettore.rifiuto.lockdown")};
    if (!comandiEsterni()) return ChiediDiAccendere{};
    if (sempre(comando) || !comando.chiedeConsenso() ||
        (comando == Comando::estendi && !destinazione && estendiVerso))
        return Esegui{};
    return ChiediConsenso{};
}

void Comandi::decidi(Comando comando, const std::optional<std::string>& destinazione) {
    if (fattibile) {
        if (const auto esito = fattibile(comando)) {
            concludi(comando, *esito, std::nullopt);
            return;
        }
    }
    const auto decisione = verdetto(comando, destinazione);
    const std::weak_ptr<void> vita = vita_;
    if (const auto* rifiuto = std::get_if<Rifiuta>(&decisione)) {
        rifiuta(comando, rifiuto->motivo);
    } else if (std::holds_alternative<ChiediDiAccendere>(decisione)) {
        const auto scelta = chiedi(L10n::format("connettore.accendi.titolo", {comando.titolo()}),
                                   L10n::text("connettore.accendi.testo"),
                                   {L10n::text("connettore.accendi.si"), L10n::text("connettore.annulla")});
        if (scelta != 0) {
            if (!vita.expired()) registra(Frase("connettore.registro.non.acceso", {comando.frase()}), false);
            return;
        }
        if (!puoProseguire(comando, vita)) return;
        if (!comandiEsterni()) comandiEsterni(true);
        decidi(comando, destinazione);
    } else if (std::holds_alternative<Esegui>(decisione)) {
        avvia(comando, destinazione);
    } else {
        // Only extending ever asks; each command that could has its own text.
        const std::string chiaveTesto = "connettore.consenso." + std::string(comando.rawValue());
        const auto scelta = chiedi(L10n::format("connettore.consenso.titolo", {comando.titolo()}),
                                   L10n::text(chiaveTesto),
                                   {L10n::text("connettore.consenso.sempre"), L10n::text("connettore.consenso.ora"),
                                    L10n::text("connettore.consenso.no")});
        if (scelta > 1) {
            if (!vita.expired()) registra(Frase("connettore.registro.negato", {comando.frase()}), false);
            return;
        }
        if (!puoProseguire(comando, vita)) return;
        if (scelta == 0) impostaSempre(comando, true);
        avvia(comando, destinazione);
    }
}

std::size_t Comandi::chiedi(const std::string& titolo, const std::string& testo,
                            const std::vector<std::string>& pulsanti) {
    return domanda ? domanda(titolo, testo, pulsanti) : pulsanti.size() - 1;
}

bool Comandi::puoProseguire(Comando comando, const std::weak_ptr<void>& vita) {
    if (vita.expired()) return false;
    if (!dipendenze_.lockdown()) return true;
    rifiuta(comando, Frase("connettore.rifiuto.lockdown"));
    return false;
}

void Comandi::rifiuta(Comando comando, const Frase& motivo) {
    registra(Frase("connettore.registro.rifiutato", {comando.frase(), motivo}), false);
    mostraAvviso(comando.titolo(), motivo.testo());
}

void Comandi::avvia(Comando comando, const std::optional<std::string>& destinazione) {
    if (comando == Comando::estendi && estendiVerso)
        concludi(comando, estendiVerso(destinazione), destinazione);
    else if (esegui_)
        concludi(comando, esegui_(comando), std::nullopt);
}

void Comandi::concludi(Comando comando, const EsitoComando& esito, const std::optional<std::string>& destinazione) {
    const Frase nome = comando.frase();
    switch (esito.caso()) {
    case EsitoComando::Caso::fatto:
        if (destinazione)
            registra(Frase("connettore.registro.fatto.su", {nome, *destinazione}), true);
        else
            registra(Frase("connettore.registro.fatto", {nome}), true);
        break;
    case EsitoComando::Caso::giaCosi:
        registra(Frase("connettore.registro.gia.cosi", {nome}), true);
        break;
    case EsitoComando::Caso::annullato:
        registra(Frase("connettore.registro.annullato", {nome}), false);
        break;
    case EsitoComando::Caso::elenco:
        registra(Frase("connettore.registro.elenco", {nome}), true);
        break;
    case EsitoComando::Caso::nonOra: {
        const Frase& motivo = *esito.motivo();
        registra(Frase("connettore.registro.non.ora", {nome, motivo}), false);
        mostraAvviso(comando.titolo(), motivo.testo());
        break;
    }
    }
}

bool Comandi::comandiEsterni() const { return dipendenze_.preferenze.boolean(chiaveComandiEsterni); }

void Comandi::comandiEsterni(bool valore) {
    if (comandiEsterni() == valore) return;
    dipendenze_.preferenze.set(chiaveComandiEsterni, valore);
    registra(Frase(valore ? "connettore.registro.accesi" : "connettore.registro.spenti"), true);
    if (valore) return;
    std::vector<Comando> consentiti;
    for (const Comando comando : Comando::allCases)
        if (sempre(comando)) consentiti.push_back(comando);
    for (const Comando comando : consentiti)
        if (sempre(comando)) impostaSempre(comando, false);
}

bool Comandi::sempre(Comando comando) const {
    return dipendenze_.preferenze.boolean(std::string(prefissoSempre) + std::string(comando.rawValue()));
}

void Comandi::impostaSempre(Comando comando, bool valore) {
    if (sempre(comando) == valore) return;
    dipendenze_.preferenze.set(std::string(prefissoSempre) + std::string(comando.rawValue()), valore);
    registra(Frase(valore ? "connettore.registro.consentito" : "connettore.registro.revocato", {comando.frase()}),
             true);
}

void Comandi::mostraAvviso(const std::string& titolo, const std::string& testo) {
    if (avviso) avviso(titolo, testo);
}

} // namespace orvanto
