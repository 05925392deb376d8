#include "screen/ComandoAudio.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using D = DispositivoAudio;
using P = PermessoAudio;
using SA = SceltaAudio;

TEST(ComandoAudio, FiveStatesGiveControlSegmentNoteAndBanner) {
    struct Caso {
        const char* nome;
        StatoAudio stato;
        ComandoAudio atteso;
    };
    const Caso casi[] = {
        {"no sound server", StatoAudio::calcola(D::mac, false, true, P::dato, true),
         {0, false, "sc.disp.audio.nota.macos", false}},
        {"device plays no sound", StatoAudio::calcola(D::ipad, true, false, P::dato, true),
         {0, false, "sc.disp.audio.nota.vecchioIPad", false}},
        {"permission denied", StatoAudio::calcola(D::mac, true, true, P::negato, true), {0, true, std::nullopt, true}},
        {"other device stored", StatoAudio::calcola(D::iphone, true, true, P::dato, true),
         {1, true, "sc.disp.audio.nota.attivo", false}},
        {"this machine", StatoAudio::calcola(D::mac, true, true, P::nonChiesto, false),
         {0, true, std::nullopt, false}},
    };
    for (const auto& caso : casi) EXPECT_EQ(ComandoAudio::da(caso.stato), caso.atteso) << caso.nome;
}

TEST(ComandoAudio, APickStoresAndTellsOnlyWhatChanged) {
    const auto libero = StatoAudio::calcola(D::mac, true, true, P::dato, false);
    const auto altro = StatoAudio::calcola(D::mac, true, true, P::dato, true);
    const auto negato = StatoAudio::calcola(D::mac, true, true, P::negato, true);
    const auto spento = StatoAudio::calcola(D::mac, true, false, P::dato, false);
    struct Caso {
        const char* nome;
        StatoAudio stato;
        SA scelta, salvata;
        ComandoAudio::Scelta atteso;
    };
    const Caso casi[] = {
        {"other device picked", libero, SA::altroMac, SA::questoMac, {true, true}},
        {"this machine picked again", altro, SA::questoMac, SA::altroMac, {true, true}},
        {"same as stored and shown", altro, SA::altroMac, SA::altroMac, {false, false}},
        {"denied: stored but hidden", negato, SA::altroMac, SA::altroMac, {false, true}},
        {"denied: this machine picked", negato, SA::questoMac, SA::altroMac, {true, true}},
        {"control disabled", spento, SA::altroMac, SA::questoMac, {false, false}},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(ComandoAudio::scelta(caso.stato, caso.scelta, caso.salvata), caso.atteso) << caso.nome;
}

} // namespace
} // namespace orvanto
