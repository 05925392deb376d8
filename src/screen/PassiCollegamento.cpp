#include "screen/PassiCollegamento.hpp"

#include "platform/log/Log.hpp"

#include <cstdio>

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

} // namespace

PassiCollegamento::PassiCollegamento(Lato lato) : lato_(lato) {}

void PassiCollegamento::mostra(std::vector<std::string> titoli) {
    titoli_ = std::move(titoli);
    stati_.assign(titoli_.size(), StepState::pending);
    testi_.assign(titoli_.size(), {});
    connesso_ = false;
    inErrore_ = false;
    chiusa_ = false;
    Log::line(tag, "mostra: " + std::to_string(titoli_.size()) + " passi" +
                       (nascostaFinoAUnErrore ? " (nascosti fino a un errore)" : ""));
}

void PassiCollegamento::segna(int indice, StepState stato) {
    if (!valido(indice) || inErrore_ || connesso_) return;
    stati_[indice] = stato;
    if (stato == StepState::failed) inErrore_ = true;
    Log::line(tag, "segna " + std::to_string(indice) + ": " + nome(stato) +
                       (stato == StepState::failed && !testi_[indice].empty() ? " — " + testi_[indice] : ""));
}

void PassiCollegamento::impostaTesto(int indice, std::string testo) {
    if (!valido(indice)) return;
    testi_[indice] = std::move(testo);
    Log::line(tag, "testo " + std::to_string(indice) + ": " + testi_[indice]);
}

void PassiCollegamento::collegato(double secondi) {
    connesso_ = true;
    char testo[48];
    std::snprintf(testo, sizeof testo, "collegato (chiusura tra %.1f s)", secondi);
    Log::line(tag, testo);
}

void PassiCollegamento::chiudi() {
    // An error stays on screen until the user acts on it.
    chiusa_ = !inErrore_;
    Log::line(tag, chiusa_ ? "chiudi" : "chiudi: resta, mostra un errore");
}

void PassiCollegamento::rivela() {
    nascostaFinoAUnErrore = false;
    Log::line(tag, "rivela");
}

void PassiCollegamento::schermoEscluso(std::uint32_t display) {
    escluso_ = display;
    Log::line(tag, "schermo escluso: " + std::to_string(display));
}

void PassiCollegamento::mostraErrore(bool filtri, int secondi, std::function<void()> diagnosi,
                                     std::function<void()> annulla, std::function<void()> riprova) {
    inErrore_ = true;
    ultimoErrore_ = Errore{filtri, secondi, std::move(diagnosi), std::move(annulla), std::move(riprova)};
    Log::line(tag, "errore: nessun sender in " + std::to_string(secondi) + " s" + (filtri ? " (filtri di rete)" : ""));
}

void PassiCollegamento::nascondi() { Log::line(tag, "nascondi"); }

void PassiCollegamento::ripetiUltimoErrore() {
    if (ultimoErrore_) inErrore_ = true;
    Log::line(tag, ultimoErrore_ ? "ripeti l'ultimo errore" : "ripeti l'ultimo errore: nessuno");
}

PassiCollegamento::StepState PassiCollegamento::stato(int indice) const {
    return valido(indice) ? stati_[indice] : StepState::pending;
}

std::string PassiCollegamento::testo(int indice) const { return valido(indice) ? testi_[indice] : std::string(); }

} // namespace orvanto
