#include "screen/PassiCollegamento.hpp"

#include "foundation/ErrorCode.hpp"
#include "foundation/L10n.hpp"
#include "platform/log/Log.hpp"
#include "screen/BarraCollegamento.hpp"
#include "screen/MotoreSchermo.hpp"
#include "screen/PannelliSchermo.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace orvanto {

namespace {

constexpr const char* tag = "PassiCollegamento";

const char* nome(PassiCollegamento::StepState stato) {
    switch (stato) {
    case PassiCollegamento::StepState::pending: return "pending";
    case PassiCollegamento::StepState::inProgress: return "inProgress";
    case PassiCollegamento::StepState::completed: return "completed";
    case PassiCollegamento::StepState::failed: return "failed";
    }
    return "?";
}

// "KZ-" followed by one or more Unicode number characters.
bool codiceErrore(std::string_view testo) {
    if (testo.substr(0, 3) != "KZ-" || testo.size() == 3) return false;
    const auto* byte = reinterpret_cast<const uint8_t*>(testo.data());
    const auto lunghezza = static_cast<int32_t>(testo.size());
    for (int32_t i = 3; i < lunghezza;) {
        UChar32 c;
        U8_NEXT(byte, i, lunghezza, c);
        if (c < 0 || (U_GET_GC_MASK(c) & U_GC_N_MASK) == 0) return false;
    }
    return true;
}

std::string sostituisci(std::string testo, std::string_view da, std::string_view con) {
    for (auto at = testo.find(da); at != std::string::npos; at = testo.find(da, at + con.size()))
        testo.replace(at, da.size(), con);
    return testo;
}

} // namespace

PassiCollegamento::PassiCollegamento(Lato lato) : lato_(lato), vivo_(std::make_shared<PassiCollegamento*>(this)) {}

PassiCollegamento::~PassiCollegamento() = default;

template <class Fare> std::function<void()> PassiCollegamento::debole(Fare fare) {
    return [vivo = std::weak_ptr(vivo_), fare = std::move(fare)] {
        if (auto presente = vivo.lock()) fare(**presente);
    };
}

void PassiCollegamento::prendiBarra() {
    if (!barra_) barra_ = PannelliSchermo::barraPer(nomeAltro());
    chiusa_ = false;
}

void PassiCollegamento::mostra(std::vector<std::string> etichette) {
    etichette_ = std::move(etichette);
    stati_.assign(etichette_.size(), StepState::pending);
    testi_.clear();
    fatti_ = 0;
    inCorso_ = 0;
    inErrore_ = false;
    collegati_ = false;
    ultimoErrore_ = nullptr;
    Log::line(tag, "mostra: " + std::to_string(etichette_.size()) + " passi" +
                       (nascostaFinoAUnErrore ? " (nascosti fino a un errore)" : ""));
    prendiBarra();
    barra_->impostaSuAnnulla(debole([](PassiCollegamento& p) {
        if (p.suEsci) p.suEsci();
    }));
    barra_->impostaSchermoEscluso(schermoEscluso_);
    barra_->mostraCollegamento(testoInCorso(), 0);
    if (!nascostaFinoAUnErrore) barra_->riporta();
}

void PassiCollegamento::segna(int indice, StepState stato) {
    if (!valido(indice) || !barra_) return;
    if (!inErrore_ && !collegati_) stati_[indice] = stato;
    Log::line(tag, "segna " + std::to_string(indice) + ": " + nome(stato));
    switch (stato) {
    case StepState::inProgress:
        inCorso_ = indice;
        if (!inErrore_ && !collegati_) barra_->aggiornaCollegamento(testoInCorso(), std::nullopt);
        break;
    case StepState::completed:
        fatti_ = std::max(fatti_, indice + 1);
        if (!inErrore_ && !collegati_)
            barra_->aggiornaCollegamento(std::nullopt, static_cast<double>(fatti_) / etichette_.size());
        break;
    case StepState::failed:
        if (inErrore_ || collegati_) break;
        inErrore_ = true;
        nascostaFinoAUnErrore = false;
        fallisci(testi_.count(indice) ? std::optional(testi_[indice]) : std::nullopt);
        break;
    case StepState::pending: break;
    }
}

void PassiCollegamento::impostaTesto(int indice, std::string testo) {
    if (!valido(indice)) return;
    testi_[indice] = std::move(testo);
}

void PassiCollegamento::collegato(double chiudiDopo) {
    const bool eraNascosta = std::exchange(nascostaFinoAUnErrore, false);
    collegati_ = true;
    if (!barra_ || inErrore_) return;
    if (eraNascosta || !barra_->visibile()) {
        PannelliSchermo::chiudiBarra(barra_);
        return;
    }
    std::optional<TipoCollegamento> strada;
    if (auto* m = motore ? motore() : nullptr) strada = m->stradaSessione();
    barra_->mostraRiuscito(strada ? L10n::format("sc.dispositivo.collegato", {strada->nomeDaMostrare()})
                                  : testoInCorso(),
                           chiudiDopo);
}

void PassiCollegamento::chiudi() {
    const auto lasciata = std::exchange(barra_, nullptr);
    if (!lasciata) return;
    chiusa_ = true;
    nomeVisto_.reset();
    Log::line(tag, "chiudi");
    using S = BarraCollegamento::Stato;
    if (lasciata->stato() == S::annullato) return;
    if (lasciata->stato() == S::errore && lasciata->restaSola) return;
    PannelliSchermo::chiudiBarra(lasciata);
}

