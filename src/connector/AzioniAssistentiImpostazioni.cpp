#include "connector/AttrezziOrvanto.hpp"
#include "connector/AzioniAssistenti.hpp"
#include "connector/ArgomentiAzione.hpp"
#include "control/MotoreControllo.hpp"
#include "foundation/L10n.hpp"
#include "transfer/MotoreTrasferimento.hpp"
#include "transfer/Preferenze.hpp"

#include <algorithm>
#include <cctype>
#include <unistd.h>

namespace orvanto {
namespace {

namespace fs = std::filesystem;
using namespace esito_azione;
using namespace argomenti_azione;

std::string minuscole(std::string testo) {
    std::transform(testo.begin(), testo.end(), testo.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return testo;
}

// The argument's value; null when absent.
nlohmann::json valoreDi(const nlohmann::json& argomenti, std::string_view chiave) {
    if (!argomenti.is_object()) return nullptr;
    const auto valore = argomenti.find(chiave);
    return valore == argomenti.end() ? nlohmann::json() : *valore;
}

template <class Valore, std::size_t N>
AzioniAssistenti::Riquadro::Parola<Valore> parola(const nlohmann::json& argomenti, std::string_view chiave,
                                                  const std::array<std::string_view, N>& parole) {
    if (!argomenti.is_object() || !argomenti.contains(chiave)) return {};
    const nlohmann::json& valore = argomenti[std::string(chiave)];
    if (!valore.is_string()) return {std::nullopt, true};
    const std::string testo = minuscole(senzaSpaziAiLati(valore.get<std::string>()));
    const auto trovata = std::find(parole.begin(), parole.end(), testo);
    if (trovata == parole.end()) return {std::nullopt, true};
    return {casoDi<Valore>(trovata - parole.begin()), false};
}

void annunciaImpostazioni() {
    NotificationCenter::defaultCenter().post(AzioniAssistenti::impostazioniCambiateDaUnAssistente);
}

// The resolved form of a path, or its plain form when it cannot be resolved.
fs::path risolto(const fs::path& percorso) {
    std::error_code errore;
    fs::path vero = fs::weakly_canonical(percorso, errore);
    return errore ? percorso.lexically_normal() : vero;
}

} // namespace

AzioniAssistenti::Riquadro::Parola<ModoWidget>
AzioniAssistenti::Riquadro::modoDa(const nlohmann::json& argomenti) {
    return parola<ModoWidget>(argomenti, "mode", paroleModo);
}

AzioniAssistenti::Riquadro::Parola<AngoloWidget>
AzioniAssistenti::Riquadro::angoloDa(const nlohmann::json& argomenti) {
    return parola<AngoloWidget>(argomenti, "corner", paroleAngolo);
}

AzioniAssistenti::Riquadro::Parola<MisuraWidget>
AzioniAssistenti::Riquadro::misuraDa(const nlohmann::json& argomenti) {
    return parola<MisuraWidget>(argomenti, "size", paroleMisura);
}

AzioniAssistenti::SceltaCartella AzioniAssistenti::sceltaCartella(const nlohmann::json& valore,
                                                                  const MotoreTrasferimento& trasferimento,
                                                                  const fs::path& casa) {
    const auto problema = [](Frase frase) { return SceltaCartella{std::nullopt, std::move(frase)}; };
    if (!valore.is_string()) return problema(Frase("connettore.azione.cartella.manca"));
    const std::string testo = senzaSpaziAiLati(valore.get<std::string>());
    if (testo.empty()) return problema(Frase("connettore.azione.cartella.manca"));

    const std::string parola = minuscole(testo);
    for (const std::string_view alias :
         {"default", "orvanto/received", "~/orvanto/received", "orvanto/ricevuti", "~/orvanto/ricevuti"})
        if (parola == alias) return {trasferimento.cartellaPredefinita(), std::nullopt};
    if (parola == "desktop" || parola == "~/desktop")
        return {trasferimento.cartellaScrivania(), std::nullopt};

    const fs::path espanso = testo == "~"              ? casa
                             : testo.starts_with("~/") ? casa / testo.substr(2)
                                                       : fs::path(testo);
    if (!espanso.is_absolute()) return problema(Frase("connettore.azione.cartella.relativa"));

    const fs::path casaVera = risolto(casa);
    const fs::path candidato = AttrezziOrvanto::standardizzato(risolto(espanso), {});
    const std::string mostrato = AttrezziOrvanto::standardizzato(candidato, casaVera);
    const auto rifiuta = [&](const char* chiave) { return problema(Frase(chiave, {mostrato})); };

    const std::string radice = AttrezziOrvanto::standardizzato(casaVera, {});
    if (candidato == radice) return rifiuta("connettore.azione.cartella.vietata");
    if (!candidato.string().starts_with(radice + "/")) return rifiuta("connettore.azione.cartella.fuori");

    std::vector<std::string> parti;
    for (const auto& parte : fs::path(candidato.string().substr(radice.size() + 1)))
        parti.push_back(parte.string());
    std::vector<std::string> basse;
    for (const auto& parte : parti)
        basse.push_back(minuscole(parte));
    if (basse[0] == "library") {
        const bool iCloud =
            basse.size() >= 3 && basse[1] == "mobile documents" && basse[2] == "com~apple~clouddocs";
        const bool nuvola = basse.size() >= 3 && basse[1] == "cloudstorage";
        if (!iCloud && !nuvola) return rifiuta("connettore.azione.cartella.vietata");
    }
    for (const auto& parte : basse)
        if (parte.starts_with('.') || parte.ends_with(".app"))
            return rifiuta("connettore.azione.cartella.vietata");

    std::error_code errore;
    const fs::file_status stato = fs::status(candidato, errore);
    if (!fs::exists(stato)) return rifiuta("connettore.azione.cartella.manca.su.disco");
    if (!fs::is_directory(stato)) return rifiuta("connettore.azione.cartella.non.cartella");
    if (::access(candidato.c_str(), W_OK) != 0) return rifiuta("connettore.azione.cartella.non.scrivibile");
    return {candidato, std::nullopt};
}

std::variant<AzioniAssistenti::Riquadro, Frase>
AzioniAssistenti::sceltaRiquadro(const nlohmann::json& argomenti, const Riquadro& attuale) {
    const nlohmann::json acceso = valoreDi(argomenti, "on");
    const auto modo = Riquadro::modoDa(argomenti);
    const auto angolo = Riquadro::angoloDa(argomenti);
    const auto misura = Riquadro::misuraDa(argomenti);
    const bool conParola =
        modo.valore || modo.errore || angolo.valore || angolo.errore || misura.valore || misura.errore;
    const bool conAcceso = argomenti.is_object() && argomenti.contains("on");
    if (!conAcceso && !conParola) return Frase("connettore.azione.riquadro.niente");
    // A number such as 1 is no answer to on or off.
    if (conAcceso && !acceso.is_boolean()) return Frase("connettore.azione.riquadro.valori");
    if (modo.errore || angolo.errore || misura.errore) return Frase("connettore.azione.riquadro.valori");

    Riquadro nuovo = attuale;
    if (acceso.is_boolean()) nuovo.acceso = acceso.get<bool>();
    nuovo.modo = modo.valore.value_or(attuale.modo);
    nuovo.angolo = angolo.valore.value_or(attuale.angolo);
    nuovo.misura = misura.valore.value_or(attuale.misura);
    if (conParola && !nuovo.acceso) return Frase("connettore.azione.riquadro.spento");
    // A corner matters only when the widget appears at one.
    if (angolo.valore && nuovo.modo == ModoWidget::sempre)
        return Frase("connettore.azione.riquadro.angolo.sempre");
    return nuovo;
}

std::optional<BordoDiUscita> AzioniAssistenti::sceltaBordo(const nlohmann::json& valore) {
    if (!valore.is_string()) return std::nullopt;
    const std::string parola = minuscole(senzaSpaziAiLati(valore.get<std::string>()));
    if (parola == "left") return BordoDiUscita::sinistro;
    if (parola == "right") return BordoDiUscita::destro;
    return std::nullopt;
}

AzioniAssistenti::Preparazione AzioniAssistenti::preparaCartella(const nlohmann::json& argomenti,
                                                                 const std::string& titolo) {
    MotoreTrasferimento& motore = dipendenze_.trasferimento();
    const fs::path casa = dipendenze_.casa();
    const SceltaCartella scelta = sceltaCartella(valoreDi(argomenti, "folder"), motore, casa);
    if (!scelta.percorso) return NonOra{scelta.problema.value_or(Frase(""))};
    const fs::path percorso = *scelta.percorso;
    const std::string mostrato = AttrezziOrvanto::standardizzato(percorso, risolto(casa));
    const std::string standard = AttrezziOrvanto::standardizzato(percorso, {});
    if (AttrezziOrvanto::standardizzato(motore.cartellaArrivo(), {}) == standard)
        return GiaCosi{L10n::format("connettore.azione.gia.set_arrival_folder", {mostrato})};
    return Piano{titolo, L10n::format("connettore.azione.spiega.set_arrival_folder", {mostrato}),
                 std::nullopt, standard,
                 [&motore, percorso, mostrato] { return eseguiCartella(motore, percorso, mostrato); }};
}

AzioniAssistenti::Preparazione AzioniAssistenti::preparaRiquadro(const nlohmann::json& argomenti,
                                                                 const std::string& titolo) {
    const Riquadro attuale{Preferenze::widgetAcceso(), Preferenze::widgetModo(), Preferenze::widgetAngolo(),
                           Preferenze::widgetMisura()};
    const auto scelta = sceltaRiquadro(argomenti, attuale);
    if (const auto* problema = std::get_if<Frase>(&scelta)) return NonOra{*problema};
    const Riquadro nuovo = std::get<Riquadro>(scelta);
    const std::string descrizione = nuovo.descrizione();
    if (nuovo == attuale)
        return GiaCosi{L10n::format("connettore.azione.gia.set_corner_widget", {descrizione})};
    MotoreTrasferimento& motore = dipendenze_.trasferimento();
    return Piano{titolo, L10n::format("connettore.azione.spiega.set_corner_widget", {descrizione}),
                 std::nullopt, nuovo.dati().dump(),
                 [&motore, nuovo, descrizione] { return eseguiRiquadro(motore, nuovo, descrizione); }};
}

AzioniAssistenti::Preparazione AzioniAssistenti::preparaBordo(const nlohmann::json& argomenti,
                                                              const std::string& titolo) {
    const auto bordo = sceltaBordo(valoreDi(argomenti, "edge"));
    if (!bordo) return NonOra{Frase("connettore.azione.bordo.valori")};
    MotoreControllo& motore = dipendenze_.controllo();
    const std::string descrizione = bordo->descrizione();
    if (*bordo == motore.bordo())
        return GiaCosi{L10n::format("connettore.azione.gia.set_exit_edge", {descrizione})};
    return Piano{titolo, L10n::format("connettore.azione.spiega.set_exit_edge", {descrizione}), std::nullopt,
                 std::string(bordo->rawValue()), [&motore, b = *bordo] { return eseguiBordo(motore, b); }};
}

EsitoAzione AzioniAssistenti::eseguiCartella(MotoreTrasferimento& motore, const fs::path& percorso,
                                             const std::string& mostrato) {
    const std::string standard = AttrezziOrvanto::standardizzato(percorso, {});
    const bool personale = standard != AttrezziOrvanto::standardizzato(motore.cartellaPredefinita(), {}) &&
                           standard != AttrezziOrvanto::standardizzato(motore.cartellaScrivania(), {});
    motore.impostaCartellaArrivo(percorso, personale);
    annunciaImpostazioni();
    return Fatto{L10n::format("connettore.azione.fatto.set_arrival_folder", {mostrato}),
                 {{"folder", mostrato}}};
}

EsitoAzione AzioniAssistenti::eseguiMostraCartella(MotoreTrasferimento& motore, const std::string& mostrato) {
    motore.apriCartellaArrivo();
    return Fatto{L10n::format("connettore.azione.fatto.show_arrival_folder", {mostrato}),
                 {{"folder", mostrato}}};
}

EsitoAzione AzioniAssistenti::eseguiRiquadro(MotoreTrasferimento& motore, const Riquadro& riquadro,
                                             const std::string& descrizione) {
    Preferenze::impostaWidgetAcceso(riquadro.acceso);
    Preferenze::impostaWidgetModo(riquadro.modo);
    Preferenze::impostaWidgetAngolo(riquadro.angolo);
    Preferenze::impostaWidgetMisura(riquadro.misura);
    motore.applicaRiquadro();
    annunciaImpostazioni();
    return Fatto{L10n::format("connettore.azione.fatto.set_corner_widget", {descrizione}), riquadro.dati()};
}

EsitoAzione AzioniAssistenti::eseguiBordo(MotoreControllo& motore, BordoDiUscita bordo) {
    motore.impostaBordo(bordo);
    annunciaImpostazioni();
    return Fatto{L10n::format("connettore.azione.fatto.set_exit_edge", {bordo.descrizione()}),
                 {{"edge", bordo == BordoDiUscita::sinistro ? "left" : "right"}}};
}

} // namespace orvanto
