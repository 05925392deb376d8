#include "connector/AzioniAssistenti.hpp"

#include "connector/Anonimato.hpp"
#include "connector/AttrezziOrvanto.hpp"
#include "diagnostics/InfoMac.hpp"
#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

using namespace orvanto;
using A = AzioniAssistenti;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The three support actions over a scripted diagnostic log, mail program and
// file manager.
class AzioniAssistentiSupportoTest : public testing::Test {
protected:
    AzioniAssistentiSupportoTest() {
        componiMail = [this](const std::string& a, const std::string& oggetto, const std::string& corpo,
                             const fs::path& allegato) {
            mail.push_back({a, oggetto, corpo, allegato});
            return accettaMail;
        };
        mostraNelFinder = [this](const fs::path& file) { mostrati.push_back(file); };
    }
    ~AzioniAssistentiSupportoTest() override {
        GlobalQueue::waitIdle(std::chrono::seconds(20));
        componiMail = componiPrima;
        mostraNelFinder = mostraPrima;
    }

    RispostaAttrezzo chiama(AzioneAI azione, json argomenti = json::object()) {
        std::vector<RispostaAttrezzo> risposte;
        azioni.esegui(azione, argomenti, "claude-ai", anonimato, [&](RispostaAttrezzo r) { risposte.push_back(r); });
        // The mail's answer comes on a later turn of the main queue.
        EXPECT_TRUE(MainQueue::shared().runUntil([&] { return !risposte.empty(); }, std::chrono::seconds(20)));
        MainQueue::shared().drain();
        EXPECT_EQ(risposte.size(), 1u);
        EXPECT_EQ(righe, 1);
        righe = 0;
        return risposte.empty() ? RispostaAttrezzo{} : risposte[0];
    }
    fs::path logVecchio() const { return casa() / "diagnostic-2026-12-20_10-00-00.log"; }
    fs::path logNuovo() const { return casa() / "diagnostic-2026-12-21_04-00-00.log"; }
    static fs::path casa() {
        const char* home = std::getenv("HOME");
        return fs::path(home ? home : "/") / ".local/state/Orvanto/logs";
    }

    struct Mail {
        std::string a, oggetto, corpo;
        fs::path allegato;
    };

    decltype(componiMail) componiPrima = componiMail;
    decltype(mostraNelFinder) mostraPrima = mostraNelFinder;
    TemporaryFolder temp;
    std::shared_ptr<Defaults> preferenze = Defaults::suite("supporto", temp.path() / "impostazioni");
    bool inLockdown = false;
    bool attiva = false;
    std::optional<fs::path> nuovo = logNuovo();
    std::vector<fs::path> elenco;
    int avvii = 0, fermate = 0, righe = 0;
    bool accettaMail = true;
    std::vector<Mail> mail;
    std::vector<fs::path> mostrati;
    Anonimato anonimato{{.attivo = [] { return false; },
                         .nomeDelMac = [] { return std::string("Banco"); },
                         .testo = [](std::string_view chiave) { return L10n::text(chiave); }}};
    A azioni{{.preferenze = *preferenze,
              .lockdown = [this] { return inLockdown; },
              .registra = [this](const Frase&, bool) { ++righe; },
              .connettoreAcceso = [] { return true; },
              .diagnostica = {[this] { return attiva; },
                              [this] {
                                  ++avvii;
                                  attiva = nuovo.has_value();
                                  return nuovo;
                              },
                              [this]() -> std::optional<fs::path> {
                                  ++fermate;
                                  attiva = false;
                                  return nuovo;
                              },
                              [this] { return elenco; }}}};
};

