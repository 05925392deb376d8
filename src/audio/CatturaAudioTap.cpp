#include "audio/CatturaAudioTap.hpp"

#include "audio/GuardiaAudio.hpp"
#include "audio/SessioneAudio.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchTimer.hpp"

#include <chrono>
#include <cmath>
#include <future>
#include <system_error>

namespace orvanto {

namespace {

// Still ticks allowed before a capture's first block: 3 s.
constexpr int giriPrimaDelPrimoBlocco = 6;

// Runs `lavoro` on `coda` and waits for it; from outside the queue only.
void sullaCodaEAspetta(WorkQueue& coda, const std::function<void()>& lavoro) {
    std::promise<void> fatto;
    coda.async([&] {
        // Told even when the work throws: the queue logs it and goes on.
        struct Fine {
            std::promise<void>& fatto;
            ~Fine() { fatto.set_value(); }
        } fine{fatto};
        lavoro();
    });
    fatto.get_future().wait();
}

} // namespace

const char* CatturaAudioTap::testo(Motivo motivo) {
    switch (motivo) {
    case Motivo::uscitaCambiata:
        return "uscita di serie cambiata";
    case Motivo::servizioRiavviato:
        return "il server audio è ripartito";
    case Motivo::silenzioIO:
        return "i blocchi non arrivano più";
    case Motivo::formatoCambiato:
        return "il formato dell'aggregato è cambiato";
    }
    return "";
}

std::shared_ptr<CatturaAudioTap> CatturaAudioTap::crea(std::shared_ptr<SystemAudioTap> strato, Clock& clock,
                                                       std::shared_ptr<GuardiaAudio> guardia,
                                                       std::shared_ptr<WorkQueue> coda) {
    if (!strato) {
        strato = SystemAudioTap::condivisa();
        guardia = GuardiaAudio::processo({});
    }
    if (!coda) {
        coda = std::make_shared<DispatchQueue>("orvanto.audio.cattura", clock);
    }
    return std::shared_ptr<CatturaAudioTap>(new CatturaAudioTap(std::move(strato), std::move(coda), std::move(guardia)));
}

CatturaAudioTap::CatturaAudioTap(std::shared_ptr<SystemAudioTap> strato, std::shared_ptr<WorkQueue> coda,
                                 std::shared_ptr<GuardiaAudio> guardia)
    : strato_(std::move(strato)), coda_(std::move(coda)),
      sessione_(std::make_shared<SessioneAudio>(strato_, std::move(guardia))) {}

CatturaAudioTap::~CatturaAudioTap() {
    ferma();
}

void CatturaAudioTap::avvia(ConsegnaAudio::SuBlocco consegna, std::function<void(const Esito&)> esito) {
    coda_->async([debole = weak_from_this(), consegna = std::move(consegna), esito = std::move(esito)]() mutable {
        if (auto self = debole.lock()) {
            self->avviaSullaCoda(std::move(consegna), esito);
        }
    });
}

void CatturaAudioTap::avviaSullaCoda(ConsegnaAudio::SuBlocco consegna, const std::function<void(const Esito&)>& esito) {
    const auto rispondi = [&](const Esito& r) {
        if (esito) {
            esito(r);
        }
    };
    bool fermata = false;
    {
        std::lock_guard lock(serraturaStato_);
        fermata = fermaRichiesta_;
    }
    if (fermata) {
        return rispondi(Esito::errore(Passo::nonAvviata, Esito::fermata));
    }
    if (avviata_) {
        return rispondi(Esito::errore(Passo::giaAvviata, Esito::gia));
    }
    auto nuovaConsegna = std::make_shared<ConsegnaAudio>(std::move(consegna));
    auto cattura = std::make_unique<CatturaTap>(++numeroCatture_, strato_, sessione_, nuovaConsegna);
    Esito r = cattura->prepara();
    if (r.ok()) {
        if (const int s = cattura->accendi()) {
            cattura->smonta();
            r = Esito::errore(Passo::avvio, s);
        }
    }
    if (!r.ok()) {
        cattura.reset();
        sessione_->ripristina();
        registraEsito(r, "avvio");
        return rispondi(r);
    }
    consegna_ = std::move(nuovaConsegna);
    cattura_ = std::move(cattura);
    avviata_ = true;
    connessionePersa_ = false;
    percorsoNotato_ = false;
    {
        std::lock_guard lock(serraturaStato_);
        catturaAccesa_ = cattura_.get();
        zittito_ = false;
        conti_.frequenzaIngresso = cattura_->frequenza();
    }
    // Runs on the connection's thread: it only posts, holding both weakly.
    ascolto_ = strato_->ascolta([debole = weak_from_this(), coda = std::weak_ptr<WorkQueue>(coda_)](
                                    EventoAudio e, std::uint32_t indice) {
        if (auto q = coda.lock()) {
            q->async([debole, e, indice] {
                if (auto self = debole.lock()) {
                    self->evento(e, indice);
                }
            });
        }
    });
    dispositivoAscoltato_ = leggiUscita().dispositivo;
    aggiornaUscita(true);
    avviaGuardiano();
    rispondi(Esito::riuscito());
}

void CatturaAudioTap::evento(EventoAudio evento, std::uint32_t indice) {
    if (!avviata_) {
        return;
    }
    switch (evento) {
    case EventoAudio::perso:
        connessionePersa_ = true;
        break;
    case EventoAudio::pronto:
        if (connessionePersa_) {
            connessionePersa_ = false;
            // Sink and loopback went with the old server.
            sessione_->dimentica();
            dispositivoCambiato(Motivo::servizioRiavviato, true);
        }
        break;
    case EventoAudio::uscitaPredefinita:
        dispositivoCambiato(Motivo::uscitaCambiata, false);
        break;
    case EventoAudio::sinkTolto:
        if (sessione_->sink() == indice) {
            // Unloaded from outside: made anew, as after a restart.
            sessione_->dimentica();
            dispositivoCambiato(Motivo::servizioRiavviato, true);
        } else if (indice + 1 == dispositivoAscoltato_) {
            dispositivoCambiato(Motivo::uscitaCambiata, false);
        }
        break;
    case EventoAudio::uscitaModificata:
        if (indice + 1 == dispositivoAscoltato_) {
            aggiornaUscita(false);
        }
        break;
    case EventoAudio::flussoNuovo:
        sessione_->spostaFlussi();
        break;
    case EventoAudio::moduloTolto:
        break;
    }
}

CatturaAudioTap::Uscita CatturaAudioTap::leggiUscita() {
    const auto o = sessione_->uscita();
    if (!o) {
        return {};
    }
    return Uscita{o->indice + 1, o->volume, o->muto};
}

void CatturaAudioTap::aggiornaUscita(bool forza) {
    if (!avviata_) {
        return;
    }
    const Uscita nuova = leggiUscita();
    bool diversa = false;
    {
        std::lock_guard lock(serraturaStato_);
        diversa = !(nuova == uscita_);
        uscita_ = nuova;
    }
    if ((diversa || forza) && suUscita) {
        suUscita(nuova);
    }
}

void CatturaAudioTap::avviaGuardiano() {
    blocchiAlGiroPrima_ = -1;
    giriFermi_ = 0;
    straniAlGiroPrima_ = 0;
    giriDaSaltare_ = 0;
    guardiano_ = std::make_unique<DispatchTimer>(*coda_, std::chrono::milliseconds(500), [debole = weak_from_this()] {
        if (auto self = debole.lock()) {
            self->giroDelGuardiano();
        }
    });
}

void CatturaAudioTap::giroDelGuardiano() {
    if (!avviata_ || !cattura_) {
        return;
    }
    if (mutoVoluto_ && !tapMuto_) {
        rifaiMuto(Motivo::servizioRiavviato, true);
    }
    if (!mutoVoluto_ && !connessionePersa_ && strato_->pronto() && !sessione_->percorsoPresente()) {
        // Unmute wanted but the listening path is missing: tried again each tick, noted once.
        const int e = sessione_->assicuraPercorso();
        if (e != 0 && !percorsoNotato_) {
            nota("audio: il percorso d'ascolto non si carica, codice " + std::to_string(e));
        }
        percorsoNotato_ = e != 0;
    }
    if (giriDaSaltare_ > 0) {
        --giriDaSaltare_;
        return;
    }
    const ContiCattura c = cattura_->pubblicati();
    std::optional<Motivo> motivo;
    if (c.blocchi == blocchiAlGiroPrima_) {
        ++giriFermi_;
        // A fresh null sink renders its first period at its 2 s maximum
        // latency: a capture's first block may come that late.
        if (giriFermi_ >= (c.blocchi > 0 ? 2 : giriPrimaDelPrimoBlocco)) {
            motivo = Motivo::silenzioIO;
        }
    } else {
        giriFermi_ = 0;
    }
    blocchiAlGiroPrima_ = c.blocchi;
    if (c.blocchiStrani - straniAlGiroPrima_ >= 11) {
        motivo = Motivo::formatoCambiato;
    }
    straniAlGiroPrima_ = c.blocchiStrani;
    if (!motivo) {
        const auto nominale = sessione_->frequenzaNominale();
        if (!nominale || *nominale == static_cast<int>(std::lround(cattura_->frequenza()))) {
            return;
        }
        // The server would resample for us: a capture at the sink's new rate.
        motivo = Motivo::formatoCambiato;
    }
    if (rifaiCattura(*motivo).ok()) {
        blocchiAlGiroPrima_ = -1;
        giriFermi_ = 0;
        straniAlGiroPrima_ = 0;
    } else {
        giriDaSaltare_ = 4;
    }
}

CatturaAudioTap::Esito CatturaAudioTap::rifaiCattura(Motivo motivo) {
    if (!avviata_ || !cattura_ || !consegna_) {
        return Esito::errore(Passo::nonAvviata, Esito::fermata);
    }
    const std::string perche = testo(motivo);
    auto nuova = std::make_unique<CatturaTap>(++numeroCatture_, strato_, sessione_, consegna_);
    const Esito preparata = nuova->prepara();
    if (!preparata.ok()) {
        {
            std::lock_guard lock(serraturaStato_);
            ++conti_.rifacimentiFalliti;
        }
        registraEsito(preparata, perche + ": la cattura nuova non nasce");
        return preparata;
    }
    // The old one stops before the new one starts: one IO thread at a time
    // writes the shared delivery point.
    cattura_->spegni();
    if (const int s = nuova->accendi()) {
        nuova->smonta();
        cattura_->accendi();
        {
            std::lock_guard lock(serraturaStato_);
            ++conti_.rifacimentiFalliti;
        }
        const Esito r = Esito::errore(Passo::avvio, s);
        registraEsito(r, perche + ": la cattura nuova non si accende");
        return r;
    }
    cattura_->smonta();
    cattura_->pubblica();
    std::unique_ptr<CatturaTap> vecchia = std::move(cattura_);
    cattura_ = std::move(nuova);
    {
        std::lock_guard lock(serraturaStato_);
        aggiungi(conti_, vecchia->pubblicati());
        catturaAccesa_ = cattura_.get();
        conti_.frequenzaIngresso = cattura_->frequenza();
        ++conti_.rifacimenti;
    }
    vecchia.reset();
    nota("audio: rifatta la cattura (" + perche + ")");
    return Esito::riuscito();
}

void CatturaAudioTap::dispositivoCambiato(Motivo motivo, bool smontaPrima) {
    if (!avviata_) {
        return;
    }
    {
        std::lock_guard lock(serraturaStato_);
        if (fermaRichiesta_) {
            return;
        }
    }
    // The server may have moved the loopback itself (onto our own sink, when
    // that became the default): it goes back to the output first.
    sessione_->seguiUscita();
    const std::uint32_t nuovo = leggiUscita().dispositivo;
    if (motivo == Motivo::uscitaCambiata && nuovo == dispositivoAscoltato_) {
        return;
    }
    dispositivoAscoltato_ = nuovo;
    aggiornaUscita(false);
    rifaiMuto(motivo, smontaPrima);
    rifaiCattura(motivo);
}

void CatturaAudioTap::rifaiMuto(Motivo motivo, bool smontaPrima) {
    if (!avviata_ || !mutoVoluto_) {
        return;
    }
    if (smontaPrima) {
        // Dropped, not torn down: tearing down would open the listening path.
        tapMuto_.reset();
        std::lock_guard lock(serraturaStato_);
        zittito_ = false;
    }
    auto nuovo = std::make_unique<TapMuto>(sessione_);
    const Esito r = nuovo->accendi();
    if (!r.ok()) {
        registraEsito(r, std::string(testo(motivo)) + ": il tap del muto nuovo non nasce");
        return;
    }
    tapMuto_ = std::move(nuovo);
    std::lock_guard lock(serraturaStato_);
    zittito_ = true;
    ++conti_.mutiAccesi;
}

void CatturaAudioTap::zittisci(bool muto, std::function<void(const Esito&)> poi) {
    coda_->async([debole = weak_from_this(), muto, poi = std::move(poi)] {
        if (auto self = debole.lock()) {
            self->zittisciSullaCoda(muto, poi);
        }
    });
}

void CatturaAudioTap::zittisciSullaCoda(bool muto, const std::function<void(const Esito&)>& poi) {
    Esito r = Esito::riuscito();
    bool fermata = false;
    {
        std::lock_guard lock(serraturaStato_);
        fermata = fermaRichiesta_;
    }
    if (fermata || !avviata_) {
        r = Esito::errore(Passo::nonAvviata, Esito::fermata);
    } else if (!muto) {
        mutoVoluto_ = false;
        if (tapMuto_) {
            // The sound is back only with its listening path. One that cannot
            // load leaves this computer silent: still muted to the owner, who
            // asks again, while the watchdog tries the path each tick.
            r = tapMuto_->smonta();
            if (r.ok()) {
                tapMuto_.reset();
            } else {
                registraEsito(r, "zittisci: la voce non torna, il percorso d'ascolto non si carica");
            }
        }
        if (r.ok()) {
            std::lock_guard lock(serraturaStato_);
            zittito_ = false;
        }
    } else if (tapMuto_ && sessione_->muto()) {
        mutoVoluto_ = true;
    } else {
        auto nuovo = std::make_unique<TapMuto>(sessione_);
        r = nuovo->accendi();
        if (r.ok()) {
            tapMuto_ = std::move(nuovo);
            mutoVoluto_ = true;
            std::lock_guard lock(serraturaStato_);
            zittito_ = true;
            ++conti_.mutiAccesi;
        } else {
            registraEsito(r, "zittisci: il tap del muto non nasce");
        }
    }
    if (poi) {
        poi(r);
    }
}

void CatturaAudioTap::ferma() {
    {
        std::lock_guard lock(serraturaStato_);
        fermaRichiesta_ = true;
    }
    auto fine = [this] {
        corpoDellaFermata();
        std::lock_guard lock(serraturaStato_);
        fermaRichiesta_ = false;
    };
    if (coda_->isCurrent()) {
        fine();
    } else {
        sullaCodaEAspetta(*coda_, fine);
    }
}

void CatturaAudioTap::corpoDellaFermata() {
    if (!avviata_) {
        return;
    }
    guardiano_.reset();
    if (ascolto_) {
        strato_->smettiDiAscoltare(*ascolto_);
        ascolto_.reset();
    }
    tapMuto_.reset();
    mutoVoluto_ = false;
    cattura_->smonta();
    cattura_->pubblica();
    {
        std::lock_guard lock(serraturaStato_);
        aggiungi(conti_, cattura_->pubblicati());
        catturaAccesa_ = nullptr;
        zittito_ = false;
    }
    cattura_.reset();
    consegna_.reset();
    sessione_->ripristina();
    dispositivoAscoltato_ = 0;
    avviata_ = false;
}

void CatturaAudioTap::registraEsito(const Esito& esito, const std::string& testoNota) {
    {
        std::lock_guard lock(serraturaStato_);
        conti_.ultimoErrore = esito;
    }
    if (esito.fallito) {
        std::string riga = "audio: " + testoNota + " — " + orvanto::testo(esito.fallito->passo) + ", codice " +
                           std::to_string(esito.fallito->codice);
        if (esito.fallito->codice == SessioneAudio::senzaGuardia) {
            const int e = sessione_->erroreGuardia();
            riga += " (la guardia non parte: errno " + std::to_string(e) + ", " +
                    std::error_code(e, std::generic_category()).message() + ")";
        }
        nota(riga);
    }
}

void CatturaAudioTap::nota(const std::string& testoNota) {
    if (suNota) {
        suNota(testoNota);
    }
}

void CatturaAudioTap::aggiungi(Conti& conti, const ContiCattura& c) {
    conti.blocchi += c.blocchi;
    conti.blocchiStrani += c.blocchiStrani;
    conti.saltiDelTempo += c.saltiDelTempo;
    conti.campioniIngresso += c.campioniIngresso;
    conti.campioniConsegnati += c.campioniConsegnati;
    conti.campioniScartati += c.campioniScartati;
    conti.pubblicazioniRimandate += c.pubblicazioniRimandate;
    conti.suonoVisto = conti.suonoVisto || c.suonoVisto;
}

bool CatturaAudioTap::zittito() const {
    std::lock_guard lock(serraturaStato_);
    return zittito_;
}

CatturaAudioTap::Uscita CatturaAudioTap::uscita() const {
    std::lock_guard lock(serraturaStato_);
    return uscita_;
}

CatturaAudioTap::Conti CatturaAudioTap::conti() const {
    std::lock_guard lock(serraturaStato_);
    Conti c = conti_;
    if (catturaAccesa_) {
        aggiungi(c, catturaAccesa_->pubblicati());
    }
    return c;
}

void CatturaAudioTap::aspetta() {
    if (!coda_->isCurrent()) {
        sullaCodaEAspetta(*coda_, [] {});
    }
}

} // namespace orvanto
