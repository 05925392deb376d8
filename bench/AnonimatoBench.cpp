// What anonymous names cost a read of the log: a 300-line log of the kind the
// engines write, 20 names of computers and sticks already met, cleaned line by
// line as a tool answer does, beside the same names replaced by one ICU
// alternation (`replaceAll`, one fixed text: the cost of the scan alone) and by
// a plain `std::string::find` loop. Bounded by ICU's matching: each line runs
// the quoted-text, connection-line and four address expressions, then one
// literal search per name. Microseconds per line, printed as "per_line":
// about 49 µs for the cleaning, 2 µs for the alternation and 0.7 µs for the
// find loop here, so a whole log read stays near 15 ms on the main thread.
// Quoted file names in the lines become names too, so the names searched grow
// from 20 to about 70 over the log.
//
//   build/default/bench/AnonimatoBench

#include "connector/Anonimato.hpp"

#include <benchmark/benchmark.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace orvanto;

namespace {

const std::vector<std::string>& nomi() {
    static const std::vector<std::string> elenco = {
        "MacBook di Luca", "iMac Ufficio",    "Studio",         "Studio 2",      "Mac mini Sala",
        "iPad di Anna",    "iPhone di Marco", "Portatile Giulia", "Banco Prove",  "Mac Pro Render",
        "Cucina",          "Salotto",         "Laboratorio",    "Regia",         "iPad Cassa",
        "MacBook Air 13",  "Chiavetta rossa", "Backup Foto",    "SANDISK 64",    "Archivio",
    };
    return elenco;
}

const std::vector<std::string>& registro() {
    static const std::vector<std::string> righe = [] {
        const auto& n = nomi();
        std::vector<std::string> elenco;
        for (std::size_t i = 0; i < 300; ++i) {
            const std::string& a = n[i % n.size()];
            const std::string& b = n[(i * 7 + 3) % n.size()];
            const std::string ora = "2026-12-20 14:" + std::to_string(10 + i % 50) + ":" + std::to_string(10 + i % 49);
            switch (i % 6) {
            case 0:
                elenco.push_back(ora + " Connesso a: " + a + " — 192.168.1." + std::to_string(i % 250) +
                                 ":4242 (cavo)");
                break;
            case 1:
                elenco.push_back(ora + " Inviato «Relazione " + std::to_string(i) + ".pdf» a «" + a + "»");
                break;
            case 2:
                elenco.push_back(ora + " Schermo esteso su “" + a + "”, risoluzione 2560×1440");
                break;
            case 3:
                elenco.push_back(ora + " " + a + " non risponde da fe80::1%en0, ritento fra 5 s");
                break;
            case 4:
                elenco.push_back(ora + " Copia su \"" + b + "\" finita: 4.2 GB in 38 s");
                break;
            default:
                elenco.push_back(ora + " Scelto 'Use Wi-Fi too' per " + a + " e " + b);
                break;
            }
        }
        return elenco;
    }();
    return righe;
}

void perRiga(benchmark::State& state) {
    state.counters["per_line"] = benchmark::Counter(static_cast<double>(state.iterations() * registro().size()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void pulisci(benchmark::State& state) {
    Anonimato anonimato({
        .attivo = [] { return true; },
        .nomeDelMac = [] { return std::string("Banco Prove"); },
        .testo = [](std::string_view chiave) { return std::string(chiave); },
    });
    for (const auto& nome : nomi()) anonimato.aliasMac(nome);
    for (auto _ : state)
        for (const auto& riga : registro()) benchmark::DoNotOptimize(anonimato.pulisci(riga));
    perRiga(state);
}

std::vector<std::string> piuLunghiPrima() {
    auto elenco = nomi();
    std::stable_sort(elenco.begin(), elenco.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return elenco;
}

void alternanzaICU(benchmark::State& state) {
    icu::UnicodeString schema;
    for (const auto& nome : piuLunghiPrima())
        schema += (schema.isEmpty() ? "" : "|") + icu::UnicodeString("\\Q") + icu::UnicodeString::fromUTF8(nome) +
                  icu::UnicodeString("\\E");
    UErrorCode stato = U_ZERO_ERROR;
    UParseError errore;
    std::unique_ptr<icu::RegexPattern> espressione(icu::RegexPattern::compile(schema, errore, stato));
    if (U_FAILURE(stato)) {
        state.SkipWithError("the alternation does not compile");
        return;
    }
    const icu::UnicodeString alias("Mac 1");
    for (auto _ : state)
        for (const auto& riga : registro()) {
            std::unique_ptr<icu::RegexMatcher> confronto(
                espressione->matcher(icu::UnicodeString::fromUTF8(riga), stato));
            std::string risultato;
            confronto->replaceAll(alias, stato).toUTF8String(risultato);
            benchmark::DoNotOptimize(risultato);
        }
    perRiga(state);
}

void cercaESostituisci(benchmark::State& state) {
    const auto elenco = piuLunghiPrima();
    for (auto _ : state)
        for (const auto& riga : registro()) {
            std::string risultato = riga;
            for (std::size_t i = 0; i < elenco.size(); ++i) {
                const std::string alias = "Mac " + std::to_string(i + 1);
                for (auto dove = risultato.find(elenco[i]); dove != std::string::npos;
                     dove = risultato.find(elenco[i], dove + alias.size()))
                    risultato.replace(dove, elenco[i].size(), alias);
            }
            benchmark::DoNotOptimize(risultato);
        }
    perRiga(state);
}

} // namespace

BENCHMARK(pulisci)->Unit(benchmark::kMillisecond);
BENCHMARK(alternanzaICU)->Unit(benchmark::kMillisecond);
BENCHMARK(cercaESostituisci)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
