#include "peer/Chiamante.hpp"

#include "foundation/L10n.hpp"
#include "foundation/stream/ByteOrder.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/ChiamataInCorso.hpp"
#include "peer/ChiamatiControllo.hpp"
#include "peer/Cifratura.hpp"
#include "peer/Composizione.hpp"
#include "peer/IdentitaControllo.hpp"
#include "peer/LetturaTrama.hpp"
#include "peer/Presa.hpp"
#include "peer/Saluto.hpp"
#include "peer/StradaDelSocket.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <optional>
#include <sys/socket.h>

namespace orvanto {

std::string descrizione(const ErroreSaluto& errore) {
    return std::visit([](const auto& e) { return e.descrizione(); }, errore);
}

namespace Chiamante {
namespace {

using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;

constexpr double latoMassimo = 100000;

void annota(const std::string& testo) {
    Log::line("Chiamante", testo);
}

// The answering side's yes, with the size of its screen.
DimensioneSchermo giudicaRisposta(const std::optional<Contenuto>& contenuto) {
    const Messaggio* m = contenuto ? std::get_if<Messaggio>(&contenuto->caso) : nullptr;
    if (!m || m->tipo != TipoMessaggio::saluto) throw ErroreControllo::rifiutato();
    if (m->giu == 1) {
        const auto lato = [](float v) { return std::isfinite(v) && v >= 1 && v <= latoMassimo; };
        if (!lato(m->x) || !lato(m->y)) throw ErroreControllo::salutoStorto();
        return {m->x, m->y};
    }
    if (m->codice == Saluto::nessunaRisposta) throw ErroreControllo::nessunaRisposta();
    // A busy no may carry in `flag` the seconds the listener holds this machine back.
    if (m->codice == Saluto::occupato) throw ErroreControllo::occupato(m->flag);
    throw ErroreControllo::rifiutato();
}

DimensioneSchermo leggiRisposta(int fd, Cifratura& cifra, Presa::Scadenza scadenza) {
    auto trama = leggiTrama(fd, cifra, scadenza);
    const auto* testo = std::get_if<std::vector<std::uint8_t>>(&trama);
    if (!testo) throw ErroreControllo::nessunaRisposta();
    return giudicaRisposta(Contenuto::decodifica(*testo));
}

Presa::Scadenza fraPoco(std::chrono::milliseconds durata) {
    return Orologio::now() + durata;
}

// What the machine itself failed at (memory, threads) as an error of the
// dial, which is then still completed.
ErroreControllo imprevisto(std::exception_ptr eccezione) {
    const auto [chiamata, numero] = Composizione::imprevisto(eccezione);
    auto errore = ErroreControllo::socket(chiamata, numero);
    annota("❌ " + errore.descrizione());
    return errore;
}

// The control dial's wording of a failed connect.
ErroreControllo erroreDi(const Composizione::Guasto& guasto, const std::string& destinazione,
                         const std::optional<Composizione::Sorgente>& sorgente) {
    using Passo = Composizione::Guasto::Passo;
    switch (guasto.passo) {
    case Passo::socket:
        return ErroreControllo::socket("socket()", guasto.numero);
    case Passo::bind:
        return ErroreControllo::socket("bind() su " + (sorgente ? sorgente->ip : std::string()),
                                       guasto.numero);
    case Passo::indirizzo:
        return ErroreControllo::socket(L10n::format("pcl.err.indirizzo.non.valido", {destinazione}),
                                       guasto.numero);
    case Passo::connect:
        return ErroreControllo::socket("connect()", guasto.numero);
    case Passo::scaduto:
        return ErroreControllo::socket("connect() scaduto", guasto.numero);
    }
    return ErroreControllo::socket("connect()", guasto.numero);
}

std::shared_ptr<CanaleControllo> componi(const MacDaComandare& mac, ChiamataInCorso& chiamata,
                                         std::function<void(std::string)> suCodice,
                                         DimensioneSchermo schermoMio, const InterfaceInfo& interfacce) {
    const std::string destinazione = mac.ip(interfacce);
    const auto sorgente =
        Composizione::sorgenteDi(mac.percorso, destinazione, mac.strada(interfacce), interfacce);
    const int fd = [&] {
        try {
            return Composizione::connetti(destinazione, mac.porta, sorgente);
        } catch (const Composizione::Guasto& guasto) {
            throw erroreDi(guasto, destinazione, sorgente);
        }
    }();
    Presa presa(fd);
    // The process's end shuts the dial down rather than wait for its deadlines.
    const auto allUscita = presa.spegniAllUscita();

    if (!chiamata.registra(fd)) throw ErroreControllo::rifiutato();
    // Declared after the socket: the dial forgets it before closing it.
    struct Registrata {
        ChiamataInCorso& chiamata;
        ~Registrata() { chiamata.libera(); }
    } registrata{chiamata};

    auto cifra = std::make_shared<Cifratura>();
    const std::string servizio = mac.servizio;
    const Esito esito =
        saluta(fd, *cifra,
               {.ruolo = Saluto::ruoloChiamante,
                .schermo = schermoMio,
                .attese = {},
                .identita = nullptr,
                .avanzato = {}},
               std::move(suCodice), [&servizio](const Contenuto::Identita& altrui) {
                   if (servizio.empty() || ChiamatiControllo::ammette(servizio, altrui.chiave)) return;
                   annota("⚠️ " + servizio + " risponde con un'altra chiave d'identità (" +
                          IdentitaControllo::impronta(altrui.chiave) + "): chiamata fermata");
                   throw ErroreControllo::chiaveCambiata();
               });
    std::vector<std::string> indirizzi;
    for (const auto& candidato : mac.candidati)
        indirizzi.push_back(candidato.ip);
    if (indirizzi.empty()) indirizzi.push_back(destinazione);
    ChiamatiControllo::ricorda(esito.chiave, servizio, esito.nome, indirizzi);

    chiamata.libera();
    // The link's kind from the same interfaces the dial chose its source by.
    const CanaleControllo::Ambiente ambiente{.scrivi = {}, .strada = stradaDelSocket(fd, interfacce)};
    return CanaleControllo::crea(presa.rilascia(), std::move(cifra), esito.nome, esito.id, esito.schermo,
                                 esito.chiave, ambiente);
}

} // namespace

bool mandaSigillato(int fd, Cifratura& cifra, const Contenuto& contenuto) {
    std::vector<std::uint8_t> fotogramma;
    try {
        fotogramma = cifra.sigilla(contenuto.codifica());
    } catch (const ErroreCifratura&) {
        return false;
    }
    return Presa::scriviTutto(fd, fotogramma);
}

Contenuto riceviSigillato(int fd, Cifratura& cifra, Presa::Scadenza scadenza) {
    auto trama = leggiTrama(fd, cifra, scadenza);
    const auto* testo = std::get_if<std::vector<std::uint8_t>>(&trama);
    if (!testo) throw ErroreControllo::scaduto();
    auto contenuto = Contenuto::decodifica(*testo);
    if (!contenuto) throw ErroreControllo::salutoStorto();
    return std::move(*contenuto);
}

SalutoLetto leggiSaluto(int fd, std::span<std::uint8_t> saluto, Presa::Scadenza scadenza) {
    if (!Presa::leggiTutto(fd, saluto.first(1), scadenza))
        return errno == 0 || errno == ECONNRESET ? SalutoLetto::respinto : SalutoLetto::mancante;
    return Presa::leggiTutto(fd, saluto.subspan(1), scadenza) ? SalutoLetto::letto : SalutoLetto::mancante;
}

Esito saluta(int fd, Cifratura& cifra, const Lato& lato, std::function<void(std::string)> suCodice,
             const ControlloAltrui& controllaAltrui) {
    const Crypto::SigningKey* io = lato.identita;
    if (!io && IdentitaControllo::chiavePrivata()) io = &*IdentitaControllo::chiavePrivata();
    if (!io) {
        auto errore = ErroreControllo::socket("identita", IdentitaControllo::erroreChiave());
        annota("❌ " + errore.descrizione());
        throw errore;
    }
    const Crypto::PublicKey identita = io->publicKey();
    const Attese& attese = lato.attese;
    // Our own writes are small; the bound only stops a peer that never reads.
    Presa::attesaScrittura(fd, attese.saluto);

    auto scadenza = fraPoco(attese.saluto);
    std::array<std::uint8_t, Saluto::lunghezza> saluto{};
    ByteOrder::write32(saluto.data(), Saluto::magia);
    saluto[4] = Saluto::versione;
    saluto[5] = lato.ruolo;
    const auto impegno = cifra.impegno();
    std::copy(impegno.begin(), impegno.end(), saluto.begin() + 6);
    if (!Presa::scriviTutto(fd, saluto)) throw ErroreControllo::socket("impegno", errno);

    const auto passo = [&] {
        if (lato.avanzato) lato.avanzato();
    };
    std::array<std::uint8_t, Saluto::lunghezza> suo{};
    const SalutoLetto letto = leggiSaluto(fd, suo, scadenza);
    if (letto == SalutoLetto::respinto && lato.ruolo == Saluto::ruoloChiamante)
        throw ErroreControllo::occupato();
    if (letto != SalutoLetto::letto || ByteOrder::read32(suo.data()) != Saluto::magia)
        throw ErroreControllo::salutoStorto();
    if (suo[4] != Saluto::versione) throw ErroreControllo::versioneDiversa(suo[4]);
    // Two callers (or two answering sides) would each wait for the other.
    const std::uint8_t ruoloAtteso =
        lato.ruolo == Saluto::ruoloChiamante ? Saluto::ruoloRisponde : Saluto::ruoloChiamante;
    if (suo[5] != ruoloAtteso) throw ErroreControllo::salutoStorto();
    const auto suoImpegno = std::span(suo).subspan(6);
    if (std::equal(suoImpegno.begin(), suoImpegno.end(), impegno.begin()))
        throw ErroreControllo::salutoStorto();
    passo();

    const Crypto::PublicKey mia = cifra.chiavePubblica();
    if (!Presa::scriviTutto(fd, mia)) throw ErroreControllo::socket("rivelazione", errno);
    std::array<std::uint8_t, Saluto::lunghezzaChiave> sua{};
    if (!Presa::leggiTutto(fd, sua, scadenza) || sua == mia) throw ErroreControllo::salutoStorto();
    if (!Cifratura::verificaImpegno(suoImpegno, sua)) throw ErroreCifratura::impegnoTradito();
    cifra.deriva(sua);
    passo();
    if (suCodice)
        MainQueue::shared().async(
            [suCodice = std::move(suCodice), codice = cifra.codiceDiConferma()] { suCodice(codice); });

    const auto firma = io->sign(IdentitaControllo::resoconto(mia, sua));
    const Contenuto propria{Contenuto::Identita{std::vector<std::uint8_t>(identita.begin(), identita.end()),
                                                std::vector<std::uint8_t>(firma.begin(), firma.end()),
                                                IdentitaControllo::nomeMac()}};
    const auto presentati = [&] {
        if (!mandaSigillato(fd, cifra, propria)) throw ErroreControllo::socket("identita", errno);
    };
    scadenza = fraPoco(attese.identita);
    const auto riconosci = [&] {
        Contenuto contenuto = riceviSigillato(fd, cifra, scadenza);
        auto* altrui = std::get_if<Contenuto::Identita>(&contenuto.caso);
        if (!altrui) throw ErroreControllo::salutoStorto();
        // The transcript names no role: our own identity signs it as well for a relay.
        if (std::equal(altrui->chiave.begin(), altrui->chiave.end(), identita.begin(), identita.end()) ||
            !IdentitaControllo::verifica(altrui->firma, altrui->chiave, mia, sua))
            throw ErroreControllo::firmaSbagliata();
        passo();
        return std::move(*altrui);
    };
    Contenuto::Identita altrui;
    if (lato.ruolo == Saluto::ruoloChiamante) {
        altrui = riconosci();
        if (controllaAltrui) controllaAltrui(altrui);
        presentati();
    } else {
        presentati();
        altrui = riconosci();
    }
    Esito esito{altrui.nome, IdentitaControllo::impronta(altrui.chiave), altrui.chiave, lato.schermo};
    if (lato.ruolo != Saluto::ruoloChiamante) return esito;

    esito.schermo = leggiRisposta(fd, cifra, fraPoco(attese.risposta));
    Presa::attesaScrittura(fd, 0ms);
    return esito;
}

void chiama(MacDaComandare mac, std::shared_ptr<ChiamataInCorso> chiamata,
            std::function<void(std::string)> suCodice, Completamento completamento,
            DimensioneSchermo schermoMio, InterfaceInfo interfacce) {
    const auto termina = [completamento](std::variant<std::shared_ptr<CanaleControllo>, ErroreSaluto> esito) {
        MainQueue::shared().async([completamento, esito = std::move(esito)] { completamento(esito); });
    };
    try {
        const bool avviata = GlobalQueue::async(
            "pontecontrollo.chiamata", [=, mac = std::move(mac), interfacce = std::move(interfacce)] {
                try {
                    termina(componi(mac, *chiamata, suCodice, schermoMio, interfacce));
                } catch (const ErroreControllo& errore) {
                    termina(ErroreSaluto{errore});
                } catch (const ErroreCifratura& errore) {
                    termina(ErroreSaluto{errore});
                } catch (...) {
                    termina(ErroreSaluto{imprevisto(std::current_exception())});
                }
            });
        if (!avviata) termina(ErroreSaluto{ErroreControllo::socket("pthread_create()", EAGAIN)});
    } catch (...) {
        termina(ErroreSaluto{imprevisto(std::current_exception())});
    }
}

} // namespace Chiamante
} // namespace orvanto
