#include "screen/AlimentazioneVera.hpp"

#include "platform/presence/UserPresence.hpp"

namespace orvanto {

AlimentazioneVera::AlimentazioneVera(std::shared_ptr<LoginSession> sessione, std::shared_ptr<PowerAssertion> schermo)
    : sessione_(std::move(sessione)), schermo_(std::move(schermo)) {}

std::shared_ptr<AlimentazioneVera> AlimentazioneVera::sistema() {
    return std::make_shared<AlimentazioneVera>(LoginSession::system(), PowerAssertion::system());
}

std::optional<std::uint32_t> AlimentazioneVera::prendiBlocco(bool schermo, const std::string& motivo,
                                                             WorkQueue& coda, SuRisposta risposta) {
    if (!(schermo ? static_cast<bool>(schermo_) : static_cast<bool>(sessione_))) return std::nullopt;
    const std::uint32_t id = ++ultimo_;
    if (schermo) {
        tenute_.emplace(id, schermo_->tieni(motivo, coda, [id, risposta](const PowerAssertion::Esito& esito) {
            if (risposta) risposta(id, {esito.tenuto, esito.tenuto ? std::string() : esito.dettaglio});
        }));
    } else {
        tenute_.emplace(id, sessione_->inhibit(LoginSession::Inhibit::sleep, motivo, coda,
                                               [id, risposta](const LoginSession::InhibitOutcome& esito) {
                                                   if (risposta) risposta(id, {esito.taken, esito.failure});
                                               }));
    }
    return id;
}

void AlimentazioneVera::lasciaBlocco(std::uint32_t id) { tenute_.erase(id); }

bool AlimentazioneVera::schermoBloccato() {
    auto sessione = LoginSession::system();
    return sessione && schermoBloccato(*sessione);
}

bool AlimentazioneVera::schermoBloccato(LoginSession& sessione) { return sessione.state().locked.value_or(false); }

double AlimentazioneVera::orologio() { return UserPresence::orologio(); }

} // namespace orvanto
