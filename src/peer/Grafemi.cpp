#include "peer/Grafemi.hpp"

#include <memory>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace orvanto::Grafemi {
namespace {

struct ChiudiTesto {
    void operator()(UText* testo) const { utext_close(testo); }
};
struct ChiudiIteratore {
    void operator()(UBreakIterator* iteratore) const { ubrk_close(iteratore); }
};

// Byte offsets of every cluster boundary, 0 and the end included. On an ICU
// failure every code point counts as a cluster of its own, which still never
// cuts inside a UTF-8 sequence.
template <typename Visita> void confini(std::string_view testo, Visita visita) {
    UErrorCode stato = U_ZERO_ERROR;
    std::unique_ptr<UText, ChiudiTesto> ut(
        utext_openUTF8(nullptr, testo.data(), static_cast<int64_t>(testo.size()), &stato));
    std::unique_ptr<UBreakIterator, ChiudiIteratore> it(
        ubrk_open(UBRK_CHARACTER, nullptr, nullptr, 0, &stato));
    if (U_SUCCESS(stato)) ubrk_setUText(it.get(), ut.get(), &stato);
    if (U_FAILURE(stato)) {
        std::int32_t i = 0;
        const auto n = static_cast<std::int32_t>(testo.size());
        if (!visita(0)) return;
        while (i < n) {
            UChar32 c;
            U8_NEXT(testo.data(), i, n, c);
            (void)c;
            if (!visita(static_cast<std::size_t>(i))) return;
        }
        return;
    }
    for (std::int32_t b = ubrk_first(it.get()); b != UBRK_DONE; b = ubrk_next(it.get())) {
        if (!visita(static_cast<std::size_t>(b))) return;
    }
}

} // namespace

std::size_t quanti(std::string_view testo) {
    std::size_t confiniVisti = 0;
    confini(testo, [&](std::size_t) {
        ++confiniVisti;
        return true;
    });
    // The boundary at 0 opens the first cluster.
    return confiniVisti == 0 ? 0 : confiniVisti - 1;
}

std::string primi(std::string_view testo, std::size_t n) {
    std::size_t fine = 0;
    std::size_t contati = 0;
    confini(testo, [&](std::size_t confine) {
        if (confine == 0) return true;
        if (contati == n) return false;
        ++contati;
        fine = confine;
        return true;
    });
    return std::string(testo.substr(0, fine));
}

std::string senzaUltimo(std::string_view testo) {
    std::size_t penultimo = 0;
    std::size_t ultimo = 0;
    confini(testo, [&](std::size_t confine) {
        penultimo = ultimo;
        ultimo = confine;
        return true;
    });
    return std::string(testo.substr(0, penultimo));
}

std::string entroByte(std::string_view testo, std::size_t massimo) {
    std::size_t fine = 0;
    confini(testo, [&](std::size_t confine) {
        if (confine > massimo)
            return false;
        fine = confine;
        return true;
    });
    return std::string(testo.substr(0, fine));
}

std::string senzaSpaziAiBordi(std::string_view testo) {
    const auto n = static_cast<std::int32_t>(testo.size());
    std::int32_t inizio = 0;
    while (inizio < n) {
        std::int32_t i = inizio;
        UChar32 c;
        U8_NEXT(testo.data(), i, n, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        inizio = i;
    }
    std::int32_t fine = n;
    while (fine > inizio) {
        std::int32_t i = fine;
        UChar32 c;
        U8_PREV(testo.data(), 0, i, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        fine = i;
    }
    return std::string(
        testo.substr(static_cast<std::size_t>(inizio), static_cast<std::size_t>(fine - inizio)));
}

} // namespace orvanto::Grafemi
