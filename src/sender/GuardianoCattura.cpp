#include "sender/GuardianoCattura.hpp"

#include "foundation/ErrorCode.hpp"

#include <cmath>
#include <ctime>

namespace orvanto::GuardianoCattura {
namespace {

std::uint64_t nanoseconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

// Halves away from zero, as the lines have always shown them.
std::string secondiInteri(double secondi) { return std::to_string(static_cast<std::int64_t>(std::round(secondi))); }

} // namespace

std::string_view testo(Motivo motivo) {
    switch (motivo) {
    case Motivo::bloccato: return "Mac bloccato";
    case Motivo::altroUtente: return "un altro utente è davanti al Mac";
    case Motivo::schermoSpento: return "schermo spento";
    case Motivo::stop: return "il Mac è appena uscito dallo stop";
    }
    return {};
}

std::optional<Motivo> Condizioni::motivo() const {
    if (bloccato) return Motivo::bloccato;
    if (!utenteDavanti) return Motivo::altroUtente;
    if (!schermoSveglio) return Motivo::schermoSpento;
    return std::nullopt;
}

Orologi Orologi::adesso() { return {nanoseconds(CLOCK_BOOTTIME), nanoseconds(CLOCK_MONOTONIC)}; }

bool Orologi::dormitoDa(const Orologi& riferimento, double soglia) const {
    double continuoPassato = static_cast<double>(continuo - riferimento.continuo) / 1e9;
    double sveglioPassato = static_cast<double>(sveglio - riferimento.sveglio) / 1e9;
    return continuoPassato - sveglioPassato > soglia;
}

double attesa(Fase fase) { return fase == Fase::dopoIlRiavvio ? attesaDopoIlRiavvio : attesaPrimoFlusso; }

Azione decidi(std::int64_t campioni, Fase fase, const Condizioni& inizio, const Condizioni& adesso, bool dormito) {
    if (campioni > 0) return Azione::finito();
    if (auto motivo = inizio.motivo()) return Azione::rimanda(*motivo);
    if (auto motivo = adesso.motivo()) return Azione::rimanda(*motivo);
    if (dormito) return Azione::rimanda(Motivo::stop);
    return fase == Fase::primoFlusso ? Azione::riavvia() : Azione::errore();
}

std::string testoRimando(Motivo motivo, Fase fase) {
    return "⏸ Controllo della cattura rimandato di " + std::string(fase == Fase::dopoIlRiavvio ? "10" : "7") +
           " s: " + std::string(testo(motivo));
}

std::string descrizioneSchermo(std::optional<std::int64_t> larghezza, std::optional<std::int64_t> altezza,
                               bool addormentato, bool duplicato) {
    std::string misura = larghezza && altezza ? std::to_string(*larghezza) + "×" + std::to_string(*altezza)
                                              : "misura non letta";
    return "schermo virtuale " + misura + ", " + (addormentato ? "addormentato" : "sveglio") + ", " +
           (duplicato ? "duplicato" : "non duplicato");
}

std::string testoMuta(std::string_view descrizione, bool permesso) {
    return "⚠️ [" + std::string(ErrorCode(ErrorCode::avvisoCatturaMuta).code()) +
           "] Cattura muta: nessun campione dalla cattura X11 in 7 s (" + std::string(descrizione) +
           " · permesso Registrazione schermo: " + (permesso ? "sì" : "no") + ") → riavvio la cattura, una volta";
}

std::string testoRipresa(std::int64_t millisecondi) {
    return "✅ Dopo il riavvio la cattura consegna (primo campione dopo " + std::to_string(millisecondi) + " ms)";
}

std::string testoAncoraMuta(double secondi) {
    return "❌ [" + std::string(ErrorCode(ErrorCode::catturaMuta).code()) +
           "] Cattura ancora muta dopo il riavvio: nessun campione in " + secondiInteri(secondi) +
           " s → chiudo lo schermo esteso e avviso chi estende";
}

std::string dettaglioAncoraMuta(double secondi) {
    return "nessun campione in " + secondiInteri(secondi) + " s, anche dopo il riavvio";
}

} // namespace orvanto::GuardianoCattura
