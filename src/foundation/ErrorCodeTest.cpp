#include "foundation/ErrorCode.hpp"

#include "foundation/L10n.hpp"

#include "support/CapturedLog.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>

#include <unordered_map>
#include <vector>

using namespace orvanto;

namespace orvanto {
void PrintTo(ErrorCode error, std::ostream* out) {
    *out << error.code();
}
} // namespace orvanto

namespace {

// The localisation tables read the standard settings suite at first use.
[[maybe_unused]] const auto& settingsFolder = isolateSettings();

struct Row {
    ErrorCode error;
    std::string_view code;
    std::string_view logTitle;
    bool fixable;
};

const std::vector<Row> catalogue{
    {ErrorCode::displayModeNotApplied, "KZ-1001", "Risoluzione non applicata", false},
    {ErrorCode::displayCreateFailed, "KZ-1002", "Schermo virtuale non creato", false},
    {ErrorCode::displayModeUnavailable, "KZ-1003", "Risoluzione non disponibile", true},
    {ErrorCode::displayPrepFase1, "KZ-1004", "Schermo: preparazione, fase 1", false},
    {ErrorCode::displayPrepFase2, "KZ-1005", "Schermo: preparazione, fase 2", false},
    {ErrorCode::displayPrepFase3, "KZ-1006", "Schermo: impostazioni rifiutate", false},
    {ErrorCode::displayPrepFase4, "KZ-1007", "Schermo: risoluzione non creata", false},
    {ErrorCode::displayPrepFase5, "KZ-1008", "Schermo: configurazione non avviata", false},
    {ErrorCode::displayPrepFase6, "KZ-1010", "Schermo: risoluzione non accettata", false},
    {ErrorCode::displayPrepFase7, "KZ-1011", "Schermo: configurazione non conclusa", false},
    {ErrorCode::displayFunzioniAssenti, "KZ-1009", "Schermo: funzioni di sistema non disponibili", false},
    {ErrorCode::capturePermissionDenied, "KZ-2001", "Permesso Registrazione Schermo negato", true},
    {ErrorCode::captureStartFailed, "KZ-2002", "Cattura non avviata", false},
    {ErrorCode::captureNoDisplay, "KZ-2003", "Nessuno schermo da catturare", true},
    {ErrorCode::captureTargetNotVisible, "KZ-2004", "Schermo virtuale non visibile alla cattura", false},
    {ErrorCode::catturaMuta, "KZ-2005", "Cattura avviata ma senza immagini", false},
    {ErrorCode::receiverNotFound, "KZ-3001", "Mac-monitor non trovato", true},
    {ErrorCode::portUnavailable, "KZ-3002", "Porta non disponibile", true},
    {ErrorCode::noNetworkInterface, "KZ-3003", "Nessuna rete attiva", true},
    {ErrorCode::firewallStealth, "KZ-3004", "Firewall in modalità invisibile", true},
    {ErrorCode::reteLimitePacchetti, "KZ-3007", "Rete: pacchetti video troppo grandi per passare", true},
    {ErrorCode::reteFiltroSospetto, "KZ-3008", "Trovato in rete ma silenzioso — probabile filtro", true},
    {ErrorCode::nessunSenderCollegato, "KZ-3006", "Nessun Mac principale si è collegato", true},
    {ErrorCode::receiverAnnunciatoMaAssente, "KZ-3005", "Mac-monitor annunciato ma non raggiungibile", true},
    {ErrorCode::codecUnsupported, "KZ-4001", "Formato video non riproducibile", true},
    {ErrorCode::disegnoNonRiuscito, "KZ-4002", "Disegno a schermo non riuscito", false},
    {ErrorCode::risoluzioneTroppoAlta, "KZ-4003", "Risoluzione troppo alta per il Mac-monitor", true},
    {ErrorCode::risoluzioneMinimaFallita, "KZ-4004", "Nemmeno la misura minima è riproducibile", false},
    {ErrorCode::aggiornamentoNonScaricato, "KZ-8001", "Aggiornamento non scaricato", true},
    {ErrorCode::aggiornamentoNonAutentico, "KZ-8002", "Aggiornamento non autentico", false},
    {ErrorCode::exportBundleMissing, "KZ-6001", "Installazione incompleta", true},
    {ErrorCode::exportWriteFailed, "KZ-6002", "Scrittura non riuscita", true},
    {ErrorCode::avvisoBandaOltreTetto, "KZ-7001", "Banda oltre il tetto del profilo", false},
    {ErrorCode::avvisoReteSatura, "KZ-7002", "Rete satura: invio rallentato", false},
    {ErrorCode::avvisoFotogrammiScartati, "KZ-7003", "Fotogrammi scartati (coda arretrata)", false},
    {ErrorCode::avvisoPercorsoAssente, "KZ-7004", "Percorso di rete non disponibile", false},
    {ErrorCode::avvisoCatturaInterrotta, "KZ-7006", "Cattura interrotta dal sistema", false},
    {ErrorCode::avvisoErroriDecodifica, "KZ-7007", "Errori di decodifica sul Mac-monitor", false},
    {ErrorCode::avvisoFotogrammiIncompleti, "KZ-7008", "Fotogrammi incompleti scartati", false},
    {ErrorCode::avvisoConnessionePersa, "KZ-7009", "Connessione persa", false},
    {ErrorCode::avvisoRisoluzioneRidotta, "KZ-7010", "Schermo creato a risoluzione ridotta", false},
    {ErrorCode::avvisoNessunaConferma, "KZ-7011", "Nessuna conferma dall'altro Mac", false},
    {ErrorCode::avvisoCambioDensita, "KZ-7012", "Cambio densità non riuscito", false},
    {ErrorCode::avvisoCatturaMuta, "KZ-7013", "Cattura muta all'avvio: riavviata una volta", false},
    {ErrorCode::unknown, "KZ-9001", "Non classificato", false},
};

TEST(ErrorCode, CatalogueInDeclarationOrder) {
    ASSERT_EQ(catalogue.size(), static_cast<std::size_t>(ErrorCode::unknown) + 1);
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const auto& row = catalogue[i];
        SCOPED_TRACE(std::string(row.code));
        EXPECT_EQ(static_cast<std::size_t>(row.error.value()), i);
        EXPECT_EQ(row.error.code(), row.code);
        EXPECT_EQ(row.error.code().size(), 7u);
        EXPECT_EQ(row.error.logTitle(), row.logTitle);
        EXPECT_EQ(row.error.isFixable(), row.fixable);
        EXPECT_EQ(row.error.isWarning(), row.code.starts_with("KZ-7"));
        EXPECT_EQ(ErrorCode::fromCode(row.code), row.error);
    }
}

