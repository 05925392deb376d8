#include "peer/AscoltatoreControllo.hpp"

#include "foundation/DomandaInCorso.hpp"
#include "foundation/L10n.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/Chiamante.hpp"
#include "peer/Cifratura.hpp"
#include "peer/ErroreControllo.hpp"
#include "peer/Occupazione.hpp"
#include "peer/Presa.hpp"
#include "peer/StradaDelSocket.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace orvanto {

using Orologio = std::chrono::steady_clock;

// One request that reached the question, shared by whatever may end it: the
// user's answer, the deadline and the hang-up watch.
struct AscoltatoreControllo::Richiesta {
    Richiesta(const std::shared_ptr<AscoltatoreControllo>& ascoltatore,
              Occupazione<AscoltatoreControllo> occupazione)
        : ascoltatore(ascoltatore), coda(ascoltatore->coda_), occupazione(std::move(occupazione)) {}
    // A request dropped before it was concluded (an exception on its way to
    // the question) still frees the one pending slot of the process.
    ~Richiesta() {
        if (!conclusa) DomandaInCorso::chiudi(chiaveDomanda);
    }

    std::weak_ptr<AscoltatoreControllo> ascoltatore;
    std::shared_ptr<DispatchQueue> coda;
    Occupazione<AscoltatoreControllo> occupazione;
    std::shared_ptr<Presa> presa;
    std::string fonte;
    TipoCollegamento strada = TipoCollegamento::sconosciuto;
    std::shared_ptr<Cifratura> cifra;
    Chiamante::Esito altrui;
    DimensioneSchermo schermoMio;
    std::optional<std::string> chiaveDomanda;

    std::mutex serratura;
    bool conclusa = false;                // under serratura
    bool mostrata = false;                // under serratura: the user was asked
    std::optional<ReadSource> riaggancio; // under serratura
};

namespace {

void annota(const std::string& testo) {
    Log::line("AscoltatoreControllo", testo);
}

// The answer record, sealed with the request's own keys; false when it cannot be sent.
bool mandaRisposta(Presa& presa, Cifratura& cifra, bool si, std::uint16_t codice, DimensioneSchermo schermo) {
    Messaggio risposta{.tipo = TipoMessaggio::saluto,
                       .giu = static_cast<std::uint8_t>(si ? 1 : 0),
                       .codice = si ? std::uint16_t{0} : codice,
                       .x = static_cast<float>(schermo.larghezza),
                       .y = static_cast<float>(schermo.altezza)};
    return Chiamante::mandaSigillato(presa.fd(), cifra, Contenuto{risposta});
}

} // namespace

std::shared_ptr<AscoltatoreControllo> AscoltatoreControllo::crea() {
    std::shared_ptr<AscoltatoreControllo> ascoltatore(new AscoltatoreControllo());
    ascoltatore->ingresso_ = Ingresso::crea(
        ascoltatore->coda_, "AscoltatoreControllo",
        [debole = std::weak_ptr(ascoltatore)](std::shared_ptr<Presa> presa, const std::string& fonte,
                                              std::chrono::steady_clock::time_point) {
            if (auto forte = debole.lock()) forte->smista(std::move(presa), fonte);
        });
    return ascoltatore;
}

AscoltatoreControllo::AscoltatoreControllo() : coda_(codaDiAscolto("pontecontrollo.ascolto")) {}

AscoltatoreControllo::~AscoltatoreControllo() {
    ferma();
}

void AscoltatoreControllo::avvia() {
    if (const auto fallimento = ingresso_->avvia())
        throw ErroreControllo::socket(fallimento->chiamata, fallimento->errore);
}

void AscoltatoreControllo::ferma() {
    ingresso_->ferma();
}

bool AscoltatoreControllo::occupato() const {
    std::lock_guard lock(serraturaOccupato_);
    return occupato_;
}

