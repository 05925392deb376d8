#include "peer/IdentitaControllo.hpp"

#include "foundation/network/InterfacceCavo.hpp"
#include "peer/ArchivioControllo.hpp"
#include "peer/EtichetteCifratura.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

namespace orvanto::IdentitaControllo {
namespace {

constexpr std::string_view nomeFile = "chiave-identita.bin";
constexpr std::size_t lunghezzaChiave = 32;

struct Caricata {
    std::optional<Crypto::SigningKey> chiave;
    int errore = 0;
};

void annota(const std::string& testo) {
    Log::line("IdentitaControllo", testo);
}

std::string percorso() {
    auto cartella = ArchivioControllo::cartella();
    return cartella ? (*cartella / nomeFile).string() : std::string(nomeFile);
}

// The key of a file's content, which is wiped once read.
std::optional<Crypto::SigningKey> chiaveDa(ArchivioControllo::Lettura& letta) {
    if (!letta.contenuto) return std::nullopt;
    auto chiave = letta.contenuto->size() == lunghezzaChiave ? Crypto::SigningKey::fromRaw(*letta.contenuto)
                                                             : std::nullopt;
    Crypto::cleanse(*letta.contenuto);
    return chiave;
}

// Makes a key and publishes it without replacing anything: when another
// process published first, its key is the one both use.
Caricata creaOLeggiQuellaVincente() {
    Crypto::SigningKey nuova = Crypto::SigningKey::generate();
    auto grezza = nuova.rawPrivate();
    const Crypto::Wipe cancella(grezza);
    const int errore = ArchivioControllo::scrivi(nomeFile, grezza);
    if (errore == 0) return {std::move(nuova), 0};
    if (errore == EEXIST) {
        auto letta = ArchivioControllo::leggi(nomeFile);
        if (auto chiave = chiaveDa(letta)) return {std::move(chiave), 0};
        annota("❌ chiave d'identità scritta da un altro processo ma non leggibile: " + percorso());
        return {std::nullopt, letta.errore ? letta.errore : EINVAL};
    }
    annota("❌ chiave d'identità non salvata in " + percorso() + ": " + std::strerror(errore));
    return {std::nullopt, errore};
}

Caricata carica() {
    if (!ArchivioControllo::cartella()) {
        annota("❌ nessuna cartella dei dati (né XDG_DATA_HOME né HOME): identità non disponibile");
        return {std::nullopt, ENOENT};
    }
    auto letta = ArchivioControllo::leggi(nomeFile);
    if (letta.contenuto) {
        if (auto chiave = chiaveDa(letta)) return {std::move(chiave), 0};
        // A damaged key is kept for the user to look at, never overwritten.
        const std::string accanto = std::string(nomeFile) + ".guasta-" + std::to_string(std::time(nullptr));
        if (int errore = ArchivioControllo::sposta(nomeFile, accanto)) {
            annota("❌ chiave d'identità guasta in " + percorso() +
                   " e non spostabile: " + std::strerror(errore));
            return {std::nullopt, errore};
        }
        annota("⚠️ chiave d'identità guasta (" + std::to_string(letta.contenuto->size()) +
               " byte) spostata in " + accanto + ": ne creo una nuova");
        return creaOLeggiQuellaVincente();
    }
    if (letta.errore == ENOENT) return creaOLeggiQuellaVincente();
    // Anything else may be passing (a full disk, a permission): the key on
    // disk stays as it is, and this process signs nothing.
    annota("❌ chiave d'identità non leggibile in " + percorso() + ": " + std::strerror(letta.errore));
    return {std::nullopt, letta.errore};
}

const Caricata& caricata() {
    static std::once_flag una;
    static Caricata risultato;
    std::call_once(una, [] { risultato = carica(); });
    return risultato;
}

} // namespace

const std::optional<Crypto::SigningKey>& chiavePrivata() {
    return caricata().chiave;
}

int erroreChiave() {
    return caricata().errore;
}

std::optional<Crypto::PublicKey> chiavePubblica() {
    if (!chiavePrivata()) return std::nullopt;
    return chiavePrivata()->publicKey();
}

std::string nomeMac() {
    return InterfacceCavo::nomeDelMac();
}

std::vector<std::uint8_t> resoconto(Byte chiaveA, Byte chiaveB) {
    const bool aPrima =
        std::lexicographical_compare(chiaveA.begin(), chiaveA.end(), chiaveB.begin(), chiaveB.end());
    const Byte prima = aPrima ? chiaveA : chiaveB;
    const Byte seconda = aPrima ? chiaveB : chiaveA;
    const auto etichetta = EtichetteCifratura::byte(EtichetteCifratura::resoconto);
    std::vector<std::uint8_t> testo(etichetta.begin(), etichetta.end());
    testo.insert(testo.end(), prima.begin(), prima.end());
    testo.insert(testo.end(), seconda.begin(), seconda.end());
    return testo;
}

std::vector<std::uint8_t> firma(Byte chiaveA, Byte chiaveB) {
    const auto& chiave = chiavePrivata();
    if (!chiave) return {};
    const Crypto::Signature firmata = chiave->sign(resoconto(chiaveA, chiaveB));
    return {firmata.begin(), firmata.end()};
}

bool verifica(Byte firmata, Byte chiaveIdentita, Byte chiaveA, Byte chiaveB) {
    if (firmata.size() != 64 || chiaveIdentita.size() != lunghezzaChiave) return false;
    Crypto::PublicKey chiave{};
    std::copy(chiaveIdentita.begin(), chiaveIdentita.end(), chiave.begin());
    return Crypto::verify(chiave, resoconto(chiaveA, chiaveB), firmata);
}

std::string impronta(Byte chiave) {
    static constexpr char cifre[] = "0123456789abcdef";
    std::string testo;
    for (std::size_t i = 0; i < std::min<std::size_t>(4, chiave.size()); ++i) {
        testo.push_back(cifre[chiave[i] >> 4]);
        testo.push_back(cifre[chiave[i] & 0xF]);
    }
    return testo;
}

} // namespace orvanto::IdentitaControllo
