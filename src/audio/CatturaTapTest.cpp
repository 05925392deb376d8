#include "audio/CatturaTap.hpp"

#include "audio/SessioneAudio.hpp"
#include "platform/audio/FakeSystemAudioTap.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace orvanto {
namespace {

// What the capture delivered, as the sender's side would get it.
struct Consegnati {
    std::vector<float> s, d;
    std::shared_ptr<ConsegnaAudio> consegna = std::make_shared<ConsegnaAudio>(
        [this](const float* sinistro, const float* destro, int quanti) {
            s.insert(s.end(), sinistro, sinistro + quanti);
            d.insert(d.end(), destro, destro + quanti);
        });
};

class CatturaTapTest : public testing::Test {
protected:
    std::unique_ptr<CatturaTap> cattura(int numero = 1) {
        return std::make_unique<CatturaTap>(numero, server, sessione, consegnati.consegna);
    }

    // One block of interleaved frames, each `valore` on every channel.
    static std::vector<float> costante(std::size_t frames, int canali, float valore) {
        return std::vector<float>(frames * static_cast<std::size_t>(canali), valore);
    }
    static BloccoIO blocco(const std::vector<float>& dati, int canali, std::optional<double> tempo = 0.0) {
        BloccoIO b;
        b.buffer = 1;
        b.buffers[0] = {dati.data(), canali, dati.size() * sizeof(float)};
        b.tempo = tempo;
        return b;
    }

