#include "screen/AscoltatoreSchermo.hpp"

#include "foundation/Frase.hpp"
#include "foundation/L10n.hpp"
#include "peer/Chiamante.hpp"
#include "peer/Cifratura.hpp"
#include "peer/ErroreCifratura.hpp"
#include "peer/IdentitaControllo.hpp"
#include "platform/log/Log.hpp"
#include "screen/AutorizzazioniSchermo.hpp"
#include "screen/ErroreSchermo.hpp"
#include "screen/RitornoDopoStop.hpp"

#include <cmath>
#include <utility>

namespace orvanto {

using Avviso = Accoglienza::Avviso;
using Motivo = Accoglienza::Motivo;

namespace {

void annota(const std::string& testo) {
    Log::line("Schermo", testo);
}

std::string secondiInteri(double secondi) {
    return std::to_string(static_cast<long long>(std::floor(secondi)));
}

// The screen's answer record. A source held back hears busy, as every
// peer understands it, with the seconds it must wait in `flag`.
bool rispondi(int fd, Cifratura& cifra, const Accoglienza::Risposta& risposta) {
    const auto motivo = [&] {
        switch (risposta.motivo) {
        case Motivo::rifiutata:
            return SalutoSchermo::Motivo::decisione;
        case Motivo::scaduta:
            return SalutoSchermo::Motivo::scaduta;
        case Motivo::annullata:
            return SalutoSchermo::Motivo::annullata;
        case Motivo::annullataQui:
            return SalutoSchermo::Motivo::annullatoQui;
        case Motivo::occupato:
        case Motivo::raffreddamento:
            return SalutoSchermo::Motivo::occupato;
        }
        return SalutoSchermo::Motivo::decisione;
    }();
    const Messaggio record{.tipo = TipoMessaggio::saluto,
                           .giu = static_cast<std::uint8_t>(risposta.si ? 1 : 0),
                           .codice = risposta.si ? std::uint16_t{0} : static_cast<std::uint16_t>(motivo),
                           .flag = risposta.si ? 0 : risposta.attesa};
    return Chiamante::mandaSigillato(fd, cifra, Contenuto{record});
}

} // namespace

using Altrui = Accoglienza::Altrui;
using Domanda = Accoglienza::Domanda;

AscoltatoreSchermo::Durate::Durate() {
    secondiSaluto = SalutoSchermo::secondiMassimiSaluto;
    perDecidere = std::chrono::seconds(SalutoSchermo::secondiPerDecidere);
    perDecidereParete = std::chrono::seconds(SalutoSchermo::secondiPerDecidere);
}

std::shared_ptr<AscoltatoreSchermo> AscoltatoreSchermo::crea() {
    return crea(Durate{});
}

std::shared_ptr<AscoltatoreSchermo> AscoltatoreSchermo::crea(Durate durate) {
    std::shared_ptr<AscoltatoreSchermo> ascoltatore(new AscoltatoreSchermo());
    ascoltatore->accoglienza_ = Accoglienza::crea(ascoltatore->funzione(durate), durate);
    return ascoltatore;
}

Accoglienza::Funzione AscoltatoreSchermo::funzione(const Durate& durate) {
    const std::weak_ptr<AscoltatoreSchermo> debole = weak_from_this();
    Accoglienza::Funzione f;
    f.nome = "schermo";
    f.tag = "Schermo";
    f.domanda = DomandaInCorso::Funzione::schermo;
    f.saluta = [attese =
                    durate.attese](int fd, Cifratura& cifra,
                                   const Crypto::SigningKey* identita,
                                   std::function<void()> avanzato) -> std::variant<Altrui, std::string> {
        try {
            auto esito = SalutoSchermo::saluta(fd, cifra,
                                               {.ruolo = SalutoSchermo::ruoloAscolto,
                                                .attese = attese,
                                                .identita = identita,
                                                .avanzato = std::move(avanzato)});
            const auto id = IdentitaControllo::impronta(esito.chiave);
            return Altrui{std::move(esito.nome), std::move(esito.chiave), id, esito.ruoloAltrui, {}};
        } catch (const ErroreSchermo& errore) {
            return errore.descrizione();
        } catch (const ErroreCifratura& errore) {
            return errore.descrizione();
        }
    };
    f.bloccato = [](const Altrui& altrui) { return AutorizzazioniSchermo::bloccato(altrui.chiave); };
    f.consentito = [](const Altrui& altrui) { return AutorizzazioniSchermo::consentito(altrui.chiave); };
    f.controlla = [debole](const Altrui& altrui, TipoCollegamento strada) -> std::optional<Accoglienza::No> {
        const auto forte = debole.lock();
        if (!forte) return Accoglienza::No{};
        return forte->controlla(altrui, strada);
    };
    f.rispondi = [](int fd, Cifratura& cifra, const Altrui&, const Accoglienza::Risposta& risposta) {
        return rispondi(fd, cifra, risposta);
    };
    f.segnala = [](int fd, Cifratura& cifra, bool consentito) {
        SalutoSchermo::segnala(fd, cifra,
                               consentito ? SalutoSchermo::Segnale::attendiAvviso
                                          : SalutoSchermo::Segnale::attendiCifre);
    };
    f.chiedi = [debole, durate](Domanda domanda) {
        if (const auto forte = debole.lock()) return forte->chiedi(std::move(domanda), durate);
        domanda.concludi({.motivo = Motivo::rifiutata}, std::nullopt);
    };
    f.consegna = [debole](std::shared_ptr<CanaleControllo> canale) {
        const auto forte = debole.lock();
        if (!forte || !forte->suFilo) return false;
        forte->suFilo(std::move(canale));
        return true;
    };
    f.avvisa = [debole, limite = durate.secondiSaluto.value_or(0)](Avviso avviso, const std::string& fonte,
                                                                   const Altrui* altrui,
                                                                   const std::string& dettaglio) {
        if (const auto forte = debole.lock()) forte->avvisa(avviso, fonte, altrui, dettaglio, limite);
    };
    f.scaduta = [](const Altrui& altrui) { return L10n::format("sc.richiesta.scaduta", {altrui.nome}); };
    f.annullata = [](const Altrui& altrui) { return L10n::format("sc.richiesta.annullata", {altrui.nome}); };
    f.notifica = [debole](const std::string& testo) {
        const auto forte = debole.lock();
        if (forte && forte->suErrore) forte->suErrore(testo);
    };
    f.decaduta = [debole] {
        const auto forte = debole.lock();
        if (forte && forte->suRichiestaDecaduta) forte->suRichiestaDecaduta();
    };
    return f;
}

void AscoltatoreSchermo::avvia() {
    if (const auto fallimento =
            accoglienza_->avvia({interfacce, ammetteWiFi, identita ? &*identita : nullptr}))
        throw ErroreSchermo::socket(fallimento->chiamata, fallimento->errore);
}

void AscoltatoreSchermo::ferma() {
    accoglienza_->ferma();
}

std::uint16_t AscoltatoreSchermo::porta() const {
    return accoglienza_->porta();
}

bool AscoltatoreSchermo::occupato() const {
    return accoglienza_->occupato();
}

void AscoltatoreSchermo::occupato(bool valore) {
    accoglienza_->occupato(valore);
}

bool AscoltatoreSchermo::inSessione() const {
    std::lock_guard lock(serratura_);
    return inSessione_;
}

void AscoltatoreSchermo::inSessione(bool valore) {
    std::lock_guard lock(serratura_);
    inSessione_ = valore;
}

std::optional<AscoltatoreSchermo::Atteso> AscoltatoreSchermo::attesoPer() const {
    std::lock_guard lock(serratura_);
    return attesoPer_;
}

void AscoltatoreSchermo::attesoPer(std::optional<Atteso> valore) {
    std::lock_guard lock(serratura_);
    attesoPer_ = std::move(valore);
}

AscoltatoreSchermo::Conti AscoltatoreSchermo::conti() const {
    const auto conti = accoglienza_->conti();
    return {conti.troppiSaluti, conti.troppiSalutiDaFonte, conti.salutiTagliati, conti.rifiutatiWiFi};
}

// On a handshake's thread.
std::optional<Accoglienza::No> AscoltatoreSchermo::controlla(const Altrui& altrui,
                                                             TipoCollegamento strada) const {
    if (altrui.ruolo == SalutoSchermo::ruoloRitorno) {
        const auto atteso = attesoPer();
        if (!atteso || atteso->chiave != altrui.chiave ||
            !RitornoDopoStop::stessaLinea(atteso->strada, strada) ||
            !AutorizzazioniSchermo::consentito(altrui.chiave))
            return Accoglienza::No{Motivo::occupato, std::nullopt};
    }
    if (inSessione()) return Accoglienza::No{Motivo::occupato, Avviso::occupato};
    return std::nullopt;
}

void AscoltatoreSchermo::chiedi(Domanda domanda, const Durate& durate) {
    const auto& altrui = domanda.altrui;
    const Richiesta& gestore =
        altrui.ruolo == SalutoSchermo::ruoloRitorno && suRitorno ? suRitorno : suRichiesta;
    if (!gestore) {
        domanda.concludi({.motivo = Motivo::rifiutata}, std::nullopt);
        return;
    }
    gestore(altrui.nome, altrui.chiave, domanda.codice, domanda.consentito,
            [domanda, adesso = durate.adesso, limite = durate.secondiPerIlSi](DecisioneSchermo decisione) {
                decidi(domanda, decisione, adesso, limite);
            });
}

void AscoltatoreSchermo::decidi(const Domanda& domanda, DecisioneSchermo decisione,
                                const std::function<double()>& adesso, double secondiPerIlSi) {
    const auto& nome = domanda.altrui.nome;
    const auto& chiave = domanda.altrui.chiave;
    const auto no = [&](Motivo motivo, std::optional<std::string> messaggio) {
        domanda.concludi({.motivo = motivo}, std::move(messaggio));
    };
    switch (decisione) {
    case DecisioneSchermo::consentiSempre:
    case DecisioneSchermo::consentiUnaVolta: {
        const double passati = adesso() - domanda.fineSaluto;
        if (passati > secondiPerIlSi) {
            annota("Richiesta di " + citazione(nome) + ": il sì arriva " + secondiInteri(passati) +
                   " s veri dopo la fine del saluto (limite " + secondiInteri(secondiPerIlSi) +
                   " s), vale come scaduta e non parte niente");
            return no(Motivo::scaduta, L10n::format("sc.richiesta.scaduta", {nome}));
        }
        // Remembered only when this yes is the one that answers.
        if (domanda.concludi({.si = true}, std::nullopt) && decisione == DecisioneSchermo::consentiSempre)
            AutorizzazioniSchermo::ricordaConsenso(chiave, nome);
        return;
    }
    case DecisioneSchermo::rifiuta:
        return no(Motivo::rifiutata, L10n::format("sc.richiesta.rifiutata", {nome}));
    case DecisioneSchermo::blocca:
        AutorizzazioniSchermo::ricordaBlocco(chiave, nome);
        return no(Motivo::rifiutata, L10n::format("sc.richiesta.bloccata", {nome}));
    case DecisioneSchermo::annullaQui:
        return no(Motivo::annullataQui, L10n::format("sc.richiesta.annullata.qui", {nome}));
    case DecisioneSchermo::occupato:
        // Told as every busy refusal is: once a while for its source.
        return no(Motivo::occupato, std::nullopt);
    }
}

void AscoltatoreSchermo::avvisa(Avviso avviso, const std::string& fonte, const Altrui* altrui,
                                const std::string& dettaglio, double limiteSaluto) {
    const std::string nome = altrui ? altrui->nome : std::string();
    const auto notifica = [&](const std::string& testo) {
        if (suErrore) suErrore(testo);
    };
    switch (avviso) {
    case Avviso::wifi:
        return notifica(L10n::text("sc.rifiutato.wifi"));
    case Avviso::salutoFallito:
        // Nobody verified yet: the log only.
        return annota("Richiesta da " + fonte + " fallita nel saluto: " + dettaglio);
    case Avviso::salutoLento:
        annota("Richiesta di " + citazione(nome) + " chiusa senza chiedere: il saluto è durato " + dettaglio +
               " s veri (limite " + secondiInteri(limiteSaluto) + " s), chi chiedeva ha già rinunciato");
        return notifica(L10n::format("sc.richiesta.scaduta", {nome}));
    case Avviso::bloccato:
        if (suRifiutatoDaSolo) suRifiutatoDaSolo(nome);
        return;
    case Avviso::raffreddamento:
        // Held back so as not to ask the user again: the log only.
        return;
    case Avviso::occupato:
    case Avviso::altraDomanda:
        // A returning machine turned away learns it from the answer alone.
        if (altrui && altrui->ruolo == SalutoSchermo::ruoloRitorno) return;
        return notifica(L10n::format("sc.rifiutato.occupato", {nome}));
    }
}

} // namespace orvanto
