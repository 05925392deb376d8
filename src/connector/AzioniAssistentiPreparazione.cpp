#include "connector/AzioniAssistenti.hpp"

#include "connector/Anonimato.hpp"
#include "connector/ArgomentiAzione.hpp"
#include "foundation/L10n.hpp"
#include "screen/MotoreSchermo.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace orvanto {
namespace {

using namespace esito_azione;

// Spaces and the quotation marks an assistant may wrap a name in.
bool daTogliere(UChar32 c) {
    static constexpr std::array<UChar32, 16> insieme{' ',    '\t',   '\n',   0x00A0, 0x202F, 0x00AB, 0x00BB, 0x201C,
                                                     0x201D, 0x201E, 0x2018, 0x2019, 0x300C, 0x300D, '"',    '\''};
    return std::find(insieme.begin(), insieme.end(), c) != insieme.end();
}

} // namespace

namespace argomenti_azione {

std::string citati(const std::vector<std::string>& nomi) {
    std::string elenco;
    for (const auto& nome : nomi) elenco += (elenco.empty() ? "" : ", ") + citazione(nome);
    return elenco;
}

std::optional<std::string> stringa(const nlohmann::json& argomenti, std::string_view chiave) {
    if (!argomenti.is_object()) return std::nullopt;
    const auto valore = argomenti.find(chiave);
    if (valore == argomenti.end() || !valore->is_string()) return std::nullopt;
    return valore->get<std::string>();
}

std::string senzaSpaziAiLati(std::string testo) {
    const auto spazio = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!testo.empty() && spazio(static_cast<unsigned char>(testo.back()))) testo.pop_back();
    const auto primo = std::find_if_not(testo.begin(), testo.end(), [&](char c) { return spazio(c); });
    return std::string(primo, testo.end());
}

std::optional<std::string> nomeDato(const nlohmann::json& argomenti, std::string_view chiave) {
    auto valore = stringa(argomenti, chiave);
    if (valore) valore = senzaSpaziAiLati(std::move(*valore));
    if (valore && valore->empty()) valore.reset();
    return valore;
}

} // namespace argomenti_azione

using namespace argomenti_azione;

std::function<void(const std::string&, const std::string&)> avviaSpecchio = [](const std::string&,
                                                                               const std::string&) {};
std::function<void(const std::string&, const std::string&)> fermaSpecchio = [](const std::string&,
                                                                               const std::string&) {};
std::function<bool()> mancaFotocamera = [] { return false; };
std::function<bool()> specchioInPausa = [] { return false; };
std::function<std::optional<std::string>()> schermoIOSViaCavo = [] { return std::optional<std::string>(); };

std::string pulisciNome(std::string_view nome) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(nome.data(), static_cast<int32_t>(nome.size())));
    int32_t inizio = 0;
    int32_t fine = u.length();
    while (inizio < fine && daTogliere(u.char32At(inizio))) inizio = u.moveIndex32(inizio, 1);
    while (fine > inizio) {
        const int32_t prima = u.moveIndex32(fine, -1);
        if (!daTogliere(u.char32At(prima))) break;
        fine = prima;
    }
    icu::UnicodeString pulito(u, inizio, fine - inizio);
    pulito.toLower(icu::Locale::getRoot());
    std::string testo;
    pulito.toUTF8String(testo);
    return testo;
}

bool AzioniAssistenti::nomeCorrisponde(std::string_view domanda, std::string_view nome, Anonimato& anonimato) {
    const std::string cercato = pulisciNome(domanda);
    if (cercato.empty()) return false;
    return cercato == pulisciNome(nome) || cercato == pulisciNome(anonimato.nomeMac(nome));
}

Frase AzioniAssistenti::macSconosciuto(const std::vector<std::string>& nomi) {
    if (nomi.empty()) return Frase("connettore.azione.nessun.mac");
    return Frase("connettore.azione.mac.sconosciuto", {argomenti_azione::citati(nomi)});
}

std::string AzioniAssistenti::nomiSpecchio(const std::vector<DispositivoUSB>& dispositivi) {
    std::vector<std::string> nomi;
    for (const auto& dispositivo : dispositivi) nomi.push_back(dispositivo.nome);
    return argomenti_azione::citati(nomi);
}

Frase AzioniAssistenti::statoSchermo() { return statoSchermo(MotoreSchermo::condiviso().stato()); }

Frase AzioniAssistenti::statoSchermo(const StatoSchermo& stato) {
    switch (stato.caso) {
    case StatoSchermo::Caso::spento:
        return Frase("connettore.azione.schermo.spento");
    case StatoSchermo::Caso::senzaRete:
        return Frase("connettore.azione.schermo.senza.rete");
    default:
        return Frase("connettore.azione.schermo.nessuno");
    }
}

