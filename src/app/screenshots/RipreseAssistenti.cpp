#include "app/screenshots/RipreseAssistenti.hpp"

#include "connector/AzioniAssistenti.hpp"
#include "connector/Comandi.hpp"
#include "connector/installers/Collegamenti.hpp"
#include "connector/ui/PannelloAssistenti.hpp"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace orvanto {
namespace {

namespace fs = std::filesystem;

Scena pannello(const char* sezione) {
    struct Portatore final : QWidget {
        QTemporaryDir casa;
        std::unique_ptr<PannelloAssistenti> finestra;
    };
    auto portatore = std::make_unique<Portatore>();
    const fs::path casa = portatore->casa.path().toStdString();
    fs::create_directories(casa / ".codex");
    std::ofstream(casa / ".codex/config.toml") << Collegamenti::bloccoCodex("/opt/orvanto-vecchio/orvanto-mcp");

    auto& comandi = Comandi::condiviso();
    comandi.svuotaRegistro();
    comandi.impostaSempre(Comando::estendi, true);
    auto& azioni = AzioniAssistenti::condiviso();
    azioni.revocaTutte();
    azioni.consentiSempre(AzioneAI::estendi, true);
    azioni.consentiSempre(AzioneAI::ferma, true);
    comandi.registra(Frase("connettore.registro.collegato", {"ChatGPT"}), true);
    comandi.registra(Frase("connettore.registro.assistente", {Frase::letterale("Claude"), Frase("connettore.attrezzo.list_macs")}),
                     true);
    comandi.registra(Frase("connettore.registro.rifiutato", {Frase("connettore.comando.estendi"),
                                                             Frase("connettore.rifiuto.lockdown")}),
                     false);

    portatore->finestra = std::make_unique<PannelloAssistenti>(casa);
    portatore->finestra->aggiornaClienti();
    portatore->finestra->mostraSezione(sezione);
    // Wrapped titles settle their height over a few layout passes, as on screen.
    portatore->finestra->show();
    for (int passo = 0; passo < 4; ++passo) QCoreApplication::processEvents();
    QWidget* soggetto = portatore->finestra.get();
    return Scena{std::move(portatore), soggetto};
}

} // namespace

std::vector<Ripresa> ripreseAssistenti() {
    return {
        {"assistants-voice", [] { return pannello("voce"); }},
        {"assistants-ai", [] { return pannello("ai"); }},
        {"assistants-permissions", [] { return pannello("permessi"); }},
        {"assistants-activity", [] { return pannello("registro"); }},
    };
}

} // namespace orvanto
