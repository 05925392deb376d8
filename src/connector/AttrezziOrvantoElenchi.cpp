#include "connector/AttrezziOrvanto.hpp"

#include "connector/AzioniAssistenti.hpp"
#include "control/MotoreControllo.hpp"
#include "foundation/Frase.hpp"
#include "foundation/L10n.hpp"
#include "screen/MotoreSchermo.hpp"
#include "transfer/MotoreTrasferimento.hpp"

namespace orvanto {
namespace {

std::string testoOppure(const nlohmann::json& voce, const char* chiave) {
    const auto valore = voce.find(chiave);
    return valore != voce.end() && valore->is_string() ? valore->get<std::string>() : std::string("?");
}

// Each entry as its quoted name and its link in round brackets.
std::string voci(const nlohmann::json& elenco) {
    std::string testo;
    for (const auto& voce : elenco)
        testo += (testo.empty() ? "" : ", ") + citazione(testoOppure(voce, "name")) + " (" +
                 testoOppure(voce, "connection") + ")";
    return testo;
}

} // namespace

std::string AttrezziOrvanto::elencoMac(const nlohmann::json& macs, bool acceso, bool senzaCavo) {
    if (!acceso) return L10n::text("connettore.r.funzione.spenta");
    if (macs.empty())
        return senzaCavo ? L10n::text("connettore.r.pc.senza.cavo") : L10n::text("connettore.r.nessun.mac");
    return voci(macs);
}

RispostaAttrezzo AttrezziOrvanto::elencoDeiMac(const nlohmann::json&) {
    using CasoFT = FTStatusRowView::State::Caso;
    auto& trasferimento = a_.trasferimento();
    const auto peer = trasferimento.dispositivi();
    auto macsFT = nlohmann::json::array();
    for (const auto& mac : peer.elenco)
        macsFT.push_back({{"name", anonimato.nomeMac(mac.nome)},
                          {"connection", mac.tipo().nomeDaMostrare()},
                          {"chosen", peer.scelto && mac.servizio == *peer.scelto}});
    auto& controllo = a_.controllo();
    auto macsPC = nlohmann::json::array();
    for (const auto& mac : controllo.trovati())
        macsPC.push_back({{"name", anonimato.nomeMac(mac.nome)}, {"connection", mac.strada().nomeDaMostrare()}});
    const auto dispositivi = AzioniAssistenti::elencoDispositivi(dispositiviSchermo(), anonimato);

    const auto statoFT = trasferimento.stato().caso;
    const auto fraseFT = statoFT == CasoFT::sospeso
                             ? L10n::text("connettore.r.ft.pausa")
                             : elencoMac(macsFT, statoFT != CasoFT::off, statoFT == CasoFT::noCable);
    const auto statoPC = controllo.stato().caso;
    const auto frasePC = controllo.sospesoPerSchermo()
                             ? L10n::text("connettore.r.pc.pausa")
                             : elencoMac(macsPC, statoPC != StatoPonte::Caso::spento,
                                         statoPC == StatoPonte::Caso::senzaCavo);
    const auto statoSC = a_.schermo().stato().caso;
    std::string fraseSC;
    if (statoSC == StatoSchermo::Caso::spento)
        fraseSC = L10n::text("connettore.r.funzione.spenta");
    else if (statoSC == StatoSchermo::Caso::senzaRete)
        fraseSC = L10n::text("connettore.r.sc.senza.rete");
    else
        fraseSC = dispositivi.empty() ? L10n::text("connettore.r.sc.nessuno") : voci(dispositivi);

    const auto statoDi = [](const Rapporto& rapporto) {
        const auto stato = rapporto.dati.find("state");
        return stato != rapporto.dati.end() ? *stato : nlohmann::json("?");
    };
    nlohmann::json dati = {
        {"screen", {{"on", statoSC != StatoSchermo::Caso::spento}, {"devices", dispositivi}}},
        {"file_transfer",
         {{"on", statoFT != CasoFT::off && statoFT != CasoFT::sospeso},
          {"state", statoDi(statoTrasferimento())},
          {"macs", std::move(macsFT)}}},
        {"mouse_keyboard",
         {{"on", statoPC != StatoPonte::Caso::spento},
          {"state", statoDi(statoControllo())},
          {"macs", std::move(macsPC)}}},
    };
    return {L10n::format("connettore.r.schermi", {fraseSC}) + "\n" +
                L10n::format("connettore.r.trasferimento", {fraseFT}) + "\n" +
                L10n::format("connettore.r.controllo", {frasePC}),
            std::move(dati), false};
}

std::string AttrezziOrvanto::rigaSpecchio() {
    const auto dispositivi = dispositiviSpecchio();
    if (dispositivi.empty()) return L10n::text("connettore.r.mirror.nessuno");
    const auto attivi = specchiAttivi();
    std::string pezzi;
    for (const auto& dispositivo : dispositivi) {
        pezzi += (pezzi.empty() ? "" : ", ") + citazione(anonimato.nomeMac(dispositivo.nome));
        if (attivi.contains(dispositivo.id)) pezzi += " (" + L10n::text("connettore.r.mirror.in.corso") + ")";
    }
    return L10n::format("connettore.r.mirror.al.cavo", {pezzi});
}

nlohmann::json AttrezziOrvanto::datiSpecchio() {
    const auto permesso = a_.permessoMancante();
    return {{"devices", AzioniAssistenti::elencoSpecchio(dispositiviSpecchio(), anonimato)},
            {"permissions",
             {{"camera", permesso != MotoreSpecchio::PermessoMancante::fotocamera},
              {"microphone", permesso == MotoreSpecchio::PermessoMancante::nessuno}}}};
}

RispostaAttrezzo AttrezziOrvanto::elencoDelloSpecchio(const nlohmann::json&) {
    std::string testo = rigaSpecchio();
    switch (a_.permessoMancante()) {
    case MotoreSpecchio::PermessoMancante::fotocamera:
        testo += "\n" + L10n::text("connettore.r.mirror.permesso.fotocamera");
        break;
    case MotoreSpecchio::PermessoMancante::microfono:
        testo += "\n" + L10n::text("connettore.r.mirror.permesso.microfono");
        break;
    case MotoreSpecchio::PermessoMancante::nessuno:
        break;
    }
    return {testo, datiSpecchio(), false};
}

} // namespace orvanto
