#include "audio/CuscinettoAudio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {
namespace {

using Esito = CuscinettoAudio::Esito;
constexpr int F = CuscinettoAudio::fotogrammi;
// The floor target, in packets; the one a buffer starts with.
constexpr int B = CuscinettoAudio::bersaglioMinimo;
constexpr std::uint64_t UB = B;
// A packet is 5 ms.
constexpr int ms(int pacchetti) { return pacchetti * 5; }

// Every packet holds one level, different for neighbours, so the output
// tells which packet is playing: left +level, right -level.
std::int16_t livello(std::uint64_t contatore) { return static_cast<std::int16_t>(1'000 + (contatore % 20) * 1'000); }
float pieno(std::uint64_t contatore) { return static_cast<float>(livello(contatore)) / 32767.0f; }

// The harness: a manual clock that is the buffer's own output position,
// advanced by pulls of 256 frames as the render thread does.
struct Banco {
    std::unique_ptr<CuscinettoAudio> c = std::make_unique<CuscinettoAudio>();
    std::vector<float> sinistro;
    std::vector<float> destro;

    Esito metti(std::uint64_t contatore, std::uint16_t volume = 65'535, bool muto = false) {
        std::array<std::int16_t, PacchettoAudio::campioni> campioni{};
        for (std::size_t i = 0; i < campioni.size(); i += 2) {
            campioni[i] = livello(contatore);
            campioni[i + 1] = static_cast<std::int16_t>(-livello(contatore));
        }
        return c->inserisci(contatore, volume, muto, campioni);
    }
    void mettiDa(std::uint64_t primo, std::uint64_t ultimo) {
        for (std::uint64_t k = primo; k <= ultimo; ++k) metti(k);
    }
    void tira(int n = 256) {
        const std::size_t da = sinistro.size();
        sinistro.resize(da + static_cast<std::size_t>(n));
        destro.resize(da + static_cast<std::size_t>(n));
        c->riempi(sinistro.data() + da, destro.data() + da, n);
    }
    std::int64_t ora() const { return c->conti().campioniUsciti; }
    const CuscinettoAudio::Conti& conti() const { return c->conti(); }
};

TEST(CuscinettoAudio, CreatedWaitingWithTheFloorTarget) {
    const CuscinettoAudio c;
    EXPECT_FALSE(c.suona());
    // Three packets: what a steady link needs, the rest of a shallow chain.
    EXPECT_EQ(c.bersaglioMs(), 15);
    EXPECT_EQ(c.mediaMs(), 0.0);
    EXPECT_EQ(c.conti(), CuscinettoAudio::Conti{});
}

struct Partenza {
    int pacchetti;
    bool suona;
    std::uint64_t primo;
    int saltati;
};

class PartenzaDelCuscinetto : public testing::TestWithParam<Partenza> {};

TEST_P(PartenzaDelCuscinetto, StartsWithTheNewestTargetPackets) {
    const Partenza p = GetParam();
    Banco b;
    b.mettiDa(0, static_cast<std::uint64_t>(p.pacchetti - 1));
    b.tira();
    EXPECT_EQ(b.c->suona(), p.suona);
    EXPECT_EQ(b.conti().partenze, p.suona ? 1 : 0);
    EXPECT_EQ(b.conti().saltatiAllaPartenza, p.saltati);
    EXPECT_EQ(b.conti().campioniUsciti, 256);
    EXPECT_EQ(b.conti().campioniSuonati, p.suona ? 256 : 0);
    if (p.suona) {
        EXPECT_FLOAT_EQ(b.sinistro[0], pieno(p.primo) / 96.0f) << "fades in";
        EXPECT_FLOAT_EQ(b.sinistro[100], pieno(p.primo));
        EXPECT_FLOAT_EQ(b.destro[100], -pieno(p.primo));
        EXPECT_FLOAT_EQ(b.sinistro[250], pieno(p.primo + 1));
    } else {
        EXPECT_TRUE(std::all_of(b.sinistro.begin(), b.sinistro.end(), [](float v) { return v == 0.0f; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Pacchetti, PartenzaDelCuscinetto,
                         testing::Values(Partenza{B - 1, false, 0, 0}, Partenza{B, true, 0, 0},
                                         Partenza{B + 1, true, 1, 1}, Partenza{B + 8, true, 8, 8}));

struct Finestra {
    std::string nome;
    std::function<void(Banco&)> prima;
    std::function<std::uint64_t(const Banco&)> contatore;
    Esito esito;
};

class FinestraDelCuscinetto : public testing::TestWithParam<Finestra> {};

TEST_P(FinestraDelCuscinetto, TakesOrRefuses) {
    const Finestra& f = GetParam();
    Banco b;
    f.prima(b);
    const auto prima = b.conti();
    const std::uint64_t c = f.contatore(b);
    EXPECT_EQ(b.metti(c), f.esito) << c;
    const auto dopo = b.conti();
    EXPECT_EQ(dopo.inseriti - prima.inseriti, f.esito == Esito::preso ? 1 : 0);
    EXPECT_EQ(dopo.doppi - prima.doppi, f.esito == Esito::doppio ? 1 : 0);
    EXPECT_EQ(dopo.inRitardo - prima.inRitardo, f.esito == Esito::inRitardo ? 1 : 0);
    EXPECT_EQ(dopo.troppoAvanti - prima.troppoAvanti, f.esito == Esito::troppoAvanti ? 1 : 0);
}

void suonando(Banco& b) {
    b.mettiDa(0, UB - 1);
    b.tira();
    ASSERT_TRUE(b.c->suona());
}

void trimmed(Banco& b) {
    b.mettiDa(100, 110);
    ASSERT_EQ(b.metti(200), Esito::preso);
}

INSTANTIATE_TEST_SUITE_P(
    Casi, FinestraDelCuscinetto,
    testing::Values(
        Finestra{"twice", [](Banco& b) { b.metti(5); }, [](const Banco&) { return 5u; }, Esito::doppio},
        Finestra{"behindNewestBy63", [](Banco& b) { b.metti(100); }, [](const Banco&) { return 37u; },
                 Esito::inRitardo},
        Finestra{"behindNewestBy62", [](Banco& b) { b.metti(100); }, [](const Banco&) { return 38u; },
                 Esito::preso},
        Finestra{"playingAhead63", suonando, [](const Banco& b) { return b.c->prossimo() + 63; },
                 Esito::troppoAvanti},
        Finestra{"playingAhead62", suonando, [](const Banco& b) { return b.c->prossimo() + 62; }, Esito::preso},
        Finestra{"playingAlreadyBegun", suonando, [](const Banco& b) { return b.c->prossimo() - 1; },
                 Esito::inRitardo},
        Finestra{"trimmedWaitingSpan", trimmed, [](const Banco&) { return 130u; }, Esito::inRitardo},
        Finestra{"trimmedBelowEdge", trimmed, [](const Banco&) { return 137u; }, Esito::inRitardo},
        Finestra{"trimmedAtEdge", trimmed, [](const Banco&) { return 138u; }, Esito::preso}),
    [](const testing::TestParamInfo<Finestra>& info) { return info.param.nome; });

TEST(CuscinettoAudio, TrimmingTheWaitingSpanForgetsEveryOlderPacket) {
    Banco b;
    b.mettiDa(100, 110);
    b.metti(200);
    const std::uint64_t primo = 200 - UB + 1;
    b.mettiDa(primo + 1, 199);
    // One short of the target held: had 100..110 stayed, it would start.
    b.tira();
    EXPECT_FALSE(b.c->suona());
    b.metti(primo);
    b.tira();
    ASSERT_TRUE(b.c->suona());
    EXPECT_EQ(b.conti().saltatiAllaPartenza, 0);
    EXPECT_FLOAT_EQ(b.sinistro[256 + 100], pieno(primo));
}

// Feeds each packet `anticipo` packets ahead of its turn, leaving out `manca`.
void suonaFinoA(Banco& b, std::uint64_t& prossimoDaMettere, std::int64_t fino, std::uint64_t anticipo,
                const std::vector<std::uint64_t>& manca = {}) {
    while (b.ora() < fino) {
        while (prossimoDaMettere <= static_cast<std::uint64_t>(b.ora() / F) + anticipo) {
            if (std::find(manca.begin(), manca.end(), prossimoDaMettere) == manca.end()) b.metti(prossimoDaMettere);
            ++prossimoDaMettere;
        }
        b.tira();
    }
}

TEST(CuscinettoAudio, AMissingPacketIsFiveMillisecondsOfSilenceBetweenFades) {
    Banco b;
    std::uint64_t daMettere = 0;
    suonaFinoA(b, daMettere, 20 * F, UB - 1, {15, 25});
    ASSERT_EQ(b.conti().partenze, 1);
    EXPECT_EQ(b.conti().nascosti, 1);

    for (int j = 0; j < F; ++j) {
        const auto prima = static_cast<std::size_t>(14 * F + j);
        const float inviluppo14 = j < 144 ? 1.0f : static_cast<float>(239 - j) / 96.0f;
        EXPECT_FLOAT_EQ(b.sinistro[prima], pieno(14) * inviluppo14) << "packet 14, frame " << j;
        EXPECT_EQ(b.sinistro[prima + F], 0.0f) << "packet 15, frame " << j;
        EXPECT_EQ(b.destro[prima + F], 0.0f) << "packet 15, frame " << j;
        const float inviluppo16 = j < 96 ? static_cast<float>(j + 1) / 96.0f : 1.0f;
        EXPECT_FLOAT_EQ(b.sinistro[prima + 2 * F], pieno(16) * inviluppo16) << "packet 16, frame " << j;
        EXPECT_FLOAT_EQ(b.destro[prima + 2 * F], -pieno(16) * inviluppo16) << "packet 16, frame " << j;
    }
    // The packets before and after play untouched.
    EXPECT_FLOAT_EQ(b.sinistro[13 * F], pieno(13));
    EXPECT_FLOAT_EQ(b.sinistro[17 * F], pieno(17));

    // Its late arrival proves the buffer too shallow: one raise.
    EXPECT_EQ(b.metti(15), Esito::inRitardo);
    EXPECT_EQ(b.conti().vuoti, 1);
    EXPECT_EQ(b.conti().salite, 1);
    EXPECT_EQ(b.c->bersaglioMs(), ms(B + 4));

    // A second one within 9600 frames of the first counts nothing.
    suonaFinoA(b, daMettere, 30 * F, UB - 1, {25});
    ASSERT_EQ(b.conti().nascosti, 2);
    ASSERT_LT(b.ora(), 16 * F + 9'600);
    EXPECT_EQ(b.metti(25), Esito::inRitardo);
    EXPECT_EQ(b.conti().inRitardo, 2);
    EXPECT_EQ(b.conti().vuoti, 1);
    EXPECT_EQ(b.conti().salite, 1);
    EXPECT_EQ(b.c->bersaglioMs(), ms(B + 4));
}

TEST(CuscinettoAudio, AConcealedPacketArrivingAfterASecondIsJustLate) {
    Banco b;
    std::uint64_t daMettere = 0;
    suonaFinoA(b, daMettere, 16 * F + 48'100, UB - 1, {15});
    EXPECT_EQ(b.metti(15), Esito::inRitardo);
    EXPECT_EQ(b.conti().vuoti, 0);
    EXPECT_EQ(b.c->bersaglioMs(), ms(B));
}

struct Svuotamento {
    std::int64_t attesa;
    int vuoti;
    int bersaglioMs;
};

class SvuotamentoDelCuscinetto : public testing::TestWithParam<Svuotamento> {};

TEST_P(SvuotamentoDelCuscinetto, RunningOutStopsAndTheMissingPacketRaisesTheTarget) {
    const Svuotamento s = GetParam();
    Banco b;
    b.mettiDa(0, UB - 1);
    while (b.c->suona() || b.conti().partenze == 0) b.tira();
    EXPECT_EQ(b.conti().svuotamenti, 1);
    EXPECT_EQ(b.conti().campioniSuonati, B * F);
    EXPECT_TRUE(std::all_of(b.sinistro.begin() + B * F, b.sinistro.end(), [](float v) { return v == 0.0f; }));

    const std::int64_t fino = b.ora() + s.attesa;
    while (b.ora() < fino) b.tira();
    EXPECT_EQ(b.metti(UB), Esito::preso);
    EXPECT_EQ(b.conti().vuoti, s.vuoti);
    EXPECT_EQ(b.c->bersaglioMs(), s.bersaglioMs);
    EXPECT_EQ(b.metti(UB - 1), Esito::inRitardo);
}

INSTANTIATE_TEST_SUITE_P(Attese, SvuotamentoDelCuscinetto,
                         testing::Values(Svuotamento{0, 1, ms(B + 4)}, Svuotamento{47'000, 1, ms(B + 4)},
                                         Svuotamento{48'300, 0, ms(B)}));

TEST(CuscinettoAudio, UnderrunsRaiseTheTargetUpToItsCap) {
    Banco b;
    std::uint64_t prossimo = 0;
    // Four packets up each time, then held at the cap twice.
    std::vector<int> attesi;
    for (int t = B + 4; attesi.empty() || attesi.back() != 28; t = std::min(t + 4, 28)) attesi.push_back(t);
    attesi.insert(attesi.end(), {28, 28});
    std::vector<int> bersagli;
    for (std::size_t giro = 0; giro < attesi.size(); ++giro) {
        const int pacchetti = b.c->bersaglioMs() / 5;
        b.mettiDa(prossimo + (giro == 0 ? 0 : 1), prossimo + static_cast<std::uint64_t>(pacchetti) - 1);
        prossimo += static_cast<std::uint64_t>(pacchetti);
        b.tira();
        ASSERT_TRUE(b.c->suona());
        while (b.c->suona()) b.tira();
        // Past the spacing of raises, within the second of the underrun.
        const std::int64_t fino = b.ora() + 10'000;
        while (b.ora() < fino) b.tira();
        ASSERT_EQ(b.metti(prossimo), Esito::preso);
        bersagli.push_back(b.c->bersaglioMs() / 5);
    }
    EXPECT_EQ(bersagli, attesi);
    EXPECT_EQ(b.conti().salite, static_cast<int>(attesi.size()) - 2);
    EXPECT_EQ(b.conti().vuoti, static_cast<int>(attesi.size()));
    EXPECT_EQ(b.conti().svuotamenti, static_cast<int>(attesi.size()));
}

TEST(CuscinettoAudio, TargetStepsStopAtTheCapAndTheFloor) {
    const std::vector<std::pair<int, std::optional<int>>> alzati{{B, B + 4}, {20, 24}, {23, 27}, {24, 28}, {26, 28},
                                                                 {27, 28}, {28, std::nullopt}};
    for (const auto& [da, a] : alzati) EXPECT_EQ(CuscinettoAudio::bersaglioAlzato(da), a) << da;
    const std::vector<std::pair<int, std::optional<int>>> abbassati{
        {28, 26}, {B + 2, B}, {B + 1, B}, {B, std::nullopt}};
    for (const auto& [da, a] : abbassati) EXPECT_EQ(CuscinettoAudio::bersaglioAbbassato(da), a) << da;
}

struct Calma {
    bool arrivoStretto;
    int finestre;
    int discese;
    int bersaglioMs;
};

class CalmaDelCuscinetto : public testing::TestWithParam<Calma> {};

TEST_P(CalmaDelCuscinetto, AMinuteOfEarlyArrivalsLowersTheTarget) {
    const Calma k = GetParam();
    Banco b;
    // One underrun and its missing packet: the target raised, nothing pending.
    constexpr std::uint64_t alzato = UB + 4;
    b.mettiDa(0, UB - 1);
    while (b.c->suona() || b.conti().partenze == 0) b.tira();
    b.metti(UB);
    ASSERT_EQ(b.c->bersaglioMs(), ms(B + 4));
    const std::int64_t inizio = b.ora();
    b.mettiDa(UB + 1, UB + alzato - 1);
    std::uint64_t daMettere = UB + alzato;
    constexpr std::uint64_t stretto = 2'000;
    std::int64_t periodo = 0;
    while (b.conti().campioniSuonati < B * F + k.finestre * 2'880'000 + 10 * F) {
        const auto turno = static_cast<std::uint64_t>((b.ora() - inizio) / F) + UB + alzato;
        while (daMettere <= turno) {
            if (!(k.arrivoStretto && daMettere == stretto)) b.metti(daMettere);
            ++daMettere;
        }
        // The held packet arrives just before its turn: a margin under a packet.
        if (k.arrivoStretto && b.c->prossimo() == stretto && daMettere > stretto) {
            ASSERT_EQ(b.metti(stretto), Esito::preso);
            periodo = b.ora();
        }
        b.tira();
    }
    EXPECT_EQ(b.conti().nascosti, 0);
    EXPECT_EQ(b.conti().discese, k.discese);
    EXPECT_EQ(b.c->bersaglioMs(), k.bersaglioMs);
    if (k.arrivoStretto) {
        EXPECT_GT(periodo, 0);
    }
}

// Two calm minutes bring a raised target back to the floor: the drops that
// follow the first lowering leave every arrival two packets later, still
// early enough for the shallower target.
INSTANTIATE_TEST_SUITE_P(Arrivi, CalmaDelCuscinetto,
                         testing::Values(Calma{false, 1, 1, ms(B + 2)}, Calma{true, 1, 0, ms(B + 4)},
                                         Calma{false, 2, 2, ms(B)}));

struct Salto {
    bool arrivoH;
    int salti;
};

class SaltoDelCuscinetto : public testing::TestWithParam<Salto> {};

TEST_P(SaltoDelCuscinetto, FiftyQueuedJumpToTheNewestTarget) {
    const Salto s = GetParam();
    Banco b;
    b.mettiDa(0, UB - 1);
    b.tira();
    const std::uint64_t p = b.c->prossimo();
    const std::uint64_t massimo = p + 49;
    const std::uint64_t h = massimo - UB + 1;
    for (std::uint64_t k = UB; k <= massimo; ++k) {
        if (s.arrivoH || k != h) {
            ASSERT_EQ(b.metti(k), Esito::preso) << k;
        }
    }
    const std::size_t confine = static_cast<std::size_t>(p) * F;
    b.tira();
    EXPECT_EQ(b.conti().salti, s.salti);
    EXPECT_EQ(b.c->prossimo(), s.salti == 1 ? h + 1 : p + 1);
    if (s.salti == 1) {
        EXPECT_DOUBLE_EQ(b.c->mediaMs(), ms(B));
    }
    b.tira();
    if (s.salti == 1) {
        EXPECT_FLOAT_EQ(b.sinistro[confine], pieno(p)) << "crossfades out of the packet due";
        EXPECT_FLOAT_EQ(b.sinistro[confine + F - 1], pieno(h)) << "into the one jumped to";
    } else {
        EXPECT_FLOAT_EQ(b.sinistro[confine + F - 1], pieno(p));
    }
}

INSTANTIATE_TEST_SUITE_P(Pacchetti, SaltoDelCuscinetto, testing::Values(Salto{true, 1}, Salto{false, 0}));

// Pulls short enough that a packet put just before its turn is in time, as
// the render thread's are.
constexpr int pezzoCorto = 16;

struct Deriva {
    double ppm;
    bool togli;
};

class DerivaDelCuscinetto : public testing::TestWithParam<Deriva> {};

// Ten minutes from a sender whose clock runs 200 ppm off, with jitter of up
// to a sixth of the target and doubles, pulled in short pieces: the fill
// stays within a packet of the band (half the target, at least two packets,
// to five thirds of it), one correction at most per two seconds, nothing
// concealed.
TEST_P(DerivaDelCuscinetto, OneCorrectionAtATimeKeepsTheFillInTheBand) {
    const Deriva d = GetParam();
    Banco b;
    std::vector<std::pair<std::int64_t, std::uint64_t>> arrivi;
    std::uint32_t caso = 12'345;
    const std::uint64_t pacchetti = 10 * 60 * 200 + 200;
    for (std::uint64_t k = 0; k < pacchetti; ++k) {
        caso = caso * 1'664'525u + 1'013'904'223u;
        const double invio = static_cast<double>(k) * F / (1.0 + d.ppm * 1e-6);
        arrivi.emplace_back(static_cast<std::int64_t>(invio) + static_cast<std::int64_t>(caso >> 8) % (B * F / 6), k);
        if (k % 70 == 0) arrivi.emplace_back(arrivi.back().first + 100, k);
    }
    std::stable_sort(arrivi.begin(), arrivi.end(), [](const auto& x, const auto& y) { return x.first < y.first; });

    std::size_t prossimoArrivo = 0;
    std::vector<bool> arrivato(pacchetti);
    int doppiMandati = 0;
    std::int64_t ultimaCorrezione = -1;
    int correzioni = 0;
    const double basso = std::max(B / 2.0, 2.0) * F - F;
    const double alto = B * F * 5 / 3.0 + F;
    std::array<float, pezzoCorto> l{};
    std::array<float, pezzoCorto> r{};
    while (b.ora() < 10 * 60 * 48'000) {
        while (prossimoArrivo < arrivi.size() && arrivi[prossimoArrivo].first <= b.ora()) {
            const std::uint64_t k = arrivi[prossimoArrivo++].second;
            if (arrivato[k]) ++doppiMandati;
            arrivato[k] = true;
            b.metti(k);
        }
        b.c->riempi(l.data(), r.data(), pezzoCorto);
        const int fatte = b.conti().tolti + b.conti().ripetuti;
        if (fatte != correzioni) {
            ASSERT_EQ(fatte, correzioni + 1);
            if (ultimaCorrezione >= 0) {
                ASSERT_GE(b.ora() - ultimaCorrezione, 96'000 - pezzoCorto);
            }
            ultimaCorrezione = b.ora();
            correzioni = fatte;
        }
        if (b.c->suona()) {
            ASSERT_GE(b.c->mediaMs() * 48, basso) << "at " << b.ora();
            ASSERT_LE(b.c->mediaMs() * 48, alto) << "at " << b.ora();
        }
    }
    EXPECT_EQ(b.conti().partenze, 1);
    EXPECT_EQ(b.conti().nascosti, 0);
    EXPECT_EQ(b.conti().svuotamenti, 0);
    EXPECT_GT(doppiMandati, 1'700);
    EXPECT_EQ(b.conti().doppi, doppiMandati);
    EXPECT_EQ(b.c->bersaglioMs(), ms(B));
    if (d.togli) {
        EXPECT_GT(b.conti().tolti, 0);
        EXPECT_EQ(b.conti().ripetuti, 0);
    } else {
        EXPECT_GT(b.conti().ripetuti, 0);
        EXPECT_EQ(b.conti().tolti, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Orologi, DerivaDelCuscinetto, testing::Values(Deriva{200, true}, Deriva{-200, false}));

struct Riempimento {
    std::uint64_t avanti;
    bool togli;
};


class RiempimentoFuoriBanda : public testing::TestWithParam<Riempimento> {};

// A fill held outside the band gets one correction as soon as each two
// seconds have passed, never sooner.
TEST_P(RiempimentoFuoriBanda, CorrectsOncePerTwoSeconds) {
    const Riempimento r = GetParam();
    Banco b;
    b.mettiDa(0, UB - 1);
    std::uint64_t daMettere = UB;
    std::vector<std::int64_t> correzioni;
    std::array<float, pezzoCorto> l{};
    std::array<float, pezzoCorto> d{};
    while (b.ora() < 20 * 48'000) {
        while (daMettere <= b.c->prossimo() + r.avanti) b.metti(daMettere++);
        const int prima = b.conti().tolti + b.conti().ripetuti;
        b.c->riempi(l.data(), d.data(), pezzoCorto);
        if (b.conti().tolti + b.conti().ripetuti != prima) correzioni.push_back(b.ora());
    }
    EXPECT_EQ(r.togli ? b.conti().ripetuti : b.conti().tolti, 0);
    EXPECT_EQ(b.conti().nascosti, 0);
    EXPECT_EQ(b.conti().svuotamenti, 0);
    ASSERT_GE(correzioni.size(), 9u);
    for (std::size_t i = 1; i < correzioni.size(); ++i) {
        const std::int64_t passo = correzioni[i] - correzioni[i - 1];
        EXPECT_GE(passo, 96'000 - pezzoCorto) << i;
        EXPECT_LE(passo, 96'000 + pezzoCorto + F) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Riempimenti, RiempimentoFuoriBanda,
                         testing::Values(Riempimento{39, true}, Riempimento{0, false}));

// The gain each output frame carries, from a buffer that started at packet 0 and lost nothing.
float guadagnoAl(const Banco& b, std::size_t fotogramma) {
    return b.sinistro[fotogramma] / pieno(fotogramma / F);
}

struct Guadagno {
    std::uint16_t primoVolume;
    std::uint16_t poiVolume;
    bool poiMuto;
};

class GuadagnoDelCuscinetto : public testing::TestWithParam<Guadagno> {};

TEST_P(GuadagnoDelCuscinetto, FirstGainAtOnceThenRamps) {
    const Guadagno g = GetParam();
    Banco b;
    for (std::uint64_t k = 0; k < 30; ++k) {
        b.metti(k, k < UB ? g.primoVolume : g.poiVolume, k >= UB && g.poiMuto);
        if (k >= UB - 1) b.tira(F);
    }
    const float primo = CuscinettoAudio::guadagnoDi(g.primoVolume, false);
    const float poi = CuscinettoAudio::guadagnoDi(g.poiVolume, g.poiMuto);
    EXPECT_NEAR(guadagnoAl(b, 96), primo, 1e-6f) << "no ramp from zero";
    EXPECT_NEAR(guadagnoAl(b, B * F - 1), primo, 1e-6f);
    int rampa = 0;
    for (std::size_t f = B * F; f < (B + 6) * F; ++f) {
        const float adesso = guadagnoAl(b, f);
        if (std::abs(adesso - poi) > 1e-6f) {
            rampa = static_cast<int>(f - B * F) + 1;
            EXPECT_LE(std::abs(adesso - guadagnoAl(b, f - 1)), 1.0f / 480 + 1e-5f) << f;
        }
    }
    EXPECT_GT(rampa, 0);
    EXPECT_LE(rampa, 480);
}

INSTANTIATE_TEST_SUITE_P(Volumi, GuadagnoDelCuscinetto,
                         testing::Values(Guadagno{32'768, 65'535, false}, Guadagno{65'535, 65'535, true},
                                         Guadagno{65'535, 16'384, false}));

TEST(CuscinettoAudio, GainOfAPacket) {
    EXPECT_EQ(CuscinettoAudio::guadagnoDi(65'535, false), 1.0f);
    EXPECT_EQ(CuscinettoAudio::guadagnoDi(65'535, true), 0.0f);
    EXPECT_EQ(CuscinettoAudio::guadagnoDi(0, false), 0.0f);
    EXPECT_NEAR(CuscinettoAudio::guadagnoDi(32'768, false), 0.25f, 1e-4f);
}

TEST(CuscinettoAudio, AfterAResetTheFirstGainAppliesAtOnceAgain) {
    Banco b;
    for (std::uint64_t k = 0; k < UB; ++k) b.metti(k, 65'535);
    b.tira(F);
    b.c->azzera();
    EXPECT_FALSE(b.c->suona());
    for (std::uint64_t k = 500; k < 500 + UB; ++k) EXPECT_EQ(b.metti(k, 32'768), Esito::preso);
    b.tira(F);
    EXPECT_NEAR(b.sinistro[F + 96] / pieno(500), CuscinettoAudio::guadagnoDi(32'768, false), 1e-6f);
    EXPECT_EQ(b.conti().partenze, 2);
    EXPECT_EQ(b.c->bersaglioMs(), ms(B));
}

TEST(CuscinettoAudio, APullOfNoFramesWritesAndChangesNothing) {
    Banco b;
    b.mettiDa(0, 11);
    const auto prima = b.conti();
    float l = 7.0f;
    float r = 7.0f;
    b.c->riempi(&l, &r, 0);
    b.c->riempi(&l, &r, -1);
    EXPECT_EQ(l, 7.0f);
    EXPECT_EQ(r, 7.0f);
    EXPECT_EQ(b.conti(), prima);
    EXPECT_FALSE(b.c->suona());
}

// A drop plays two packets in the time of one, reading the one two behind
// the next; a packet that maps onto its slot must not overwrite it.
TEST(CuscinettoAudio, DuringADropCrossfadeThePlayingSlotIsNotOverwritten) {
    Banco b;
    Banco gemello;
    std::uint64_t daMettere = 0;
    for (Banco* x : {&b, &gemello}) x->mettiDa(0, 11);
    daMettere = 12;
    while (b.conti().tolti == 0) {
        // Forty queued: well above the band, under the jump.
        while (daMettere <= b.c->prossimo() + 38) {
            for (Banco* x : {&b, &gemello}) x->metti(daMettere);
            ++daMettere;
        }
        for (Banco* x : {&b, &gemello}) x->tira(16);
        ASSERT_LT(b.ora(), 200'000);
    }
    ASSERT_EQ(b.conti().salti, 0);
    const std::uint64_t p = b.c->prossimo();
    EXPECT_EQ(b.metti(p + 62), Esito::troppoAvanti);
    EXPECT_EQ(b.metti(p + 61), Esito::preso);
    for (Banco* x : {&b, &gemello}) x->tira(F);
    EXPECT_EQ(b.sinistro, gemello.sinistro);
    EXPECT_EQ(b.destro, gemello.destro);
}

} // namespace
} // namespace orvanto
