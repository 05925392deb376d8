#include "audio/StatoAudio.hpp"

#include "platform/defaults/Defaults.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using Nota = StatoAudio::Nota;

struct RigaCalcola {
    const char* caso;
    DispositivoAudio dispositivo;
    bool adatto;
    bool altroSuona;
    PermessoAudio permesso;
    bool sceltaAltro;
    StatoAudio atteso;
};

TEST(StatoAudioTest, TheFirstConditionThatHoldsGivesTheWindowsState) {
    const RigaCalcola righe[] = {
        {"no capture here, whatever else", DispositivoAudio::ipad, false, true, PermessoAudio::negato, true,
         {false, SceltaAudio::questoMac, Nota::macos, false}},
        {"an old Mac peer", DispositivoAudio::mac, true, false, PermessoAudio::dato, true,
         {false, SceltaAudio::questoMac, Nota::vecchioAltro, false}},
        {"an old iPhone app", DispositivoAudio::iphone, true, false, PermessoAudio::negato, false,
         {false, SceltaAudio::questoMac, Nota::vecchioIPhone, false}},
        {"an old iPad app", DispositivoAudio::ipad, true, false, PermessoAudio::nonChiesto, true,
         {false, SceltaAudio::questoMac, Nota::vecchioIPad, false}},
        {"denied beats the stored choice", DispositivoAudio::mac, true, true, PermessoAudio::negato, true,
         {true, SceltaAudio::questoMac, std::nullopt, true}},
        {"the other machine chosen", DispositivoAudio::mac, true, true, PermessoAudio::dato, true,
         {true, SceltaAudio::altroMac, Nota::attivo, false}},
        {"never asked counts as given", DispositivoAudio::iphone, true, true, PermessoAudio::nonChiesto, true,
         {true, SceltaAudio::altroMac, Nota::attivo, false}},
        {"this machine", DispositivoAudio::mac, true, true, PermessoAudio::nonChiesto, false,
         {true, SceltaAudio::questoMac, std::nullopt, false}},
    };
    for (const auto& r : righe) {
        EXPECT_EQ(StatoAudio::calcola(r.dispositivo, r.adatto, r.altroSuona, r.permesso, r.sceltaAltro), r.atteso)
            << r.caso;
    }
}

TEST(StatoAudioTest, AnAbsentNoteEqualsOnlyAnAbsentNote) {
    const StatoAudio senza{true, SceltaAudio::questoMac, std::nullopt, false};
    StatoAudio con = senza;
    con.nota = Nota::attivo;
    EXPECT_NE(senza, con);
    EXPECT_NE(con, senza);
}

TEST(StatoAudioTest, KindsAndTheirKeys) {
    EXPECT_EQ(DispositivoAudio::daModello("iphone"), DispositivoAudio::iphone);
    EXPECT_EQ(DispositivoAudio::daModello("ipad"), DispositivoAudio::ipad);
    for (const char* altro : {"iPhone", "IPAD", "", "mac", "ipod"}) {
        EXPECT_EQ(DispositivoAudio::daModello(altro), DispositivoAudio::mac) << altro;
    }
    EXPECT_STREQ(DispositivoAudio(DispositivoAudio::mac).chiaveAltro(), "sc.disp.audio.altro");
    EXPECT_STREQ(DispositivoAudio(DispositivoAudio::iphone).chiaveAltro(), "sc.disp.audio.altro.iphone");
    EXPECT_STREQ(DispositivoAudio(DispositivoAudio::ipad).chiaveAltro(), "sc.disp.audio.altro.ipad");
    EXPECT_EQ(Nota(Nota::macos).chiave(), "sc.disp.audio.nota.macos");
    EXPECT_EQ(Nota(Nota::vecchioAltro).chiave(), "sc.disp.audio.nota.vecchioAltro");
    EXPECT_EQ(Nota(Nota::vecchioIPhone).chiave(), "sc.disp.audio.nota.vecchioIPhone");
    EXPECT_EQ(Nota(Nota::vecchioIPad).chiave(), "sc.disp.audio.nota.vecchioIPad");
    EXPECT_EQ(Nota(Nota::attivo).chiave(), "sc.disp.audio.nota.attivo");
}

class SceltaAudioTest : public testing::Test {
protected:
    void SetUp() override { isolateSettings(); }
};

TEST_F(SceltaAudioTest, ChoiceKeysKeepEveryIdInsideItsOwnKey) {
    EXPECT_EQ(SceltaAudio::chiave("A1B2-c3_d4"), "virtualDisplay.audio.A1B2-c3_d4");
    EXPECT_EQ(SceltaAudio::chiave("x.y"), "virtualDisplay.audio.x%2Ey");
    // Two ids that would otherwise meet in one key.
    SceltaAudio::salva(SceltaAudio::altroMac, "studio");
    EXPECT_EQ(SceltaAudio::suonaSullAltroMac("studio"), SceltaAudio::altroMac);
    EXPECT_EQ(SceltaAudio::suonaSullAltroMac("studio.x"), SceltaAudio::questoMac);
    EXPECT_EQ(SceltaAudio::suonaSullAltroMac("stu%64io"), SceltaAudio::questoMac);
}

TEST_F(SceltaAudioTest, OnlyTheExactStoredTextChoosesTheOtherMachine) {
    struct Riga {
        std::optional<DefaultsValue> salvato;
        SceltaAudio attesa;
    };
    const Riga righe[] = {
        {std::nullopt, SceltaAudio::questoMac},
        {DefaultsValue("altroMac"), SceltaAudio::altroMac},
        {DefaultsValue("AltroMac"), SceltaAudio::questoMac},
        {DefaultsValue("altromac"), SceltaAudio::questoMac},
        {DefaultsValue("questoMac"), SceltaAudio::questoMac},
        {DefaultsValue(true), SceltaAudio::questoMac},
    };
    int n = 0;
    for (const auto& r : righe) {
        const std::string id = "scelta-" + std::to_string(n++);
        if (r.salvato) Defaults::standard().set(SceltaAudio::chiave(id), *r.salvato);
        EXPECT_EQ(SceltaAudio::suonaSullAltroMac(id), r.attesa) << id;
    }
    SceltaAudio::salva(SceltaAudio::altroMac, "avanti-indietro");
    SceltaAudio::salva(SceltaAudio::questoMac, "avanti-indietro");
    EXPECT_EQ(Defaults::standard().string(SceltaAudio::chiave("avanti-indietro")), "questoMac");
    EXPECT_EQ(SceltaAudio::suonaSullAltroMac("avanti-indietro"), SceltaAudio::questoMac);
}

TEST_F(SceltaAudioTest, RawValues) {
    EXPECT_EQ(SceltaAudio::daTesto("questoMac"), SceltaAudio::questoMac);
    EXPECT_EQ(SceltaAudio::daTesto("altroMac"), SceltaAudio::altroMac);
    EXPECT_EQ(SceltaAudio::daTesto("AltroMac"), std::nullopt);
    EXPECT_EQ(SceltaAudio::daTesto(""), std::nullopt);
}

} // namespace
} // namespace orvanto