void AscoltatoreControllo::occupato(bool valore) {
    std::lock_guard lock(serraturaOccupato_);
    occupato_ = valore;
}

DimensioneSchermo AscoltatoreControllo::schermoMio() const {
    std::lock_guard lock(serraturaSchermo_);
    return schermoMio_;
}

void AscoltatoreControllo::schermoMio(DimensioneSchermo schermo) {
    std::lock_guard lock(serraturaSchermo_);
    schermoMio_ = schermo;
}

// Takes the busy flag when free; false when something already holds it.
bool AscoltatoreControllo::prendiOccupato() {
    std::lock_guard lock(serraturaOccupato_);
    return !std::exchange(occupato_, true);
}

AscoltatoreControllo::Conti AscoltatoreControllo::conti() const {
    const auto saluti = postiSaluto_.conti();
    const auto ingresso = ingresso_->conti();
    return {saluti.rifiutiTutti,
            saluti.rifiutiFonte,
            ingresso.troppiInAttesa,
            ingresso.troppiInAttesaDaFonte,
            ingresso.senzaDescrittori,
            rifiutatiWiFi_.load(),
            saluti.occupati};
}

void AscoltatoreControllo::notifica(std::string testo) const {
    MainQueue::shared().async([debole = weak_from_this(), testo = std::move(testo)] {
        auto forte = debole.lock();
        if (forte && forte->suErrore) forte->suErrore(testo);
    });
}

void AscoltatoreControllo::notificaOccupato(const std::string& fonte) {
    if (avvisiOccupato_.avviaSeSpento(fonte, Orologio::now()))
        notifica(L10n::text("pcl.rifiutato.richiesta.gia.collegamento"));
}

void AscoltatoreControllo::smista(std::shared_ptr<Presa> presa, const std::string& fonte) {
    // The interface it came in on decides, not the address it was sent to.
    const TipoCollegamento strada = stradaDiArrivo(presa->fd(), interfacce);
    if (strada == TipoCollegamento::wifi && !(ammetteWiFi && ammetteWiFi())) {
        presa->chiudi();
        ++rifiutatiWiFi_;
        if (avvisiWiFi_.avviaSeSpento(fonte, Orologio::now())) notifica(L10n::text("pcl.rifiutato.wifi"));
        return;
    }
    auto posto = postiSaluto_.prendi(fonte, sfrattoDi(presa->fd()));
    if (std::holds_alternative<PostiPerFonte::Rifiuto>(posto)) return presa->chiudi();
    // Without a thread the block, its place and its socket simply go.
    GlobalQueue::async("pontecontrollo.saluto", [forte = shared_from_this(), presa, fonte, strada,
                                                 posto = std::make_shared<PostiPerFonte::Posto>(std::move(
                                                     std::get<PostiPerFonte::Posto>(posto)))]() mutable {
        servi(std::move(forte), std::move(presa), std::move(fonte), strada, std::move(*posto));
    });
}

