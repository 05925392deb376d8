#include "app/AvvisoIndipendente.hpp"
#include "app/ChiusureGlobali.hpp"
#include "app/MasterAppDelegate.hpp"
#include "app/RigaDiComando.hpp"
#include "app/Spegnimento.hpp"
#include "app/UnaSolaCopia.hpp"
#include "app/ui/AvvisoImpostazioniIlleggibili.hpp"
#include "app/ui/CollegamentiGuida.hpp"
#include "app/ui/FinestraAvvisoIndipendente.hpp"
#include "app/ui/MasterAppDelegateServiziVeri.hpp"
#include "app/ui/PonteCodaPrincipale.hpp"
#include "app/ui/SenzaVassoio.hpp"
#include "app/ui/Termina.hpp"
#include "app/ui/TokenDiAvvio.hpp"
#include "audio/GuardiaAudio.hpp"
#include "audio/PuliziaAvanzi.hpp"
#include "connector/GuidaPerAssistenti.hpp"
#include "edition/Tindro.hpp"
#include "foundation/AppEdition.hpp"
#include "foundation/AppRoleStore.hpp"
#include "foundation/AppVersion.hpp"
#include "foundation/L10n.hpp"
#include "foundation/LanguageManager.hpp"
#include "foundation/Lockdown.hpp"
#include "platform/audio/SystemAudioTap.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ProcessExit.hpp"
#include "platform/log/Log.hpp"
#include "platform/notifications/Notifier.hpp"
#include "platform/resources/Resources.hpp"
#include "platform/session/BusConnection.hpp"
#include "platform/virtualdisplayhost/VirtualDisplayHost.hpp"

#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using namespace orvanto;

namespace {
// A launch for a role that the running copy does not run.
constexpr int statoRuoloDiverso = 1;
// How long the way out waits for the threads that nobody joins, once the
// services have ended (a connect gives up after five seconds, a handshake's
// socket is shut at once), and again for what the application's objects
// released as they went.
constexpr std::chrono::seconds attesaFili{6};
constexpr std::chrono::seconds attesaUltimiFili{2};

// The application, from the single-instance check to the end of its
// services: its objects have all gone when it returns.
int eseguiApplicazione(int argc, char** argv, const std::vector<std::string>& argomenti,
                       const std::string& programma, MainQueue& coda);
} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> argomenti(argv + 1, argv + argc);
    // A copy of us run by the system audio capture to restore the sound
    // server after our end: nothing else of the application runs in it.
    if (!argomenti.empty() && argomenti.front() == GuardiaAudio::argomento) {
        GuardiaAudio::esegui(argomenti);
    }
    // A copy of us that shows a notice the desktop could not, and outlives us.
    if (const auto avviso = AvvisoIndipendente::richiesta(argomenti))
        return FinestraAvvisoIndipendente::esegui(argc, argv, *avviso);
    const std::string programma = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "orvanto";
    // Nothing starts, and nothing is handed to a running copy, for a command
    // line that asks for something else or that is not understood.
    switch (const RigaDiComando riga = RigaDiComando::leggi(argomenti); riga.azione) {
    case RigaDiComando::Azione::aiuto:
        std::fputs(RigaDiComando::uso(programma).c_str(), stdout);
        return 0;
    case RigaDiComando::Azione::versione:
        std::printf("Orvanto %s\n", std::string(AppVersion::current).c_str());
        return 0;
    case RigaDiComando::Azione::errore:
        std::fputs(L10n::format("cli.unknown", {programma, riga.rifiutato, programma}).c_str(), stderr);
        return RigaDiComando::statoErrore;
    case RigaDiComando::Azione::avvia:
        break;
    }
    // A peer that goes away must end a send with an error, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    BusConnection::keepToGivenSessionBus();
    // Every notice goes to the desktop's notification server; without one,
    // to a window of ours that stays after we quit.
    Notifier::impostaCondiviso(Notifier::desktop(
        BusConnection::session(),
        [](const std::string& titolo, const std::string& corpo) { return AvvisoIndipendente::apri(titolo, corpo); }));
    MainQueue& coda = MainQueue::shared(); // the main queue belongs to this thread
    const int esito = eseguiApplicazione(argc, argv, argomenti, programma, coda);
    // The threads that nobody joins end before the static objects they may use.
    return ProcessExit::finish(esito, attesaUltimiFili);
}

