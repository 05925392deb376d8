#include "screen/StatoAttesa.hpp"

#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace orvanto {
namespace {

class StatoAttesaTest : public ::testing::Test {
protected:
    void SetUp() override {
        isolateSettings();
        clear();
    }
    void TearDown() override { clear(); }
    static void clear() {
        Defaults::standard().remove(DurataAttesa::chiavePreferenza);
        Defaults::standard().remove(ModoAttesa::chiavePreferenza);
    }
    static void store(std::string_view key, const std::optional<DefaultsValue>& value) {
        if (value) Defaults::standard().set(key, *value);
        else Defaults::standard().remove(key);
    }
};

// What is stored, as the settings file may hold it after any writer, and what
// the controls then show with the stay-awake switch on and off.
TEST_F(StatoAttesaTest, StoredValuesGiveTheControlsState) {
    using N = StatoAttesa::Nota;
    struct Caso {
        const char* what;
        std::optional<DefaultsValue> durata;
        std::optional<DefaultsValue> modo;
        DurataAttesa letta;
        ModoAttesa letto;
        StatoAttesa acceso;
        StatoAttesa spento;
        const char* descrizione;
    };
    const Caso casi[] = {
        {"nothing stored", std::nullopt, std::nullopt, DurataAttesa::mai, ModoAttesa::schermoAcceso,
         {true, false, DurataAttesa::mai, ModoAttesa::schermoAcceso, N::mai},
         {false, false, DurataAttesa::mai, ModoAttesa::schermoAcceso, N::mai}, "durata «Mai»"},
        {"4 hours is no choice", DefaultsValue{4}, DefaultsValue{"inSicurezza"}, DurataAttesa::mai,
         ModoAttesa::inSicurezza, {true, false, DurataAttesa::mai, ModoAttesa::inSicurezza, N::mai},
         {false, false, DurataAttesa::mai, ModoAttesa::inSicurezza, N::mai}, "durata «Mai»"},
        {"3 as text", DefaultsValue{"3"}, std::nullopt, DurataAttesa::mai, ModoAttesa::schermoAcceso,
         {true, false, DurataAttesa::mai, ModoAttesa::schermoAcceso, N::mai},
         {false, false, DurataAttesa::mai, ModoAttesa::schermoAcceso, N::mai}, "durata «Mai»"},
        {"3 as a real", DefaultsValue{3.0}, std::nullopt, DurataAttesa::mai, ModoAttesa::schermoAcceso,
         {true, false, DurataAttesa::mai, ModoAttesa::schermoAcceso, N::mai},
         {false, false, DurataAttesa::mai, ModoAttesa::schermoAcceso, N::mai}, "durata «Mai»"},
        {"3 hours", DefaultsValue{3}, DefaultsValue{"schermoAcceso"}, DurataAttesa::ore3,
         ModoAttesa::schermoAcceso, {true, true, DurataAttesa::ore3, ModoAttesa::schermoAcceso, N::schermoAcceso},
         {false, false, DurataAttesa::mai, ModoAttesa::schermoAcceso, N::mai}, "per 3 h"},
        {"no limit, secure", DefaultsValue{-1}, DefaultsValue{"inSicurezza"}, DurataAttesa::sempre,
         ModoAttesa::inSicurezza, {true, true, DurataAttesa::sempre, ModoAttesa::inSicurezza, N::inSicurezza},
         {false, false, DurataAttesa::mai, ModoAttesa::inSicurezza, N::mai}, "senza limite"},
        {"mode in another case", DefaultsValue{6}, DefaultsValue{"InSicurezza"}, DurataAttesa::ore6,
         ModoAttesa::schermoAcceso, {true, true, DurataAttesa::ore6, ModoAttesa::schermoAcceso, N::schermoAcceso},
         {false, false, DurataAttesa::mai, ModoAttesa::schermoAcceso, N::mai}, "per 6 h"},
        {"mode as a number", DefaultsValue{12}, DefaultsValue{1}, DurataAttesa::ore12, ModoAttesa::schermoAcceso,
         {true, true, DurataAttesa::ore12, ModoAttesa::schermoAcceso, N::schermoAcceso},
         {false, false, DurataAttesa::mai, ModoAttesa::schermoAcceso, N::mai}, "per 12 h"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.what);
        store(DurataAttesa::chiavePreferenza, c.durata);
        store(ModoAttesa::chiavePreferenza, c.modo);
        const DurataAttesa durata = DurataAttesa::salvata();
        const ModoAttesa modo = ModoAttesa::salvato();
        EXPECT_EQ(durata, c.letta);
        EXPECT_EQ(modo, c.letto);
        EXPECT_EQ(StatoAttesa::deriva(true, durata, modo), c.acceso);
        EXPECT_EQ(StatoAttesa::deriva(false, durata, modo), c.spento);
        EXPECT_EQ(durata.descrizione(), c.descrizione);
    }
}

TEST_F(StatoAttesaTest, WhatIsSavedReadsBack) {
    for (DurataAttesa durata : DurataAttesa::allCases()) {
        DurataAttesa::salva(durata);
        EXPECT_EQ(DurataAttesa::salvata(), durata) << durata.rawValue();
        EXPECT_EQ(Defaults::standard().integer(DurataAttesa::chiavePreferenza), durata.rawValue());
    }
    for (ModoAttesa modo : ModoAttesa::allCases()) {
        ModoAttesa::salva(modo);
        EXPECT_EQ(ModoAttesa::salvato(), modo);
        EXPECT_EQ(Defaults::standard().string(ModoAttesa::chiavePreferenza), std::string(modo.rawValue()));
    }
}

TEST(DurataAttesa, OnlyTheMenuHoursAreDurations) {
    for (std::int64_t raw : {-2, 4, 5, 24, 3600})
        EXPECT_FALSE(DurataAttesa::fromRawValue(raw)) << raw;
    for (std::int64_t raw : {-1, 0, 1, 2, 3, 6, 12})
        EXPECT_EQ(DurataAttesa::fromRawValue(raw)->rawValue(), raw);
}

TEST(DurataAttesa, AlwaysHasNoSecondsNeverHasNone) {
    EXPECT_FALSE(DurataAttesa(DurataAttesa::sempre).secondi());
    EXPECT_EQ(DurataAttesa(DurataAttesa::mai).secondi(), 0.0);
    EXPECT_EQ(DurataAttesa(DurataAttesa::ore1).secondi(), 3600.0);
    EXPECT_EQ(DurataAttesa(DurataAttesa::ore12).secondi(), 43200.0);
    EXPECT_EQ(ModoAttesa(ModoAttesa::inSicurezza).descrizione(), "in sicurezza");
    EXPECT_EQ(ModoAttesa(ModoAttesa::schermoAcceso).descrizione(), "schermo acceso");
}

TEST(DurataAttesa, EveryControlTextIsLocalised) {
    for (DurataAttesa durata : DurataAttesa::allCases())
        EXPECT_NE(L10n::text(durata.chiaveTesto()), durata.chiaveTesto());
    for (ModoAttesa modo : ModoAttesa::allCases()) EXPECT_NE(L10n::text(modo.chiaveTesto()), modo.chiaveTesto());
    for (auto nota : {StatoAttesa::Nota::mai, StatoAttesa::Nota::schermoAcceso, StatoAttesa::Nota::inSicurezza})
        EXPECT_NE(L10n::text(StatoAttesa::chiaveTesto(nota)), StatoAttesa::chiaveTesto(nota));
}

} // namespace
} // namespace orvanto