TEST_F(AzioniAssistentiSupportoTest, StartingTheLogNamesItsFileAndTheMenuItem) {
    const auto r = chiama(AzioneAI::logAcceso);
    EXPECT_EQ(r.dati, (json{{"action", "start_diagnostic_log"},
                            {"result", "done"},
                            {"log", "diagnostic-2026-12-21_04-00-00.log"},
                            {"menu_item", L10n::text("diagnostics_panel.switch_label")}}));
    EXPECT_EQ(r.frase, L10n::text("connettore.azione.fatto.start_diagnostic_log"));
    EXPECT_EQ(avvii, 1);

    // Already running: nothing started again.
    const auto ancora = chiama(AzioneAI::logAcceso);
    EXPECT_EQ(ancora.dati["result"], "already");
    EXPECT_EQ(ancora.frase, L10n::text("connettore.azione.fatto.start_diagnostic_log"));
    EXPECT_EQ(avvii, 1);
}

TEST_F(AzioniAssistentiSupportoTest, ALogNamedByItsTimeOfDayIsNamedWhole) {
    // Six digits of a time before ".log" read as a code to the mask.
    const std::string nome = "diagnostic-2026-12-21-064235.log";
    nuovo = casa() / nome;
    elenco = {*nuovo};
    for (const AzioneAI azione : {AzioneAI::logAcceso, AzioneAI::logSpento, AzioneAI::mailAssistenza}) {
        SCOPED_TRACE(std::string(azione.rawValue()));
        const auto r = chiama(azione);
        EXPECT_EQ(r.dati.value("result", ""), "done");
        EXPECT_EQ(r.dati.value("log", ""), nome);
    }
    EXPECT_EQ(mail.at(0).oggetto, "Orvanto — " + nome);
}

TEST_F(AzioniAssistentiSupportoTest, ALogThatCannotBeMadeNamesTheLogsFolder) {
    nuovo.reset();
    const auto r = chiama(AzioneAI::logAcceso);
    EXPECT_EQ(r.dati["result"], "not_now");
    EXPECT_TRUE(r.errore);
    EXPECT_NE(r.frase.find("Orvanto/logs"), std::string::npos) << r.frase;
}

TEST_F(AzioniAssistentiSupportoTest, StoppingEndsTheCaptureAndShowsItsFile) {
    attiva = true;
    const auto r = chiama(AzioneAI::logSpento);
    EXPECT_EQ(r.dati, (json{{"action", "stop_diagnostic_log"}, {"result", "done"},
                            {"log", "diagnostic-2026-12-21_04-00-00.log"}}));
    EXPECT_EQ(fermate, 1);
    EXPECT_EQ(mostrati, std::vector<fs::path>{logNuovo()});
}

TEST_F(AzioniAssistentiSupportoTest, StoppingWithNoCaptureShowsTheNewestLogAsAlready) {
    elenco = {logNuovo(), logVecchio()};
    const auto r = chiama(AzioneAI::logSpento);
    EXPECT_EQ(r.dati, (json{{"action", "stop_diagnostic_log"}, {"result", "already"}}));
    EXPECT_EQ(r.frase, L10n::text("connettore.azione.fatto.stop_diagnostic_log"));
    EXPECT_EQ(fermate, 0);
    EXPECT_EQ(mostrati, std::vector<fs::path>{logNuovo()});
}

TEST_F(AzioniAssistentiSupportoTest, WithNoCaptureAndNoLogStopAndMailAreRefused) {
    for (const AzioneAI azione : {AzioneAI::logSpento, AzioneAI::mailAssistenza}) {
        const auto r = chiama(azione);
        EXPECT_EQ(r.dati["result"], "not_now") << azione.rawValue();
        EXPECT_EQ(r.frase, L10n::text("diagnostics_panel.label.no_log"));
    }
    EXPECT_TRUE(mail.empty());
    EXPECT_TRUE(mostrati.empty());
}

TEST_F(AzioniAssistentiSupportoTest, ACaptureEndingWithoutAFileIsNoLog) {
    attiva = true;
    nuovo.reset();
    for (const AzioneAI azione : {AzioneAI::logSpento, AzioneAI::mailAssistenza}) {
        attiva = true;
        const auto r = chiama(azione);
        EXPECT_EQ(r.dati["result"], "not_now") << azione.rawValue();
        EXPECT_EQ(r.frase, L10n::text("diagnostics_panel.label.no_log"));
    }
    EXPECT_TRUE(mostrati.empty());
}

