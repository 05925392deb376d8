#include "connector/AzioniAssistenti.hpp"

#include "connector/Assistenti.hpp"
#include "foundation/Lockdown.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

using namespace orvanto;
using A = AzioniAssistenti;

namespace {

struct RigaPermessi {
    Frase frase;
    bool ok;
    bool operator==(const RigaPermessi&) const = default;
};

void PrintTo(const RigaPermessi& riga, std::ostream* os) { *os << riga.frase.chiave(); }

class AzioniAssistentiPermessiTest : public testing::Test {
protected:
    std::unique_ptr<A> nuove() {
        return std::make_unique<A>(A::Dipendenze{*preferenze, [this] { return inLockdown; },
                                                 [this](const Frase& f, bool ok) { righe.push_back({f, ok}); },
                                                 [this] { return connettore; }});
    }
    void cambiaLockdown(bool valore) {
        inLockdown = valore;
        NotificationCenter::defaultCenter().post(Lockdown::cambiata);
    }
    bool memorizzato(std::string_view chiave) const { return preferenze->boolean(chiave); }

    TemporaryFolder temp;
    std::shared_ptr<Defaults> preferenze = Defaults::suite("permessi", temp.path() / "impostazioni");
    bool inLockdown = false;
    bool connettore = true;
    std::vector<RigaPermessi> righe;
    int notifiche = 0;
    NotificationCenter::Registration osservatore =
        NotificationCenter::defaultCenter().addObserver(std::string(Assistenti::cambiato), [this] { ++notifiche; });
};

TEST(AzioneAI, TheCatalogue) {
    EXPECT_EQ(AzioneAI::allCases().size(), 22u);
    EXPECT_EQ(AzioneAI::visibili().front(), AzioneAI::estendi);
    for (const AzioneAI azione : AzioneAI::allCases()) EXPECT_EQ(AzioneAI::daNome(azione.rawValue()), azione);
    EXPECT_EQ(AzioneAI(AzioneAI::mailAssistenza).rawValue(), "prepare_support_email");
    EXPECT_EQ(AzioneAI(AzioneAI::riprendi).rawValue(), "return_to_this_mac");
    EXPECT_FALSE(AzioneAI::daNome("Extend_screen"));
    EXPECT_FALSE(AzioneAI::daNome("get_status"));
    EXPECT_EQ(AzioneAI(AzioneAI::bordo).frase(), Frase("connettore.azione.set_exit_edge"));
}

TEST(AzioniAssistentiDecidi, LockdownClassesAutomaticAndAlways) {
    const Frase motivo("connettore.rifiuto.lockdown");
    // One action of each class: never asks, asks every time, asks unless allowed always.
    const AzioneAI mai = AzioneAI::apriGuida, ogni = AzioneAI::manda, prima = AzioneAI::estendi;
    struct Case {
        AzioneAI azione;
        bool lockdown, automatico, sempre;
        A::Decisione attesa;
    };
    std::vector<Case> cases;
    for (const AzioneAI azione : {mai, ogni, prima})
        for (const bool automatico : {false, true})
            for (const bool sempre : {false, true}) cases.push_back({azione, true, automatico, sempre, A::Rifiuta{motivo}});
    const std::vector<Case> liberi{
        {mai, false, false, false, A::Esegui{}},      {mai, false, true, false, A::Esegui{}},
        {mai, false, false, true, A::Esegui{}},       {mai, false, true, true, A::Esegui{}},
        // Sending files and taking control ask in automatic mode too, never offering always.
        {ogni, false, false, false, A::Chiedi{false}}, {ogni, false, true, false, A::Chiedi{false}},
        {ogni, false, false, true, A::Chiedi{false}},  {ogni, false, true, true, A::Chiedi{false}},
        {prima, false, false, false, A::Chiedi{true}}, {prima, false, true, false, A::Esegui{true}},
        {prima, false, false, true, A::Esegui{}},      {prima, false, true, true, A::Esegui{}},
    };
    cases.insert(cases.end(), liberi.begin(), liberi.end());
    for (const auto& c : cases)
        EXPECT_EQ(A::decidi(c.azione, c.lockdown, c.sempre, c.automatico), c.attesa)
            << c.azione.rawValue() << " lockdown " << c.lockdown << " automatico " << c.automatico << " sempre "
            << c.sempre;
    EXPECT_EQ(A::decidi(AzioneAI::comanda, false, false, true), A::Decisione(A::Chiedi{false}));
}

TEST_F(AzioniAssistentiPermessiTest, AllowingAlwaysLogsOnceAndNeverForTheEveryTimeActions) {
    auto azioni = nuove();
    azioni->consentiSempre(AzioneAI::ferma, true);
    azioni->consentiSempre(AzioneAI::ferma, true);
    azioni->consentiSempre(AzioneAI::duplica, false); // not allowed: nothing
    azioni->consentiSempre(AzioneAI::manda, true);
    azioni->consentiSempre(AzioneAI::comanda, true);
    EXPECT_EQ(righe, (std::vector<RigaPermessi>{
                         {Frase("connettore.registro.ai.sempre", {AzioneAI(AzioneAI::ferma).frase()}), true}}));
    EXPECT_EQ(notifiche, 1);
    EXPECT_FALSE(preferenze->object("connettore.ai.sempre.send_files"));
    preferenze->set("connettore.ai.sempre.control_mac", true); // as if stored by hand
    EXPECT_EQ(azioni->statoPermesso(AzioneAI::comanda), A::StatoPermesso::ogniVolta);
    EXPECT_FALSE(azioni->sempreConsentita(AzioneAI::comanda));
    EXPECT_EQ(azioni->statoPermesso(AzioneAI::ferma), A::StatoPermesso::sempre);
    EXPECT_EQ(azioni->statoPermesso(AzioneAI::estendi), A::StatoPermesso::primaVolta);
    EXPECT_EQ(azioni->statoPermesso(AzioneAI::logAcceso), A::StatoPermesso::maiChiede);
}

TEST_F(AzioniAssistentiPermessiTest, RevokingAllGoesInDeclarationOrderAndLeavesTheRetiredOne) {
    preferenze->set("connettore.ai.sempre.become_monitor", true);
    preferenze->set("connettore.ai.sempre.control_mac", true);
    auto azioni = nuove();
    for (const AzioneAI azione : {AzioneAI::bordo, AzioneAI::estendi, AzioneAI::duplica})
        azioni->consentiSempre(azione, true);
    righe.clear();
    notifiche = 0;
    EXPECT_EQ(azioni->azioniConsentite(), (std::vector<AzioneAI>{AzioneAI::estendi, AzioneAI::duplica, AzioneAI::bordo}));
    azioni->revocaTutte();
    const auto revocato = [](AzioneAI a) { return RigaPermessi{Frase("connettore.registro.ai.revocato", {a.frase()}), true}; };
    EXPECT_EQ(righe, (std::vector<RigaPermessi>{revocato(AzioneAI::estendi), revocato(AzioneAI::duplica),
                                                revocato(AzioneAI::bordo)}));
    EXPECT_EQ(notifiche, 3);
    EXPECT_TRUE(memorizzato("connettore.ai.sempre.become_monitor"));
    EXPECT_TRUE(azioni->azioniConsentite().empty());
}

TEST_F(AzioniAssistentiPermessiTest, LockdownSuspendsAutomaticModeAndBringsItBack) {
    auto azioni = nuove();
    azioni->automatico(true);
    EXPECT_TRUE(azioni->automatico());
    cambiaLockdown(true);
    EXPECT_FALSE(azioni->automatico());
    EXPECT_FALSE(memorizzato(A::chiaveAutomatico));
    EXPECT_TRUE(memorizzato(A::automaticoPrimaDelLockdown));
    // Under Lockdown, switching it on changes nothing.
    azioni->automatico(true);
    EXPECT_FALSE(memorizzato(A::chiaveAutomatico));
    cambiaLockdown(false);
    EXPECT_TRUE(azioni->automatico());
    EXPECT_FALSE(memorizzato(A::automaticoPrimaDelLockdown));
    EXPECT_EQ(righe, (std::vector<RigaPermessi>{{Frase("connettore.registro.ai.auto.accesa"), true},
                                                {Frase("connettore.registro.ai.auto.lockdown"), true},
                                                {Frase("connettore.registro.ai.auto.ripristinata"), true}}));
    EXPECT_EQ(notifiche, 3);
}

TEST_F(AzioniAssistentiPermessiTest, LockdownWithNothingToRememberWritesNothing) {
    auto azioni = nuove();
    cambiaLockdown(true);
    EXPECT_FALSE(memorizzato(A::automaticoPrimaDelLockdown));
    cambiaLockdown(false);
    EXPECT_FALSE(azioni->automatico());
    EXPECT_TRUE(righe.empty());
    EXPECT_EQ(notifiche, 0);
}

TEST_F(AzioniAssistentiPermessiTest, LockdownEndingWithTheConnectorOffDropsTheMemory) {
    auto azioni = nuove();
    azioni->automatico(true);
    cambiaLockdown(true);
    connettore = false;
    righe.clear();
    notifiche = 0;
    cambiaLockdown(false);
    EXPECT_FALSE(azioni->automatico());
    EXPECT_FALSE(memorizzato(A::automaticoPrimaDelLockdown));
    EXPECT_TRUE(righe.empty());
    EXPECT_EQ(notifiche, 0);
}

TEST_F(AzioniAssistentiPermessiTest, AStartUnderLockdownNeverLeavesAutomaticModeOn) {
    preferenze->set(A::chiaveAutomatico, true);
    inLockdown = true;
    auto azioni = nuove();
    EXPECT_FALSE(memorizzato(A::chiaveAutomatico));
    EXPECT_TRUE(memorizzato(A::automaticoPrimaDelLockdown));
    EXPECT_EQ(righe, (std::vector<RigaPermessi>{{Frase("connettore.registro.ai.auto.lockdown"), true}}));
    // Read while stored on, under Lockdown: off.
    preferenze->set(A::chiaveAutomatico, true);
    EXPECT_FALSE(azioni->automatico());
}

TEST_F(AzioniAssistentiPermessiTest, SwitchingTheConnectorOffEndsTheQuestionAndAutomaticMode) {
    auto azioni = nuove();
    azioni->automatico(true);
    std::vector<A::Risposta> chiuse;
    azioni->chiudiConferma = [&](A::Risposta r) { chiuse.push_back(r); };
    preferenze->set(A::automaticoPrimaDelLockdown, true);
    azioni->connettoreSpento();
    EXPECT_EQ(chiuse, std::vector<A::Risposta>{A::Risposta::no});
    EXPECT_FALSE(memorizzato(A::chiaveAutomatico));
    EXPECT_FALSE(memorizzato(A::automaticoPrimaDelLockdown));
    EXPECT_EQ(righe.back(), (RigaPermessi{Frase("connettore.registro.ai.auto.spenta"), true}));
}

} // namespace
