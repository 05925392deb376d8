#include "connector/AzioniAssistenti.hpp"

#include "connector/Anonimato.hpp"
#include "connector/ArgomentiAzione.hpp"
#include "connector/AttrezziOrvanto.hpp"
#include "foundation/CartellaDati.hpp"
#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/localsocket/CartellaDiSessione.hpp"
#include "transfer/MotoreTrasferimento.hpp"
#include "transfer/TestoByte.hpp"
#include "transfer/Voci.hpp"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanto {
namespace {

using namespace esito_azione;
namespace fs = std::filesystem;

constexpr std::size_t massimoPercorsi = 100, mostratiNelProblema = 5, mostratiNelTesto = 8;

// The path with every link resolved; none when it does not exist.
std::optional<fs::path> reale(const fs::path& percorso) {
    char risolto[PATH_MAX];
    if (!::realpath(percorso.c_str(), risolto)) return std::nullopt;
    return fs::path(risolto);
}

// Resolved where it exists, so that a link gives no way round.
fs::path confrontabile(const fs::path& percorso) { return reale(percorso).value_or(percorso.lexically_normal()); }

bool dentro(const fs::path& percorso, const fs::path& cartella) {
    if (cartella.empty()) return false;
    const auto [fine, _] = std::mismatch(cartella.begin(), cartella.end(), percorso.begin(), percorso.end());
    return fine == cartella.end();
}

// This application's settings, data, state and runtime folders, resolved:
// identity keys and secrets are never sent, whatever the folders' names.
std::vector<fs::path> cartelleNostre() {
    std::vector<fs::path> cartelle{Defaults::settingsFolder(), cartellaDiSessione()};
    if (const auto dati = CartellaDati::orvanto()) cartelle.push_back(*dati);
    if (const char* stato = std::getenv("XDG_STATE_HOME"); stato && stato[0] == '/')
        cartelle.push_back(fs::path(stato) / "Orvanto");
    for (auto& cartella : cartelle)
        if (!cartella.empty()) cartella = confrontabile(cartella);
    return cartelle;
}

bool nascosto(const fs::path& percorso) {
    for (const auto& parte : percorso.relative_path())
        if (parte.string().starts_with('.')) return true;
    return false;
}

std::optional<Frase> problema(std::string_view chiave, const std::vector<std::string>& voci) {
    if (voci.empty()) return std::nullopt;
    std::string elenco;
    for (std::size_t i = 0; i < std::min(voci.size(), mostratiNelProblema); ++i)
        elenco += (i ? ", " : "") + voci[i];
    if (voci.size() > mostratiNelProblema) elenco += ", \u2026";
    return Frase(std::string(chiave), {elenco});
}

} // namespace

AzioniAssistenti::Percorsi AzioniAssistenti::percorsiDaMandare(const nlohmann::json& valore) {
    if (!valore.is_array() || valore.empty()) return {{}, Frase("connettore.azione.manda.nessuno")};
    if (valore.size() > massimoPercorsi) return {{}, Frase("connettore.azione.manda.troppi")};
    const char* variabile = std::getenv("HOME");
    const fs::path casa = fs::path(variabile && variabile[0] == '/' ? variabile : "/").lexically_normal();
    const fs::path casaReale = confrontabile(casa);
    const auto nostre = cartelleNostre();
    std::vector<std::string> relativi, ampi, vietati, mancanti;
    Percorsi percorsi;
    for (const auto& elemento : valore) {
        if (!elemento.is_string()) {
            relativi.push_back(elemento.dump());
            continue;
        }
        const std::string dato = elemento.get<std::string>();
        std::string testo = argomenti_azione::senzaSpaziAiLati(dato);
        if (testo == "~" || testo.starts_with("~/")) testo = casa.string() + testo.substr(1);
        if (!testo.starts_with('/')) {
            relativi.push_back(dato);
            continue;
        }
        const fs::path standard = fs::path(testo).lexically_normal();
        const auto risolto = reale(standard);
        if (!risolto) {
            mancanti.push_back(standard.string());
            continue;
        }
        if (std::distance(risolto->begin(), risolto->end()) <= 2 || *risolto == casaReale) {
            ampi.push_back(standard.string());
        } else if (nascosto(*risolto) || std::any_of(nostre.begin(), nostre.end(), [&](const fs::path& c) {
                       return dentro(*risolto, c);
                   })) {
            vietati.push_back(standard.string());
        } else if (::access(risolto->c_str(), R_OK) != 0) {
            mancanti.push_back(standard.string());
        } else if (std::find(percorsi.buoni.begin(), percorsi.buoni.end(), *risolto) == percorsi.buoni.end()) {
            percorsi.buoni.push_back(*risolto);
        }
    }
    for (const auto& [chiave, voci] : {std::pair{"connettore.azione.manda.relativi", &relativi},
                                       {"connettore.azione.manda.troppo.ampia", &ampi},
                                       {"connettore.azione.manda.vietato", &vietati},
                                       {"connettore.azione.manda.mancano", &mancanti}})
        if (auto trovato = problema(chiave, *voci)) {
            percorsi.problema = std::move(trovato);
            break;
        }
    return percorsi;
}

