#include "connector/Comandi.hpp"

#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

using namespace orvanto;
namespace fs = std::filesystem;

namespace {

class ComandiRegistroTest : public testing::Test {
protected:
    std::unique_ptr<Comandi> nuovi() {
        return std::make_unique<Comandi>(Comandi::Dipendenze{*preferenze, principale, [] { return false; }});
    }
    // Stored as another process would find it on disk.
    DefaultsValue memorizzato() const {
        return Defaults::readFile(preferenze->path()).at(std::string(Comandi::chiaveRegistro));
    }

    // Every line rewrites and flushes the settings file.
    TemporaryFolder temp{TemporaryFolder::inMemory()};
    std::shared_ptr<Defaults> preferenze = Defaults::suite("registro", temp.path() / "impostazioni");
    MainQueue principale;
    int notifiche = 0;
    NotificationCenter::Registration osservatore = NotificationCenter::defaultCenter().addObserver(
        std::string(Comandi::cambiato), [this](const void*) { ++notifiche; });
};

TEST_F(ComandiRegistroTest, KeepsTheNewestHundredInOrderInTheFileOnDisk) {
    auto comandi = nuovi();
    for (int i = 1; i <= 150; ++i) comandi->registra(Frase::letterale("riga " + std::to_string(i)), i % 2 == 0);
    EXPECT_EQ(notifiche, 150);
    ASSERT_EQ(comandi->registro().size(), 100u);
    EXPECT_EQ(comandi->registro().front().testo, "riga 51");
    EXPECT_EQ(comandi->registro().back().testo, "riga 150");

    // The file as another process finds it (read here: a child forked from
    // this process, whose threads may hold the allocator's lock, can hang).
    const DefaultsValue suDisco = memorizzato();
    const auto* elenco = std::get_if<DefaultsList>(&suDisco);
    ASSERT_TRUE(elenco);
    ASSERT_EQ(elenco->size(), 100u);
    for (std::size_t i = 0; i < elenco->size(); ++i) {
        const auto* riga = std::get_if<DefaultsDictionary>(&(*elenco)[i]);
        ASSERT_TRUE(riga) << i;
        EXPECT_EQ(riga->at("testo"), DefaultsValue("riga " + std::to_string(51 + i))) << i;
        EXPECT_TRUE(std::holds_alternative<double>(riga->at("ora"))) << i;
    }

    // A new instance reads the same lines back, phrases, flags and times too.
    const auto prima = comandi->registro();
    comandi.reset();
    auto riletti = nuovi();
    ASSERT_EQ(riletti->registro().size(), 100u);
    for (std::size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(riletti->registro()[i].frase, prima[i].frase);
        EXPECT_EQ(riletti->registro()[i].ok, prima[i].ok);
        EXPECT_LT(std::chrono::abs(riletti->registro()[i].ora - prima[i].ora), std::chrono::milliseconds(1));
    }
}

TEST_F(ComandiRegistroTest, StoresTimesFromTwoThousandOneAndThePartsShape) {
    auto comandi = nuovi();
    const auto prima = std::chrono::system_clock::now();
    comandi->registra(Frase("connettore.registro.fatto", {Frase("connettore.comando.estendi")}), true);
    const auto stored = memorizzato();
    const auto& riga = std::get<DefaultsDictionary>(std::get<DefaultsList>(stored).at(0));
    const double secondi = std::get<double>(riga.at("ora"));
    const double attesi = std::chrono::duration<double>(prima.time_since_epoch()).count() - 978307200.0;
    EXPECT_NEAR(secondi, attesi, 5.0);
    EXPECT_EQ(riga.at("ok"), DefaultsValue(true));
    const auto& frase = std::get<DefaultsDictionary>(riga.at("frase"));
    EXPECT_EQ(frase.at("chiave"), DefaultsValue("connettore.registro.fatto"));
    EXPECT_EQ(std::get<DefaultsList>(frase.at("parti")).size(), 1u);
}

TEST_F(ComandiRegistroTest, ABadLineIsSkippedAndTheOthersKept) {
    const auto riga = [](std::string testo, std::optional<bool> ok) {
        DefaultsDictionary d{{"ora", 700000000.5}, {"testo", std::move(testo)}};
        if (ok) d.emplace("ok", *ok);
        return DefaultsValue(std::move(d));
    };
    DefaultsDictionary conFraseRotta = std::get<DefaultsDictionary>(riga("frase rotta", true));
    conFraseRotta.emplace("frase", DefaultsDictionary{{"chiave", "k"}});
    preferenze->set(Comandi::chiaveRegistro,
                    DefaultsList{riga("prima", true), riga("senza ok", std::nullopt), conFraseRotta, "testo",
                                 riga("ultima", false)});
    auto comandi = nuovi();
    ASSERT_EQ(comandi->registro().size(), 2u);
    EXPECT_EQ(comandi->registro()[0].testo, "prima");
    // Without a phrase the stored text shows.
    EXPECT_FALSE(comandi->registro()[0].frase);
    EXPECT_EQ(comandi->registro()[0].descrizione(), "prima");
    EXPECT_EQ(comandi->registro()[1].testo, "ultima");
    EXPECT_FALSE(comandi->registro()[1].ok);
    EXPECT_EQ(notifiche, 0);
}

TEST_F(ComandiRegistroTest, AStoredValueThatIsNoListIsKeptAsideThenReplaced) {
    preferenze->set(Comandi::chiaveRegistro, "{");
    auto comandi = nuovi();
    EXPECT_TRUE(comandi->registro().empty());
    EXPECT_EQ(preferenze->object(Comandi::chiaveIlleggibile), DefaultsValue("{"));
    // Until an append, the damaged value stays where it was.
    EXPECT_EQ(preferenze->object(Comandi::chiaveRegistro), DefaultsValue("{"));

    comandi->registra(Frase("connettore.registro.accesi"), true);
    EXPECT_EQ(std::get<DefaultsList>(memorizzato()).size(), 1u);
    EXPECT_EQ(preferenze->object(Comandi::chiaveIlleggibile), DefaultsValue("{"));
}

TEST_F(ComandiRegistroTest, EmptyingRemovesTheKeyAndPostsOnce) {
    auto comandi = nuovi();
    comandi->registra(Frase("connettore.registro.accesi"), true);
    comandi->registra(Frase("connettore.registro.spenti"), true);
    EXPECT_EQ(notifiche, 2);
    comandi->svuotaRegistro();
    EXPECT_EQ(notifiche, 3);
    EXPECT_TRUE(comandi->registro().empty());
    EXPECT_FALSE(preferenze->object(Comandi::chiaveRegistro));
    EXPECT_FALSE(Defaults::readFile(preferenze->path()).contains(Comandi::chiaveRegistro));
    EXPECT_TRUE(nuovi()->registro().empty());
}

TEST_F(ComandiRegistroTest, ATextThatCannotBeStoredStaysInMemoryAndIsStillAnnounced) {
    auto comandi = nuovi();
    comandi->registra(Frase("connettore.registro.accesi"), true);
    comandi->registra(Frase::letterale("\xff\xfe non UTF-8"), false);
    EXPECT_EQ(comandi->registro().size(), 2u);
    EXPECT_EQ(notifiche, 2);
    EXPECT_EQ(std::get<DefaultsList>(memorizzato()).size(), 1u);
}

TEST_F(ComandiRegistroTest, ALineShowsInTheLanguageOfTheMomentItsTextUnchanged) {
    TemporaryFolder tabelle;
    tabelle.write("it.json", R"({"prova.riga": "Fatto: %@", "prova.cosa": "estendere"})");
    tabelle.write("en.json", R"({"prova.riga": "Done: %@", "prova.cosa": "extending"})");
    auto comandi = nuovi();
    const Frase frase("prova.riga", {Frase("prova.cosa")});
    comandi->registra(frase, true);
    const auto& voce = comandi->registro().back();
    const std::string scritto = voce.testo;
    EXPECT_EQ(scritto, frase.testo());
    EXPECT_EQ(voce.descrizione(L10n::Tables::load(tabelle.path(), "it")), "Fatto: estendere");
    EXPECT_EQ(voce.descrizione(L10n::Tables::load(tabelle.path(), "en")), "Done: extending");
    EXPECT_EQ(voce.testo, scritto);
}

} // namespace