void AscoltatoreControllo::servi(std::shared_ptr<AscoltatoreControllo> ascoltatore,
                                 std::shared_ptr<Presa> presa, std::string fonte, TipoCollegamento strada,
                                 PostiPerFonte::Posto posto) {
    auto cifra = std::make_shared<Cifratura>();
    const DimensioneSchermo schermo = ascoltatore->schermoMio();
    const Chiamante::Lato lato{.ruolo = Saluto::ruoloRisponde,
                               .schermo = schermo,
                               .attese = ascoltatore->attese,
                               .identita = ascoltatore->identita ? &*ascoltatore->identita : nullptr,
                               .avanzato = [&posto] { posto.avanza(); }};
    Chiamante::Esito altrui;
    try {
        altrui = Chiamante::saluta(presa->fd(), *cifra, lato);
    } catch (const ErroreControllo& errore) {
        presa->chiudi();
        if (posto.rendi()) ascoltatore->notifica(errore.descrizione());
        return;
    } catch (const ErroreCifratura& errore) {
        presa->chiudi();
        if (posto.rendi()) ascoltatore->notifica(errore.descrizione());
        return;
    }
    // The handshake's place goes back now: what follows is quick, or waits
    // for the user. One taken for a newcomer was told in the crowd's line.
    if (!posto.rendi()) return presa->chiudi();

    const auto decisione = AutorizzazioniControllo::decisionePer(altrui.chiave);
    if (decisione == DecisioneControllo::bloccato) {
        mandaRisposta(*presa, *cifra, false, 0, schermo);
        presa->chiudi();
        ascoltatore->notifica(L10n::format("pcl.richiesto.nuovo.nell.elenco", {altrui.nome}));
        return;
    }
    // Only a verified request on its way to the question makes this machine
    // busy: a handshake that merely runs never keeps others out.
    if (ascoltatore->raffreddamento_.attivo(fonte, Orologio::now()) || !ascoltatore->prendiOccupato()) {
        ascoltatore->notificaOccupato(fonte);
        mandaRisposta(*presa, *cifra, false, Saluto::occupato, schermo);
        presa->chiudi();
        return;
    }
    auto richiesta = std::make_shared<Richiesta>(ascoltatore, Occupazione<AscoltatoreControllo>(ascoltatore));
    richiesta->chiaveDomanda = DomandaInCorso::apri(DomandaInCorso::Funzione::controllo);
    if (!richiesta->chiaveDomanda) {
        // Another request of any feature is before the user.
        mandaRisposta(*presa, *cifra, false, Saluto::occupato, schermo);
        presa->chiudi();
        return;
    }
    richiesta->presa = std::move(presa);
    richiesta->fonte = std::move(fonte);
    richiesta->strada = strada;
    richiesta->cifra = std::move(cifra);
    richiesta->altrui = std::move(altrui);
    richiesta->schermoMio = schermo;
    MainQueue::shared().async([richiesta, consentito = decisione == DecisioneControllo::consentito] {
        chiedi(richiesta, consentito);
    });
}

void AscoltatoreControllo::chiedi(const std::shared_ptr<Richiesta>& richiesta, bool consentito) {
    Risposta risposta = [richiesta](bool si) { concludi(richiesta, si, std::nullopt, 0); };
    const auto ascoltatore = richiesta->ascoltatore.lock();
    if (consentito) return risposta(true);
    if (!ascoltatore || !ascoltatore->suRichiesta) return risposta(false);
    try {
        mostra(richiesta, *ascoltatore, risposta);
    } catch (const std::exception& errore) {
        // The owner's question failed: the caller hears no rather than nothing.
        annota("❌ domanda non posta: " + std::string(errore.what()));
        {
            std::lock_guard lock(richiesta->serratura);
            richiesta->mostrata = false;
        }
        risposta(false);
    }
}

void AscoltatoreControllo::mostra(const std::shared_ptr<Richiesta>& richiesta,
                                  AscoltatoreControllo& ascoltatore, const Risposta& risposta) {
    // Not cancelled when the request ends first: concluding twice does nothing.
    const auto tempo = ascoltatore.tempoPerDecidere;
    richiesta->coda->asyncAfter(tempo, [richiesta, tempo] {
        concludi(
            richiesta, false,
            L10n::format("pcl.richiesta.scaduta", {richiesta->altrui.nome, std::to_string(tempo.count())}),
            Saluto::nessunaRisposta);
    });
    auto riaggancio = guardaRiaggancio(
        *richiesta->coda, richiesta->presa->fd(),
        [debole = std::weak_ptr<Richiesta>(richiesta)](bool chiuso) { riagganciato(debole, chiuso); });
    if (riaggancio) {
        // Without a watch the question still ends by answer or deadline.
        std::lock_guard lock(richiesta->serratura);
        if (!richiesta->conclusa) richiesta->riaggancio = std::move(riaggancio);
    }
    {
        std::lock_guard lock(richiesta->serratura);
        richiesta->mostrata = true;
    }
    const auto& altrui = richiesta->altrui;
    ascoltatore.suRichiesta(altrui.nome, altrui.chiave, richiesta->cifra->codiceDiConferma(), risposta);
}

