#include "screen/SalutoSchermo.hpp"

#include "foundation/stream/ByteOrder.hpp"
#include "peer/Chiamante.hpp"
#include "peer/Cifratura.hpp"
#include "peer/IdentitaControllo.hpp"
#include "peer/LetturaTrama.hpp"
#include "peer/Presa.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"
#include "screen/ErroreSchermo.hpp"
#include "screen/FirmaSchermo.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

namespace orvanto::SalutoSchermo {

std::optional<Motivo> motivoDa(std::uint16_t numero) {
    if (numero > static_cast<std::uint16_t>(Motivo::occupato)) return std::nullopt;
    return static_cast<Motivo>(numero);
}

std::optional<Segnale> segnaleDa(std::uint16_t codice) {
    const bool noto = codice == static_cast<std::uint16_t>(Segnale::ferma) ||
                      (codice >= static_cast<std::uint16_t>(Segnale::attendiCifre) &&
                       codice <= static_cast<std::uint16_t>(Segnale::nonAspettarmi));
    if (!noto) return std::nullopt;
    return static_cast<Segnale>(codice);
}

std::uint32_t codiceStrada(TipoCollegamento tipo) {
    switch (tipo) {
    case TipoCollegamento::thunderbolt:
        return 1;
    case TipoCollegamento::ethernet:
        return 2;
    case TipoCollegamento::wifi:
        return 3;
    case TipoCollegamento::altro:
        return 4;
    case TipoCollegamento::sconosciuto:
        return 0;
    }
    return 0;
}

std::optional<TipoCollegamento> stradaDaCodice(std::uint32_t codice) {
    switch (codice) {
    case 1:
        return TipoCollegamento::thunderbolt;
    case 2:
        return TipoCollegamento::ethernet;
    case 3:
        return TipoCollegamento::wifi;
    case 4:
        return TipoCollegamento::altro;
    default:
        return std::nullopt;
    }
}

namespace {

using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;
using Saluto = std::array<std::uint8_t, lunghezza>;

// An identity is its kind byte, the 32-byte key and the 64-byte signature,
// then a name of a few dozen characters.
constexpr MisuraTrama misuraIdentita{1 + 32 + 64, 1024};
constexpr MisuraTrama misuraRecord{Messaggio::lunghezza, Messaggio::lunghezza};

Presa::Scadenza fase(int fd, std::chrono::milliseconds durata) {
    // Our writes are small: the bound only stops a peer that never reads.
    Presa::attesaScrittura(fd, durata);
    return Orologio::now() + durata;
}

bool ruoloAmmesso(std::uint8_t mio, std::uint8_t suo) {
    if (mio == ruoloAscolto) return suo == ruoloRichiesta || suo == ruoloRitorno;
    return suo == ruoloAscolto;
}

// One sealed frame's plaintext within `misura`; a length outside it is a
// malformed handshake, no frame in time `mancante`.
std::vector<std::uint8_t> leggi(int fd, Cifratura& cifra, Presa::Scadenza scadenza, MisuraTrama misura,
                                const ErroreSchermo& mancante) {
    auto trama = leggiTrama(fd, cifra, scadenza, misura);
    if (auto* testo = std::get_if<std::vector<std::uint8_t>>(&trama)) return std::move(*testo);
    if (std::get<TramaMancante>(trama) == TramaMancante::fuoriMisura) throw ErroreSchermo::salutoStorto();
    throw mancante;
}

template <class Valore> void posta(const std::function<void(Valore)>& destinatario, Valore valore) {
    if (destinatario)
        MainQueue::shared().async([destinatario, valore = std::move(valore)] { destinatario(valore); });
}

// A busy no may carry in `flag` the seconds the listener holds this machine back.
[[noreturn]] void rifiuta(std::uint16_t motivo, std::uint32_t attesa) {
    switch (motivoDa(motivo).value_or(Motivo::decisione)) {
    case Motivo::scaduta:
        throw ErroreSchermo::scaduta();
    case Motivo::annullatoQui:
        throw ErroreSchermo::annullatoDallAltro();
    case Motivo::occupato:
        throw ErroreSchermo::occupato(attesa);
    case Motivo::decisione:
    case Motivo::annullata:
        throw ErroreSchermo::rifiutato();
    }
    throw ErroreSchermo::rifiutato();
}

// At most one signal, then the answer; a yes returns.
void attendiRisposta(int fd, Cifratura& cifra, const Attese& attese, const Ascolto& ascolto) {
    for (int letti = 1;; ++letti) {
        const auto testo = leggi(fd, cifra, Orologio::now() + attese.risposta, misuraRecord,
                                 ErroreSchermo::nessunaRisposta());
        const auto contenuto = Contenuto::decodifica(testo);
        const Messaggio* m = contenuto ? std::get_if<Messaggio>(&contenuto->caso) : nullptr;
        if (!m) throw ErroreSchermo::salutoStorto();
        if (m->tipo == TipoMessaggio::schermo) {
            const auto segnale = segnaleDa(m->codice);
            if (segnale != Segnale::attendiCifre && segnale != Segnale::attendiAvviso)
                throw ErroreSchermo::salutoStorto();
            if (ascolto.controllaSegnale) ascolto.controllaSegnale(*segnale);
            posta(ascolto.suSegnale, *segnale);
            if (letti == 2) throw ErroreSchermo::salutoStorto();
            continue;
        }
        if (m->tipo != TipoMessaggio::saluto) throw ErroreSchermo::salutoStorto();
        if (m->giu == 1) return;
        rifiuta(m->codice, m->flag);
    }
}

Contenuto::Identita identitaAltrui(int fd, Cifratura& cifra, Presa::Scadenza scadenza,
                                   const Crypto::PublicKey& mia, FirmaSchermo::Parte io,
                                   FirmaSchermo::Parte lui) {
    const auto contenuto =
        Contenuto::decodifica(leggi(fd, cifra, scadenza, misuraIdentita, ErroreSchermo::salutoStorto()));
    const auto* altrui = contenuto ? std::get_if<Contenuto::Identita>(&contenuto->caso) : nullptr;
    if (!altrui) throw ErroreSchermo::salutoStorto();
    // Our own key signs this transcript too when a relay joins us to ourselves.
    if (std::equal(altrui->chiave.begin(), altrui->chiave.end(), mia.begin(), mia.end()) ||
        !FirmaSchermo::verifica(altrui->firma, altrui->chiave, io, lui))
        throw ErroreSchermo::firmaSbagliata();
    return *altrui;
}

} // namespace

Esito saluta(int fd, Cifratura& cifra, const Lato& lato, const Ascolto& ascolto) {
    const Crypto::SigningKey* io = lato.identita;
    if (!io && IdentitaControllo::chiavePrivata()) io = &*IdentitaControllo::chiavePrivata();
    if (!io) {
        auto errore = ErroreSchermo::socket("identita", IdentitaControllo::erroreChiave());
        Log::line("Schermo", "❌ " + errore.descrizione());
        throw errore;
    }
    const Crypto::PublicKey identita = io->publicKey();

    auto scadenza = fase(fd, lato.attese.saluto);
    Saluto mio{};
    ByteOrder::write32(mio.data(), magia);
    mio[4] = versione;
    mio[5] = lato.ruolo;
    const auto impegno = cifra.impegno();
    std::copy(impegno.begin(), impegno.end(), mio.begin() + 6);
    if (!Presa::scriviTutto(fd, mio)) throw ErroreSchermo::socket("impegno", errno);

    const auto passo = [&] {
        if (lato.avanzato) lato.avanzato();
    };
    Saluto suo{};
    const auto letto = Chiamante::leggiSaluto(fd, suo, scadenza);
    if (letto == Chiamante::SalutoLetto::respinto && lato.ruolo != ruoloAscolto)
        throw ErroreSchermo::occupato();
    if (letto != Chiamante::SalutoLetto::letto || ByteOrder::read32(suo.data()) != magia)
        throw ErroreSchermo::salutoStorto();
    if (suo[4] != versione) throw ErroreSchermo::versioneDiversa(suo[4]);
    const auto suoImpegno = std::span(suo).subspan(6);
    if (!ruoloAmmesso(lato.ruolo, suo[5]) ||
        std::equal(suoImpegno.begin(), suoImpegno.end(), impegno.begin()))
        throw ErroreSchermo::salutoStorto();
    passo();

    const Crypto::PublicKey mia = cifra.chiavePubblica();
    if (!Presa::scriviTutto(fd, mia)) throw ErroreSchermo::socket("rivelazione", errno);
    std::array<std::uint8_t, lunghezzaChiave> sua{};
    if (!Presa::leggiTutto(fd, sua, scadenza) || sua == mia) throw ErroreSchermo::salutoStorto();
    if (!Cifratura::verificaImpegno(suoImpegno, sua)) throw ErroreCifratura::impegnoTradito();
    cifra.deriva(sua);
    passo();
    posta(ascolto.suCodice, cifra.codiceDiConferma());

    const FirmaSchermo::Parte parteMia{mio, mia};
    const FirmaSchermo::Parte parteSua{suo, sua};
    const auto firma = FirmaSchermo::firma(*io, parteMia, parteSua);
    const Contenuto propria{Contenuto::Identita{std::vector<std::uint8_t>(identita.begin(), identita.end()),
                                                std::vector<std::uint8_t>(firma.begin(), firma.end()),
                                                IdentitaControllo::nomeMac()}};
    const auto presentati = [&] {
        if (!Chiamante::mandaSigillato(fd, cifra, propria)) throw ErroreSchermo::socket("identita", errno);
    };
    scadenza = fase(fd, lato.attese.identita);
    Contenuto::Identita altrui;
    if (lato.ruolo == ruoloAscolto) {
        presentati();
        altrui = identitaAltrui(fd, cifra, scadenza, identita, parteMia, parteSua);
        passo();
        return {altrui.nome, altrui.chiave, suo[5]};
    }
    altrui = identitaAltrui(fd, cifra, scadenza, identita, parteMia, parteSua);
    passo();
    if (ascolto.controllaAltrui) ascolto.controllaAltrui(altrui);
    presentati();

    attendiRisposta(fd, cifra, lato.attese, ascolto);
    Presa::attesaLettura(fd, 0ms);
    Presa::attesaScrittura(fd, 0ms);
    return {altrui.nome, altrui.chiave, suo[5]};
}

bool rispondi(int fd, Cifratura& cifra, bool si, Motivo motivo) {
    const Messaggio risposta{.tipo = TipoMessaggio::saluto,
                             .giu = static_cast<std::uint8_t>(si ? 1 : 0),
                             .codice = si ? std::uint16_t{0} : static_cast<std::uint16_t>(motivo)};
    return Chiamante::mandaSigillato(fd, cifra, Contenuto{risposta});
}

bool segnala(int fd, Cifratura& cifra, Segnale segnale) {
    const Messaggio record{.tipo = TipoMessaggio::schermo, .codice = static_cast<std::uint16_t>(segnale)};
    return Chiamante::mandaSigillato(fd, cifra, Contenuto{record});
}

} // namespace orvanto::SalutoSchermo
