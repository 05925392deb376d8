// What an assistant's read_guide search costs: ten questions as users ask
// them, searched over the real guide in the current language with the guide
// window's search consulted on the same topics, as the application does;
// most need the second, looser pass. Beside it, a plain scan of the same
// rendered texts for each folded word: the floor of any search that reads
// every piece. The search renders, folds and grades every piece once per pass
// and keeps nothing between calls; it runs on the main thread, so a query
// should stay under a frame (16 ms). Here, optimised, one core: 7.1 ms a
// query in Italian and 11.0 ms in English (its texts fold to more words),
// beside 2.8 and 3.9 ms for the scan; the rest is the grading of every word
// of every piece and the index's own search.
//
//   build/default/bench/GuidaPerAssistentiBench

#include "connector/GuidaPerAssistenti.hpp"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

using namespace orvanto;

namespace {

const std::vector<std::string> domande{
    "come mando i file a un altro computer",
    "the extended screen stays black",
    "perché non trova l'altro computer",
    "how do I bring the pointer back",
    "il suono resta su questo computer",
    "which ports does the firewall need",
    "can I mirror my iPhone",
    "cosa serve per Tindro sulla chiavetta",
    "keyboard shortcut to send files",
    "wayland non funziona",
};

void cercaDieciDomande(benchmark::State& state) {
    GDSearchIndex::impostaVoci([] { return GuidaPerAssistenti::vociDellIndice(); });
    std::size_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(GuidaPerAssistenti::cerca(domande[n++ % domande.size()]));
    GDSearchIndex::impostaVoci({});
}

void scansioneDeiTesti(benchmark::State& state) {
    std::size_t n = 0;
    for (auto _ : state) {
        const auto parole = GDSearchIndex::words(GDSearchIndex::tokens(domande[n++ % domande.size()]));
        std::size_t trovati = 0;
        for (const auto& [id, sezione] : GuidaPerAssistenti::sezioni()) {
            for (const auto& pezzo : GuidaPerAssistenti::pezzi(sezione)) {
                const std::string testo = GDSearchIndex::tokens(GuidaPerAssistenti::testoPezzo(pezzo));
                for (const auto& parola : parole)
                    trovati += testo.find(parola) != std::string::npos;
            }
        }
        benchmark::DoNotOptimize(trovati);
    }
}

} // namespace

BENCHMARK(cercaDieciDomande)->Unit(benchmark::kMicrosecond);
BENCHMARK(scansioneDeiTesti)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