namespace {

int eseguiApplicazione(int argc, char** argv, const std::vector<std::string>& argomenti,
                       const std::string& programma, MainQueue& coda) {
    // Before the application object: a copy that gives way needs no display.
    auto verifica = UnaSolaCopia::verifica(
        {UnaSolaCopia::cartellaDiSessione(), argomenti, UnaSolaCopia::tokenDalLanciatore(), {}});
    if (const auto* ceduta = std::get_if<UnaSolaCopia::Ceduta>(&verifica)) {
        // The running copy came forward, but it cannot take on a role other
        // than the one it runs: the launch asking for it has failed.
        const auto chiesto = AppRoleStore::fromEnvironment();
        if (!chiesto || !ceduta->ruoloInCorso || *ceduta->ruoloInCorso == *chiesto) return 0;
        std::fputs(L10n::format("cli.other_role", {programma, std::string(ceduta->ruoloInCorso->rawValue()),
                                                   std::string(chiesto->rawValue())})
                       .c_str(),
                   stderr);
        return statoRuoloDiverso;
    }
    UnaSolaCopia* copia = std::get_if<UnaSolaCopia>(&verifica);

    // The sound server's connection opens at launch, and what a copy of us
    // that died left on the server is put right whenever it comes up.
    PuliziaAvanzi puliziaAudio(SystemAudioTap::condivisa());
    // Likewise the extra screen of a copy that was killed: off before any
    // window of ours shows, not at the next session.
    VirtualDisplayHost::clearLeftovers();

    const AppLanguage& language = LanguageManager::current();
    Log::line("Orvanto", "Orvanto " + std::string(AppVersion::current) + " — lingua: " + language.nome + " (" +
                             language.codice + ")");
    // The guide window's search and the assistants' read the same topics.
    GDSearchIndex::impostaVoci([] { return GuidaPerAssistenti::vociDellIndice(); });
    collegaGuida();

    QApplication applicazione(argc, argv);
    // Titles and menus name the application as the user knows it, not as its binary.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Orvanto"));
    // The application lives on in its tray icon with no window open.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QString::fromStdString((Resources::root() / "icons" / "orvanto.png").string())));
    // Shared settings that could not be read leave Lockdown on: the user is
    // told once, with where the damaged file went.
    std::optional<std::filesystem::path> impostazioniDanneggiate = Lockdown::chiudiSeIlleggibili();
    PonteCodaPrincipale ponte(coda);

    auto delegato = MasterAppDelegate::crea(AppEdition::current(), serviziVeri(coda));
    Spegnimento spegnimento({
        [&delegato] { delegato->applicationShouldTerminate(); },
        [&delegato] { delegato->applicationWillTerminate(); },
        // Straight out of the loop: a window that hides instead of closing
        // must not turn the quit down, as quit() would let it.
        [] { QCoreApplication::exit(0); },
    });
    terminaApplicazione = [&spegnimento] { spegnimento.termina(); };
    SenzaVassoio senzaVassoio({
        [] { return QSystemTrayIcon::isSystemTrayAvailable(); },
        [](const std::string& titolo, const std::string& corpo) { Notifier::condiviso()->avvisa(titolo, corpo); },
        termina,
    });
    applicazione.installEventFilter(&senzaVassoio);
    spegnimento.ascoltaSegnali(coda);
    // A language change starts the new copy (which waits for this one) and
    // leaves by the same way out as a Quit.
    LanguageManager::setRelaunch({{}, [&coda](std::chrono::milliseconds delay) { coda.asyncAfter(delay, termina); }});

    delegato->applicationWillFinishLaunching();
    coda.async([&delegato, links = UnaSolaCopia::indirizziTra(argomenti), impostazioniDanneggiate] {
        for (const auto& link : links) delegato->gestisciIndirizzo(link);
        delegato->applicationDidFinishLaunching();
        // Told once the start window is up, so that the notice stands above it.
        if (impostazioniDanneggiate) AvvisoImpostazioniIlleggibili::mostra(*impostazioniDanneggiate);
    });
    copia->accogli(coda, [debole = std::weak_ptr<MasterAppDelegate>(delegato)](
                             UnaSolaCopia::Consegna consegna) -> std::optional<AppRole> {
        auto delegato = debole.lock();
        if (!delegato) return std::nullopt;
        delegato->applicationShouldHandleReopen();
        applicaTokenDiAvvio(consegna.tokenAvvio);
        for (const auto& link : consegna.indirizzi) delegato->gestisciIndirizzo(link);
        return delegato->currentRole();
    });

    const int esito = QApplication::exec();
    spegnimento.chiusura();
    // The edition's runtime copy goes with the process, also when the end
    // of main() cannot wait for the threads left and skips the destructors.
    if (AppEdition::isTindro()) Tindro::condiviso().rimuoviCopia();
    // Work left on other threads by the services' end finishes, and what it
    // hands the main queue runs while those it is meant for still exist.
    ProcessExit::settle(coda, attesaFili);
    // Windows and tray icons that shutdown let go wait for the event loop to
    // delete them, and it has ended: they go now, while the application does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    terminaApplicazione = nullptr;
    return esito;
}

} // namespace