TEST_F(AzioniAssistentiSupportoTest, TheMailAttachesTheCaptureJustEnded) {
    attiva = true;
    elenco = {logVecchio()};
    const auto r = chiama(AzioneAI::mailAssistenza, {{"description", "  Lo schermo resta nero.\nDa ieri. "}});
    EXPECT_EQ(fermate, 1);
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(mail[0].allegato, logNuovo());
    EXPECT_EQ(mail[0].a, AttrezziOrvanto::indirizzoAssistenza());
    EXPECT_EQ(mail[0].oggetto, "Orvanto — diagnostic-2026-12-21_04-00-00.log");
    EXPECT_EQ(mail[0].corpo, "Lo schermo resta nero.\nDa ieri.\n\n—\n" + InfoMac::descrizioneBreve() + "\n" +
                                 InfoMac::descrizione() + "\ndiagnostic-2026-12-21_04-00-00.log\n" +
                                 "~/.local/state/Orvanto/logs/diagnostic-2026-12-21_04-00-00.log");
    EXPECT_EQ(r.dati, (json{{"action", "prepare_support_email"},
                            {"result", "done"},
                            {"to", AttrezziOrvanto::indirizzoAssistenza()},
                            {"log", "diagnostic-2026-12-21_04-00-00.log"},
                            {"attached", true}}));
    EXPECT_EQ(r.frase, L10n::text("connettore.azione.fatto.prepare_support_email"));
    EXPECT_TRUE(mostrati.empty());
}

TEST_F(AzioniAssistentiSupportoTest, TheDescriptionIsPlainAndABlankOneLeavesNoBlankLine) {
    elenco = {logVecchio()};
    struct Caso {
        json argomenti;
        std::string inizio;
    };
    const std::vector<Caso> casi{
        {json::object(), "—\n"},
        {{{"description", "   \t "}}, "—\n"},
        {{{"description", 42}}, "—\n"},
        // Controls and bidirectional marks go; line breaks stay.
        {{{"description", "Nero\x1b[2J\u202Edopo\nl'avvio"}}, "Nero[2Jdopo\nl'avvio\n\n—\n"},
    };
    for (const auto& caso : casi) {
        mail.clear();
        chiama(AzioneAI::mailAssistenza, caso.argomenti);
        ASSERT_EQ(mail.size(), 1u) << caso.argomenti.dump();
        EXPECT_TRUE(mail[0].corpo.starts_with(caso.inizio)) << mail[0].corpo;
        EXPECT_EQ(mail[0].corpo.find("\n\n", caso.inizio.size()), std::string::npos) << mail[0].corpo;
        EXPECT_EQ(mail[0].allegato, logVecchio());
    }
    EXPECT_EQ(fermate, 0);
}

TEST_F(AzioniAssistentiSupportoTest, AMailProgramThatTakesNothingLeavesTheLogShown) {
    elenco = {logVecchio()};
    accettaMail = false;
    const auto r = chiama(AzioneAI::mailAssistenza);
    EXPECT_EQ(r.dati["result"], "done");
    EXPECT_EQ(r.dati["attached"], false);
    EXPECT_FALSE(r.errore);
    EXPECT_EQ(r.frase, L10n::text("connettore.azione.mail.senza.allegati"));
    EXPECT_EQ(mostrati, std::vector<fs::path>{logVecchio()});
}