    std::shared_ptr<FakeSystemAudioTap> server = std::make_shared<FakeSystemAudioTap>();
    std::shared_ptr<SessioneAudio> sessione = std::make_shared<SessioneAudio>(server);
    Consegnati consegnati;
};

double pesoDellaDissolvenza(int i) {
    return 0.5 - 0.5 * std::cos((i + 0.5) * std::numbers::pi / CatturaTap::dissolvenza);
}

TEST_F(CatturaTapTest, DropsTheFirstFramesAndFadesTheNextIn) {
    auto c = cattura();
    ASSERT_TRUE(c->prepara().ok());
    EXPECT_EQ(c->frequenza(), 44'100);
    ASSERT_EQ(c->accendi(), 0);
    // A constant: after the converter's warm-up, which lies inside the
    // dropped frames, every output is the input exactly.
    const auto dati = costante(1'000, 2, 0.5f);
    const auto riferimento = ConvertitoreA48k::crea(4'096, 44'100);
    std::int64_t totali = 0;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(server->consegna(blocco(dati, 2, std::nullopt)));
        totali += riferimento->converti(dati.data(), dati.data() + 1, 2, 1'000);
    }
    c->spegni();
    c->pubblica();
    const ContiCattura conti = c->pubblicati();
    EXPECT_EQ(conti.campioniScartati, CatturaTap::scartoIniziale);
    EXPECT_EQ(conti.campioniConsegnati + conti.campioniScartati, totali);
    EXPECT_EQ(conti.campioniIngresso, 6'000);
    ASSERT_EQ(static_cast<std::int64_t>(consegnati.s.size()), conti.campioniConsegnati);
    ASSERT_GT(consegnati.s.size(), static_cast<std::size_t>(CatturaTap::dissolvenza));
    for (int i = 0; i < CatturaTap::dissolvenza; ++i) {
        ASSERT_NEAR(consegnati.s[static_cast<std::size_t>(i)], 0.5 * pesoDellaDissolvenza(i), 1e-6) << i;
        ASSERT_NEAR(consegnati.d[static_cast<std::size_t>(i)], 0.5 * pesoDellaDissolvenza(i), 1e-6) << i;
    }
    EXPECT_NEAR(consegnati.s.back(), 0.5f, 1e-6);
}

TEST_F(CatturaTapTest, ANewCaptureFadesInFromTheLastSampleDelivered) {
    consegnati.consegna->ultimoS = 0.5f;
    consegnati.consegna->ultimoD = -0.5f;
    auto c = cattura(2);
    ASSERT_TRUE(c->prepara().ok());
    ASSERT_EQ(c->accendi(), 0);
    const auto dati = costante(4'000, 2, 0.0f);
    ASSERT_TRUE(server->consegna(blocco(dati, 2)));
    ASSERT_GE(consegnati.s.size(), 2u);
    EXPECT_NEAR(consegnati.s[0], 0.5 * (1 - pesoDellaDissolvenza(0)), 1e-6);
    EXPECT_NEAR(consegnati.d[0], -0.5 * (1 - pesoDellaDissolvenza(0)), 1e-6);
}

TEST_F(CatturaTapTest, MonoIsDuplicatedOrPairedWithASecondBuffer) {
    auto c = cattura();
    ASSERT_TRUE(c->prepara().ok());
    ASSERT_EQ(c->accendi(), 0);
    const auto sinistro = costante(3'000, 1, 0.25f);
    const auto destro = costante(2'500, 1, -0.25f);
    ASSERT_TRUE(server->consegna(blocco(sinistro, 1)));
    ASSERT_FALSE(consegnati.s.empty());
    EXPECT_EQ(consegnati.s, consegnati.d);

    BloccoIO due = blocco(sinistro, 1, 3'000.0);
    due.buffer = 2;
    due.buffers[1] = {destro.data(), 1, destro.size() * sizeof(float)};
    ASSERT_TRUE(server->consegna(due));
    c->spegni();
    c->pubblica();
    // Limited to the shorter buffer.
    EXPECT_EQ(c->pubblicati().campioniIngresso, 5'500);
    EXPECT_NEAR(consegnati.s.back(), 0.25f, 1e-6);
    EXPECT_NEAR(consegnati.d.back(), -0.25f, 1e-6);
}

struct BloccoStrano {
    const char* nome;
    int buffer;
    bool dati;
    int canali;
    std::size_t frames;
};

class BlocchiStrani : public CatturaTapTest, public testing::WithParamInterface<BloccoStrano> {};

TEST_P(BlocchiStrani, OnlyCountBlocksAndOddBlocks) {
    const BloccoStrano caso = GetParam();
    auto c = cattura();
    ASSERT_TRUE(c->prepara().ok());
    ASSERT_EQ(c->accendi(), 0);
    std::vector<float> campioni(std::max<std::size_t>(caso.frames, 1) * 2, 0.5f);
    BloccoIO b;
    b.buffer = caso.buffer;
    b.buffers[0] = {caso.dati ? campioni.data() : nullptr, caso.canali, caso.frames * 2 * sizeof(float)};
    b.tempo = 0.0;
    ASSERT_TRUE(server->consegna(b));
    c->spegni();
    c->pubblica();
    ContiCattura atteso;
    atteso.blocchi = 1;
    atteso.blocchiStrani = 1;
    EXPECT_EQ(c->pubblicati(), atteso);
    EXPECT_TRUE(consegnati.s.empty());
}

INSTANTIATE_TEST_SUITE_P(Casi, BlocchiStrani,
                         testing::Values(BloccoStrano{"troppi", 1, true, 2, 16'385},
                                         BloccoStrano{"vuoto", 1, true, 2, 0},
                                         BloccoStrano{"senzaBuffer", 0, true, 2, 512},
                                         BloccoStrano{"senzaDati", 1, false, 2, 512},
                                         BloccoStrano{"senzaCanali", 1, true, 0, 512}),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST_F(CatturaTapTest, CountsJumpsOfTheSampleTime) {
    auto c = cattura();
    ASSERT_TRUE(c->prepara().ok());
    ASSERT_EQ(c->accendi(), 0);
    const auto dati = costante(512, 2, 0.0f);
    ASSERT_TRUE(server->consegna(blocco(dati, 2, 0.0)));
    ASSERT_TRUE(server->consegna(blocco(dati, 2, 1'024.0)));
    // Without a time: neither counted nor remembered.
    ASSERT_TRUE(server->consegna(blocco(dati, 2, std::nullopt)));
    ASSERT_TRUE(server->consegna(blocco(dati, 2, 1'536.0)));
    c->spegni();
    c->pubblica();
    EXPECT_EQ(c->pubblicati().saltiDelTempo, 1);
}

TEST_F(CatturaTapTest, AHoleInTheStreamIsATimeJump) {
    auto c = cattura();
    ASSERT_TRUE(c->prepara().ok());
    ASSERT_EQ(c->accendi(), 0);
    ASSERT_TRUE(server->suonaTono(512));
    ASSERT_TRUE(server->suonaTono(512));
    server->buco(100);
    ASSERT_TRUE(server->suonaTono(512));
    c->spegni();
    c->pubblica();
    EXPECT_EQ(c->pubblicati().saltiDelTempo, 1);
    EXPECT_EQ(c->pubblicati().campioniIngresso, 1'536);
}

TEST_F(CatturaTapTest, SoundIsSeenAtTheFirstSampleThatIsNotZero) {
    auto c = cattura();
    ASSERT_TRUE(c->prepara().ok());
    ASSERT_EQ(c->accendi(), 0);
    auto dati = costante(512, 2, 0.0f);
    ASSERT_TRUE(server->consegna(blocco(dati, 2)));
    c->spegni();
    c->pubblica();
    EXPECT_FALSE(c->pubblicati().suonoVisto);
    ASSERT_EQ(c->accendi(), 0);
    dati[701] = 1e-30f;
    ASSERT_TRUE(server->consegna(blocco(dati, 2, 512.0)));
    c->spegni();
    c->pubblica();
    EXPECT_TRUE(c->pubblicati().suonoVisto);
}

TEST_F(CatturaTapTest, StartingTwiceNeitherRestartsNorFadesAgain) {
    auto c = cattura();
    EXPECT_EQ(c->accendi(), EsitoCattura::senzaFlusso);
    ASSERT_TRUE(c->prepara().ok());
    ASSERT_EQ(c->accendi(), 0);
    const auto dati = costante(4'000, 2, 0.5f);
    ASSERT_TRUE(server->consegna(blocco(dati, 2, std::nullopt)));
    ASSERT_EQ(c->accendi(), 0);
    const std::size_t prima = consegnati.s.size();
    ASSERT_TRUE(server->consegna(blocco(dati, 2, std::nullopt)));
    ASSERT_GT(consegnati.s.size(), prima);
    EXPECT_NEAR(consegnati.s[prima], 0.5f, 1e-6);
}

struct Guasto {
    const char* nome;
    FakeSystemAudioTap::Chiamata chiamata;
    PassoCattura passo;
};

class PreparaFallita : public CatturaTapTest, public testing::WithParamInterface<Guasto> {};

TEST_P(PreparaFallita, NamesTheStepAndLeavesNoStream) {
    const Guasto g = GetParam();
    server->fallisci(g.chiamata, 14);
    auto c = cattura();
    EXPECT_EQ(c->prepara(), EsitoCattura::errore(g.passo, 14));
    EXPECT_EQ(server->registrazioniAperte(), 0);
}

INSTANTIATE_TEST_SUITE_P(Passi, PreparaFallita,
                         testing::Values(Guasto{"sink", FakeSystemAudioTap::Chiamata::caricaModulo, PassoCattura::tap},
                                         Guasto{"flusso", FakeSystemAudioTap::Chiamata::apriRegistrazione,
                                                PassoCattura::ioproc}),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST_F(CatturaTapTest, AnUnusableRateFailsAsAFormatAndLeavesNoStream) {
    server->aggiungiSink("strana", 1'000, 2);
    server->impostaPredefinita("strana");
    auto c = cattura();
    EXPECT_EQ(c->prepara(), EsitoCattura::errore(PassoCattura::formato, EsitoCattura::formatoInusabile));
    EXPECT_EQ(server->registrazioniAperte(), 0);
}

TEST_F(CatturaTapTest, ALoopbackThatCannotLoadFailsTheListeningPathStep) {
    // The sink loads, the loopback does not.
    ASSERT_EQ(sessione->assicuraSink(), 0);
    server->fallisci(FakeSystemAudioTap::Chiamata::caricaModulo, 3);
    auto c = cattura();
    EXPECT_EQ(c->prepara(), EsitoCattura::errore(PassoCattura::aggregato, 3));
}

TEST(PassoCattura, TextsGoBothWays) {
    for (auto p : {PassoCattura::tap, PassoCattura::uidDelTap, PassoCattura::aggregato, PassoCattura::formato,
                   PassoCattura::ioproc, PassoCattura::avvio, PassoCattura::nonAvviata, PassoCattura::giaAvviata}) {
        EXPECT_EQ(passoDaTesto(testo(p)), p);
    }
    EXPECT_EQ(std::string(testo(PassoCattura::uidDelTap)), "uid del tap");
    EXPECT_FALSE(passoDaTesto("altro"));
}

TEST(AscoltiAudio, ARemovedTokenFindsNothingAndTokensAreNotReused) {
    int sentiti = 0;
    const auto primo = AscoltiAudio::registra([&](EventoAudio, std::uint32_t) { ++sentiti; });
    AscoltiAudio::suona(primo, EventoAudio::pronto, 0);
    AscoltiAudio::togli(primo);
    AscoltiAudio::suona(primo, EventoAudio::pronto, 0);
    const auto secondo = AscoltiAudio::registra([](EventoAudio, std::uint32_t) {});
    EXPECT_EQ(sentiti, 1);
    EXPECT_GT(secondo, primo);
    AscoltiAudio::togli(secondo);
}

} // namespace
} // namespace orvanto
