#include "screen/BarraCollegamento.hpp"

#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "platform/dispatch/WorkQueue.hpp"
#include "screen/Debole.hpp"
#include "screen/MovimentoRidotto.hpp"

#include <chrono>
#include <cmath>

namespace orvanto {

namespace {

Clock::Duration secondi(double s) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(s));
}

std::string unisci(const std::vector<std::string>& parti) {
    std::string testo;
    for (const auto& parte : parti) {
        if (parte.empty()) continue;
        if (!testo.empty()) testo += ". ";
        testo += parte;
    }
    return testo;
}

} // namespace

BarraCollegamento::BarraCollegamento(std::string nomeAltro, std::unique_ptr<VistaBarra> vista, WorkQueue& coda)
    : nome(Testo::perMostrare(nomeAltro)), vista_(std::move(vista)), coda_(coda),
      linea_(coda, [this] { vista_->disegnaLinea(linea_.frazione()); }),
      vivo_(std::make_shared<BarraCollegamento*>(this)) {}

// Work of the bar's that is running as it goes (a command that let it go)
// sees the pointer gone: its own hold keeps the pointer's block alive.
BarraCollegamento::~BarraCollegamento() { *vivo_ = nullptr; }

void BarraCollegamento::impostaSchermoEscluso(std::uint32_t display) {
    schermoEscluso_ = display;
    posiziona(false);
}

void BarraCollegamento::impostaSuAnnulla(std::function<void()> suAnnulla) {
    suAnnulla_ = std::move(suAnnulla);
    if (stato_ == Stato::collegamento) vista_->impostaCroce(static_cast<bool>(suAnnulla_));
}

std::optional<Rettangolo> BarraCollegamento::bersaglio(const std::vector<SchermoVisibile>& schermi,
                                                       std::uint32_t escluso, int altezza) {
    if (schermi.empty()) return std::nullopt;
    const SchermoVisibile* scelto = &schermi.front();
    if (escluso != 0) {
        for (const auto& schermo : schermi)
            if (schermo.numero != escluso) {
                scelto = &schermo;
                break;
            }
    }
    const auto& v = scelto->visibile;
    const double mezzo = v.x + v.larghezza / 2.0;
    return Rettangolo{std::round(mezzo - larghezza / 2.0), v.y + distanzaDallAlto, double(larghezza), double(altezza)};
}

void BarraCollegamento::posiziona(bool animato) {
    const auto meta = bersaglio(vista_->schermi(), schermoEscluso_, altezza_);
    if (!meta || vista_->cornice() == *meta) return;
    if (animato && vista_->visibile() && !MovimentoRidotto::attivo()) {
        vista_->impostaCornice(*meta, true);
        dopo(0.3, [meta = *meta](BarraCollegamento& b) {
            if (b.vista_->cornice() != meta) b.vista_->impostaCornice(meta, false);
        });
        return;
    }
    vista_->impostaCornice(*meta, false);
}

void BarraCollegamento::dopo(double s, std::function<void(BarraCollegamento&)> fare) {
    coda_.asyncAfter(secondi(s), debole(vivo_, [giro = giro_, fare = std::move(fare)](BarraCollegamento& b) {
        if (b.giro_ == giro) fare(b);
    }));
}

void BarraCollegamento::entra(Stato stato) {
    orologio_.reset();
    ++giro_;
    stato_ = stato;
    restaSola = false;
    daDire_ = false;
    if (stato == Stato::conto) vista_->impostaTitolo(L10n::format("sc.arrivo.titolo", {nome}));
    if (stato == Stato::collegamento || stato == Stato::riuscito) vista_->impostaTitolo(nome);
}

VistaBarra::Riga BarraCollegamento::riga(std::string testo) {
    testoRiga_ = testo;
    VistaBarra::Riga r;
    r.nome = nome;
    r.testo = std::move(testo);
    return r;
}

std::string BarraCollegamento::testoConto() const {
    const double resto = std::ceil(totale_ - trascorsi_);
    const long n = resto < 1 ? 0 : static_cast<long>(resto);
    return L10n::format("sc.arrivo.tra", {std::to_string(n)});
}

