#include "connector/AttrezziOrvanto.hpp"
#include "connector/AzioniAssistenti.hpp"
#include "control/MotoreControllo.hpp"
#include "foundation/Decimale.hpp"
#include "foundation/L10n.hpp"
#include "foundation/LanguageManager.hpp"
#include "foundation/network/NomiCollegamento.hpp"
#include "screen/MotoreSchermo.hpp"
#include "transfer/MotoreTrasferimento.hpp"
#include "transfer/Preferenze.hpp"
#include "virtualdisplay/VirtualDisplayConfig.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>

namespace orvanto {
namespace {

namespace fs = std::filesystem;

std::string senzaBarraFinale(std::string percorso) {
    while (percorso.size() > 1 && percorso.back() == '/')
        percorso.pop_back();
    return percorso;
}

} // namespace

std::string AttrezziOrvanto::standardizzato(const fs::path& percorso) {
    const char* variabile = std::getenv("HOME");
    return standardizzato(percorso, variabile ? fs::path(variabile) : fs::path());
}

std::string AttrezziOrvanto::standardizzato(const fs::path& percorso, const fs::path& cartellaCasa) {
    std::error_code errore;
    const fs::path assoluto = fs::absolute(percorso, errore);
    const std::string testo = senzaBarraFinale((errore ? percorso : assoluto).lexically_normal().string());
    if (!cartellaCasa.is_absolute()) return testo;
    const std::string casa = senzaBarraFinale(cartellaCasa.lexically_normal().string());
    if (casa == "/") return testo;
    if (testo == casa) return "~";
    if (testo.starts_with(casa + "/")) return "~" + testo.substr(casa.size());
    return testo;
}

namespace {

std::string siNo(bool valore) {
    return L10n::text(valore ? "connettore.i.si" : "connettore.i.no");
}

std::string concesso(bool valore) {
    return L10n::text(valore ? "connettore.i.concesso" : "connettore.i.negato");
}

} // namespace

std::string AttrezziOrvanto::testoDensita(double densita) {
    return testoDensita(densita, LanguageManager::current().codice);
}

std::string AttrezziOrvanto::testoDensita(double densita, std::string_view lingua) {
    UErrorCode stato = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(
        icu::StringPiece(lingua.data(), static_cast<std::int32_t>(lingua.size())), stato);
    std::string testo;
    if (U_SUCCESS(stato))
        icu::number::NumberFormatter::withLocale(locale)
            .precision(icu::number::Precision::minMaxFraction(0, 2))
            .formatDouble(densita, stato)
            .toString(stato)
            .toUTF8String(testo);
    if (U_FAILURE(stato) || testo.empty()) testo = decimale(densita);
    return testo + "\u00D7";
}

AttrezziOrvanto::Rapporto AttrezziOrvanto::descriviSchermo(const DispositivoSchermo& dispositivo,
                                                           const std::string& nome) {
    const auto impostazioni =
        VirtualDisplayConfig::load(dispositivo.id()).adattataAlDispositivo(dispositivo.dispositivo);
    nlohmann::json dati = {{"name", nome},
                           {"kind", dispositivo.dispositivo},
                           {"connection", dispositivo.tipoCollegamento().nomeDaMostrare()},
                           {"adapt_to_device", impostazioni.adattaAllAltroMac},
                           {"gui_density", impostazioni.guiDensity}};
    if (VirtualDisplayConfig::dispositiviIOS().contains(dispositivo.dispositivo))
        return {L10n::format("connettore.i.schermo.ios", {nome}), std::move(dati)};
    const std::string densita = testoDensita(impostazioni.guiDensity);
    if (impostazioni.adattaAllAltroMac)
        return {L10n::format("connettore.i.schermo.mac.adatta", {nome, densita}), std::move(dati)};
    const auto& modo = impostazioni.mode;
    const std::string preset = impostazioni.preset.displayName();
    dati["preset"] = preset;
    dati["width"] = modo.width;
    dati["height"] = modo.height;
    dati["refresh_hz"] = modo.refreshRate;
    return {L10n::format("connettore.i.schermo.mac.mano",
                         {nome, preset, std::to_string(modo.width) + " \u00D7 " + std::to_string(modo.height),
                          std::to_string(std::lround(modo.refreshRate)), densita}),
            std::move(dati)};
}

RispostaAttrezzo AttrezziOrvanto::impostazioni(const nlohmann::json&) {
    auto& trasferimento = a_.trasferimento();
    const std::string arrivo = standardizzato(trasferimento.cartellaArrivo());
    const std::string_view tipo = arrivo == standardizzato(trasferimento.cartellaPredefinita()) ? "default"
                                  : arrivo == standardizzato(trasferimento.cartellaScrivania()) ? "desktop"
                                                                                                : "custom";
    const std::string cartella =
        anonimato.attivo() && tipo == "custom" ? L10n::text("connettore.i.cartella.personale") : arrivo;
    const AzioniAssistenti::Riquadro riquadro{Preferenze::widgetAcceso(), Preferenze::widgetModo(),
                                              Preferenze::widgetAngolo(), Preferenze::widgetMisura()};
    const bool conCavo = Preferenze::automatico();

    auto& controllo = a_.controllo();
    const BordoDiUscita bordo = controllo.bordo();
    const bool automatico = controllo.automatico();
    const bool wifi = controllo.wifiAmmesso();
    const bool appunti = controllo.condividiAppunti();

    const auto nuovo = VirtualDisplayConfig::load();
    const auto reti = a_.reti();
    std::string nomiReti;
    auto collegamenti = nlohmann::json::array();
    for (const auto& [ammessa, nome] : {std::pair{reti.allowThunderbolt, NomiCollegamento::thunderbolt()},
                                        std::pair{reti.allowEthernet, NomiCollegamento::ethernet()},
                                        std::pair{reti.allowWiFi, NomiCollegamento::wifi()}}) {
        if (!ammessa) continue;
        nomiReti += (nomiReti.empty() ? "" : ", ") + nome;
        collegamenti.push_back(nome);
    }
    std::string testiDispositivi;
    auto dispositivi = nlohmann::json::array();
    for (const auto& dispositivo : a_.schermo().trovati()) {
        auto descritto = descriviSchermo(dispositivo, anonimato.nomeMac(dispositivo.nome));
        testiDispositivi += (testiDispositivi.empty() ? "" : "; ") + descritto.testo;
        dispositivi.push_back(std::move(descritto.dati));
    }
    const bool registrazione = a_.registrazione();
    const bool accessibilita = a_.accessibilita();
    const bool lockdown = a_.lockdown();

    std::string schermo = L10n::format("connettore.i.schermo", {testoDensita(nuovo.guiDensity), nomiReti});
    if (!dispositivi.empty())
        schermo += " " + L10n::format("connettore.i.schermo.dispositivi", {testiDispositivi});
    const std::string frase =
        L10n::format("connettore.i.trasferimento", {cartella, riquadro.descrizione(), siNo(conCavo)}) + "\n" +
        L10n::format("connettore.i.controllo",
                     {bordo.descrizione(), siNo(automatico), siNo(wifi), siNo(appunti)}) +
        "\n" + schermo + "\n" +
        L10n::format("connettore.i.permessi", {concesso(registrazione), concesso(accessibilita)}) + "\n" +
        L10n::text(lockdown ? "connettore.i.cosa.cambia.lockdown" : "connettore.i.cosa.cambia");

    nlohmann::json dati = {
        {"file_transfer",
         {{"arrival_folder", cartella},
          {"arrival_folder_kind", tipo},
          {"corner_widget", riquadro.dati()},
          {"turns_on_with_cable", conCavo}}},
        {"mouse_keyboard",
         {{"exit_edge", bordo == BordoDiUscita::sinistro ? "left" : "right"},
          {"automatic_detection", automatico},
          {"use_wifi", wifi},
          {"share_clipboard", appunti}}},
        {"screen",
         {{"settings_per_device", true},
          {"new_device",
           {{"adapt_to_device", true},
            {"gui_density", nuovo.guiDensity},
            {"preset_if_set_by_hand", nuovo.preset.displayName()}}},
          {"devices", std::move(dispositivi)},
          {"allowed_connections", std::move(collegamenti)}}},
        {"permissions", {{"screen_recording", registrazione}, {"accessibility", accessibilita}}},
        {"assistant_can_change",
         lockdown ? nlohmann::json::array()
                  : nlohmann::json::array({"arrival_folder", "corner_widget", "exit_edge"})},
    };
    if (lockdown) dati["assistant_actions"] = "blocked_by_lockdown_mode";
    return {frase, std::move(dati), false};
}

} // namespace orvanto
