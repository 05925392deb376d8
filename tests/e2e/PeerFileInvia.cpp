#include "PeerFileInvia.hpp"

#include "transfer/DestinatariFile.hpp"
#include "transfer/ErroreCanale.hpp"
#include "transfer/Mittente.hpp"

namespace orvanto::PeerFileInvia {

using PeerRighe::di;

int invia(int porta, const PeerRighe::Opzioni& opzioni) {
    if (opzioni.contains("dimentica")) {
        const auto chiave = PeerRighe::valore(opzioni, "dimentica");
        if (chiave == "tutte")
            DestinatariFile::dimenticaTutte();
        else
            DestinatariFile::dimentica(PeerRighe::daEsadecimale(chiave));
    }
    Mittente::Verso verso{PeerRighe::valore(opzioni, "indirizzo", "127.0.0.1"),
                          porta,
                          std::nullopt,
                          IdentitaFile::locale(),
                          {}};
    if (opzioni.contains("sorgente")) verso.sorgente = PeerRighe::valore(opzioni, "sorgente");
    try {
        if (opzioni.contains("misura")) {
            const double mib = Mittente::misura(verso, std::stoi(PeerRighe::valore(opzioni, "misura")));
            di("misura " + std::to_string(mib));
        } else {
            Mittente::Invio invio;
            invio.verso = std::move(verso);
            invio.servizio = PeerRighe::valore(opzioni, "servizio");
            invio.risolto = opzioni.contains("risolto");
            invio.suCodice = [](const std::optional<AltroCapoFile>& altro) {
                di("codice " + (altro ? altro->codice : std::string("-")));
            };
            invio.suAvanzamento = [](std::int64_t inviati, std::int64_t totale) {
                di("avanzamento " + std::to_string(inviati) + " " + std::to_string(totale));
            };
            const auto esito = opzioni.contains("cartella")
                                   ? Mittente::inviaCartella(PeerRighe::valore(opzioni, "cartella"), invio)
                                   : Mittente::inviaFile(PeerRighe::valore(opzioni, "file"), invio);
            di("esito " + std::to_string(esito.byte));
        }
    } catch (const ErroreCanale& e) {
        di(std::string("errore ") + e.what() + "\t" + e.errorDescription());
    }
    di("fatto");
    return 0;
}

} // namespace orvanto::PeerFileInvia