void BarraCollegamento::avviaConto(int s, std::function<void()> suAnnulla, std::function<void()> suConferma) {
    totale_ = std::max(s, 1);
    trascorsi_ = 0;
    contoDeciso_ = false;
    suAnnullaConto_ = std::move(suAnnulla);
    suConfermaConto_ = std::move(suConferma);
    entra(Stato::conto);
    auto r = riga(testoConto());
    r.bottone = L10n::text("sc.arrivo.ora");
    r.suBottone = debole(vivo_, [](BarraCollegamento& b) { b.confermaConto(); });
    r.croceAttiva = true;
    r.suCroce = debole(vivo_, [](BarraCollegamento& b) { b.annullaConto(); });
    altezza_ = altezzaRiga;
    vista_->mostraRiga(r, false);
    posiziona(false);
    vista_->lineaVisibile(true);
    linea_.imposta(1.0, false);
    vista_->porta(true);
    annuncia(L10n::format("sc.arrivo.titolo", {nome}) + ". " + testoConto(), true);
    orologio_.emplace(coda_, secondi(0.1), [this] { scattoConto(); });
}

void BarraCollegamento::scattoConto() {
    if (stato_ != Stato::conto || contoDeciso_) return;
    trascorsi_ += 0.1;
    testoRiga_ = testoConto();
    vista_->impostaTestoRiga(testoRiga_);
    linea_.imposta(std::max(totale_ - trascorsi_, 0.0) / totale_, false);
    if (trascorsi_ >= totale_ - 0.0001) {
        contoDeciso_ = true;
        // The answer may close and release this bar: nothing of it is used after.
        if (auto conferma = suConfermaConto_) conferma();
    }
}

void BarraCollegamento::confermaConto() {
    if (stato_ != Stato::conto || contoDeciso_) return;
    contoDeciso_ = true;
    if (auto conferma = suConfermaConto_) conferma();
}

void BarraCollegamento::annullaConto() {
    if (stato_ != Stato::conto || contoDeciso_) return;
    contoDeciso_ = true;
    if (auto annulla = suAnnullaConto_) annulla();
}

void BarraCollegamento::premutoAnnulla() {
    if (stato_ != Stato::collegamento || !suAnnulla_) return;
    auto annulla = suAnnulla_;
    annulla();
}

void BarraCollegamento::mostraCollegamento(const std::string& testo, double frazione) {
    if (stato_ == Stato::collegamento) {
        if (testoRiga_ != testo) {
            testoRiga_ = testo;
            vista_->impostaTestoRiga(testo);
            annuncia(testo, false);
        }
        linea_.imposta(frazione, true);
        return;
    }
    // After an error or a cancelled card the new progress shows at once.
    const bool daScheda = stato_ == Stato::errore || stato_ == Stato::annullato;
    entra(Stato::collegamento);
    auto r = riga(testo);
    r.croceAttiva = static_cast<bool>(suAnnulla_);
    r.suCroce = debole(vivo_, [](BarraCollegamento& b) { b.premutoAnnulla(); });
    const bool animato = vista_->visibile();
    altezza_ = altezzaRiga;
    vista_->mostraRiga(r, animato);
    posiziona(animato);
    vista_->lineaVisibile(true);
    linea_.imposta(frazione, animato && !daScheda);
    annuncia(nome + ". " + testo, false);
}

void BarraCollegamento::aggiornaCollegamento(std::optional<std::string> testo, std::optional<double> frazione) {
    if (stato_ != Stato::collegamento) return;
    if (testo && *testo != testoRiga_) {
        testoRiga_ = *testo;
        vista_->impostaTestoRiga(*testo);
    }
    if (frazione) linea_.imposta(*frazione, true);
}

void BarraCollegamento::mostraRiuscito(const std::string& testo, double chiudiDopo) {
    entra(Stato::riuscito);
    auto r = riga(testo);
    r.croceVisibile = false;
    r.spunta = true;
    const bool animato = vista_->visibile();
    altezza_ = altezzaRiga;
    vista_->mostraRiga(r, animato);
    posiziona(animato);
    vista_->lineaVisibile(true);
    linea_.imposta(1.0, animato);
    annuncia(testo, false);
    dopo(chiudiDopo, [](BarraCollegamento& b) { b.chiudi(true); });
}