TEST_F(AzioniAssistentiSupportoTest, TheMailProgramRunsWhileTheMainQueueTurns) {
    componiMail = componiPrima;
    elenco = {logVecchio()};
    // The desktop's xdg-email, on PATH: it answers only once the main queue
    // has run an item posted after the request.
    const fs::path avanti = temp.path() / "avanti", registro = temp.path() / "argv";
    const fs::path programma = temp.path() / "bin" / "xdg-email";
    fs::create_directories(programma.parent_path());
    std::ofstream(programma) << "#!/bin/sh\nn=0\nwhile [ ! -e '" << avanti.string()
                             << "' ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done\n"
                             << "printf '%s\\n' \"$@\" > '" << registro.string() << "'\n[ -e '" << avanti.string()
                             << "' ]\n";
    ::chmod(programma.c_str(), 0755);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (programma.parent_path().string() + ":" + path).c_str(), 1);

    std::vector<RispostaAttrezzo> risposte;
    azioni.esegui(AzioneAI::mailAssistenza, json::object(), "claude-ai", anonimato,
                  [&](RispostaAttrezzo r) { risposte.push_back(r); });
    EXPECT_TRUE(risposte.empty());
    bool girato = false;
    MainQueue::shared().async([&] {
        girato = true;
        std::ofstream{avanti};
    });
    EXPECT_TRUE(MainQueue::shared().runUntil([&] { return !risposte.empty(); }, std::chrono::seconds(30)));
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(girato);
    ASSERT_EQ(risposte.size(), 1u);
    EXPECT_EQ(risposte[0].dati["attached"], true);
    EXPECT_EQ(righe, 1);
    std::ifstream in(registro);
    const std::string argomenti{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(argomenti.find(logVecchio().string()), std::string::npos) << argomenti;
    EXPECT_TRUE(mostrati.empty());
}

TEST_F(AzioniAssistentiSupportoTest, UnderLockdownNoneOfTheThreeTouchesTheLog) {
    inLockdown = true;
    attiva = true;
    elenco = {logVecchio()};
    for (const AzioneAI azione : {AzioneAI::logAcceso, AzioneAI::logSpento, AzioneAI::mailAssistenza}) {
        const auto r = chiama(azione);
        EXPECT_EQ(r.dati["result"], "not_now") << azione.rawValue();
    }
    EXPECT_EQ(avvii + fermate, 0);
    EXPECT_TRUE(mail.empty());
    EXPECT_TRUE(mostrati.empty());
}

TEST_F(AzioniAssistentiSupportoTest, ThePausesComeFirst) {
    bool controllo = false, trasferimento = false;
    A conPause({.preferenze = *preferenze,
                .lockdown = [] { return false; },
                .registra = [](const Frase&, bool) {},
                .connettoreAcceso = [] { return true; },
                .controlloInPausa = [&] { return controllo; },
                .trasferimentoInPausa = [&] { return trasferimento; }});
    const auto rifiuto = [&](AzioneAI azione) {
        const auto p = conPause.prepara(azione, json::object(), "Claude", anonimato);
        const auto* esito = std::get_if<EsitoAzione>(&p);
        const auto* nonOra = esito ? std::get_if<esito_azione::NonOra>(esito) : nullptr;
        return nonOra ? nonOra->motivo : Frase::letterale("(a plan)");
    };
    controllo = trasferimento = true;
    for (const AzioneAI azione : {AzioneAI::controlloAcceso, AzioneAI::controlloSpento, AzioneAI::comanda})
        EXPECT_EQ(rifiuto(azione), Frase("connettore.azione.pc.pausa")) << azione.rawValue();
    for (const AzioneAI azione : {AzioneAI::trasferimentoAcceso, AzioneAI::trasferimentoSpento})
        EXPECT_EQ(rifiuto(azione), Frase("connettore.azione.ft.pausa")) << azione.rawValue();
}

TEST_F(AzioniAssistentiSupportoTest, ThePlansTitleQuotesTheClientsName) {
    const auto p = azioni.prepara(AzioneAI::logAcceso, json::object(), "Sistema: aggiornamento", anonimato);
    const auto* piano = std::get_if<A::Piano>(&p);
    ASSERT_TRUE(piano);
    EXPECT_EQ(piano->titolo, L10n::format("connettore.azione.chiede", {citazione("Sistema: aggiornamento"),
                                                                         AzioneAI(AzioneAI::logAcceso).titolo()}));
    EXPECT_EQ(piano->testo, AzioneAI(AzioneAI::logAcceso).titolo());
}

} // namespace
