#include "virtualdisplay/VirtualDisplayError.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using E = VirtualDisplayError;

TEST(VirtualDisplayError, MessagesAndCodes) {
    struct Case {
        E::Caso caso;
        ErrorCode codice;
        std::string messaggio;
    };
    const Case cases[] = {
        {E::PrivateAPINotAvailable{{"RANDR 1.2", "XFIXES"}}, ErrorCode::displayFunzioniAssenti,
         "Il server X non offre 2 delle funzioni necessarie a creare lo schermo aggiuntivo. [KZ-1009]"},
        {E::ModeCreateFailed{5120, 2880, 0}, ErrorCode::displayPrepFase4,
         "Risoluzione 5120×2880@0Hz non creata. [KZ-1007]"},
        {E::ModeCreateFailed{2560, 1440, 59.94}, ErrorCode::displayPrepFase4,
         "Risoluzione 2560×1440@59Hz non creata. [KZ-1007]"},
        {E::ModeNotApplied{5120, 2880, 0, 0}, ErrorCode::displayModeNotApplied,
         "Lo schermo non ha assunto la risoluzione richiesta: attesa 5120×2880, reale 0×0. "
         "Il sistema aveva riportato successo. [KZ-1001]"},
        {E::ModeApplyFailed{"begin", -3}, ErrorCode::displayPrepFase5,
         "Configurazione dello schermo non riuscita (esito -3). [KZ-1008]"},
        {E::ModeApplyFailed{"set", 1003}, ErrorCode::displayPrepFase6,
         "Configurazione dello schermo non riuscita (esito 1003). [KZ-1010]"},
        {E::ModeApplyFailed{"complete", 7}, ErrorCode::displayPrepFase7,
         "Configurazione dello schermo non riuscita (esito 7). [KZ-1011]"},
        {E::DescriptorCreateFailed{}, ErrorCode::displayPrepFase1,
         "Preparazione dello schermo non riuscita. [KZ-1004]"},
        {E::DisplayCreateFailed{}, ErrorCode::displayCreateFailed,
         "Il sistema ha rifiutato la creazione dello schermo — possibile risoluzione non supportata. "
         "[KZ-1002]"},
        {E::NoFreeOutput{}, ErrorCode::displayCreateFailed,
         "Il server X non ha un'uscita libera per lo schermo aggiuntivo: sono tutte in uso. [KZ-1002]"},
        {E::SettingsCreateFailed{}, ErrorCode::displayPrepFase2,
         "Preparazione delle impostazioni dello schermo non riuscita. [KZ-1005]"},
        {E::ApplySettingsFailed{}, ErrorCode::displayPrepFase3,
         "Il sistema non ha accettato le impostazioni dello schermo. [KZ-1006]"},
    };
    for (const auto& c : cases) {
        const E errore(c.caso);
        EXPECT_EQ(errore.codiceErrore(), c.codice) << c.messaggio;
        EXPECT_EQ(errore.errorDescription(), c.messaggio);
        EXPECT_STREQ(errore.what(), c.messaggio.c_str());
    }
    const E conNomi(E::PrivateAPINotAvailable{{"RANDR"}});
    EXPECT_EQ(std::get<E::PrivateAPINotAvailable>(conNomi.caso()).missingClasses,
              std::vector<std::string>{"RANDR"});
}

} // namespace
} // namespace orvanto