BarraCollegamento::Comando BarraCollegamento::comando(Comando c) {
    c.azione = debole(vivo_, [azione = std::move(c.azione)](BarraCollegamento& b) {
        const int giro = b.giro_;
        const auto vivo = b.vivo_;
        if (azione) azione();
        // The action may have let the bar go, or moved it to another state.
        if (!*vivo || b.giro_ != giro) return;
        if (b.restaSola && b.stato_ == Stato::errore) b.chiudi(false);
    });
    return c;
}

void BarraCollegamento::mostraScheda(VistaBarra::Scheda scheda) {
    if (scheda.laterale) scheda.laterale = comando(std::move(*scheda.laterale));
    for (auto& c : scheda.comandi) c = comando(std::move(c));
    vista_->impostaTitolo(scheda.titolo);
    vista_->lineaVisibile(false);
    const bool animato = vista_->visibile();
    altezza_ = vista_->mostraScheda(scheda, animato);
    posiziona(animato);
    portaAvanti();
}

void BarraCollegamento::mostraErrore(const std::string& titolo, std::optional<std::string> dettaglio,
                                     std::optional<std::string> nota, std::optional<Comando> laterale,
                                     std::vector<Comando> comandi) {
    entra(Stato::errore);
    testoRiga_.clear();
    if (dettaglio && dettaglio->empty()) dettaglio.reset();
    if (nota && nota->empty()) nota.reset();
    const std::string annuncio = unisci({titolo, dettaglio.value_or(""), nota.value_or("")});
    mostraScheda({titolo, std::move(dettaglio), std::move(nota), true, std::move(laterale), std::move(comandi)});
    annuncia(annuncio, true);
}

void BarraCollegamento::mostraAnnullato(const std::string& titolo, const std::string& titoloChiudi) {
    entra(Stato::annullato);
    testoRiga_.clear();
    Comando chiudiBarra{titoloChiudi, true, debole(vivo_, [](BarraCollegamento& b) { b.chiudi(false); })};
    mostraScheda({titolo, std::nullopt, std::nullopt, false, std::nullopt, {std::move(chiudiBarra)}});
    annuncia(titolo, true);
    dopo(3.0, [](BarraCollegamento& b) { b.chiudi(true); });
}

void BarraCollegamento::chiudi(bool animato) {
    orologio_.reset();
    contoDeciso_ = true;
    ++giro_;
    stato_ = Stato::chiusa;
    if (vista_->visibile() && animato && !MovimentoRidotto::attivo()) {
        auto via = debole(vivo_, [giro = giro_](BarraCollegamento& b) {
            if (b.giro_ == giro && b.vista_->visibile()) b.vista_->nascondi();
        });
        vista_->dissolvi(0.4, via);
        coda_.asyncAfter(secondi(0.6), via);
        return;
    }
    vista_->nascondi();
}

void BarraCollegamento::portaAvanti() {
    if (!vista_->visibile()) posiziona(false);
    vista_->porta(true);
}

void BarraCollegamento::riporta() {
    // A closed bar shown again outlives its fade: the order-out after it no longer holds.
    if (stato_ == Stato::chiusa) ++giro_;
    posiziona(false);
    vista_->porta(false);
    ripetiAnnuncio();
}

void BarraCollegamento::annuncia(const std::string& testo, bool importante) {
    if (!vista_->visibile()) {
        daDire_ = true;
        return;
    }
    daDire_ = false;
    vista_->annuncia(testo, importante);
}

void BarraCollegamento::ripetiAnnuncio() {
    if (!daDire_ || !vista_->visibile()) return;
    if (stato_ == Stato::collegamento)
        annuncia(nome + ". " + testoRiga_, false);
    else if (stato_ == Stato::conto)
        annuncia(L10n::format("sc.arrivo.titolo", {nome}) + ". " + testoConto(), true);
    else
        daDire_ = false;
}

} // namespace orvanto
