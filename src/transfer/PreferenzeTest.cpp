#include "transfer/Preferenze.hpp"

#include "platform/defaults/Defaults.hpp"
#include "support/IsolatedSettings.hpp"

#include <array>
#include <functional>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace Preferenze;

constexpr std::array chiavi{chiaveCartellaArrivo, chiaveCartellaPersonale, chiaveAutomatico,
                            chiaveWidgetAcceso,   chiaveWidgetModo,        chiaveWidgetAngolo,
                            chiaveWidgetMisura,   chiavePosizioneWidget};

class PreferenzeFile : public ::testing::Test {
  protected:
    void SetUp() override {
        isolateSettings();
        svuota();
    }
    void TearDown() override { svuota(); }
    static void svuota() {
        for (const auto chiave : chiavi)
            Defaults::standard().remove(chiave);
    }
};

TEST_F(PreferenzeFile, NothingStoredReadsAsTheDefaults) {
    EXPECT_EQ(cartellaArrivo(), std::nullopt);
    EXPECT_EQ(cartellaPersonale(), std::nullopt);
    EXPECT_FALSE(automatico());
    EXPECT_TRUE(widgetAcceso());
    EXPECT_EQ(widgetModo(), ModoWidget::sempre);
    EXPECT_EQ(widgetAngolo(), AngoloWidget::bassoDestra);
    EXPECT_EQ(widgetMisura(), MisuraWidget::medio);
    EXPECT_EQ(posizioneWidget(), std::nullopt);
    for (const auto chiave : chiavi)
        EXPECT_FALSE(Defaults::standard().object(chiave)) << chiave << ": reading wrote it";
}

// What another writer may have left under a key, and how it reads.
struct Stored {
    const char* caso;
    std::string_view chiave;
    DefaultsValue valore;
    std::function<bool()> letto;
};

TEST_F(PreferenzeFile, StoredValuesOfEveryShapeReadAsTheirCaseOrTheDefault) {
    using A = AngoloWidget;
    const auto posizione = [](std::optional<Punto> atteso) {
        return [=] { return posizioneWidget() == atteso; };
    };
    const std::vector<Stored> casi{
        {"folder text", chiaveCartellaArrivo, "/home/anna/Arrivi",
         [] { return cartellaArrivo() == "/home/anna/Arrivi"; }},
        {"folder number as its text", chiaveCartellaPersonale, 42,
         [] { return cartellaPersonale() == "42"; }},
        {"folder list", chiaveCartellaArrivo, DefaultsList{"/a"}, [] { return !cartellaArrivo(); }},
        {"automatic true", chiaveAutomatico, true, [] { return automatico(); }},
        {"automatic 1", chiaveAutomatico, 1, [] { return automatico(); }},
        {"automatic 1.0", chiaveAutomatico, 1.0, [] { return automatico(); }},
        {"automatic 2", chiaveAutomatico, 2, [] { return !automatico(); }},
        {"automatic YES text", chiaveAutomatico, "YES", [] { return !automatico(); }},
        {"automatic true text", chiaveAutomatico, "true", [] { return !automatico(); }},
        {"widget false", chiaveWidgetAcceso, false, [] { return !widgetAcceso(); }},
        {"widget 0", chiaveWidgetAcceso, 0, [] { return !widgetAcceso(); }},
        {"widget NO text", chiaveWidgetAcceso, "NO", [] { return widgetAcceso(); }},
        {"widget 5", chiaveWidgetAcceso, 5, [] { return widgetAcceso(); }},
        {"mode 1", chiaveWidgetModo, 1, [] { return widgetModo() == ModoWidget::angolo; }},
        {"mode 7", chiaveWidgetModo, 7, [] { return widgetModo() == ModoWidget::angolo; }},
        {"mode -1", chiaveWidgetModo, -1, [] { return widgetModo() == ModoWidget::angolo; }},
        {"mode 0", chiaveWidgetModo, 0, [] { return widgetModo() == ModoWidget::sempre; }},
        {"mode word", chiaveWidgetModo, "angolo", [] { return widgetModo() == ModoWidget::sempre; }},
        {"mode list", chiaveWidgetModo, DefaultsList{1}, [] { return widgetModo() == ModoWidget::sempre; }},
        {"corner 0", chiaveWidgetAngolo, 0, [] { return widgetAngolo() == A::altoSinistra; }},
        {"corner 2.0", chiaveWidgetAngolo, 2.0, [] { return widgetAngolo() == A::bassoSinistra; }},
        {"corner 4", chiaveWidgetAngolo, 4, [] { return widgetAngolo() == A::bassoDestra; }},
        {"corner -1", chiaveWidgetAngolo, -1, [] { return widgetAngolo() == A::bassoDestra; }},
        {"corner 1.5", chiaveWidgetAngolo, 1.5, [] { return widgetAngolo() == A::bassoDestra; }},
        {"corner text", chiaveWidgetAngolo, "1", [] { return widgetAngolo() == A::bassoDestra; }},
        {"size 2", chiaveWidgetMisura, 2, [] { return widgetMisura() == MisuraWidget::grande; }},
        {"size 3", chiaveWidgetMisura, 3, [] { return widgetMisura() == MisuraWidget::medio; }},
        {"size flag", chiaveWidgetMisura, true, [] { return widgetMisura() == MisuraWidget::medio; }},
        {"position two numbers", chiavePosizioneWidget, DefaultsList{12, 34.5}, posizione(Punto{12, 34.5})},
        {"position three numbers", chiavePosizioneWidget, DefaultsList{1, 2, 3}, posizione(std::nullopt)},
        {"position one number", chiavePosizioneWidget, DefaultsList{1}, posizione(std::nullopt)},
        {"position number and text", chiavePosizioneWidget, DefaultsList{1, "2"}, posizione(std::nullopt)},
        {"position a number", chiavePosizioneWidget, 3, posizione(std::nullopt)},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        Defaults::standard().set(c.chiave, c.valore);
        EXPECT_TRUE(c.letto());
        EXPECT_EQ(Defaults::standard().object(c.chiave), std::optional(c.valore))
            << "reading changed the value";
        Defaults::standard().remove(c.chiave);
    }
}

