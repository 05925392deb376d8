#include "connector/AzioniAssistenti.hpp"

#include "connector/AttrezziOrvanto.hpp"
#include "connector/ComponiMail.hpp"
#include "diagnostics/ArchivioLog.hpp"
#include "diagnostics/InfoMac.hpp"
#include "edition/MostraCartella.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/session/BusConnection.hpp"

namespace orvanto {
namespace {

using namespace esito_azione;

// Outside text as a mail's lines: each line plain, its breaks kept.
std::string inChiaro(std::string_view testo) {
    std::string righe;
    for (std::size_t inizio = 0; inizio <= testo.size();) {
        const auto fine = std::min(testo.find('\n', inizio), testo.size());
        if (inizio > 0) righe += '\n';
        righe += Testo::perMostrare(testo.substr(inizio, fine - inizio));
        inizio = fine + 1;
    }
    return righe;
}

} // namespace

std::function<bool(const std::string&, const std::string&, const std::string&, const std::filesystem::path&)>
    componiMail = [](const std::string& destinatario, const std::string& oggetto, const std::string& corpo,
                     const std::filesystem::path& allegato) {
        return componiConXdgEmail(destinatario, oggetto, corpo, allegato);
    };

std::function<void(const std::filesystem::path&)> mostraNelFinder = [](const std::filesystem::path& file) {
    // The file manager may take a while to answer: not on the main queue.
    GlobalQueue::async("orvanto.connettore.mostra", [file] { mostraCartella(file, *BusConnection::session()); });
};

EsitoAzione AzioniAssistenti::diagnosticaAccesa() {
    const auto file = dipendenze_.diagnostica.avvia();
    if (!file) {
        const auto cartella = ArchivioLog::cartella();
        return NonOra{Frase("connettore.guasto.sistema",
                            {cartella ? AttrezziOrvanto::standardizzato(*cartella) : "~/.local/state/Orvanto/logs"})};
    }
    return Fatto{L10n::text("connettore.azione.fatto.start_diagnostic_log"),
                 {{"log", file->filename().string()}, {"menu_item", L10n::text("diagnostics_panel.switch_label")}}};
}

EsitoAzione AzioniAssistenti::diagnosticaSpenta(bool eraAttiva) {
    const Diagnostica& log = dipendenze_.diagnostica;
    std::optional<std::filesystem::path> file;
    if (eraAttiva) {
        file = log.ferma();
    } else if (const auto elenco = log.elenco(); !elenco.empty()) {
        file = elenco.front();
    }
    if (!file) return NonOra{Frase("diagnostics_panel.label.no_log")};
    mostraNelFinder(*file);
    const std::string testo = L10n::text("connettore.azione.fatto.stop_diagnostic_log");
    if (!eraAttiva) return GiaCosi{testo};
    return Fatto{testo, {{"log", file->filename().string()}}};
}

void AzioniAssistenti::mailAssistenza(const std::optional<std::string>& descrizione,
                                      std::function<void(EsitoAzione)> fine) {
    const Diagnostica& log = dipendenze_.diagnostica;
    std::optional<std::filesystem::path> file;
    if (log.attiva()) {
        file = log.ferma();
    } else if (const auto elenco = log.elenco(); !elenco.empty()) {
        file = elenco.front();
    }
    if (!file) return fine(NonOra{Frase("diagnostics_panel.label.no_log")});
    // Named here, on the main thread, before a worker can ask for it.
    MainQueue& principale = MainQueue::shared();
    const auto esito = [file = *file](bool allegato) -> EsitoAzione {
        nlohmann::json dati = {{"to", std::string(AttrezziOrvanto::indirizzoAssistenza())},
                               {"log", file.filename().string()},
                               {"attached", allegato}};
        if (allegato) return Fatto{L10n::text("connettore.azione.fatto.prepare_support_email"), std::move(dati)};
        mostraNelFinder(file);
        return Fatto{L10n::text("connettore.azione.mail.senza.allegati"), std::move(dati)};
    };
    // The mail program may take seconds to answer.
    const bool partito = GlobalQueue::async(
        "orvanto.connettore.mail", [&principale, mail = contenutoMail(descrizione, *file), file = *file, esito, fine] {
            const bool allegato = componiMail(mail.destinatario, mail.oggetto, mail.corpo, file);
            principale.async([esito, fine, allegato] { fine(esito(allegato)); });
        });
    if (!partito) fine(esito(false));
}

AzioniAssistenti::Mail AzioniAssistenti::contenutoMail(const std::optional<std::string>& descrizione,
                                                      const std::filesystem::path& log) {
    const std::string nome = log.filename().string();
    // The body names the whole path too: a mailto: fallback drops the file.
    std::string corpo = "—\n" + InfoMac::descrizioneBreve() + "\n" + InfoMac::descrizione() + "\n" + nome + "\n" +
                        AttrezziOrvanto::standardizzato(log);
    if (const std::string testo = descrizione ? inChiaro(*descrizione) : std::string(); !testo.empty())
        corpo = testo + "\n\n" + corpo;
    return {std::string(AttrezziOrvanto::indirizzoAssistenza()), "Orvanto — " + nome, std::move(corpo)};
}

} // namespace orvanto
