#include "control/ui/PCRolePickerRow.hpp"

#include "control/Attuatore.hpp"
#include "control/ui/BancoControllo.hpp"
#include "control/ui/PCPermessoTendinaController.hpp"
#include "control/ui/PCRolePickerDot.hpp"
#include "foundation/L10n.hpp"
#include "foundation/ui/PulsanteInfo.hpp"
#include "foundation/ui/PulsanteSimbolo.hpp"
#include "foundation/ui/TendinaAperta.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

MacDaComandare mac(std::string nome, std::string servizio) {
    MacDaComandare m;
    m.nome = std::move(nome);
    m.servizio = std::move(servizio);
    return m;
}

std::vector<MacDaComandare> macs(int quanti) {
    std::vector<MacDaComandare> elenco;
    for (int i = 0; i < quanti; ++i) elenco.push_back(mac("Mac " + std::to_string(i), "s" + std::to_string(i)));
    return elenco;
}

class PCRolePickerRowTest : public ::testing::Test, protected BancoControllo {
  protected:
    static void SetUpTestSuite() {
        isolateSettings();
        offscreenApplication();
    }

    void TearDown() override {
        righe.clear();
        TendinaAperta::chiudi();
        Attuatore::impostaAperturaImpostazioni({});
    }

    PCRolePickerRow& nuova() {
        righe.push_back(std::make_unique<PCRolePickerRow>(ambiente(),
                                                          [this] { ++finestreAperte; }));
        righe.back()->show();
        return *righe.back();
    }

    int finestreAperte = 0;
    std::vector<std::unique_ptr<PCRolePickerRow>> righe;
};

TEST_F(PCRolePickerRowTest, EachStateSetsTheDotTheLineAndTheButtons) {
    struct Caso {
        StatoPonte stato;
        int trovati;
        Colori::Ruolo tinta;
        std::string riga;
        bool elenco, comanda, stacca;
    };
    const std::string via = motore->stradaDaMostrare().value_or("");
    const std::vector<Caso> casi = {
        {StatoPonte::inAscolto(5), 0, Colori::arancione, L10n::format("rolepicker.control.state.searching", {via}),
         false, false, false},
        {StatoPonte::inAscolto(5), 1, Colori::blu, L10n::format("rolepicker.control.state.found.one", {1, via}), true,
         true, false},
        {StatoPonte::inAscolto(5), 3, Colori::blu, L10n::format("rolepicker.control.state.found.many", {3, via}), true,
         true, false},
        {StatoPonte::inCorso("Anna"), 2, Colori::arancione, L10n::format("rolepicker.control.state.pairing", {"Anna"}),
         false, false, true},
        {StatoPonte::collegato("Anna", true), 2, Colori::verde,
         L10n::format("rolepicker.control.state.commanding", {"Anna", via}), false, false, true},
        {StatoPonte::collegato("Anna", false), 0, Colori::verde,
         L10n::format("rolepicker.control.state.obeying", {"Anna", via}), false, false, true},
        {StatoPonte::spento(), 2, Colori::etichettaTerziaria, L10n::text("rolepicker.control.state.off"), true, false,
         false},
        {StatoPonte::senzaCavo(), 0, Colori::rosso, L10n::text("rolepicker.control.state.nocable"), false, false,
         false},
    };
    PCRolePickerRow& riga = nuova();
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.riga);
        motore->impostaTrovati(macs(c.trovati));
        motore->impostaStato(c.stato);
        principale.drain();
        EXPECT_EQ(riga.pallino()->tinta(), c.tinta);
        EXPECT_EQ(riga.statoTesto()->text().toStdString(), c.riga);
        EXPECT_EQ(riga.elenco()->isEnabled(), c.elenco);
        EXPECT_EQ(riga.comanda()->isEnabled(), c.comanda);
        EXPECT_EQ(riga.stacca()->isEnabled(), c.stacca);
        EXPECT_EQ(riga.elenco()->count(), std::max(c.trovati, 1));
        if (c.trovati == 0) {
            EXPECT_EQ(riga.elenco()->itemText(0).toStdString(), L10n::text("rolepicker.control.none"));
        }
    }
}

