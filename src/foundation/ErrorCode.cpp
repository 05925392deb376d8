#include "foundation/ErrorCode.hpp"

#include "foundation/L10n.hpp"
#include "platform/log/Log.hpp"

#include <array>

namespace orvanto {
namespace {

struct Entry {
    std::string_view code;
    std::string_view logTitle;
    bool fixable;
};

// One row per case, in declaration order.
constexpr std::array<Entry, static_cast<std::size_t>(ErrorCode::unknown) + 1> catalogue{{
    {"KZ-1001", "Risoluzione non applicata", false},
    {"KZ-1002", "Schermo virtuale non creato", false},
    {"KZ-1003", "Risoluzione non disponibile", true},
    {"KZ-1004", "Schermo: preparazione, fase 1", false},
    {"KZ-1005", "Schermo: preparazione, fase 2", false},
    {"KZ-1006", "Schermo: impostazioni rifiutate", false},
    {"KZ-1007", "Schermo: risoluzione non creata", false},
    {"KZ-1008", "Schermo: configurazione non avviata", false},
    {"KZ-1010", "Schermo: risoluzione non accettata", false},
    {"KZ-1011", "Schermo: configurazione non conclusa", false},
    {"KZ-1009", "Schermo: funzioni di sistema non disponibili", false},
    {"KZ-2001", "Permesso Registrazione Schermo negato", true},
    {"KZ-2002", "Cattura non avviata", false},
    {"KZ-2003", "Nessuno schermo da catturare", true},
    {"KZ-2004", "Schermo virtuale non visibile alla cattura", false},
    {"KZ-2005", "Cattura avviata ma senza immagini", false},
    {"KZ-3001", "Mac-monitor non trovato", true},
    {"KZ-3002", "Porta non disponibile", true},
    {"KZ-3003", "Nessuna rete attiva", true},
    {"KZ-3004", "Firewall in modalità invisibile", true},
    {"KZ-3007", "Rete: pacchetti video troppo grandi per passare", true},
    {"KZ-3008", "Trovato in rete ma silenzioso — probabile filtro", true},
    {"KZ-3006", "Nessun Mac principale si è collegato", true},
    {"KZ-3005", "Mac-monitor annunciato ma non raggiungibile", true},
    {"KZ-4001", "Formato video non riproducibile", true},
    {"KZ-4002", "Disegno a schermo non riuscito", false},
    {"KZ-4003", "Risoluzione troppo alta per il Mac-monitor", true},
    {"KZ-4004", "Nemmeno la misura minima è riproducibile", false},
    {"KZ-8001", "Aggiornamento non scaricato", true},
    {"KZ-8002", "Aggiornamento non autentico", false},
    {"KZ-6001", "Installazione incompleta", true},
    {"KZ-6002", "Scrittura non riuscita", true},
    {"KZ-7001", "Banda oltre il tetto del profilo", false},
    {"KZ-7002", "Rete satura: invio rallentato", false},
    {"KZ-7003", "Fotogrammi scartati (coda arretrata)", false},
    {"KZ-7004", "Percorso di rete non disponibile", false},
    {"KZ-7006", "Cattura interrotta dal sistema", false},
    {"KZ-7007", "Errori di decodifica sul Mac-monitor", false},
    {"KZ-7008", "Fotogrammi incompleti scartati", false},
    {"KZ-7009", "Connessione persa", false},
    {"KZ-7010", "Schermo creato a risoluzione ridotta", false},
    {"KZ-7011", "Nessuna conferma dall'altro Mac", false},
    {"KZ-7012", "Cambio densità non riuscito", false},
    {"KZ-7013", "Cattura muta all'avvio: riavviata una volta", false},
    {"KZ-9001", "Non classificato", false},
}};

const Entry& entry(ErrorCode error) {
    return catalogue[static_cast<std::size_t>(error.value())];
}

} // namespace

std::optional<ErrorCode> ErrorCode::fromCode(std::string_view code) {
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        if (catalogue[i].code == code) return ErrorCode(static_cast<Case>(i));
    }
    return std::nullopt;
}

std::string_view ErrorCode::code() const {
    return entry(*this).code;
}

std::string_view ErrorCode::logTitle() const {
    return entry(*this).logTitle;
}

bool ErrorCode::isFixable() const {
    return entry(*this).fixable;
}

bool ErrorCode::isWarning() const {
    return code().starts_with("KZ-7");
}

std::string ErrorCode::footer() const {
    // Both keys are in the families that the localisation key check lists.
    return L10n::format(isFixable() ? "error.code.footer.fixable" : "error.code.footer.contact",
                        {std::string(code())});
}

std::string ErrorCode::userText(std::string_view message) const {
    return std::string(message) + "\n\n" + footer();
}

std::string ErrorCode::textWithCode(std::string_view message) const {
    if (isWarning()) {
        Log::line("ErrorCatalog", "⚠️ " + std::string(code()) +
                                      " è un avviso da log e non va mostrato all'utente — mostro il solo messaggio");
        return std::string(message);
    }
    return std::string(message) + "\n" + L10n::format("error.code.footer.fixable", {std::string(code())});
}

} // namespace orvanto
