#include "screen/RitornoDopoStop.hpp"

#include "screen/AlimentazioneVera.hpp"
#include "screen/Debole.hpp"

#include "foundation/network/NetworkPreferences.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"
#include "platform/session/LoginSession.hpp"
#include "platform/session/SleepDelay.hpp"

#include <chrono>

namespace orvanto {
namespace {

void rigaRitorno(const std::string& testo) {
    Log::line("Schermo", testo);
}

bool chiaveIntera(const std::optional<std::vector<std::uint8_t>>& chiave) {
    return chiave && chiave->size() == 32;
}

std::string finita(const std::string& nome) {
    return "l'attesa di " + nome + " è finita (la sua durata è passata)";
}

constexpr const char* treMinuti = "3 minuti passati senza ritrovarlo";

} // namespace

RitornoDopoStop& RitornoDopoStop::condiviso() {
    static RitornoDopoStop ritorno(MainQueue::shared());
    return ritorno;
}

RitornoDopoStop::RitornoDopoStop(WorkQueue& principale)
    : orologio(&AlimentazioneVera::orologio),
      avvisoSoloWiFi([] {
          const NetworkPreferences adesso = NetworkPreferences::current();
          return !adesso.allowThunderbolt && !adesso.allowEthernet && adesso.allowWiFi;
      }),
      centro(&LoginSession::system), principale_(principale) {}

// The events go first: none reaches a half-destroyed object.
RitornoDopoStop::~RitornoDopoStop() {
    osservatore_.reset();
}

void RitornoDopoStop::avvia() {
    if (osservatore_ || !centro) return;
    sessioneLogin_ = centro();
    if (!sessioneLogin_) return;
    // The sleep waits while "vadoInStop" is written, and no longer.
    osservatore_ = std::make_unique<SleepDelay>(
        *sessioneLogin_, principale_, motivoRitardo,
        LoginSession::Events{.changed = {},
                             .willSleep = debole(vivo_, [](RitornoDopoStop& r) { r.vadoInStop(); }),
                             .didWake = debole(vivo_, [](RitornoDopoStop& r) { r.risveglio(); }),
                             .lockRequested = {}});
}

void RitornoDopoStop::nuovaChiamata() {
    chiamataSenzaDomanda_ = false;
    avvioDelRitorno_ = false;
}

bool RitornoDopoStop::faseChiamata(bool senzaDomanda) {
    chiamataSenzaDomanda_ = senzaDomanda;
    if (senzaDomanda || !tentativo_) return false;
    const std::string nome = tentativo_->dispositivo.nome;
    tentativo_.reset();
    rigaRitorno("Ritorno: " + nome + " chiede le sei cifre (niente più «Consenti sempre»): annullo subito");
    annulla();
    aggiornaOrologio();
    cambiato();
    return true;
}

bool RitornoDopoStop::collegato(const DispositivoSchermo& dispositivo,
                                const std::optional<std::vector<std::uint8_t>>& chiave) {
    if (tentativo_) {
        const Ricordo atteso = *std::exchange(tentativo_, std::nullopt);
        aggiornaOrologio();
        cambiato();
        if (!chiave || *chiave != atteso.chiave) {
            rigaRitorno("Ritorno: dall'altra parte non c'è " + atteso.dispositivo.nome +
                 " (la chiave è un'altra): chiudo, nessuna sessione");
            return false;
        }
        rigaRitorno("Ritorno: ricollegato a " + atteso.dispositivo.nome + ", la chiave è la stessa");
        avvioDelRitorno_ = true;
    }
    sessione_ = Sessione{dispositivo, chiave, chiamataSenzaDomanda_, std::nullopt};
    return true;
}

void RitornoDopoStop::tiAspetto(std::uint32_t valore) {
    if (!sessione_) return;
    std::optional<DurataAttesa> attesa;
    if (valore == 0xFFFFFFFF)
        attesa = DurataAttesa::sempre;
    else if (auto letta = DurataAttesa::fromRawValue(valore); letta && *letta != DurataAttesa::mai &&
                                                              *letta != DurataAttesa::sempre)
        attesa = letta;
    if (attesa != sessione_->attesa)
        rigaRitorno(sessione_->dispositivo.nome + " " +
             (attesa ? "mi aspetterà " + attesa->descrizione() + " se vado in stop"
                     : std::string("non mi aspetterà se vado in stop")));
    sessione_->attesa = attesa;
}

void RitornoDopoStop::sessioneFinita() {
    sessione_.reset();
    avvioDelRitorno_ = false;
    if (armatoDal_) provaFra1s();
}

bool RitornoDopoStop::prendiAvvioDelRitorno() {
    return std::exchange(avvioDelRitorno_, false);
}

std::optional<int> RitornoDopoStop::linea(TipoCollegamento tipo) {
    switch (tipo) {
    case TipoCollegamento::thunderbolt:
        return 1;
    case TipoCollegamento::ethernet:
    case TipoCollegamento::altro:
        return 2;
    case TipoCollegamento::wifi:
        return 3;
    case TipoCollegamento::sconosciuto:
        break;
    }
    return std::nullopt;
}

bool RitornoDopoStop::stessaLinea(TipoCollegamento a, TipoCollegamento b) {
    return linea(a) && linea(a) == linea(b);
}

void RitornoDopoStop::vadoInStop() {
    attesaSchermi_.reset();
    if (ricordo_ || tentativo_) {
        if (!armatoDal_ && !tentativo_) {
            rigaRitorno("Di nuovo in stop prima di un risveglio vero (Power Nap?): tengo il ritorno a " +
                 ricordo_->dispositivo.nome);
            return;
        }
        lascia("questo Mac va di nuovo in stop");
    }
    if (!sessione_) return;
    const DispositivoSchermo& dispositivo = sessione_->dispositivo;
    const std::string& nome = dispositivo.nome;
    if (dispositivo.dispositivo != "mac") {
        rigaRitorno("Vado in stop: estendo su un " + dispositivo.dispositivo + ", il ritorno vale solo fra Mac");
        return;
    }
    if (!sessione_->attesa) {
        rigaRitorno("Vado in stop: " + nome + " non ha detto «ti aspetto», non ricordo niente (tutto come sempre)");
        return;
    }
    if (avvisoSoloWiFi()) {
        rigaRitorno("Vado in stop: con le preferenze di rete di adesso l'avvio mostrerebbe l'avviso «solo Wi-Fi»: non "
             "ricordo niente (tutto come sempre)");
        return;
    }
    if (!sessione_->senzaDomanda) {
        rigaRitorno("Vado in stop: la sessione con " + nome + " era partita con le sei cifre, non ricordo niente");
        return;
    }
    if (!dispositivo.codice || !chiaveIntera(sessione_->chiave)) {
        rigaRitorno("Vado in stop: di " + nome + " manca il codice dello schermo o la chiave, non ricordo niente");
        return;
    }
    if (!mandaVadoInStop()) {
        rigaRitorno("Vado in stop: «vado in stop» non è partito in 0.3 s, non ricordo niente");
        return;
    }
    const DurataAttesa attesa = *sessione_->attesa;
    std::optional<double> scadenza;
    if (auto secondi = attesa.secondi()) scadenza = orologio() + *secondi;
    ricordo_ = Ricordo{dispositivo, *dispositivo.codice, *sessione_->chiave, scadenza};
    armatoDal_.reset();
    rigaRitorno("Vado in stop: detto a " + nome + ", che mi aspetta " + attesa.descrizione() +
         "; al risveglio mi ricollego (per 3 minuti, una volta sola)");
}

bool RitornoDopoStop::inAttesaDelRisveglio() const {
    return ricordo_ && !armatoDal_ && !tentativo_;
}

void RitornoDopoStop::risveglio() {
    if (!inAttesaDelRisveglio()) return;
    if (schermiSvegli()) {
        arma();
        return;
    }
    rigaRitorno("Risveglio con gli schermi spenti (Power Nap?): aspetto il risveglio vero per tornare da " +
         ricordo_->dispositivo.nome);
    // Nothing tells when the screens come on: they are asked every second.
    attesaSchermi_.emplace(principale_, std::chrono::seconds(1),
                           debole(vivo_, [](RitornoDopoStop& r) { r.schermiRisvegliati(); }));
}

void RitornoDopoStop::schermiRisvegliati() {
    if (inAttesaDelRisveglio() && !schermiSvegli()) return;
    attesaSchermi_.reset();
    if (inAttesaDelRisveglio()) arma();
}

bool RitornoDopoStop::scaduto(const Ricordo& ricordo) const {
    return ricordo.scadenza && orologio() >= *ricordo.scadenza;
}

bool RitornoDopoStop::dimenticatoAllaFine() {
    if (!armatoDal_ || orologio() - *armatoDal_ > finestraRitorno)
        dimentica(treMinuti);
    else if (scaduto(*ricordo_))
        dimentica(finita(ricordo_->dispositivo.nome));
    else
        return false;
    return true;
}

void RitornoDopoStop::arma() {
    if (scaduto(*ricordo_)) {
        dimentica(finita(ricordo_->dispositivo.nome));
        return;
    }
    const double adesso = orologio();
    armatoDal_ = adesso;
    ultimaProva_ = adesso;
    ++numeroPiano_;
    rigaRitorno("Risveglio: mi ricollego a " + ricordo_->dispositivo.nome +
         " appena ricompare (per 3 minuti, una volta sola)");
    aggiornaOrologio();
    cambiato();
    provaFra1s();
}

void RitornoDopoStop::provaFra1s() {
    principale_.asyncAfter(std::chrono::seconds(1), debole(vivo_, [numero = numeroPiano_](RitornoDopoStop& r) {
                               if (numero == r.numeroPiano_) r.prova();
                           }));
}

void RitornoDopoStop::trovato(const DispositivoSchermo& dispositivo) {
    if (ricordo_ && dispositivo.codice == ricordo_->codice) prova();
}

void RitornoDopoStop::prova() {
    if (!ricordo_ || !armatoDal_ || tentativo_) return;
    const double adesso = orologio();
    if (verificaDal_ && adesso - *verificaDal_ < limiteVerifica) return;
    ultimaProva_ = adesso;
    if (dimenticatoAllaFine() || !libero()) return;
    const auto trovato = cerca(ricordo_->codice);
    if (!trovato) return;
    const int numero = ++verificaNumero_;
    verificaDal_ = adesso;
    rigaRitorno("Ritorno: " + ricordo_->dispositivo.nome + " è nella scoperta, verifico la sua strada");
    verifica(*trovato, debole(vivo_, [numero, codice = ricordo_->codice](RitornoDopoStop& r,
                                                                         std::optional<DispositivoSchermo> d) {
                 r.verificato(numero, codice, std::move(d));
             }));
}

void RitornoDopoStop::verificato(int numero, const std::string& codice, std::optional<DispositivoSchermo> trovato) {
    if (numero != verificaNumero_) return;
    verificaDal_.reset();
    if (!ricordo_ || ricordo_->codice != codice || !armatoDal_ || tentativo_) return;
    const std::string& nome = ricordo_->dispositivo.nome;
    if (!trovato || trovato->codice != codice || trovato->dispositivo != "mac") {
        rigaRitorno("Ritorno: " + nome + " non risponde ancora, aspetto che ricompaia");
        return;
    }
    const TipoCollegamento prima = ricordo_->dispositivo.tipoCollegamento();
    const TipoCollegamento adesso = trovato->tipoCollegamento();
    if (stessaLinea(prima, adesso)) {
        avviaRitorno(*trovato);
        return;
    }
    if (lineaDetta_) return;
    lineaDetta_ = true;
    rigaRitorno("Ritorno: " + nome + " risponde da un'altra linea (prima " + std::string(prima.rawValue()) + ", adesso " +
         std::string(adesso.rawValue()) + "): non mi ricollego da solo; riguardo dentro i 3 minuti");
}

void RitornoDopoStop::avviaRitorno(const DispositivoSchermo& verificato) {
    if (dimenticatoAllaFine() || !libero()) return;
    if (avvisoSoloWiFi()) {
        dimentica("l'avvio mostrerebbe l'avviso «solo Wi-Fi» (una conferma che nel ritorno non può comparire)");
        return;
    }
    tentativo_ = std::exchange(ricordo_, std::nullopt);
    armatoDal_.reset();
    rigaRitorno("Ritorno: " + tentativo_->dispositivo.nome + " ricompare con una strada verificata: mi ricollego (una volta "
         "sola)");
    aggiornaOrologio();
    cambiato();
    if (!estendi(verificato)) tentativoFallito("il collegamento non è partito");
}

void RitornoDopoStop::aggiornaOrologio() {
    if (!armatoDal_) {
        orologioControlli_.reset();
        return;
    }
    if (!orologioControlli_)
        orologioControlli_.emplace(principale_, std::chrono::seconds(1),
                                   debole(vivo_, [](RitornoDopoStop& r) { r.controlla(); }));
}

void RitornoDopoStop::controlla() {
    if (!tentativo_ && armatoDal_) {
        const double adesso = orologio();
        if (adesso - *armatoDal_ > finestraRitorno)
            dimentica(treMinuti);
        else if (adesso - ultimaProva_ >= pausaTraProve)
            prova();
    }
    aggiornaOrologio();
}

void RitornoDopoStop::tentativoFallito(const std::string& motivo) {
    if (!tentativo_) return;
    const std::string nome = tentativo_->dispositivo.nome;
    tentativo_.reset();
    rigaRitorno("Ritorno a " + nome + ": " + motivo + "; non riprovo (una volta sola)");
    aggiornaOrologio();
    cambiato();
}

void RitornoDopoStop::dimentica(const std::string& motivo) {
    if (!ricordo_ && !tentativo_) return;
    const std::string nome = tentativo_ ? tentativo_->dispositivo.nome : ricordo_->dispositivo.nome;
    ricordo_.reset();
    armatoDal_.reset();
    tentativo_.reset();
    verificaDal_.reset();
    lineaDetta_ = false;
    ++numeroPiano_;
    attesaSchermi_.reset();
    rigaRitorno("Ritorno a " + nome + " dimenticato: " + motivo);
    aggiornaOrologio();
    cambiato();
}

void RitornoDopoStop::lascia(const std::string& motivo) {
    if (ricordo_ && sessione_) {
        mandaNonAspettarmi();
        rigaRitorno("Ritorno: " + motivo + " dopo «vado in stop» senza lo stop: dico all'altro Mac di non aspettarmi");
    }
    const bool tentava = tentativo_.has_value();
    dimentica(motivo);
    if (tentava) annulla();
}

void RitornoDopoStop::chiusura() {
    lascia("Orvanto si chiude");
}

std::optional<DispositivoSchermo> RitornoDopoStop::dispositivoInRitorno() const {
    if (tentativo_) return tentativo_->dispositivo;
    if (armatoDal_ && ricordo_) return ricordo_->dispositivo;
    return std::nullopt;
}

} // namespace orvanto
