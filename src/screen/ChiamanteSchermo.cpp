#include "screen/ChiamanteSchermo.hpp"

#include "foundation/Testo.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/ChiamataInCorso.hpp"
#include "peer/Cifratura.hpp"
#include "peer/Composizione.hpp"
#include "peer/IdentitaControllo.hpp"
#include "peer/Presa.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"
#include "screen/ChiamatiSchermo.hpp"

#include <atomic>
#include <cerrno>

namespace orvanto::ChiamanteSchermo {
namespace {

void annota(const std::string& testo) {
    Log::line("Schermo", testo);
}

ErroreSchermo erroreDi(const Composizione::Guasto& guasto, const std::string& destinazione,
                       const std::optional<Composizione::Sorgente>& sorgente) {
    using Passo = Composizione::Guasto::Passo;
    switch (guasto.passo) {
    case Passo::socket:
        return ErroreSchermo::socket("socket()", guasto.numero);
    case Passo::bind:
        return ErroreSchermo::socket("bind() su " + (sorgente ? sorgente->ip : std::string()), guasto.numero);
    case Passo::indirizzo:
        return ErroreSchermo::socket("indirizzo " + destinazione, guasto.numero);
    case Passo::connect:
    case Passo::scaduto:
        return ErroreSchermo::socket("connect()", guasto.numero);
    }
    return ErroreSchermo::socket("connect()", guasto.numero);
}

// What the machine itself failed at (memory, threads), as an error of the dial.
ErroreSchermo imprevisto(std::exception_ptr eccezione) {
    const auto [chiamata, numero] = Composizione::imprevisto(eccezione);
    auto errore = ErroreSchermo::socket(chiamata, numero);
    annota("❌ " + errore.descrizione());
    return errore;
}

struct Risposta {
    std::shared_ptr<CanaleControllo> canale;
    std::vector<std::uint8_t> chiave;
    std::string nome;
};

Risposta collega(const DispositivoSchermo& dispositivo, ChiamataInCorso& chiamata, std::uint8_t ruolo,
                 const SalutoSchermo::Ascolto& ascolto, const InterfaceInfo& interfacce) {
    const std::string destinazione = dispositivo.ip(interfacce);
    const auto sorgente = Composizione::sorgenteDi(dispositivo.percorso, destinazione,
                                                   dispositivo.tipoCollegamento(interfacce), interfacce);
    const int fd = [&] {
        try {
            return Composizione::connetti(destinazione, dispositivo.porta, sorgente);
        } catch (const Composizione::Guasto& guasto) {
            throw erroreDi(guasto, destinazione, sorgente);
        }
    }();
    Presa presa(fd);
    // The process's end shuts the dial down rather than wait for its deadlines.
    const auto allUscita = presa.spegniAllUscita();
    if (!chiamata.registra(fd)) throw ErroreSchermo::annullatoDallAltro();
    // Declared after the socket: the dial forgets it before closing it.
    struct Registrata {
        ChiamataInCorso& chiamata;
        ~Registrata() { chiamata.libera(); }
    } registrata{chiamata};

    auto cifra = std::make_shared<Cifratura>();
    auto esito = SalutoSchermo::saluta(
        fd, *cifra, {.ruolo = ruolo, .attese = {}, .identita = nullptr, .avanzato = {}}, ascolto);
    chiamata.libera();
    auto canale = CanaleControllo::crea(presa.rilascia(), std::move(cifra), esito.nome,
                                        IdentitaControllo::impronta(esito.chiave), {}, esito.chiave);
    return {std::move(canale), std::move(esito.chiave), std::move(esito.nome)};
}

// The checks against the pins of the dialled screen.
SalutoSchermo::Ascolto ascoltoPer(const DispositivoSchermo& dispositivo,
                                  std::function<void(std::string)> suCodice,
                                  std::function<void(SalutoSchermo::Segnale)> suSegnale,
                                  std::shared_ptr<std::atomic<bool>> cifreMostrate) {
    const std::string id = dispositivo.id();
    // The id holds the screen's own service name: no control character reaches the log.
    const std::string perLog = Testo::senzaControlli(id);
    return {
        .suCodice = std::move(suCodice),
        .suSegnale = std::move(suSegnale),
        .controllaAltrui =
            [id, perLog](const Contenuto::Identita& altrui) {
                if (ChiamatiSchermo::ammette(id, altrui.chiave)) return;
                annota("⚠️ " + perLog + " risponde con un'altra chiave d'identità (" +
                       IdentitaControllo::impronta(altrui.chiave) + "): richiesta fermata");
                throw ErroreSchermo::chiaveCambiata();
            },
        .controllaSegnale =
            [id, perLog, cifreMostrate](SalutoSchermo::Segnale segnale) {
                if (segnale == SalutoSchermo::Segnale::attendiCifre) *cifreMostrate = true;
                if (segnale != SalutoSchermo::Segnale::attendiAvviso || ChiamatiSchermo::chiavePer(id))
                    return;
                annota("⚠️ " + perLog +
                       " dice di ricordare questo computer, che non l'ha mai abbinato: richiesta fermata");
                throw ErroreSchermo::nonAbbinato();
            },
    };
}

// Only a yes given on the screen's six digits, which its user compared and
// did not cancel, vouches for the key. A pin that cannot be written only
// makes the next call a first contact.
void ricorda(const std::string& id, const Risposta& risposta, const std::string& servizio) {
    try {
        ChiamatiSchermo::ricorda(id, risposta.chiave, servizio, risposta.nome);
    } catch (const std::exception& e) {
        annota("⚠️ chiave di " + Testo::senzaControlli(id) + " non ricordata: " + e.what());
    }
}

// A caller that keeps every channel (`tieneSempre`) finds the pin written
// by the time it is told.
void avvia(DispositivoSchermo dispositivo, std::shared_ptr<ChiamataInCorso> chiamata, std::uint8_t ruolo,
           std::function<void(std::string)> suCodice, std::function<void(SalutoSchermo::Segnale)> suSegnale,
           std::function<bool(Esito)> completamento, bool tieneSempre, InterfaceInfo interfacce) {
    const auto termina = [completamento](ErroreSalutoSchermo errore) {
        MainQueue::shared().async([completamento, errore = std::move(errore)] { completamento(errore); });
    };
    try {
        const bool avviata = GlobalQueue::async("schermo.chiamata", [=, dispositivo = std::move(dispositivo),
                                                                     interfacce = std::move(interfacce)] {
            try {
                const auto cifreMostrate = std::make_shared<std::atomic<bool>>(false);
                auto risposta = collega(dispositivo, *chiamata, ruolo,
                                        ascoltoPer(dispositivo, suCodice, suSegnale, cifreMostrate), interfacce);
                MainQueue::shared().async([completamento, tieneSempre, risposta = std::move(risposta),
                                           id = dispositivo.id(), servizio = dispositivo.servizio, cifreMostrate] {
                    const bool vale = *cifreMostrate;
                    if (tieneSempre) {
                        if (vale) ricorda(id, risposta, servizio);
                        completamento(risposta.canale);
                    } else if (completamento(risposta.canale) && vale) {
                        ricorda(id, risposta, servizio);
                    }
                });
            } catch (const ErroreSchermo& errore) {
                termina(errore);
            } catch (const ErroreCifratura& errore) {
                termina(errore);
            } catch (...) {
                termina(imprevisto(std::current_exception()));
            }
        });
        if (!avviata) termina(ErroreSchermo::socket("pthread_create()", EAGAIN));
    } catch (...) {
        termina(imprevisto(std::current_exception()));
    }
}

} // namespace

void chiama(DispositivoSchermo dispositivo, std::shared_ptr<ChiamataInCorso> chiamata, std::uint8_t ruolo,
            std::function<void(std::string)> suCodice, std::function<void(SalutoSchermo::Segnale)> suSegnale,
            std::function<bool(Esito)> completamento, InterfaceInfo interfacce) {
    avvia(std::move(dispositivo), std::move(chiamata), ruolo, std::move(suCodice), std::move(suSegnale),
          std::move(completamento), false, std::move(interfacce));
}

void chiama(DispositivoSchermo dispositivo, std::shared_ptr<ChiamataInCorso> chiamata, std::uint8_t ruolo,
            std::function<void(std::string)> suCodice, std::function<void(SalutoSchermo::Segnale)> suSegnale,
            std::function<void(Esito)> completamento, InterfaceInfo interfacce) {
    avvia(std::move(dispositivo), std::move(chiamata), ruolo, std::move(suCodice), std::move(suSegnale),
          [completamento = std::move(completamento)](Esito esito) {
              completamento(std::move(esito));
              return true;
          },
          true, std::move(interfacce));
}

} // namespace orvanto::ChiamanteSchermo