EsitoAzione AzioniAssistenti::esitoDaComando(const EsitoComando& esito, AzioneAI azione) const {
    const std::string grezzo(azione.rawValue());
    // Each action has its texts, by raw value.
    const std::string fatto = "connettore.azione.fatto.", gia = "connettore.azione.gia.";
    switch (esito.caso()) {
    case EsitoComando::Caso::fatto:
    case EsitoComando::Caso::elenco:
        return Fatto{L10n::text(fatto + grezzo), nlohmann::json::object()};
    case EsitoComando::Caso::giaCosi:
        // Still searching: no screen of this computer is the virtual one yet.
        if (azione == AzioneAI::estendi && !dipendenze_.schermoVirtualePresente())
            return GiaCosi{L10n::text("connettore.azione.gia.extend_screen.cerca")};
        return GiaCosi{L10n::text(gia + grezzo)};
    case EsitoComando::Caso::annullato:
        return NonOra{Frase("connettore.azione.annullato")};
    case EsitoComando::Caso::nonOra:
        break;
    }
    return NonOra{esito.motivo().value_or(Frase("connettore.azione.annullato"))};
}

AzioniAssistenti::Preparazione AzioniAssistenti::prepara(AzioneAI azione, const nlohmann::json& argomenti,
                                                         const std::string& cliente, Anonimato& anonimato) {
    switch (azione) {
    case AzioneAI::controlloAcceso:
    case AzioneAI::controlloSpento:
    case AzioneAI::comanda:
        if (dipendenze_.controlloInPausa()) return NonOra{Frase("connettore.azione.pc.pausa")};
        break;
    case AzioneAI::trasferimentoAcceso:
    case AzioneAI::trasferimentoSpento:
        if (dipendenze_.trasferimentoInPausa()) return NonOra{Frase("connettore.azione.ft.pausa")};
        break;
    default:
        break;
    }
    // The client's name is its own claim: quoted, so it never reads as ours.
    const std::string titolo = L10n::format("connettore.azione.chiede", {citazione(cliente), azione.titolo()});
    const auto piano = [&](std::string testo, std::function<EsitoAzione()> fai) {
        return Piano{titolo, std::move(testo), std::nullopt, {}, std::move(fai), {}};
    };
    const Diagnostica& log = dipendenze_.diagnostica;
    const auto nessunLog = [&] { return !log.attiva() && log.elenco().empty(); };
    switch (azione) {
    case AzioneAI::estendi:
        return preparaEstendi(argomenti, cliente, anonimato);
    case AzioneAI::duplica:
        return preparaSpecchio(argomenti, titolo, anonimato);
    case AzioneAI::preparaChiavetta:
        return preparaChiavetta(argomenti, titolo, anonimato);
    case AzioneAI::manda:
        return preparaInvio(argomenti, cliente, anonimato);
    case AzioneAI::logAcceso:
        if (log.attiva()) return GiaCosi{L10n::text("connettore.azione.fatto.start_diagnostic_log")};
        return piano(azione.titolo(), [this] { return diagnosticaAccesa(); });
    case AzioneAI::logSpento:
        if (nessunLog()) return NonOra{Frase("diagnostics_panel.label.no_log")};
        return piano(azione.titolo(), [this, eraAttiva = log.attiva()] { return diagnosticaSpenta(eraAttiva); });
    case AzioneAI::mailAssistenza: {
        if (nessunLog()) return NonOra{Frase("diagnostics_panel.label.no_log")};
        std::optional<std::string> descrizione = argomenti_azione::stringa(argomenti, "description");
        if (descrizione) descrizione = argomenti_azione::senzaSpaziAiLati(std::move(*descrizione));
        Piano mail = piano(azione.titolo(), {});
        mail.faiAsincrono = [this, descrizione](std::function<void(EsitoAzione)> fine) {
            mailAssistenza(descrizione, std::move(fine));
        };
        return mail;
    }
    case AzioneAI::ferma:
    case AzioneAI::diventaMonitor:
    case AzioneAI::trasferimentoAcceso:
    case AzioneAI::trasferimentoSpento:
    case AzioneAI::controlloAcceso:
    case AzioneAI::controlloSpento:
    case AzioneAI::riprendi:
    case AzioneAI::stacca:
    case AzioneAI::comanda:
    case AzioneAI::fermaDuplica:
    case AzioneAI::cartellaArrivo:
    case AzioneAI::mostraCartella:
    case AzioneAI::riquadro:
    case AzioneAI::bordo:
    case AzioneAI::apriGuida:
        return preparaCambio(azione, argomenti, cliente, anonimato, titolo);
    }
    // Every case is above: an action is made only from them.
    __builtin_unreachable();
}

} // namespace orvanto