TEST_F(PCRolePickerRowTest, TheSelectionSurvivesARefreshAndCommandsThatComputer) {
    motore->impostaTrovati({mac("Anna", "a"), mac("Bruno", "b")});
    motore->impostaStato(StatoPonte::inAscolto(5));
    PCRolePickerRow& riga = nuova();
    riga.elenco()->setCurrentIndex(1);
    motore->impostaTrovati({mac("Bruno", "b"), mac("Carla", "c"), mac("Anna", "a")});
    principale.drain();
    EXPECT_EQ(riga.elenco()->currentIndex(), 0);
    riga.comanda()->click();
    riga.stacca()->setEnabled(true);
    riga.stacca()->click();
    EXPECT_EQ(motore->azioni, (std::vector<std::string>{"comanda Bruno",
                                                        "stacca " + L10n::text("rolepicker.control.detached")}));

    motore->impostaTrovati({});
    principale.drain();
    motore->azioni.clear();
    riga.premutoComanda();
    EXPECT_TRUE(motore->azioni.empty());
}

TEST_F(PCRolePickerRowTest, EachRowHasItsOwnObserverAndTakesOnlyItsOwnAway) {
    PCRolePickerRow& prima = nuova();
    PCRolePickerRow& seconda = nuova();
    EXPECT_NE(prima.chiaveOsservatore(), seconda.chiaveOsservatore());
    EXPECT_EQ(prima.chiaveOsservatore().rfind("rolepicker-", 0), 0u);
    EXPECT_EQ(motore->suCambiamento.size(), 2u);
    const std::string chiaveSeconda = seconda.chiaveOsservatore();

    righe.erase(righe.begin());
    ASSERT_EQ(motore->suCambiamento.size(), 1u);
    EXPECT_EQ(motore->suCambiamento.begin()->first, chiaveSeconda);
    motore->impostaStato(StatoPonte::senzaCavo());
    principale.drain();
    EXPECT_EQ(righe.front()->pallino()->tinta(), Colori::rosso);
}

TEST_F(PCRolePickerRowTest, TheLightFollowsThePermissionAndExplainsIt) {
    int aperture = 0;
    Attuatore::impostaAperturaImpostazioni([&] { ++aperture; });
    PCRolePickerRow& riga = nuova();
    EXPECT_TRUE(riga.spiaPermesso()->isHidden());

    concesso = false;
    scorri(1s);
    EXPECT_TRUE(riga.spiaPermesso()->isHidden());
    scorri(1s);
    EXPECT_FALSE(riga.spiaPermesso()->isHidden());

    riga.spiaPermesso()->click();
    QWidget* prima = riga.tendina();
    ASSERT_NE(prima, nullptr);
    EXPECT_TRUE(prima->isVisible());
    // Under the light.
    EXPECT_GE(prima->geometry().top(), riga.spiaPermesso()->mapToGlobal(QPoint(0, 0)).y());
    riga.spiaPermesso()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(riga.tendina(), nullptr);
    EXPECT_NE(riga.tendina(), prima);

    auto* contenuto = dynamic_cast<PCPermessoTendinaController*>(TendinaAperta::contenuto());
    ASSERT_NE(contenuto, nullptr);
    contenuto->findChild<QPushButton*>(QStringLiteral("pulsante"))->click();
    EXPECT_EQ(aperture, 1);
    EXPECT_FALSE(riga.tendina() && riga.tendina()->isVisible());

    riga.spiaPermesso()->click();
    ASSERT_TRUE(riga.tendina() && riga.tendina()->isVisible());
    concesso = true;
    scorri(2s);
    EXPECT_TRUE(riga.spiaPermesso()->isHidden());
    EXPECT_FALSE(riga.tendina() && riga.tendina()->isVisible());
    EXPECT_EQ(aperture, 1);
}

TEST_F(PCRolePickerRowTest, TheGearOpensTheControlWindow) {
    PCRolePickerRow& riga = nuova();
    riga.ingranaggio()->click();
    EXPECT_EQ(finestreAperte, 1);
}

TEST_F(PCRolePickerRowTest, EveryControlHasAnAccessibleName) {
    concesso = false;
    PCRolePickerRow& riga = nuova();
    for (QAbstractButton* pulsante : riga.findChildren<QAbstractButton*>()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(pulsante);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << pulsante->metaObject()->className();
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(riga.ingranaggio())->text(QAccessible::Name).toStdString(),
              L10n::text("rolepicker.control.settings"));
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(riga.elenco())->text(QAccessible::Name).isEmpty());
}

} // namespace
} // namespace orvanto