std::string AzioniAssistenti::contaElementi(int file, int cartelle) {
    const auto testo = [](int quanti, const char* uno, const char* molti) {
        return quanti == 1 ? L10n::text(uno) : L10n::format(molti, {std::to_string(quanti)});
    };
    const std::string diFile = testo(file, "connettore.azione.conta.file.uno", "connettore.azione.conta.file");
    const std::string diCartelle =
        testo(cartelle, "connettore.azione.conta.cartella.uno", "connettore.azione.conta.cartelle");
    if (cartelle == 0) return diFile;
    if (file == 0) return diCartelle;
    return L10n::format("connettore.azione.conta.e", {diFile, diCartelle});
}

AzioniAssistenti::Preparazione AzioniAssistenti::preparaInvio(const nlohmann::json& argomenti,
                                                             const std::string& cliente, Anonimato& anonimato) {
    MotoreTrasferimento& motore =
        dipendenze_.trasferimento ? dipendenze_.trasferimento() : MotoreTrasferimento::condiviso();
    if (dipendenze_.trasferimentoInPausa()) return NonOra{Frase("connettore.azione.ft.pausa")};
    if (!motore.acceso())
        return NonOra{
            Frase(motore.intentoAcceso() ? "connettore.azione.ft.senza.cavo" : "connettore.azione.ft.spento")};
    const bool conPercorsi = argomenti.is_object() && argomenti.contains("paths");
    const Percorsi percorsi = percorsiDaMandare(conPercorsi ? argomenti.at("paths") : nlohmann::json());
    if (percorsi.problema) return NonOra{*percorsi.problema};
    const fs::path arrivo = confrontabile(motore.cartellaArrivo());
    const fs::path scrivania = confrontabile(motore.cartellaScrivania());
    for (const auto& percorso : percorsi.buoni)
        if (percorso == arrivo || percorso == scrivania) return NonOra{Frase("connettore.azione.ft.cartella.vietata")};

    const auto dispositivi = motore.dispositivi();
    const auto& pari = dispositivi.elenco;
    std::vector<std::string> nomi;
    for (const auto& mac : pari) nomi.push_back(mac.nome);
    const auto conServizio = [&](const std::optional<std::string>& servizio) -> const MacTrovato* {
        if (!servizio) return nullptr;
        const auto trovato =
            std::find_if(pari.begin(), pari.end(), [&](const MacTrovato& m) { return m.servizio == *servizio; });
        return trovato == pari.end() ? nullptr : &*trovato;
    };
    const MacTrovato* destinazione = nullptr;
    if (const auto a = argomenti_azione::nomeDato(argomenti, "to")) {
        const auto trovato = std::find_if(pari.begin(), pari.end(),
                                          [&](const MacTrovato& m) { return nomeCorrisponde(*a, m.nome, anonimato); });
        if (trovato == pari.end()) return nonTrovato(motore.ricercaDa(), NonOra{macSconosciuto(nomi)});
        destinazione = &*trovato;
    } else if (const auto* compagno = conServizio(dispositivi.scelto)) {
        destinazione = compagno;
    } else if (pari.size() == 1) {
        destinazione = &pari.front();
    } else {
        return NonOra{macSconosciuto(nomi)};
    }
    if (dispositivi.scelto != destinazione->servizio && !dispositivi.sceltaPossibile) {
        const auto* compagno = conServizio(dispositivi.scelto);
        return NonOra{Frase("connettore.azione.ft.occupato", {compagno ? compagno->nome : std::string("?")})};
    }

    std::int64_t totale = 0;
    int cartelle = 0, nascosti = 0;
    std::vector<std::string> righe;
    for (const auto& percorso : percorsi.buoni) {
        std::int64_t misura = 0;
        std::error_code errore;
        if (fs::is_directory(percorso, errore)) {
            ++cartelle;
            const auto elenco = Voci::elenca(percorso);
            misura = elenco.totale;
            // The folder goes whole: its hidden entries are shown, not skipped.
            for (const auto& voce : elenco.voci)
                if (fs::path(voce.relativo).filename().string().starts_with('.')) ++nascosti;
        } else if (struct stat stato {}; ::stat(percorso.c_str(), &stato) == 0) {
            misura = stato.st_size;
        }
        totale += misura;
        if (righe.size() < mostratiNelTesto)
            righe.push_back("\u2022 " + AttrezziOrvanto::standardizzato(percorso) + "  (" + testoByte(misura) + ")");
    }
    const int quanti = static_cast<int>(percorsi.buoni.size());
    const std::string conta = contaElementi(quanti - cartelle, cartelle);
    std::string testo = L10n::format("connettore.azione.manda.testo", {testoByte(totale)}) + "\n\n";
    for (std::size_t i = 0; i < righe.size(); ++i) testo += (i ? "\n" : "") + righe[i];
    if (percorsi.buoni.size() > mostratiNelTesto)
        testo += "\n" + L10n::format("connettore.azione.manda.altri",
                                     {std::to_string(percorsi.buoni.size() - mostratiNelTesto)});
    if (nascosti > 0) testo += "\n" + L10n::format("connettore.azione.manda.nascosti", {std::to_string(nascosti)});

    // The yes holds for this peer and these resolved paths only.
    std::string bersaglio = destinazione->servizio;
    for (const auto& percorso : percorsi.buoni) bersaglio += "\n" + percorso.string();
    return Piano{L10n::format("connettore.azione.manda.titolo", {citazione(cliente), conta, destinazione->nome}),
                 std::move(testo),
                 L10n::text("connettore.azione.manda.si"),
                 std::move(bersaglio),
                 [motore = &motore, destinazione = *destinazione, buoni = percorsi.buoni, conta, anonimato = &anonimato,
                  totale] { return eseguiManda(*motore, destinazione, buoni, conta, *anonimato, totale); },
                 {}};
}

EsitoAzione AzioniAssistenti::eseguiManda(MotoreTrasferimento& motore, const MacTrovato& destinazione,
                                          const std::vector<std::filesystem::path>& percorsi, const std::string& conta,
                                          Anonimato& anonimato, std::int64_t totale) {
    if (motore.dispositivi().scelto != destinazione.servizio) motore.scegli(destinazione.servizio);
    // Never sent elsewhere: the engine may have kept another partner.
    if (motore.dispositivi().scelto != destinazione.servizio)
        return NonOra{Frase("connettore.azione.ft.non.scelto", {destinazione.nome})};
    std::vector<MotoreTrasferimento::Elemento> elementi;
    for (const auto& percorso : percorsi) elementi.push_back({percorso, true});
    motore.accoda(elementi);
    return Fatto{L10n::format("connettore.azione.fatto.manda", {conta, destinazione.nome}),
                 {{"queued", static_cast<int>(percorsi.size())},
                  {"to", anonimato.nomeMac(destinazione.nome)},
                  {"total_bytes", totale}}};
}

} // namespace orvanto