void PassiCollegamento::fallisci(std::optional<std::string> testo) {
    std::optional<std::string> dettaglio, nota;
    if (testo) {
        auto [messaggio, pie] = dividiTesto(*testo);
        if (!messaggio.empty()) dettaglio = std::move(messaggio);
        nota = std::move(pie);
    }
    auto esci = debole([](PassiCollegamento& p) {
        if (p.suEsci) p.suEsci();
    });
    // A refused capture has no settings button either: no settings page grants
    // it on X11, the X server's authorisation does, as the log tells.
    std::vector<ComandoBarra> comandi{{L10n::text("common.button.close"), true, esci}};
    ultimoErrore_ = debole([dettaglio, nota, comandi](PassiCollegamento& p) {
        p.mostraFallimento(dettaglio, nota, comandi);
    });
    // Held by value: showing may replace `ultimoErrore_` itself.
    auto mostraOra = ultimoErrore_;
    mostraOra();
}

void PassiCollegamento::mostraFallimento(std::optional<std::string> dettaglio, std::optional<std::string> nota,
                                         std::vector<ComandoBarra> comandi) {
    if (!barra_) return;
    barra_->mostraErrore(L10n::format("sc.esito.non.riuscito", {nomeAltro()}), std::move(dettaglio), std::move(nota),
                         std::nullopt, std::move(comandi));
}

void PassiCollegamento::mostraErrore(bool bloccato, int secondi, std::function<void()> diagnostica,
                                     std::function<void()> annulla, std::function<void()> riprova) {
    prendiBarra();
    inErrore_ = true;
    nascostaFinoAUnErrore = false;
    erroreNessunMittente_ = ErroreNessunMittente{bloccato, secondi, diagnostica, annulla, riprova};
    Log::line(tag, "errore: nessun sender in " + std::to_string(secondi) + " s" + (bloccato ? " (filtri di rete)" : ""));
    const ErrorCode codice(bloccato ? ErrorCode::reteFiltroSospetto : ErrorCode::nessunSenderCollegato);
    const auto parti = dividiTesto(codice.textWithCode(testoNessunMittente(bloccato, secondi)));
    ultimoErrore_ = debole([dettaglio = parti.first, nota = parti.second, diagnostica, annulla,
                            riprova](PassiCollegamento& p) {
        if (!p.barra_) return;
        p.barra_->mostraErrore(
            L10n::format("sc.esito.non.riuscito", {p.nomeAltro()}), dettaglio, nota,
            ComandoBarra{L10n::text("mainmenu.diagnostics"), false, diagnostica},
            {{L10n::text("common.button.cancel"), false, annulla},
             {L10n::text("receiverengine.alert.no_sender.button.retry"), true, riprova}});
    });
    auto mostraOra = ultimoErrore_;
    mostraOra();
}

void PassiCollegamento::nascondi() {
    if (barra_) barra_->nascondi();
}

void PassiCollegamento::ripetiUltimoErrore() {
    if (auto ripeti = ultimoErrore_) ripeti();
}

void PassiCollegamento::rivela() {
    if (!nascostaFinoAUnErrore) return;
    nascostaFinoAUnErrore = false;
    if (barra_) barra_->riporta();
}

void PassiCollegamento::impostaSchermoEscluso(std::uint32_t display) {
    schermoEscluso_ = display;
    if (barra_) barra_->impostaSchermoEscluso(display);
}

std::string PassiCollegamento::nomeAltro() const {
    if (auto* m = motore ? motore() : nullptr) {
        if (lato_ == Lato::estende)
            if (auto esteso = m->nomeEsteso()) return *(nomeVisto_ = *esteso);
        if (const auto s = m->stato(); s.caso == StatoSchermo::Caso::inUso) return *(nomeVisto_ = s.nome);
    }
    return nomeVisto_.value_or("Orvanto");
}

std::string PassiCollegamento::testoInCorso() const {
    if (lato_ == Lato::estende && valido(inCorso_)) return etichette_[inCorso_];
    return L10n::text("launchwindow.step.connecting");
}

std::pair<std::string, std::optional<std::string>> PassiCollegamento::dividiTesto(const std::string& testo) {
    const auto fine = testo.rfind('\n');
    if (fine == std::string::npos) return {testo, std::nullopt};
    const std::string candidato = testo.substr(fine + 1);
    const std::string modello = L10n::format("error.code.footer.fixable", {"\x01"});
    const auto segno = modello.find('\x01');
    if (segno == std::string::npos || modello.find('\x01', segno + 1) != std::string::npos) return {testo, std::nullopt};
    const std::string_view prima(modello.data(), segno), dopo(modello.data() + segno + 1, modello.size() - segno - 1);
    if (candidato.size() < prima.size() + dopo.size() || !candidato.starts_with(prima) || !candidato.ends_with(dopo))
        return {testo, std::nullopt};
    const std::string_view codice(candidato.data() + prima.size(), candidato.size() - prima.size() - dopo.size());
    if (!codiceErrore(codice)) return {testo, std::nullopt};
    return {testo.substr(0, fine), candidato};
}

std::string PassiCollegamento::testoNessunMittente(bool bloccato, int secondi) {
    const std::string quanti = std::to_string(secondi);
    if (bloccato) return sostituisci(L10n::format("receiverengine.alert.no_sender.blocked", {quanti}), "\n\n", "\n");
    const std::string testo = L10n::format("receiverengine.alert.no_sender.message", {quanti});
    return testo.substr(0, testo.find("\n\n"));
}

PassiCollegamento::StepState PassiCollegamento::stato(int indice) const {
    return valido(indice) ? stati_[indice] : StepState::pending;
}

std::string PassiCollegamento::testo(int indice) const {
    const auto trovato = testi_.find(indice);
    return trovato == testi_.end() ? std::string() : trovato->second;
}

} // namespace orvanto
