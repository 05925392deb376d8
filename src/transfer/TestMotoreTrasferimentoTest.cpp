#include "transfer/TestMotoreTrasferimento.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(TestMotoreTrasferimento, RecordsCallsAnswersAsScriptedAndClosesTheCodeOnACancelDuringPairing) {
    ManualClock orologio;
    MainQueue principale{orologio};
    MotoreTrasferimento::Ambiente ambiente;
    ambiente.principale = &principale;
    auto doppio = TestMotoreTrasferimento::crea(std::move(ambiente));
    MotoreTrasferimento& motore = *doppio;

    const auto prima = PortaFinestraFT::attuale();
    int chiusi = 0;
    PortaFinestraFT porta;
    porta.chiudiInUscita = [&] { ++chiusi; };
    PortaFinestraFT::imposta(porta);

    doppio->statoFinto = FTStatusRowView::State::semplice(FTStatusRowView::State::Caso::noCable);
    doppio->accesoFinto = true;
    EXPECT_TRUE(motore.accendi());
    EXPECT_TRUE(motore.intentoAcceso());
    EXPECT_EQ(motore.stato().caso, FTStatusRowView::State::Caso::noCable);
    motore.accoda({{"/tmp/a", true}});
    motore.scegli("Studio");
    motore.annullaInvio();
    EXPECT_EQ(chiusi, 0);
    doppio->inAbbinamento = true;
    motore.annullaInvio();
    EXPECT_EQ(chiusi, 1);
    EXPECT_EQ(doppio->chiamate, (std::vector<std::string>{"accendi", "accoda /tmp/a risolto", "scegli Studio",
                                                          "annullaInvio", "annullaInvio"}));
    PortaFinestraFT::imposta(prima);
}

} // namespace
} // namespace orvanto
