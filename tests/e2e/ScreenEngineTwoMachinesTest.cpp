// The screen engine between the two simulated machines, over the real Avahi
// layer, the real listener and the real dial: the sender extends onto the
// receiver, which answers «Consenti sempre» on its digits, reports that it
// cannot draw every frame, is stopped from the sender, and is asked again.
//
// The test runs itself again on each side (ORVANTO_E2E_PART=side). A side
// prints its engine's lines and what its recorded hooks and panels saw:
// "cifre CODE", "attesa CODE", "arrivo", "avviaEstensione", "avviaRicezione",
// "fermaSessione", "stato CASE", "pin yes|no", "affanno", "di nuovo".

#include "foundation/AppRole.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "screen/ChiamatiSchermo.hpp"
#include "screen/MotoreSchermo.hpp"
#include "screen/PannelliSchermo.hpp"
#include "support/SideHelpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

void say(const std::string& line) { std::cout << line << std::endl; }

const char* caso(StatoSchermo::Caso c) {
    static const char* const nomi[] = {"inCorso", "inUso", "spento", "senzaRete", "inAscolto"};
    return nomi[int(c)];
}

// One side until it is killed; the sender drives its steps by polling.
void side(bool estende) {
    MainQueue& main = MainQueue::shared();
    MotoreSchermo& m = MotoreSchermo::condiviso();
    std::optional<AppRole> ruolo;
    m.ruoloAttuale = [&] { return ruolo; };
    m.avviaEstensione = [&] {
        say("avviaEstensione");
        ruolo = AppRole::sender;
    };
    m.avviaRicezione = [&] {
        say("avviaRicezione");
        ruolo = AppRole::receiver;
        main.asyncAfter(1s, [&] { m.segnalaRitmo(true, 10, 40); });
    };
    m.fermaSessione = [&] {
        say("fermaSessione");
        ruolo.reset();
    };
    PannelliSchermo::mostraCifre = [](const std::string&, const std::string& codice, int, PannelliSchermo::Decisione d) {
        say("cifre " + codice);
        d(DecisioneSchermo::consentiSempre);
    };
    PannelliSchermo::mostraCifreInAttesa = [](const std::string&, const std::string& codice) { say("attesa " + codice); };
    PannelliSchermo::mostraArrivo = [](const std::string&, int, PannelliSchermo::Azione, PannelliSchermo::Azione conferma) {
        say("arrivo");
        conferma();
    };
    std::optional<StatoSchermo::Caso> ultimo;
    m.suCambiamento["lato"] = [&] {
        if (ultimo == m.stato().caso) return;
        ultimo = m.stato().caso;
        say(std::string("stato ") + caso(*ultimo));
    };
    m.avvia();

    int passo = 0;
    std::function<void()> guarda = [&] {
        const auto trovati = m.trovati();
        const bool inUso = m.stato().caso == StatoSchermo::Caso::inUso;
        if (passo == 0 && !trovati.empty()) {
            m.estendi(trovati[0], true);
            passo = 1;
        } else if (passo == 1 && inUso) {
            say(std::string("pin ") + (ChiamatiSchermo::chiavePer(*m.chiaveEstesa()) ? "yes" : "no"));
            passo = 2;
        } else if (passo == 2 && m.schermoInAffanno()) {
            say("affanno");
            m.ferma();
            passo = 3;
        } else if (passo == 3 && m.stato().caso == StatoSchermo::Caso::inAscolto && !trovati.empty()) {
            m.estendi(trovati[0], true);
            passo = 4;
        } else if (passo == 4 && inUso) {
            say("di nuovo");
            passo = 5;
        }
        main.asyncAfter(200ms, guarda);
    };
    if (estende) guarda();
    main.runUntil([] { return false; }, 300s);
}

std::string filter() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
}

TEST(ScreenEngineTwoMachines, ExtendStopAndExtendAgain) {
    if (TwoMachines::part() == "side") return side(std::getenv("ORVANTO_E2E_ESTENDE") != nullptr);
    TwoMachines machines(ORVANTO_SOURCE_DIR, false);
    if (!machines.ready()) GTEST_SKIP() << machines.failure();
    auto& schermo = machines.receiver();
    auto& estende = machines.sender();
    auto schermoLato = machines.start(schermo, schermo.name, {ownExecutable(), filter()}, {"ORVANTO_E2E_PART=side"});
    auto estendeLato = machines.start(estende, estende.name, {ownExecutable(), filter()},
                                      {"ORVANTO_E2E_PART=side", "ORVANTO_E2E_ESTENDE=1"});
    auto logs = [&] { return "screen:\n" + schermoLato->log() + "\nextending:\n" + estendeLato->log(); };
    auto conta = [](MachineProcess& p, const std::string& inizio) { return lines(p.log(), inizio).size(); };

    ASSERT_TRUE(TwoMachines::waitUntil([&] { return conta(*estendeLato, "di nuovo") == 1; }, 60s)) << logs();
    const auto cifre = lines(schermoLato->log(), "cifre ");
    const auto attesa = lines(estendeLato->log(), "attesa ");
    ASSERT_EQ(cifre.size(), 1u) << logs();
    ASSERT_EQ(attesa.size(), 1u) << logs();
    EXPECT_EQ(cifre[0], attesa[0]) << "the same six digits on both sides";
    EXPECT_EQ(lines(estendeLato->log(), "pin "), std::vector<std::string>{"yes"});
    EXPECT_EQ(conta(*schermoLato, "arrivo"), 1u) << "asked again: the arrival bar, no digits";
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return conta(*schermoLato, "avviaRicezione") == 2; }, 10s)) << logs();
    EXPECT_EQ(conta(*estendeLato, "avviaEstensione"), 2u);
    // In use, at rest after «Ferma», in use again: on both sides.
    for (auto* lato : {schermoLato.get(), estendeLato.get()}) {
        const auto stati = lines(lato->log(), "stato ");
        const std::vector<std::string> attesi{"inUso", "inAscolto", "inUso"};
        auto dove = stati.begin();
        for (const auto& atteso : attesi)
            if (dove != stati.end()) dove = std::find(dove, stati.end(), atteso);
        EXPECT_TRUE(dove != stati.end()) << logs();
    }
    EXPECT_EQ(conta(*estendeLato, "fermaSessione"), 1u);
    EXPECT_EQ(conta(*schermoLato, "fermaSessione"), 1u);
    const auto log = estendeLato->log();
    EXPECT_EQ(log.find("ha finito: chiudo anche qui"), std::string::npos) << "no ferma came back";
    EXPECT_NE(schermoLato->log().find("ha finito: chiudo anche qui"), std::string::npos);
    EXPECT_NE(log.find("perde i disegni (10 di 40 al secondo)"), std::string::npos) << logs();
}

} // namespace
} // namespace orvanto
