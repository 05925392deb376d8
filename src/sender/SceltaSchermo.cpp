#include "sender/SceltaSchermo.hpp"

#include "sender/pipeline/BonjourBrowser.hpp"

namespace orvanto {
namespace {

std::string misura(std::int64_t larghezza, std::int64_t altezza) {
    return std::to_string(larghezza) + "×" + std::to_string(altezza);
}

} // namespace

SceltaSchermo::Dichiarazioni SceltaSchermo::Dichiarazioni::dalBrowser() {
    return {BonjourBrowser::schermoRicevitore(), BonjourBrowser::scalaRicevitore(),
            BonjourBrowser::pannelloRicevitore(), BonjourBrowser::grandezzeRicevitore()};
}

SceltaSchermo::Esito SceltaSchermo::scegli(const Dichiarazioni& dichiarazioni, const Dispositivo& dispositivo,
                                           std::optional<VirtualDisplayConfig> richiesta,
                                           const std::function<void(std::string_view)>& registra) {
    auto scrivi = [&](const std::string& testo) {
        if (registra) registra(testo);
    };
    std::optional<std::string_view> tipo, chiave;
    if (dispositivo.tipo) tipo = *dispositivo.tipo;
    if (dispositivo.chiave) chiave = *dispositivo.chiave;
    const MisuraPerDispositivo bersaglio = misuraPerDispositivo(dichiarazioni.schermo, dichiarazioni.pannello,
                                                                dichiarazioni.grandezze, tipo, chiave);
    Esito esito{bersaglio.misura, bersaglio.grandezza, std::nullopt};

    if ((!bersaglio.misura || !bersaglio.grandezza) && dichiarazioni.pannello)
        scrivi("ℹ️  Il ricevitore dice il pannello (pan) ma la misura resta quella annunciata: non è un iPhone o un "
               "iPad scelto dalla fascia, o il conto esce dai limiti");
    if (bersaglio.grandezza && bersaglio.misura) {
        const std::string annunciata = dichiarazioni.schermo
                                           ? misura(dichiarazioni.schermo->first, dichiarazioni.schermo->second)
                                           : std::string("non detta");
        scrivi("📱 Grandezza scelta su questo Mac per " + dispositivo.nome.value_or("il dispositivo") + ": " +
               std::string(bersaglio.grandezza->rawValue()) + " → schermo virtuale " +
               misura(bersaglio.misura->larghezza, bersaglio.misura->altezza) + " (misura piena annunciata: " +
               annunciata + ")");
    }

    if (!richiesta || !richiesta->adattaAllAltroMac) {
        esito.config = std::move(richiesta);
        return esito;
    }
    const VirtualDisplayConfig manuale = *richiesta;
    const std::string prima = misura(manuale.mode.width, manuale.mode.height);
    if (!bersaglio.misura) {
        scrivi("ℹ️  Adattamento automatico non applicabile: l'altro Mac non dichiara la propria risoluzione (versione "
               "più vecchia). Uso la scelta manuale: " +
               prima);
        esito.config = manuale;
        return esito;
    }
    std::optional<bool> hiDPI;
    if (dichiarazioni.scala) hiDPI = *dichiarazioni.scala > 1;
    VirtualDisplayConfig adattata =
        manuale.conDimensioni(bersaglio.misura->larghezza, bersaglio.misura->altezza, hiDPI);
    // The size came from the network: a display is made only within its own bounds.
    if (auto validazione = adattata.validate(); !validazione.valid) {
        scrivi("⚠️ Adattamento automatico rifiutato: la misura dichiarata " +
               misura(bersaglio.misura->larghezza, bersaglio.misura->altezza) + " non è valida (" +
               validazione.message.value_or("") + "). Uso la scelta manuale: " + prima);
        esito.config = manuale;
        return esito;
    }
    const std::string dopo = misura(adattata.mode.width, adattata.mode.height);
    if (prima != dopo)
        scrivi("🎯 Adattamento automatico: " + prima + " → " + dopo + " (schermo dichiarato dall'altro Mac)");
    else scrivi("🎯 Adattamento automatico: la risoluzione scelta combaciava già (" + prima + ")");
    if (!dichiarazioni.scala)
        scrivi("   L'altro Mac non dichiara se è Retina (versione più vecchia) → tengo l'impostazione scelta");
    else if (*dichiarazioni.scala >= 2) scrivi("   L'altro Mac ha un pannello Retina → HiDPI acceso");
    else scrivi("   L'altro Mac NON è Retina → HiDPI spento, niente pixel sprecati");
    esito.config = std::move(adattata);
    return esito;
}

} // namespace orvanto
