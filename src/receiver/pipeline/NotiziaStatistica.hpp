#pragma once

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace orvanto {

// Whether a statistics line that comes back every second or so has news
// for its reader: the first one always; later ones only when one of its
// rates moved by half again or more, up or down, or came to or left zero,
// since the last line written. A steady stream, or a steady idle, then
// writes nothing new. Used on one thread.
class NotiziaStatistica {
public:
    static constexpr double fattore = 1.5;

    // Remembers `valori` when they are news.
    bool nuova(std::initializer_list<double> valori) {
        const bool notizia = scritti_.size() != valori.size() ||
                             !std::equal(valori.begin(), valori.end(), scritti_.begin(), simili);
        if (notizia) scritti_.assign(valori);
        return notizia;
    }
    // The next line is news again.
    void azzera() { scritti_.clear(); }

private:
    static bool simili(double ora, double prima) {
        if ((ora > 0) != (prima > 0)) return false;
        if (ora <= 0) return true;
        return std::max(ora, prima) / std::min(ora, prima) < fattore;
    }

    std::vector<double> scritti_;
};

} // namespace orvanto
