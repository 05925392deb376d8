#include "connector/AttrezziOrvanto.hpp"
#include "control/MotoreControllo.hpp"
#include "foundation/L10n.hpp"
#include "foundation/LanguageManager.hpp"
#include "platform/text/FormatoData.hpp"
#include "transfer/MotoreTrasferimento.hpp"

#include <cmath>
#include <span>

namespace orvanto {
namespace {

// The first `n` Unicode scalars of the text, never part of one.
std::string_view primi(std::string_view testo, std::size_t n) {
    std::size_t visti = 0;
    for (std::size_t i = 0; i < testo.size(); ++i) {
        if ((static_cast<unsigned char>(testo[i]) & 0xC0) == 0x80) continue;
        if (visti++ == n) return testo.substr(0, i);
    }
    return testo;
}

template <typename T> std::span<const T> ultime(const std::vector<T>& elenco, std::size_t n) {
    return std::span<const T>(elenco).last(std::min(n, elenco.size()));
}

const nlohmann::json* argomento(const nlohmann::json& argomenti, const char* nome) {
    if (!argomenti.is_object()) return nullptr;
    const auto trovato = argomenti.find(nome);
    return trovato == argomenti.end() ? nullptr : &*trovato;
}

// Clamped before it becomes an integer: 1e300 and infinity have none.
std::size_t quanteRighe(const nlohmann::json* righe) {
    if (!righe || !righe->is_number()) return 50;
    const double valore = righe->get<double>();
    if (std::isnan(valore)) return 50;
    if (valore < 2) return 1;
    if (valore > 200) return 200;
    return static_cast<std::size_t>(valore);
}

std::string unite(const std::vector<std::string>& righe) {
    std::string testo;
    for (const auto& riga : righe)
        testo += (testo.empty() ? "" : "\n") + riga;
    return testo;
}

FormatoData formatoDelRegistro(const std::string& schema) {
    return FormatoData(schema, LanguageManager::current().codice);
}

} // namespace

RispostaAttrezzo AttrezziOrvanto::leggiRegistro(const nlohmann::json& argomenti) {
    const auto* scelta = argomento(argomenti, "feature");
    const std::string funzione =
        scelta && scelta->is_string() ? scelta->get<std::string>() : "mouse_keyboard";
    const std::size_t n = quanteRighe(argomento(argomenti, "lines"));
    std::vector<std::string> righe;
    if (funzione == "mouse_keyboard") {
        const auto registro = a_.controllo().registroRecente();
        for (const auto& riga : ultime(registro, n))
            righe.push_back(anonimato.pulisci(Anonimato::mascheraCodici(primi(riga.testo, 500))));
    } else if (funzione == "file_transfer") {
        // Newest first: the newest n, written oldest first.
        const auto registro = a_.trasferimento().registro();
        for (std::size_t i = std::min(n, registro.size()); i-- > 0;)
            righe.push_back(rigaTrasferimento(registro[i].voce, registro[i].quando));
    } else if (funzione == "mirror") {
        const auto registro = a_.registroSpecchio();
        for (const auto& riga : ultime(registro, n))
            righe.push_back(anonimato.pulisci(Anonimato::mascheraCodici(riga)));
    } else if (funzione == "commands") {
        const auto registro = a_.registroComandi();
        const auto formato = formatoDelRegistro(a_.formatoData());
        // The date is no code: only the entry's own text is masked.
        for (const auto& voce : ultime(registro, n))
            righe.push_back(anonimato.pulisci(formato.testo(voce.ora) + "  " +
                                              Anonimato::mascheraCodici(primi(voce.descrizione(), 500))));
    } else {
        return {"Unknown feature '" + std::string(primi(funzione, 40)) +
                    "': use 'mouse_keyboard', 'file_transfer', 'mirror' or 'commands'.",
                {{"error", "unknown_feature"}},
                true};
    }
    const std::string frase = righe.empty() ? L10n::text("connettore.r.registro.vuoto") : unite(righe);
    return {frase, {{"feature", funzione}, {"lines", std::move(righe)}}, false};
}

std::string AttrezziOrvanto::rigaTrasferimento(const FTReceivedLogView::Entry& voce,
                                               std::chrono::system_clock::time_point quando) {
    const std::string data = formatoDelRegistro(a_.formatoData()).testo(quando);
    const std::string nome = anonimato.nomeFile(primi(voce.name, 200));
    if (voce.kind == FTReceivedLogView::Entry::Kind::failed)
        return data + "  " +
               L10n::format("connettore.r.ft.voce.no",
                            {nome, anonimato.pulisci(Anonimato::mascheraCodici(primi(voce.reason, 300)))});
    return data + "  " + L10n::format("connettore.r.ft.voce.ok", {nome, voce.size, std::to_string(voce.mbs)});
}

RispostaAttrezzo AttrezziOrvanto::diagnosi(const nlohmann::json&) {
    std::vector<std::pair<std::string_view, std::string>> problemi;
    const auto problema = [&](std::string_view codice, std::string testo) {
        problemi.emplace_back(codice, std::move(testo));
    };
    const bool cavo = !a_.cablate().empty();
    if (a_.lockdown()) problema("lockdown", L10n::text("connettore.d.lockdown"));
    if (ruolo() == AppRole::sender && !schermoVirtualePresente())
        problema("screen_searching", L10n::text("connettore.d.schermo.cerca"));
    if (!cavo) problema("no_cable", L10n::text("connettore.d.nessun.cavo"));
    if (!a_.accessibilita()) problema("permission", L10n::text("pcl.manca.accessibilita.due.versi"));

    auto& controllo = a_.controllo();
    const auto statoPC = controllo.stato().caso;
    if (statoPC == StatoPonte::Caso::inAscolto && controllo.trovati().empty())
        problema("mk_no_macs", L10n::text("connettore.d.pc.nessun.mac"));
    if (statoPC == StatoPonte::Caso::senzaCavo && cavo)
        problema("mk_no_cable", L10n::text("connettore.d.pc.senza.cavo"));

    auto& trasferimento = a_.trasferimento();
    const auto statoFT = trasferimento.stato();
    using CasoFT = FTStatusRowView::State::Caso;
    if (statoFT.caso == CasoFT::waiting && trasferimento.dispositivi().elenco.empty())
        problema("ft_no_macs", L10n::text("connettore.d.ft.nessun.mac"));
    if (statoFT.caso == CasoFT::refused) {
        const std::string nome = anonimato.attivo() ? anonimato.aliasMac(statoFT.soggetto) : statoFT.soggetto;
        problema("ft_refused", L10n::format("connettore.d.ft.rifiutato", {Anonimato::mascheraCodici(nome)}));
    }
    if (statoFT.caso == CasoFT::noCable && cavo)
        problema("ft_no_cable", L10n::text("connettore.d.ft.senza.cavo"));
    if (statoFT.caso == CasoFT::blocked) problema("ft_blocked", L10n::text("connettore.d.ft.bloccato"));

    const auto registro = controllo.registroRecente();
    std::vector<const std::string*> avvisi;
    for (const auto& riga : registro)
        if (riga.tono != Tono::normale) avvisi.push_back(&riga.testo);
    std::vector<std::string> recenti;
    for (const auto* avviso : ultime(avvisi, 5))
        recenti.push_back(anonimato.pulisci(Anonimato::mascheraCodici(primi(*avviso, 500))));

    std::vector<std::string> righe;
    auto elenco = nlohmann::json::array();
    for (const auto& [codice, testo] : problemi) {
        righe.push_back("\u2022 " + testo);
        elenco.push_back({{"code", codice}, {"text", testo}});
    }
    if (problemi.empty()) righe.push_back(L10n::text("connettore.d.tutto.bene"));
    if (!recenti.empty()) righe.push_back(L10n::text("connettore.d.recenti"));
    for (const auto& avviso : recenti)
        righe.push_back("  " + avviso);
    return {unite(righe), {{"problems", std::move(elenco)}, {"recent_warnings", std::move(recenti)}}, false};
}

std::string AttrezziOrvanto::notaLockdown() {
    return "## " + L10n::text("lockdown.info.title") + "\n" + L10n::text("lockdown.info.body");
}

} // namespace orvanto
