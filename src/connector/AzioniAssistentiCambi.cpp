#include "connector/Anonimato.hpp"
#include "connector/AttrezziOrvanto.hpp"
#include "connector/AzioniAssistenti.hpp"
#include "connector/ArgomentiAzione.hpp"
#include "connector/Comandi.hpp"
#include "connector/GuidaPerAssistenti.hpp"
#include "control/MotoreControllo.hpp"
#include "foundation/L10n.hpp"
#include "transfer/MotoreTrasferimento.hpp"

#include <algorithm>

namespace orvanto {
namespace {

using namespace esito_azione;
using namespace argomenti_azione;
using Caso = StatoPonte::Caso;

// Every field, so that a record found again under the same name but
// reached otherwise is another target.
std::string impronta(const MacDaComandare& mac) {
    auto candidati = nlohmann::json::array();
    for (const auto& c : mac.candidati)
        candidati.push_back({c.tipo.rawValue(), c.ip});
    nlohmann::json percorso = nullptr;
    if (const auto& p = mac.percorso) percorso = {p->sorgente, p->bsd, p->nome, p->tipo.rawValue(), p->ip};
    return nlohmann::json{mac.nome, mac.servizio, mac.porta, candidati, percorso}.dump();
}

} // namespace

AzioniAssistenti::Preparazione
AzioniAssistenti::preparaCambio(AzioneAI azione, const nlohmann::json& argomenti, const std::string& cliente,
                                Anonimato& anonimato, const std::string& titolo) {
    // Each action has its texts, by raw value.
    const std::string grezzo(azione.rawValue());
    const std::string spiega = "connettore.azione.spiega." + grezzo, gia = "connettore.azione.gia." + grezzo;
    const auto piano = [&](std::function<EsitoAzione()> fai) {
        return Piano{titolo, L10n::text(spiega), std::nullopt, {}, std::move(fai)};
    };
    const auto giaCosi = [&] { return GiaCosi{L10n::text(gia)}; };
    switch (azione) {
    case AzioneAI::ferma:
    case AzioneAI::diventaMonitor: {
        Comandi& comandi = dipendenze_.comandi();
        const auto& esegui = comandi.esecutore();
        if (!esegui) return NonOra{Frase("connettore.azione.avvio")};
        const Comando comando = azione == AzioneAI::ferma ? Comando::ferma : Comando::diventaMonitor;
        if (comandi.fattibile)
            if (const auto esito = comandi.fattibile(comando)) return esitoDaComando(*esito, azione);
        return piano([this, esegui, comando, azione] { return eseguiComando(esegui, comando, azione); });
    }
    case AzioneAI::trasferimentoAcceso: {
        MotoreTrasferimento& motore = dipendenze_.trasferimento();
        if (motore.acceso()) return giaCosi();
        // Switched on by the user, waiting for a cable.
        if (motore.intentoAcceso()) return GiaCosi{L10n::text("connettore.azione.gia.transfer_on.cavo")};
        return piano([&motore] { return eseguiTrasferimentoAcceso(motore); });
    }
    case AzioneAI::trasferimentoSpento: {
        MotoreTrasferimento& motore = dipendenze_.trasferimento();
        if (!motore.acceso() && !motore.intentoAcceso()) return giaCosi();
        return piano([&motore] { return eseguiTrasferimentoSpento(motore); });
    }
    case AzioneAI::controlloAcceso: {
        MotoreControllo& motore = dipendenze_.controllo();
        if (motore.stato().caso != Caso::spento) return giaCosi();
        return piano([&motore] { return eseguiControlloAcceso(motore); });
    }
    case AzioneAI::controlloSpento: {
        MotoreControllo& motore = dipendenze_.controllo();
        if (motore.stato().caso == Caso::spento) return giaCosi();
        return piano([&motore] { return eseguiControlloSpento(motore); });
    }
    case AzioneAI::riprendi: {
        MotoreControllo& motore = dipendenze_.controllo();
        const StatoPonte stato = motore.stato();
        if (!stato.eCollegato() || !stato.comando) return NonOra{Frase("connettore.azione.non.comandi")};
        if (!motore.diLa()) return GiaCosi{L10n::text("connettore.azione.gia.qui")};
        return piano([&motore] { return eseguiRiprendi(motore); });
    }
    case AzioneAI::stacca: {
        MotoreControllo& motore = dipendenze_.controllo();
        const StatoPonte stato = motore.stato();
        if (stato.caso != Caso::inCorso && stato.caso != Caso::collegato)
            return GiaCosi{L10n::text("connettore.azione.gia.staccato")};
        return Piano{titolo,
                     L10n::format("connettore.azione.spiega.stop_control", {stato.nome}),
                     std::nullopt,
                     {},
                     [&motore, cliente, nome = stato.nome] { return eseguiStacca(motore, cliente, nome); }};
    }
    case AzioneAI::comanda:
        return preparaComanda(argomenti, cliente, anonimato);
    case AzioneAI::fermaDuplica:
        return preparaFermaSpecchio(argomenti, anonimato, titolo);
    case AzioneAI::cartellaArrivo:
        return preparaCartella(argomenti, titolo);
    case AzioneAI::mostraCartella: {
        MotoreTrasferimento& motore = dipendenze_.trasferimento();
        return piano([&motore, mostrato = AttrezziOrvanto::standardizzato(motore.cartellaArrivo(),
                                                                          dipendenze_.casa())] {
            return eseguiMostraCartella(motore, mostrato);
        });
    }
    case AzioneAI::riquadro:
        return preparaRiquadro(argomenti, titolo);
    case AzioneAI::bordo:
        return preparaBordo(argomenti, titolo);
    case AzioneAI::apriGuida:
        return preparaGuida(argomenti, titolo);
    default:
        return NonOra{Frase::letterale("actions not available yet")};
    }
}

AzioniAssistenti::Preparazione AzioniAssistenti::preparaComanda(const nlohmann::json& argomenti,
                                                                const std::string& cliente,
                                                                Anonimato& anonimato) {
    const std::string nome = senzaSpaziAiLati(stringa(argomenti, "name").value_or(""));
    if (nome.empty()) return NonOra{Frase("connettore.azione.manca.nome")};
    MotoreControllo& motore = dipendenze_.controllo();
    const StatoPonte stato = motore.stato();
    switch (stato.caso) {
    case Caso::inCorso:
        return NonOra{Frase("connettore.azione.pc.in.corso", {stato.nome})};
    case Caso::collegato:
        if (stato.comando && nomeCorrisponde(nome, stato.nome, anonimato))
            return GiaCosi{L10n::format("connettore.azione.gia.comandi", {stato.nome})};
        return NonOra{Frase("connettore.azione.pc.gia.collegato", {stato.nome})};
    case Caso::spento:
        return NonOra{Frase("connettore.azione.pc.spento")};
    case Caso::senzaCavo:
        return NonOra{Frase("connettore.d.pc.senza.cavo")};
    case Caso::inAscolto:
        break;
    }
    const std::vector<MacDaComandare> trovati = motore.trovati();
    for (const auto& mac : trovati) {
        if (!nomeCorrisponde(nome, mac.nome, anonimato)) continue;
        return Piano{L10n::format("connettore.azione.comanda.titolo", {citazione(cliente), mac.nome}),
                     L10n::text("connettore.azione.comanda.testo"),
                     L10n::text("connettore.azione.comanda.si"), impronta(mac),
                     [&motore, mac, &anonimato] { return eseguiComanda(motore, mac, anonimato); }};
    }
    std::vector<std::string> nomi;
    for (const auto& mac : trovati)
        nomi.push_back(mac.nome);
    return nonTrovato(motore.ricercaDa(), NonOra{macSconosciuto(nomi)});
}

AzioniAssistenti::Preparazione AzioniAssistenti::preparaFermaSpecchio(const nlohmann::json& argomenti,
                                                                      Anonimato& anonimato,
                                                                      const std::string& titolo) {
    // The hook gives ids; the names come from the connected devices.
    const auto attivi = specchiAttivi();
    std::vector<DispositivoUSB> inCorso;
    for (const auto& dispositivo : dispositiviSpecchio())
        if (attivi.contains(dispositivo.id)) inCorso.push_back(dispositivo);
    if (inCorso.empty()) return GiaCosi{L10n::text("connettore.azione.gia.stop_mirror")};
    std::vector<DispositivoUSB> bersagli = inCorso;
    if (const std::string nome = senzaSpaziAiLati(stringa(argomenti, "name").value_or("")); !nome.empty()) {
        const auto trovato = std::find_if(inCorso.begin(), inCorso.end(), [&](const DispositivoUSB& d) {
            return nomeCorrisponde(nome, d.nome, anonimato);
        });
        if (trovato == inCorso.end())
            return NonOra{Frase("connettore.azione.mirror.sconosciuto", {nomiSpecchio(inCorso)})};
        bersagli = {*trovato};
    }
    std::string ids;
    for (const auto& dispositivo : bersagli)
        ids += dispositivo.id + "\n";
    const std::string nomi = nomiSpecchio(bersagli);
    return Piano{titolo, L10n::format("connettore.azione.spiega.stop_mirror", {nomi}), std::nullopt, ids,
                 [bersagli, nomi] { return eseguiFermaSpecchio(bersagli, nomi); }};
}

AzioniAssistenti::Preparazione AzioniAssistenti::preparaGuida(const nlohmann::json& argomenti,
                                                              const std::string& titolo) {
    if (dipendenze_.ruolo() == AppRole::receiver) return NonOra{Frase("connettore.azione.guida.monitor")};
    const auto id = stringa(argomenti, "section");
    const auto sezione = id ? GuidaPerAssistenti::sezione(*id) : std::nullopt;
    if (!sezione) {
        std::string ids;
        for (const auto& [nome, s] : GuidaPerAssistenti::sezioni())
            ids += (ids.empty() ? "" : ", ") + nome;
        return NonOra{Frase("connettore.guida.sezione.sconosciuta", {ids})};
    }
    std::optional<std::string> ancora;
    std::string titoloTenuto = GuidaPerAssistenti::titolo(*sezione);
    if (const auto argomento = stringa(argomenti, "topic"))
        for (const auto& a : GuidaPerAssistenti::argomenti(*sezione))
            if (a.ancora == *argomento) {
                ancora = a.ancora;
                titoloTenuto = a.titolo;
                break;
            }
    if (!apriGuida) return NonOra{Frase("connettore.azione.avvio")};
    return Piano{titolo,
                 L10n::text("connettore.azione.spiega.open_guide"),
                 std::nullopt,
                 {},
                 [apri = apriGuida, s = *sezione, ancora, nome = *id, titoloTenuto] {
                     return eseguiGuida(apri, s, ancora, nome, titoloTenuto);
                 }};
}

EsitoAzione AzioniAssistenti::eseguiComando(const std::function<EsitoComando(Comando)>& esegui,
                                            Comando comando, AzioneAI azione) const {
    return esitoDaComando(esegui(comando), azione);
}

EsitoAzione AzioniAssistenti::eseguiTrasferimentoAcceso(MotoreTrasferimento& motore) {
    motore.accendi();
    using Stato = FTStatusRowView::State::Caso;
    const auto caso = motore.stato().caso;
    return Fatto{L10n::text(caso == Stato::noCable   ? "connettore.azione.fatto.transfer_on.cavo"
                            : caso == Stato::sospeso ? "connettore.azione.fatto.transfer_on.pausa"
                                                     : "connettore.azione.fatto.transfer_on")};
}

EsitoAzione AzioniAssistenti::eseguiTrasferimentoSpento(MotoreTrasferimento& motore) {
    motore.spegni();
    return Fatto{L10n::text("connettore.azione.fatto.transfer_off")};
}

EsitoAzione AzioniAssistenti::eseguiControlloAcceso(MotoreControllo& motore) {
    motore.accendi();
    return Fatto{L10n::text(motore.stato().caso == Caso::senzaCavo ? "connettore.azione.fatto.control_on.cavo"
                                                                   : "connettore.azione.fatto.control_on")};
}

EsitoAzione AzioniAssistenti::eseguiControlloSpento(MotoreControllo& motore) {
    motore.spegniDaUtente();
    return Fatto{L10n::text("connettore.azione.fatto.control_off")};
}

EsitoAzione AzioniAssistenti::eseguiRiprendi(MotoreControllo& motore) {
    motore.riprendiCursore();
    return Fatto{L10n::text("connettore.azione.fatto.qui")};
}

EsitoAzione AzioniAssistenti::eseguiStacca(MotoreControllo& motore, const std::string& cliente,
                                           const std::string& nome) {
    motore.stacca(L10n::format("connettore.azione.staccato.da", {cliente}));
    return Fatto{L10n::format("connettore.azione.fatto.staccato", {nome})};
}

EsitoAzione AzioniAssistenti::eseguiComanda(MotoreControllo& motore, const MacDaComandare& mac,
                                            Anonimato& anonimato) {
    motore.comanda(mac);
    // The engine turns inCorso before it dials; anything else: it refused.
    const Caso caso = motore.stato().caso;
    if (caso != Caso::inCorso && caso != Caso::collegato)
        return NonOra{Frase("connettore.azione.pc.non.partito", {mac.nome})};
    return Fatto{L10n::format("connettore.azione.fatto.comanda", {mac.nome}),
                 {{"mac", anonimato.nomeMac(mac.nome)}}};
}

EsitoAzione AzioniAssistenti::eseguiFermaSpecchio(const std::vector<DispositivoUSB>& dispositivi,
                                                  const std::string& nomi) {
    for (const auto& dispositivo : dispositivi)
        fermaSpecchio(dispositivo.id, dispositivo.nome);
    return Fatto{L10n::format("connettore.azione.fatto.stop_mirror", {nomi})};
}

EsitoAzione
AzioniAssistenti::eseguiGuida(const std::function<void(GDSection, std::optional<std::string>)>& apri,
                              GDSection sezione, const std::optional<std::string>& ancora,
                              const std::string& nomeSezione, const std::string& titolo) {
    apri(sezione, ancora);
    nlohmann::json dati{{"section", nomeSezione}};
    if (ancora) dati["topic"] = *ancora;
    return Fatto{L10n::format("connettore.azione.fatto.open_guide", {titolo}), std::move(dati)};
}

} // namespace orvanto
