#pragma once

// How the peer programs dial a control listener as its caller.

#include "PeerRighe.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/Chiamante.hpp"
#include "peer/ChiamataInCorso.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace orvanto::PeerRighe {

// Dials `servizio` at `ip`:`porta`, from `da` when given (another loopback
// address as the source stands for another host), telling "codice <cifre>";
// `suCanale` gets the running link, else "errore <testo>" is told.
inline std::shared_ptr<ChiamataInCorso>
chiamaControllo(int porta, const std::string& ip, const std::string& servizio,
                const std::optional<std::string>& da, DimensioneSchermo schermo,
                std::function<void(std::shared_ptr<CanaleControllo>)> suCanale) {
    std::optional<Percorso> percorso;
    if (da) percorso = Percorso{*da, "", servizio, TipoCollegamento::ethernet, ip};
    auto chiamata = std::make_shared<ChiamataInCorso>();
    Chiamante::chiama(
        {servizio, servizio, porta, {{TipoCollegamento::ethernet, ip}}, percorso}, chiamata,
        [](std::string codice) { di("codice " + codice); },
        [suCanale = std::move(suCanale)](std::variant<std::shared_ptr<CanaleControllo>, ErroreSaluto> esito) {
            if (auto* canale = std::get_if<std::shared_ptr<CanaleControllo>>(&esito))
                suCanale(*canale);
            else
                di("errore " + descrizione(std::get<ErroreSaluto>(esito)));
        },
        schermo);
    return chiamata;
}

} // namespace orvanto::PeerRighe
