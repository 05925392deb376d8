#include "connector/AttrezziOrvanto.hpp"

#include "connector/Assistenti.hpp"
#include "connector/AzioniAssistenti.hpp"
#include "connector/GuidaPerAssistenti.hpp"
#include "connector/mcp/SessioneMCP.hpp"
#include "control/Attuatore.hpp"
#include "control/MotoreControllo.hpp"
#include "foundation/AppVersion.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Lockdown.hpp"
#include "foundation/PermessoRegistrazione.hpp"
#include "foundation/Prodotto.hpp"
#include "foundation/network/InterfacceCavo.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/displays/Displays.hpp"
#include "screen/MotoreSchermo.hpp"
#include "transfer/MotoreTrasferimento.hpp"

#include <map>

namespace orvanto {
namespace {

std::string_view nomeDelTipo(TipoCollegamento tipo) {
    switch (tipo) {
    case TipoCollegamento::thunderbolt:
        return "thunderbolt";
    case TipoCollegamento::ethernet:
        return "ethernet";
    case TipoCollegamento::altro:
        return "cable";
    case TipoCollegamento::wifi:
        return "wifi";
    case TipoCollegamento::sconosciuto:
        break;
    }
    return "unknown";
}

} // namespace

AttrezziOrvanto::Ambiente AttrezziOrvanto::Ambiente::vero() {
    Ambiente a;
    a.controllo = []() -> MotoreControllo& { return MotoreControllo::condiviso(); };
    a.schermo = []() -> MotoreSchermo& { return MotoreSchermo::condiviso(); };
    a.trasferimento = []() -> MotoreTrasferimento& { return MotoreTrasferimento::condiviso(); };
    a.permessoMancante = [] { return MotoreSpecchio::condiviso().permessoMancante(); };
    a.schermi = [] { return nomiSchermi(Displays::shared()); };
    a.cablate = [] { return InterfacceCavo::cablate(); };
    a.lockdown = [] { return Lockdown::attivo(); };
    a.accessibilita = [] { return Attuatore::accessibilitaConcessa(); };
    a.registrazione = [] { return PermessoRegistrazione::verifica(); };
    a.reti = [] { return NetworkPreferences::current(); };
    a.registroSpecchio = [] { return MotoreSpecchio::condiviso().registroRecente(); };
    a.registroComandi = [] { return Comandi::condiviso().registro(); };
    a.formatoData = [] { return L10n::logDateFormat(); };
    a.build = [] { return std::string(AppVersion::build()); };
    a.esecutore = []() -> EsecutoreAzioni& { return AzioniAssistenti::condiviso(); };
    a.anonimato = {
        .attivo = [] { return Defaults::standard().boolean(Assistenti::chiaveAnonimi); },
        .nomeDelMac = [] { return InterfacceCavo::nomeDelMac(); },
        .testo = [](std::string_view chiave) { return L10n::text(chiave); },
    };
    return a;
}

std::shared_ptr<AttrezziOrvanto> AttrezziOrvanto::condiviso() {
    // Kept past the static destructors, for sessions still ending at exit.
    static const auto* attrezzi =
        new std::shared_ptr<AttrezziOrvanto>(std::make_shared<AttrezziOrvanto>(Ambiente::vero()));
    return *attrezzi;
}

AttrezziOrvanto::AttrezziOrvanto(Ambiente ambiente) : anonimato(ambiente.anonimato), a_(std::move(ambiente)) {}

std::optional<RispostaAttrezzo> AttrezziOrvanto::rispondi(const std::string& nome, const nlohmann::json& argomenti) {
    using Lettura = RispostaAttrezzo (AttrezziOrvanto::*)(const nlohmann::json&);
    static const std::map<std::string_view, Lettura, std::less<>> letture = {
        {"get_status", &AttrezziOrvanto::stato},
        {"list_macs", &AttrezziOrvanto::elencoDeiMac},
        {"list_mirror_devices", &AttrezziOrvanto::elencoDelloSpecchio},
        {"read_log", &AttrezziOrvanto::leggiRegistro},
        {"diagnose", &AttrezziOrvanto::diagnosi},
        {"get_settings", &AttrezziOrvanto::impostazioni},
        {"read_guide", &AttrezziOrvanto::guida},
    };
    const auto lettura = letture.find(nome);
    if (lettura == letture.end()) return std::nullopt;
    return (this->*lettura->second)(argomenti);
}

void AttrezziOrvanto::chiama(const std::string& nome, const nlohmann::json& argomenti, const std::string& cliente,
                             Completamento completamento) {
    if (!SessioneMCP::nomiAzioni().contains(nome)) {
        completamento(rispondi(nome, argomenti));
        return;
    }
    a_.esecutore().esegui(nome, argomenti, cliente, anonimato,
                          [completamento = std::move(completamento)](RispostaAttrezzo risposta) {
                              completamento(std::move(risposta));
                          });
}

AttrezziOrvanto::StatoEChiave AttrezziOrvanto::statoSchermo(std::optional<AppRole> ruolo, bool schermoVirtuale) {
    if (!ruolo) return {"idle", "connettore.r.schermo.libero"};
    if (*ruolo == AppRole::receiver) return {"monitor", "connettore.r.schermo.monitor"};
    if (schermoVirtuale) return {"extending", "connettore.r.schermo.estende"};
    return {"searching_monitor", "connettore.r.schermo.cerca"};
}

bool AttrezziOrvanto::eSchermoVirtuale(std::string_view nome) {
    return nome == nomeSchermoVirtuale || nome.starts_with("Orvanto \u2013 ");
}

bool AttrezziOrvanto::schermoVirtualePresente() const {
    for (const auto& nome : a_.schermi())
        if (eSchermoVirtuale(nome)) return true;
    return false;
}

std::vector<std::string> AttrezziOrvanto::nomiSchermi(Displays& displays) {
    std::vector<std::string> nomi;
    try {
        for (const auto& schermo : displays.list()) nomi.push_back(schermo.orvantoName);
    } catch (const DisplaysError&) {
        // No X server: no screen, so no virtual display either.
    }
    return nomi;
}

std::string AttrezziOrvanto::chiE() const {
    const std::string build = a_.build();
    return L10n::format("connettore.chi.e", {AppVersion::current, build.empty() ? std::string("?") : build});
}

RispostaAttrezzo AttrezziOrvanto::guida(const nlohmann::json& argomenti) {
    return GuidaPerAssistenti::leggiGuida(argomenti, chiE());
}

std::string_view AttrezziOrvanto::indirizzoAssistenza() { return Prodotto::indirizzoAssistenza; }

RispostaAttrezzo AttrezziOrvanto::stato(const nlohmann::json&) {
    const auto schermo = statoSchermo(ruolo(), schermoVirtualePresente());
    auto trasferimento = statoTrasferimento();
    auto controllo = statoControllo();
    const auto cavi = a_.cablate();
    const int oggi = a_.trasferimento().riuscitiOggi();

    std::string nomiCavi;
    auto elencoCavi = nlohmann::json::array();
    for (const auto& cavo : cavi) {
        nomiCavi += (nomiCavi.empty() ? "" : ", ") + cavo.nome;
        elencoCavi.push_back({{"name", cavo.nome}, {"type", nomeDelTipo(cavo.tipo)}});
    }
    const bool lockdown = a_.lockdown();
    const std::string testo =
        L10n::format("connettore.r.schermo", {L10n::text(schermo.chiave)}) + "\n" +
        L10n::format("connettore.r.trasferimento", {trasferimento.testo}) + "\n" +
        L10n::format("connettore.r.ft.oggi", {oggi}) + "\n" +
        L10n::format("connettore.r.controllo", {controllo.testo}) + "\n" +
        L10n::format("connettore.r.mirror", {rigaSpecchio()}) + "\n" +
        L10n::format("connettore.r.cavi", {cavi.empty() ? L10n::text("connettore.r.nessun.cavo") : nomiCavi}) + "\n" +
        (lockdown ? L10n::text("connettore.r.lockdown.acceso") : L10n::text("connettore.r.lockdown.spento")) + "\n" +
        chiE();

    trasferimento.dati["transfers_today"] = oggi;
    const std::string build = a_.build();
    nlohmann::json dati = {
        {"app_version", AppVersion::current},
        {"app",
         {{"name", Prodotto::nome},
          {"version", AppVersion::current},
          {"build", build},
          {"developer", Prodotto::sviluppatore},
          {"copyright", Prodotto::notaLegale},
          {"made_by_apple", false},
          {"website", Prodotto::sitoWeb},
          {"support", indirizzoAssistenza()}}},
        {"screen", schermo.valore},
        {"file_transfer", std::move(trasferimento.dati)},
        {"mouse_keyboard", std::move(controllo.dati)},
        {"mirror", datiSpecchio()},
        {"cables", std::move(elencoCavi)},
        {"lockdown", lockdown},
    };
    return {testo, std::move(dati), false};
}

} // namespace orvanto
