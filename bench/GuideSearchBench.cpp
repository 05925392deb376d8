// What one keystroke in the guide window's search field costs: the query
// as typed so far ("s", "sc", ... "schermo esteso") searched over a guide of
// 300 entries of heading and paragraph (more than the guide's topics and
// troubleshooting entries together), beside folding the same entries' texts
// alone, which every search does again since it keeps no index. The search
// runs on the main thread: aim under a frame (16 ms) for a keystroke, with
// the folding most of it (about 9 ms and 7.5 ms here, mostly ICU's accent
// removal).
//
//   build/default/bench/GuideSearchBench

#include "guide/GDSearchIndex.hpp"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

using namespace orvanto;

namespace {

std::vector<GDSearchIndex::Voce> guida() {
    static const std::vector<GDSearchIndex::Voce> voci = [] {
        const std::vector<std::string> parole{"schermo", "estendere", "computer", "cavo",      "collegare", "tastiera",
                                              "puntatore", "file",    "inviare",  "ricevere",  "audio",     "finestra",
                                              "impostazioni", "rete", "firewall", "permesso",  "città",     "perché"};
        std::vector<GDSearchIndex::Voce> elenco;
        for (std::size_t n = 0; n < 300; ++n) {
            std::string titolo = std::to_string(n % 9) + " · " + parole[n % parole.size()] + " " +
                                 parole[(n * 7) % parole.size()];
            std::string testo;
            for (std::size_t w = 0; w < 30; ++w) testo += parole[(n + w * 5) % parole.size()] + (w % 6 ? " " : ", ");
            elenco.push_back({static_cast<GDSection>(n % 12), std::nullopt, titolo, testo});
        }
        return elenco;
    }();
    return voci;
}

void typingAQuery(benchmark::State& state) {
    GDSearchIndex::impostaVoci(guida);
    const std::string query = "schermo esteso";
    std::size_t battuta = 0;
    for (auto _ : state) {
        battuta = battuta % query.size() + 1;
        benchmark::DoNotOptimize(GDSearchIndex::search(query.substr(0, battuta)));
    }
    GDSearchIndex::impostaVoci({});
}

void foldingTheEntriesAlone(benchmark::State& state) {
    const auto voci = guida();
    for (auto _ : state) {
        for (const auto& voce : voci) {
            benchmark::DoNotOptimize(GDSearchIndex::words(GDSearchIndex::tokens(voce.title)));
            benchmark::DoNotOptimize(GDSearchIndex::words(GDSearchIndex::tokens(voce.text)));
        }
    }
}

} // namespace

BENCHMARK(typingAQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(foldingTheEntriesAlone)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
