#include "peer/AscoltatoreControllo.hpp"

#include "foundation/L10n.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/Chiamante.hpp"
#include "peer/Cifratura.hpp"
#include "peer/ErroreControllo.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <utility>

namespace orvanto {

using Altrui = Accoglienza::Altrui;
using Avviso = Accoglienza::Avviso;
using Domanda = Accoglienza::Domanda;
using Motivo = Accoglienza::Motivo;

namespace {

// The answer record, sealed with the request's own keys; false when it
// cannot be sent. A source held back hears busy, as every peer understands
// it, with the seconds it must wait in `flag`.
bool mandaRisposta(int fd, Cifratura& cifra, const Accoglienza::Risposta& risposta,
                   DimensioneSchermo schermo) {
    const auto codice = [&]() -> std::uint16_t {
        switch (risposta.motivo) {
        case Motivo::scaduta:
            return Saluto::nessunaRisposta;
        case Motivo::annullata:
            return Saluto::rifiutato;
        case Motivo::occupato:
        case Motivo::raffreddamento:
            return Saluto::occupato;
        case Motivo::rifiutata:
        case Motivo::annullataQui:
            return 0;
        }
        return 0;
    }();
    const Messaggio record{.tipo = TipoMessaggio::saluto,
                           .giu = static_cast<std::uint8_t>(risposta.si ? 1 : 0),
                           .codice = risposta.si ? std::uint16_t{0} : codice,
                           .flag = risposta.si ? 0 : risposta.attesa,
                           .x = static_cast<float>(schermo.larghezza),
                           .y = static_cast<float>(schermo.altezza)};
    return Chiamante::mandaSigillato(fd, cifra, Contenuto{record});
}

bool decisa(const Altrui& altrui, DecisioneControllo decisione) {
    return AutorizzazioniControllo::decisionePer(altrui.chiave) == decisione;
}

} // namespace

std::shared_ptr<AscoltatoreControllo> AscoltatoreControllo::crea(Durate durate) {
    std::shared_ptr<AscoltatoreControllo> ascoltatore(new AscoltatoreControllo());
    ascoltatore->accoglienza_ = Accoglienza::crea(ascoltatore->funzione(durate), durate);
    return ascoltatore;
}

Accoglienza::Funzione AscoltatoreControllo::funzione(const Durate& durate) {
    const std::weak_ptr<AscoltatoreControllo> debole = weak_from_this();
    Accoglienza::Funzione f;
    f.nome = "pontecontrollo";
    f.tag = "AscoltatoreControllo";
    f.domanda = DomandaInCorso::Funzione::controllo;
    f.saluta = [debole](int fd, Cifratura& cifra, const Crypto::SigningKey* identita,
                        std::function<void()> avanzato) -> std::variant<Altrui, std::string> {
        Chiamante::Lato lato;
        lato.ruolo = Saluto::ruoloRisponde;
        lato.identita = identita;
        lato.avanzato = std::move(avanzato);
        {
            // Held only to read what this side presents, never while the peer takes its time.
            const auto forte = debole.lock();
            if (!forte) return std::string("ascoltatore chiuso");
            lato.schermo = forte->schermoMio();
            lato.attese = forte->attese;
        }
        try {
            auto esito = Chiamante::saluta(fd, cifra, lato);
            return Altrui{std::move(esito.nome), std::move(esito.chiave), std::move(esito.id),
                          Saluto::ruoloChiamante, esito.schermo};
        } catch (const ErroreControllo& errore) {
            return errore.descrizione();
        } catch (const ErroreCifratura& errore) {
            return errore.descrizione();
        }
    };
    f.bloccato = [](const Altrui& altrui) { return decisa(altrui, DecisioneControllo::bloccato); };
    f.consentito = [](const Altrui& altrui) { return decisa(altrui, DecisioneControllo::consentito); };
    f.rispondi = [](int fd, Cifratura& cifra, const Altrui& altrui, const Accoglienza::Risposta& risposta) {
        return mandaRisposta(fd, cifra, risposta, altrui.schermoMio);
    };
    f.chiedi = [debole](Domanda domanda) {
        if (const auto forte = debole.lock()) return forte->chiedi(std::move(domanda));
        domanda.concludi({.motivo = Motivo::rifiutata}, std::nullopt);
    };
    f.consegna = [debole](std::shared_ptr<CanaleControllo> canale) {
        const auto forte = debole.lock();
        if (!forte || !forte->suCanale) return false;
        forte->suCanale(std::move(canale));
        return true;
    };
    f.avvisa = [debole](Avviso avviso, const std::string&, const Altrui* altrui,
                        const std::string& dettaglio) {
        if (const auto forte = debole.lock()) forte->avvisa(avviso, altrui, dettaglio);
    };
    f.scaduta = [secondi = std::chrono::duration_cast<std::chrono::seconds>(durate.perDecidere).count()](
                    const Altrui& altrui) {
        return L10n::format("pcl.richiesta.scaduta", {altrui.nome, std::to_string(secondi)});
    };
    f.annullata = [](const Altrui& altrui) { return L10n::format("pcl.richiesta.annullata", {altrui.nome}); };
    f.dopoIlNo = [] { return L10n::text("pcl.richiesta.rifiutata"); };
    f.notifica = [debole](const std::string& testo) {
        if (const auto forte = debole.lock()) forte->notifica(testo);
    };
    f.decaduta = [debole] {
        const auto forte = debole.lock();
        if (forte && forte->suRichiestaDecaduta) forte->suRichiestaDecaduta();
    };
    return f;
}

void AscoltatoreControllo::avvia() {
    if (const auto fallimento =
            accoglienza_->avvia({interfacce, ammetteWiFi, identita ? &*identita : nullptr}))
        throw ErroreControllo::socket(fallimento->chiamata, fallimento->errore);
}

void AscoltatoreControllo::ferma() {
    accoglienza_->ferma();
}

std::uint16_t AscoltatoreControllo::porta() const {
    return accoglienza_->porta();
}

bool AscoltatoreControllo::occupato() const {
    return accoglienza_->occupato();
}

void AscoltatoreControllo::occupato(bool valore) {
    accoglienza_->occupato(valore);
}

DimensioneSchermo AscoltatoreControllo::schermoMio() const {
    std::lock_guard lock(serratura_);
    return schermoMio_;
}

void AscoltatoreControllo::schermoMio(DimensioneSchermo schermo) {
    std::lock_guard lock(serratura_);
    schermoMio_ = schermo;
}

AscoltatoreControllo::Conti AscoltatoreControllo::conti() const {
    const auto conti = accoglienza_->conti();
    return {conti.troppiSaluti,
            conti.troppiSalutiDaFonte,
            conti.ingresso.troppiInAttesa,
            conti.ingresso.troppiInAttesaDaFonte,
            conti.ingresso.senzaDescrittori,
            conti.rifiutatiWiFi,
            conti.salutiInCorso};
}

void AscoltatoreControllo::notifica(const std::string& testo) const {
    if (suErrore) suErrore(testo);
}

void AscoltatoreControllo::chiedi(Domanda domanda) {
    // A peer stored as allowed is not asked.
    if (domanda.consentito) {
        domanda.concludi({.si = true}, std::nullopt);
        return;
    }
    if (!suRichiesta) {
        domanda.concludi({.motivo = Motivo::rifiutata}, std::nullopt);
        return;
    }
    const auto& altrui = domanda.altrui;
    suRichiesta(altrui.nome, altrui.chiave, domanda.codice, [concludi = domanda.concludi](bool si) {
        concludi({.si = si, .motivo = Motivo::rifiutata}, std::nullopt);
    });
}

void AscoltatoreControllo::avvisa(Avviso avviso, const Altrui* altrui, const std::string& dettaglio) {
    switch (avviso) {
    case Avviso::wifi:
        return notifica(L10n::text("pcl.rifiutato.wifi"));
    case Avviso::salutoFallito:
        return notifica(dettaglio);
    case Avviso::bloccato:
        return notifica(
            L10n::format("pcl.richiesto.nuovo.nell.elenco", {altrui ? altrui->nome : std::string()}));
    case Avviso::occupato:
        return notifica(L10n::text("pcl.rifiutato.richiesta.gia.collegamento"));
    case Avviso::salutoLento:
    case Avviso::raffreddamento:
    case Avviso::altraDomanda:
        // The log, or the caller's answer alone.
        return;
    }
}

} // namespace orvanto
