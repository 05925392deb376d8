#include "transfer/ui/FTRolePickerRow.hpp"

#include "control/ui/PCLabel.hpp"
#include "control/ui/PCRolePickerDot.hpp"
#include "foundation/ui/PulsanteInfo.hpp"
#include "foundation/ui/PulsanteSimbolo.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/TemporaryFolder.hpp"
#include "transfer/TestMotoreTrasferimento.hpp"
#include "transfer/ui/FTColor.hpp"
#include "transfer/ui/FTTransferWindowController.hpp"
#include "transfer/ui/TestoVisteFT.hpp"

#include <QComboBox>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using St = FTStatusRowView::State;
using W = FTTransferWindowController;

MacTrovato pariRiga(std::string nome, std::string servizio) {
    MacTrovato m;
    m.nome = std::move(nome);
    m.servizio = std::move(servizio);
    return m;
}

class RigaTrasferimento : public ::testing::Test {
  protected:
    void SetUp() override {
        isolateSettings();
        offscreenApplication();
        MotoreTrasferimento::Ambiente ambiente;
        ambiente.casa = casa.path();
        motore = TestMotoreTrasferimento::crea(std::move(ambiente));
        motore->cartellaArrivoFinta = motore->cartellaPredefinita();
        W::usaAmbiente({motore, nullptr, nullptr, nullptr});
    }
    void TearDown() override {
        if (W* finestra = W::condiviso()) finestra->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        W::usaAmbiente({});
    }
    void cambia() {
        const auto osservatori = motore->suCambiamento;
        for (const auto& [chiave, osservatore] : osservatori)
            osservatore();
    }

    TemporaryFolder casa;
    std::shared_ptr<TestMotoreTrasferimento> motore;
};

TEST_F(RigaTrasferimento, EachEngineStateGivesItsDotAndTextAndTheTooltipFollows) {
    FTRolePickerRow riga(motore);
    struct Caso {
        St stato;
        Colori::Ruolo tinta;
        QString testo;
    };
    const std::vector<Caso> casi{
        {St::waiting("Thunderbolt"), FTColor::accent,
         testoVisteFT("rolepicker.transfer.state.waiting", {"Thunderbolt"})},
        {St::connected("Thunderbolt", "Studio", 900), FTColor::good,
         testoVisteFT("rolepicker.transfer.state.connected", {"Studio", "Thunderbolt"})},
        {St::reconnecting("Studio", 900), FTColor::warning,
         testoVisteFT("rolepicker.transfer.state.reconnecting", {"Studio"})},
        {St::refused("Studio"), FTColor::warning, testoVisteFT("ft.status.refused.title", {"Studio"})},
        {St::semplice(St::Caso::off), FTColor::tertiaryText, testoVisteFT("ft.status.off")},
        {St::semplice(St::Caso::noCable), FTColor::bad, testoVisteFT("ft.status.nocable.title")},
        {St::semplice(St::Caso::blocked), FTColor::warning, testoVisteFT("ft.status.blocked.title")},
        {St::semplice(St::Caso::sospeso), FTColor::secondaryText, testoVisteFT("ft.status.paused.title")},
        // A name from outside reads as plain text, without its controls.
        {St::connected("Ethernet", "<b>Stu\u200Bdio</b>", std::nullopt), FTColor::good,
         testoVisteFT("rolepicker.transfer.state.connected", {"<b>Studio</b>", "Ethernet"})},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.testo.toStdString());
        motore->statoFinto = c.stato;
        cambia();
        EXPECT_EQ(riga.pallino()->tinta(), c.tinta);
        EXPECT_EQ(riga.statoTesto()->text(), c.testo);
        EXPECT_EQ(riga.statoTesto()->toolTip(), c.testo);
        EXPECT_EQ(riga.statoTesto()->textFormat(), Qt::PlainText);
    }
}