void AscoltatoreControllo::riagganciato(const std::weak_ptr<Richiesta>& debole, bool chiuso) {
    auto richiesta = debole.lock();
    if (!richiesta) return;
    if (!chiuso) {
        // The caller spoke while waiting: it is still there; stop watching.
        std::optional<ReadSource> riaggancio;
        std::lock_guard lock(richiesta->serratura);
        riaggancio = std::move(richiesta->riaggancio);
        richiesta->riaggancio.reset();
        return;
    }
    concludi(richiesta, false, L10n::format("pcl.richiesta.annullata", {richiesta->altrui.nome}),
             Saluto::rifiutato);
}

void AscoltatoreControllo::concludi(const std::shared_ptr<Richiesta>& richiesta, bool si,
                                    std::optional<std::string> testo, std::uint16_t codice) {
    std::optional<ReadSource> riaggancio;
    bool mostrata;
    {
        std::lock_guard lock(richiesta->serratura);
        if (richiesta->conclusa) return;
        richiesta->conclusa = true;
        mostrata = richiesta->mostrata;
        riaggancio = std::move(richiesta->riaggancio);
        richiesta->riaggancio.reset();
    }
    DomandaInCorso::chiudi(richiesta->chiaveDomanda);
    riaggancio.reset();
    const auto ascoltatore = richiesta->ascoltatore.lock();
    // A question shown for nothing keeps its address back for a while, so
    // that one host cannot keep the user answering.
    if (ascoltatore && mostrata && !si) ascoltatore->raffreddamento_.avvia(richiesta->fonte, Orologio::now());
    const bool detto = testo.has_value();
    if (ascoltatore && testo) ascoltatore->notifica(std::move(*testo));
    if (codice != 0)
        MainQueue::shared().async([debole = richiesta->ascoltatore] {
            auto forte = debole.lock();
            if (forte && forte->suRichiestaDecaduta) forte->suRichiestaDecaduta();
        });
    if (!GlobalQueue::async("pontecontrollo.risposta",
                            [richiesta, si, codice, detto] { rispondi(richiesta, si, codice, detto); }))
        rispondi(richiesta, si, codice, detto);
}

void AscoltatoreControllo::rispondi(const std::shared_ptr<Richiesta>& richiesta, bool si,
                                    std::uint16_t codice, bool detto) {
    const auto ascoltatore = richiesta->ascoltatore.lock();
    // The hang-up watch, gone now, left the socket non-blocking.
    Presa::bloccante(richiesta->presa->fd());
    const bool mandata =
        mandaRisposta(*richiesta->presa, *richiesta->cifra, si, codice, richiesta->schermoMio);
    if (!mandata || !si) {
        richiesta->presa->chiudi();
        richiesta->occupazione.rendi();
        if (mandata && ascoltatore && !detto) ascoltatore->notifica(L10n::text("pcl.richiesta.rifiutata"));
        return;
    }
    try {
        const auto& altrui = richiesta->altrui;
        CanaleControllo::Ambiente ambiente;
        ambiente.strada = richiesta->strada;
        auto canale = CanaleControllo::crea(richiesta->presa->rilascia(), richiesta->cifra, altrui.nome,
                                            altrui.id, richiesta->schermoMio, altrui.chiave, std::move(ambiente));
        MainQueue::shared().async([debole = richiesta->ascoltatore, canale] {
            auto forte = debole.lock();
            if (forte && forte->suCanale) forte->suCanale(canale);
        });
        richiesta->occupazione.cedi();
    } catch (const std::exception& errore) {
        annota("❌ canale non avviato: " + std::string(errore.what()));
        richiesta->occupazione.rendi();
    }
}

} // namespace orvanto