TEST(ErrorCode, FromCodeAcceptsOnlyCatalogueCodes) {
    EXPECT_EQ(ErrorCode::fromCode("KZ-1009"), ErrorCode(ErrorCode::displayFunzioniAssenti));
    for (std::string_view other : {"kz-1009", "KZ-1012", "KZ-100", "KZ-10090", " KZ-1009", "KZ-1009 ", ""})
        EXPECT_EQ(ErrorCode::fromCode(other), std::nullopt) << other;
}

TEST(ErrorCode, HashesAsItsCode) {
    ErrorCode port = ErrorCode::portUnavailable;
    EXPECT_EQ(std::hash<ErrorCode>{}(port), std::hash<std::string_view>{}("KZ-3002"));
    std::unordered_map<ErrorCode, int> counts;
    ++counts[ErrorCode::avvisoReteSatura];
    ++counts[ErrorCode::avvisoReteSatura];
    ++counts[ErrorCode::unknown];
    EXPECT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[ErrorCode::avvisoReteSatura], 2);
}

std::string footerText(std::string_view key, std::string_view code) {
    std::string text = L10n::format(key, {std::string(code)});
    // The tables must hold the key, and the code must land in it.
    EXPECT_NE(text.find(code), std::string::npos) << key << ": " << text;
    return text;
}

TEST(ErrorCode, UserTextChoosesTheFooterByFlag) {
    EXPECT_EQ(ErrorCode(ErrorCode::portUnavailable).userText("Porta occupata."),
              "Porta occupata.\n\n" + footerText("error.code.footer.fixable", "KZ-3002"));
    EXPECT_EQ(ErrorCode(ErrorCode::captureStartFailed).userText("Cattura ferma."),
              "Cattura ferma.\n\n" + footerText("error.code.footer.contact", "KZ-2002"));
    EXPECT_NE(footerText("error.code.footer.fixable", "KZ-1"), footerText("error.code.footer.contact", "KZ-1"));
}

TEST(ErrorCode, TextWithCodeOfAWarningIsTheMessageAlone) {
    CapturedLog log;
    EXPECT_EQ(ErrorCode(ErrorCode::avvisoConnessionePersa).textWithCode("Connessione persa."), "Connessione persa.");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("] [ErrorCatalog] ⚠️ KZ-7009 è un avviso da log e non va mostrato "
                                   "all'utente — mostro il solo messaggio"))
        << lines[0];
}

TEST(ErrorCode, TextWithCodeAlwaysTakesTheFixableFooter) {
    CapturedLog log;
    EXPECT_EQ(ErrorCode(ErrorCode::unknown).textWithCode("Errore."),
              "Errore.\n" + footerText("error.code.footer.fixable", "KZ-9001"));
    EXPECT_EQ(ErrorCode(ErrorCode::captureStartFailed).textWithCode("Errore."),
              "Errore.\n" + footerText("error.code.footer.fixable", "KZ-2002"));
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