TEST_F(RigaTrasferimento, ThePopUpListsThePeersAndChoosesOnlyAPeer) {
    FTRolePickerRow riga(motore);
    EXPECT_EQ(riga.elenco()->count(), 1);
    EXPECT_EQ(riga.elenco()->itemText(0), testoVisteFT("ft.target.none"));
    EXPECT_FALSE(riga.elenco()->isEnabled());

    motore->dispositiviFinti = {
        {pariRiga("Studio", "studio._ft._tcp"), pariRiga("Cucina", "cucina._ft._tcp")}, std::nullopt, true};
    cambia();
    EXPECT_THAT(riga.serviziInTendina(), ElementsAre("", "studio._ft._tcp", "cucina._ft._tcp"));
    EXPECT_TRUE(riga.elenco()->isEnabled());
    riga.elenco()->setCurrentIndex(0);
    emit riga.elenco()->activated(0);
    EXPECT_THAT(motore->chiamate, IsEmpty()) << "the placeholder chose a peer";
    riga.elenco()->setCurrentIndex(2);
    emit riga.elenco()->activated(2);
    EXPECT_THAT(motore->chiamate, ElementsAre("scegli cucina._ft._tcp"));

    // While a send is under way the pop-up shows the target and stays shut.
    motore->dispositiviFinti = {
        {pariRiga("Studio", "studio._ft._tcp"), pariRiga("Cucina", "cucina._ft._tcp")},
        "cucina._ft._tcp",
        false};
    cambia();
    EXPECT_FALSE(riga.elenco()->isEnabled());
    EXPECT_EQ(riga.elenco()->currentIndex(), 1);
}

TEST_F(RigaTrasferimento, TwoRowsKeepTheirOwnObserversAndDestroyingOneLeavesTheOther) {
    auto prima = std::make_unique<FTRolePickerRow>(motore);
    FTRolePickerRow seconda(motore);
    EXPECT_NE(prima->chiaveOsservatore(), seconda.chiaveOsservatore());
    EXPECT_THAT(seconda.chiaveOsservatore(), ::testing::MatchesRegex("rolepicker-ft-[0-9]+"));
    EXPECT_EQ(motore->suCambiamento.size(), 2u);
    const std::string chiavePrima = prima->chiaveOsservatore();
    prima.reset();
    EXPECT_EQ(motore->suCambiamento.count(chiavePrima), 0u);
    EXPECT_EQ(motore->suCambiamento.count(seconda.chiaveOsservatore()), 1u);
    motore->statoFinto = St::waiting("Ethernet");
    cambia();
    EXPECT_EQ(seconda.pallino()->tinta(), FTColor::accent);
}

TEST_F(RigaTrasferimento, TheGearOpensOrRaisesTheTransferWindowAndTheStartWindowStays) {
    QWidget iniziale;
    auto* riga = new FTRolePickerRow(motore);
    riga->setParent(&iniziale);
    iniziale.show();
    riga->ingranaggio()->click();
    W* finestra = W::condiviso();
    ASSERT_NE(finestra, nullptr);
    EXPECT_TRUE(finestra->isVisible());
    riga->ingranaggio()->click();
    EXPECT_EQ(W::condiviso(), finestra) << "a second window";
    EXPECT_TRUE(iniziale.isVisible());
}

TEST_F(RigaTrasferimento, EveryControlHasAName) {
    FTRolePickerRow riga(motore);
    EXPECT_EQ(riga.ingranaggio()->accessibleName(), testoVisteFT("rolepicker.transfer.settings"));
    EXPECT_EQ(riga.ingranaggio()->toolTip(), testoVisteFT("rolepicker.transfer.settings"));
    EXPECT_EQ(riga.elenco()->accessibleName(), testoVisteFT("ft.target.label"));
    EXPECT_EQ(riga.info()->chiaveTitolo(), "rolepicker.transfer.info.title");
    EXPECT_EQ(riga.info()->simbolo(), "square.and.arrow.down");
    EXPECT_FALSE(riga.info()->accessibleName().isEmpty());
}

} // namespace
} // namespace orvanto
