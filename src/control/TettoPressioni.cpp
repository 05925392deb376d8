#include "control/TettoPressioni.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace orvanto {
namespace {

// A key or button, by kind and code; none for any other record (a
// modifiers record with code 0 carries flags only).
std::optional<std::uint32_t> pressione(const Messaggio& m) {
    std::uint32_t tipo;
    switch (m.tipo) {
    case TipoMessaggio::tasto:
        tipo = 0;
        break;
    case TipoMessaggio::modificatori:
        if (m.codice == 0) return std::nullopt;
        tipo = 1;
        break;
    case TipoMessaggio::pulsante:
        tipo = 2;
        break;
    default:
        return std::nullopt;
    }
    return tipo << 16 | m.codice;
}

bool giu(const Messaggio& m) {
    return m.giu == 1 && pressione(m);
}

// Lets go of everything held here.
bool rilascio(const Messaggio& m) {
    return m.tipo == TipoMessaggio::rilasciaTutto || (m.tipo == TipoMessaggio::confine && m.giu != 1);
}

} // namespace

void TettoPressioni::ricevi(const Messaggio& m) {
    if (const auto tasto = pressione(m)) {
        if (m.giu == 1) {
            if (giuInCoda_ == giuInAttesa) {
                // A repeat of a key already down changes nothing; a new one goes with its up.
                if (!premuti_.contains(*tasto)) senzaGiu_.insert(*tasto);
                ++scartati_;
                return;
            }
            premuti_.insert(*tasto);
            senzaGiu_.erase(*tasto);
            ++giuInCoda_;
            coda_.push_back(m);
            return;
        }
        if (senzaGiu_.erase(*tasto)) {
            ++scartati_;
            return;
        }
        if (premuti_.erase(*tasto)) {
            coda_.push_back(m);
            return;
        }
        // An up of nothing held here waits as any other record does.
    } else if (rilascio(m)) {
        premuti_.clear();
        senzaGiu_.clear();
        if (coda_.empty() || !rilascio(coda_.back())) coda_.push_back(m);
        return;
    } else if (m.tipo == TipoMessaggio::movimento && !coda_.empty() &&
               coda_.back().tipo == TipoMessaggio::movimento) {
        coda_.back() = m;
        return;
    }
    if (coda_.size() - giuInCoda_ >= altriInAttesa) {
        ++scartati_;
        return;
    }
    coda_.push_back(m);
}

std::optional<Messaggio> TettoPressioni::prossimo(double secondi) {
    if (coda_.empty()) return std::nullopt;
    const Messaggio m = coda_.front();
    if (giu(m)) {
        if (inPausa(secondi)) return std::nullopt;
        tempi_[prossimo_] = secondi;
        prossimo_ = (prossimo_ + 1) % massimoAlSecondo;
        if (quanti_ < massimoAlSecondo) ++quanti_;
        --giuInCoda_;
    }
    coda_.pop_front();
    return m;
}

std::optional<double> TettoPressioni::quando() const {
    if (coda_.empty()) return std::nullopt;
    if (giu(coda_.front()) && quanti_ == massimoAlSecondo) return tempi_[prossimo_] + 1.0;
    return -std::numeric_limits<double>::infinity();
}

void TettoPressioni::svuota() {
    scartati_ += std::uint64_t(std::count_if(coda_.begin(), coda_.end(),
                                             [](const Messaggio& m) { return pressione(m).has_value(); }));
    coda_.clear();
    giuInCoda_ = 0;
    premuti_.clear();
    senzaGiu_.clear();
}

bool TettoPressioni::primoScarto() {
    return scartati_ > 0 && !std::exchange(scartoDetto_, true);
}

bool TettoPressioni::inPausa(double secondi) const {
    return quanti_ == massimoAlSecondo && secondi - tempi_[prossimo_] < 1.0;
}

} // namespace orvanto