TEST_F(PreferenzeFile, WrittenValuesReadBackAndNothingRemovesTheKey) {
    impostaCartellaArrivo("/home/anna/Arrivi");
    impostaCartellaPersonale("/home/anna/Mie");
    impostaAutomatico(true);
    impostaWidgetAcceso(false);
    impostaWidgetModo(ModoWidget::angolo);
    impostaWidgetAngolo(AngoloWidget::altoDestra);
    impostaWidgetMisura(MisuraWidget::piccolo);
    impostaPosizioneWidget(Punto{-20.5, 300});
    EXPECT_EQ(cartellaArrivo(), "/home/anna/Arrivi");
    EXPECT_EQ(cartellaPersonale(), "/home/anna/Mie");
    EXPECT_TRUE(automatico());
    EXPECT_FALSE(widgetAcceso());
    EXPECT_EQ(widgetModo(), ModoWidget::angolo);
    EXPECT_EQ(widgetAngolo(), AngoloWidget::altoDestra);
    EXPECT_EQ(widgetMisura(), MisuraWidget::piccolo);
    EXPECT_EQ(posizioneWidget(), (Punto{-20.5, 300}));
    // Stored as the raw values other readers of the settings expect.
    EXPECT_EQ(Defaults::standard().object(chiaveWidgetAngolo), DefaultsValue{std::int64_t{1}});
    EXPECT_EQ(Defaults::standard().object(chiaveAutomatico), DefaultsValue{true});

    impostaCartellaArrivo(std::nullopt);
    impostaCartellaPersonale(std::nullopt);
    impostaPosizioneWidget(std::nullopt);
    for (const auto chiave : {chiaveCartellaArrivo, chiaveCartellaPersonale, chiavePosizioneWidget})
        EXPECT_FALSE(Defaults::standard().object(chiave)) << chiave;
    EXPECT_EQ(cartellaArrivo(), std::nullopt);
    EXPECT_EQ(posizioneWidget(), std::nullopt);
}

TEST(ValoriWidget, RawValuesAreTheCaseIndexesAndNothingElse) {
    EXPECT_EQ(casoDi<AngoloWidget>(3), AngoloWidget::bassoDestra);
    EXPECT_EQ(casoDi<MisuraWidget>(0), MisuraWidget::piccolo);
    EXPECT_EQ(casoDi<ModoWidget>(1), ModoWidget::angolo);
    EXPECT_EQ(casoDi<AngoloWidget>(4), std::nullopt);
    EXPECT_EQ(casoDi<MisuraWidget>(3), std::nullopt);
    EXPECT_EQ(casoDi<ModoWidget>(2), std::nullopt);
    EXPECT_EQ(casoDi<ModoWidget>(-1), std::nullopt);
    EXPECT_EQ(valoreGrezzo(MisuraWidget::grande), 2);
}

} // namespace
} // namespace orvanto
