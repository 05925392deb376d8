#include "virtualdisplay/VirtualDisplayError.hpp"

#include <algorithm>
#include <cmath>

namespace orvanto {
namespace {

template <typename... Visitors> struct Scelte : Visitors... { using Visitors::operator()...; };
// Clang 14 deduces no template arguments for aggregates by itself.
template <typename... Visitors> Scelte(Visitors...) -> Scelte<Visitors...>;

ErrorCode codice(const VirtualDisplayError::Caso& caso) {
    using E = VirtualDisplayError;
    return std::visit(
        Scelte{
            [](const E::PrivateAPINotAvailable&) { return ErrorCode(ErrorCode::displayFunzioniAssenti); },
            [](const E::ModeCreateFailed&) { return ErrorCode(ErrorCode::displayPrepFase4); },
            [](const E::ModeNotApplied&) { return ErrorCode(ErrorCode::displayModeNotApplied); },
            [](const E::ModeApplyFailed& errore) {
                if (errore.step == "begin") return ErrorCode(ErrorCode::displayPrepFase5);
                if (errore.step == "set") return ErrorCode(ErrorCode::displayPrepFase6);
                return ErrorCode(ErrorCode::displayPrepFase7);
            },
            [](const E::DescriptorCreateFailed&) { return ErrorCode(ErrorCode::displayPrepFase1); },
            [](const E::DisplayCreateFailed&) { return ErrorCode(ErrorCode::displayCreateFailed); },
            [](const E::NoFreeOutput&) { return ErrorCode(ErrorCode::displayCreateFailed); },
            [](const E::SettingsCreateFailed&) { return ErrorCode(ErrorCode::displayPrepFase2); },
            [](const E::ApplySettingsFailed&) { return ErrorCode(ErrorCode::displayPrepFase3); },
        },
        caso);
}

std::string testo(const VirtualDisplayError::Caso& caso) {
    using E = VirtualDisplayError;
    const std::string fine = " [" + std::string(codice(caso).code()) + "]";
    const auto n = [](std::int64_t valore) { return std::to_string(valore); };
    return std::visit(
        Scelte{
            [&](const E::PrivateAPINotAvailable& errore) {
                return "Il server X non offre " + std::to_string(errore.missingClasses.size()) +
                       " delle funzioni necessarie a creare lo schermo aggiuntivo." + fine;
            },
            [&](const E::ModeCreateFailed& errore) {
                // The rate as a whole number, its fraction dropped.
                const double hertz = std::isfinite(errore.refreshRate)
                                         ? std::clamp(std::trunc(errore.refreshRate), -1e15, 1e15)
                                         : 0;
                return "Risoluzione " + n(errore.width) + "×" + n(errore.height) + "@" +
                       n(static_cast<std::int64_t>(hertz)) + "Hz non creata." + fine;
            },
            [&](const E::ModeNotApplied& errore) {
                return "Lo schermo non ha assunto la risoluzione richiesta: attesa " + n(errore.expectedW) +
                       "×" + n(errore.expectedH) + ", reale " + n(errore.actualW) + "×" + n(errore.actualH) +
                       ". Il sistema aveva riportato successo." + fine;
            },
            [&](const E::ModeApplyFailed& errore) {
                return "Configurazione dello schermo non riuscita (esito " + n(errore.status) + ")." + fine;
            },
            [&](const E::DescriptorCreateFailed&) {
                return "Preparazione dello schermo non riuscita." + fine;
            },
            [&](const E::DisplayCreateFailed&) {
                return "Il sistema ha rifiutato la creazione dello schermo — possibile risoluzione non "
                       "supportata." +
                       fine;
            },
            [&](const E::NoFreeOutput&) {
                return "Il server X non ha un'uscita libera per lo schermo aggiuntivo: sono tutte in uso." + fine;
            },
            [&](const E::SettingsCreateFailed&) {
                return "Preparazione delle impostazioni dello schermo non riuscita." + fine;
            },
            [&](const E::ApplySettingsFailed&) {
                return "Il sistema non ha accettato le impostazioni dello schermo." + fine;
            },
        },
        caso);
}

} // namespace

VirtualDisplayError::VirtualDisplayError(Caso caso)
    : std::runtime_error(testo(caso)), caso_(std::move(caso)) {}

ErrorCode VirtualDisplayError::codiceErrore() const {
    return codice(caso_);
}

} // namespace orvanto
