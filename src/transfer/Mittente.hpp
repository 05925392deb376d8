#pragma once

#include "transfer/IdentitaFile.hpp"
#include "transfer/TempiFile.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanto {

class Annulla;

// The sending side of file transfer: each item on a connection of its own,
// from the connect to the receiver's receipt. Keeps no state between calls;
// each call blocks its thread for the whole item, and the callbacks run on
// that thread. Throws ErroreCanale.
namespace Mittente {

// Where an item goes and as whom.
struct Verso {
    std::string indirizzo; // dotted IPv4
    int porta = 0;
    // The own address to send from, bound with its interface; one that does not parse is ignored.
    std::optional<std::string> sorgente;
    IdentitaFile identita;
    TempiFile tempi;
};

// The receiver while it shows its code and asks its user; none once the answer came.
using SuCodice = std::function<void(const std::optional<AltroCapoFile>&)>;
// Bytes sent so far and the item's total.
using SuAvanzamento = std::function<void(std::int64_t inviati, std::int64_t totale)>;

struct Invio {
    Verso verso;
    // The receiver's service name: its key is pinned under it.
    std::string servizio;
    std::shared_ptr<Annulla> annulla;
    bool nuovoInvio = false;
    // A path confirmed earlier: opened only where no piece of it became a link.
    bool risolto = false;
    SuCodice suCodice;
    SuAvanzamento suAvanzamento;
};

struct Esito {
    std::int64_t byte = 0;
    // From the start of the data to the receipt.
    double secondi = 0;
};

// A blocking socket connected within 5 s, with 30 s send and receive
// time-outs; the caller's to close. Throws ErroreCanale::socket.
int collega(const std::string& indirizzo, int porta, const std::optional<std::string>& sorgente);
// A path that names a folder is sent as one.
Esito inviaFile(const std::filesystem::path& percorso, const Invio& invio);
Esito inviaCartella(const std::filesystem::path& percorso, const Invio& invio);
// Sends `mib` MiB of filler and gives the MiB per second; cannot be cancelled.
double misura(const Verso& verso, int mib);
// `annullato` once the token was cancelled, whatever the failure; else the error translated.
std::exception_ptr converti(std::exception_ptr errore, const Annulla* annulla);

} // namespace Mittente
} // namespace orvanto
