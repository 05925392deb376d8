#pragma once

// For tests only: either side of a screen request played by hand, so that a
// test can make it misbehave at any step.

#include "foundation/stream/ByteOrder.hpp"
#include "peer/Chiamante.hpp"
#include "peer/Cifratura.hpp"
#include "peer/IdentitaControllo.hpp"
#include "peer/LetturaTrama.hpp"
#include "peer/Presa.hpp"
#include "screen/FirmaSchermo.hpp"
#include "screen/SalutoSchermo.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace orvanto::SchermoFinto {

using Saluto = std::array<std::uint8_t, SalutoSchermo::lunghezza>;

struct Copione {
    std::uint8_t ruolo = SalutoSchermo::ruoloAscolto;
    std::uint8_t versione = SalutoSchermo::versione;
    // Sends its hello before reading the other's, as a requester facing a
    // listener that waits for the first byte must; no echo then.
    bool primo = false;
    bool impegnoFalso = false; // a commitment to another key than the one revealed
    bool ecoImpegno = false;   // the other side's commitment sent back
    bool ecoChiave = false;    // the other side's commitment and ephemeral key sent back
    bool ecoIdentita = false;  // this process's own identity, validly signed
    // A relay turned the other side's role byte into this one on its way here.
    std::optional<std::uint8_t> ruoloRiscritto;
    bool firmaAltrui = false;              // signed over another session's keys
    std::optional<std::uint16_t> annuncio; // only this identity length, then silence
    bool identitaRotta = false;            // one byte of the sealed identity flipped
    // The ephemeral key sent a byte at a time, this far apart: each read gets
    // a byte in time, only a deadline over the whole phase cuts it.
    std::chrono::milliseconds goccia{0};
    // A requester's wait after the other side presented itself, before it does.
    std::function<void()> primaDiPresentarsi;
    // After the identities (the other side's received when it presents
    // second): the signals and answers, or anything else.
    std::function<void(int fd, Cifratura& cifra)> poi;
};

struct Esito {
    std::string codice;            // the six digits, once the keys exist
    bool identitaRicevuta = false; // the other side presented itself
    std::vector<std::uint8_t> chiaveAltrui;
};

inline Messaggio segnale(SalutoSchermo::Segnale s) {
    return {.tipo = TipoMessaggio::schermo, .codice = static_cast<std::uint16_t>(s)};
}
inline Messaggio risposta(std::uint8_t giu, std::uint16_t codice) {
    return {.tipo = TipoMessaggio::saluto, .giu = giu, .codice = codice};
}
inline bool manda(int fd, Cifratura& cifra, const Messaggio& m) {
    return Chiamante::mandaSigillato(fd, cifra, Contenuto{m});
}

// Plays `copione` on `fd` with `identita`, then stops sending. `esito` is
// filled as the script goes, for a test that looks while it still runs.
inline void recita(int fd, const Copione& copione, const Crypto::SigningKey& identita, Esito& esito) {
    using namespace std::chrono_literals;
    struct Fine {
        int fd;
        ~Fine() { ::shutdown(fd, SHUT_WR); }
    } fine{fd};
    Presa::attesaLettura(fd, 20s);
    Cifratura cifra;
    Saluto mio{};
    ByteOrder::write32(mio.data(), SalutoSchermo::magia);
    mio[4] = copione.versione;
    mio[5] = copione.ruolo;
    const auto impegno = cifra.impegno();
    std::copy(impegno.begin(), impegno.end(), mio.begin() + 6);
    if (copione.impegnoFalso) mio[10] ^= 0xFF;
    Saluto suo{};
    if (copione.primo && !Presa::scriviTutto(fd, mio)) return;
    if (!Presa::leggiTutto(fd, suo)) return;
    if (copione.ecoImpegno || copione.ecoChiave) std::copy(suo.begin() + 6, suo.end(), mio.begin() + 6);
    if (!copione.primo && !Presa::scriviTutto(fd, mio)) return;
    std::array<std::uint8_t, 32> suaChiave{};
    if (!Presa::leggiTutto(fd, suaChiave)) return;
    const auto miaChiave = copione.ecoChiave ? suaChiave : cifra.chiavePubblica();
    if (copione.goccia.count() > 0) {
        for (const std::uint8_t b : miaChiave) {
            if (!Presa::scriviTutto(fd, std::span(&b, 1))) return;
            std::this_thread::sleep_for(copione.goccia);
        }
    } else if (!Presa::scriviTutto(fd, miaChiave)) {
        return;
    }
    try {
        cifra.deriva(suaChiave);
    } catch (const std::exception&) {
        return;
    }
    esito.codice = cifra.codiceDiConferma();

    if (copione.ruoloRiscritto) suo[5] = *copione.ruoloRiscritto;
    auto chiaveFirmata = suaChiave;
    if (copione.firmaAltrui) chiaveFirmata = Cifratura().chiavePubblica();
    const FirmaSchermo::Parte parteMia{mio, miaChiave}, parteSua{suo, chiaveFirmata};
    const Crypto::SigningKey* firmante = &identita;
    if (copione.ecoIdentita) firmante = &*IdentitaControllo::chiavePrivata();
    const auto firma = FirmaSchermo::firma(*firmante, parteMia, parteSua);
    const auto pubblica = firmante->publicKey();
    const Contenuto propria{Contenuto::Identita{
        {pubblica.begin(), pubblica.end()}, {firma.begin(), firma.end()}, "Schermo finto"}};

    const auto presentati = [&] {
        if (copione.annuncio) {
            std::array<std::uint8_t, 2> testa{};
            ByteOrder::write16(testa.data(), *copione.annuncio);
            Presa::scriviTutto(fd, testa);
            return false;
        }
        auto trama = cifra.sigilla(propria.codifica());
        if (copione.identitaRotta) trama[trama.size() / 2] ^= 0x01;
        return Presa::scriviTutto(fd, trama);
    };
    const auto riconosci = [&] {
        try {
            auto trama = leggiTrama(fd, cifra, std::chrono::steady_clock::now() + 20s);
            const auto* testo = std::get_if<std::vector<std::uint8_t>>(&trama);
            if (!testo) return false;
            const auto contenuto = Contenuto::decodifica(*testo);
            const auto* altrui = contenuto ? std::get_if<Contenuto::Identita>(&contenuto->caso) : nullptr;
            if (!altrui) return false;
            esito.chiaveAltrui = altrui->chiave;
            esito.identitaRicevuta = true;
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    if (copione.ruolo == SalutoSchermo::ruoloAscolto) {
        if (!presentati()) {
            riconosci(); // whatever comes until the other side gives up
            return;
        }
        if (!riconosci()) return;
    } else {
        if (!riconosci()) return;
        if (copione.primaDiPresentarsi) copione.primaDiPresentarsi();
        if (!presentati()) return;
    }
    if (copione.poi) copione.poi(fd, cifra);
}

} // namespace orvanto::SchermoFinto
