#include "connector/AttrezziOrvanto.hpp"

#include "control/MotoreControllo.hpp"
#include "foundation/L10n.hpp"
#include "transfer/MotoreTrasferimento.hpp"

namespace orvanto {

AttrezziOrvanto::Rapporto AttrezziOrvanto::statoTrasferimento() {
    // The engine's answer, not its stored state: it shows a missing cable as
    // off while the user has not switched the feature on.
    const auto stato = a_.trasferimento().stato();
    using Caso = FTStatusRowView::State::Caso;
    switch (stato.caso) {
    case Caso::waiting:
        return {L10n::format("connettore.r.ft.attesa", {stato.trasporto}),
                {{"state", "waiting"}, {"connection", stato.trasporto}}};
    case Caso::connected: {
        const std::string nome = anonimato.nomeMac(stato.soggetto);
        nlohmann::json dati = {{"state", "connected"}, {"mac", nome}, {"connection", stato.trasporto}};
        if (!stato.mbs) {
            dati["pairing"] = "six_digits_on_first_send";
            return {L10n::format("connettore.r.ft.collegato.senza.misura", {nome, stato.trasporto}), std::move(dati)};
        }
        dati["measured_mb_s"] = *stato.mbs;
        return {L10n::format("connettore.r.ft.collegato", {nome, stato.trasporto, *stato.mbs}), std::move(dati)};
    }
    case Caso::reconnecting: {
        const std::string nome = anonimato.nomeMac(stato.soggetto);
        return {L10n::format("connettore.r.ft.ricollega", {nome}), {{"state", "reconnecting"}, {"mac", nome}}};
    }
    case Caso::refused: {
        const std::string nome = anonimato.nomeMac(stato.soggetto);
        return {L10n::format("connettore.r.ft.rifiutato", {nome}), {{"state", "refused"}, {"mac", nome}}};
    }
    case Caso::off:
        break;
    case Caso::noCable:
        return {L10n::text("connettore.r.ft.senza.cavo"), {{"state", "no_cable"}}};
    case Caso::blocked:
        return {L10n::text("connettore.r.ft.bloccato"), {{"state", "blocked"}}};
    case Caso::sospeso:
        return {L10n::text("connettore.r.ft.pausa"), {{"state", "paused_for_screen"}}};
    }
    return {L10n::text("connettore.r.ft.spento"), {{"state", "off"}}};
}

AttrezziOrvanto::Rapporto AttrezziOrvanto::statoControllo() {
    auto& motore = a_.controllo();
    const std::size_t trovati = motore.trovati().size();
    const auto stato = motore.stato();
    const auto strada = [&] { return motore.stradaDaMostrare().value_or("\u2014"); };
    switch (stato.caso) {
    case StatoPonte::Caso::inAscolto: {
        const std::string via = strada();
        return {attesaControllo(trovati, via),
                {{"state", "listening"}, {"macs_found", trovati}, {"connections", via}}};
    }
    case StatoPonte::Caso::inCorso: {
        const std::string nome = anonimato.nomeMac(stato.nome);
        return {L10n::format("connettore.r.pc.in.corso", {nome}), {{"state", "connecting"}, {"mac", nome}}};
    }
    case StatoPonte::Caso::collegato: {
        const std::string nome = anonimato.nomeMac(stato.nome);
        if (!stato.comando)
            return {L10n::format("connettore.r.pc.comandato", {nome}),
                    {{"state", "controlled"}, {"mac", nome}, {"connection", strada()}}};
        const bool diLa = motore.diLa();
        return {L10n::format(chiaveComanda(diLa), {nome}),
                {{"state", "controlling"}, {"mac", nome}, {"connection", strada()}, {"cursor_on_other_mac", diLa}}};
    }
    case StatoPonte::Caso::spento:
        if (motore.sospesoPerSchermo())
            return {L10n::text("connettore.r.pc.pausa"), {{"state", "paused_for_screen"}}};
        break;
    case StatoPonte::Caso::senzaCavo:
        return {L10n::text("connettore.r.pc.senza.cavo"), {{"state", "no_cable"}}};
    }
    return {L10n::text("connettore.r.pc.spento"), {{"state", "off"}}};
}

std::string AttrezziOrvanto::attesaControllo(std::size_t trovati, const std::string& strada) {
    if (trovati == 0) return L10n::format("connettore.r.pc.attesa.zero", {strada});
    if (trovati == 1) return L10n::format("connettore.r.pc.attesa.uno", {strada});
    return L10n::format("connettore.r.pc.attesa", {trovati, strada});
}

std::string_view AttrezziOrvanto::chiaveComanda(bool diLa) {
    return diLa ? "connettore.r.pc.comanda.la" : "connettore.r.pc.comanda.qui";
}

bool AttrezziOrvanto::controlloInPausa() const { return a_.controllo().sospesoPerSchermo(); }

bool AttrezziOrvanto::trasferimentoInPausa(const MotoreTrasferimento& motore) {
    return motore.stato().caso == FTStatusRowView::State::Caso::sospeso;
}

} // namespace orvanto
