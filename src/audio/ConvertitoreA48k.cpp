#include "audio/ConvertitoreA48k.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>
#include <tuple>
#include <vector>

namespace orvanto {

namespace {

// I0(x) by its power series; 16 = beta^2 / 4 for the window's own beta.
double besselI0(double x) {
    const double quartoQuadrato = x * x / 4.0;
    double somma = 1.0;
    double termine = 1.0;
    for (int i = 1; i <= 199; ++i) {
        termine *= quartoQuadrato / (static_cast<double>(i) * i);
        somma += termine;
        if (termine < 1e-17 * somma) {
            break;
        }
    }
    return somma;
}

float* zeri(std::unique_ptr<float[]>& buffer, std::size_t quanti) {
    buffer = std::make_unique<float[]>(quanti); // value-initialised: zeros
    return buffer.get();
}

} // namespace

std::unique_ptr<ConvertitoreA48k> ConvertitoreA48k::crea(int pezzoMassimo, double frequenza) {
    if (pezzoMassimo <= 0 || !std::isfinite(frequenza) || frequenza < 7'999.5 || frequenza > 768'000.5) {
        return nullptr;
    }
    const int intera = static_cast<int>(std::round(frequenza));
    return std::unique_ptr<ConvertitoreA48k>(new ConvertitoreA48k(pezzoMassimo, intera));
}

std::pair<std::int64_t, std::int64_t> ConvertitoreA48k::frazione(std::int64_t a, std::int64_t b) {
    const std::int64_t g = std::gcd(a, b);
    if (a / g <= suMassimo) {
        return {a / g, b / g};
    }
    double x = static_cast<double>(a) / static_cast<double>(b);
    std::int64_t p1 = 1, p2 = 0, q1 = 0, q2 = 1;
    std::int64_t p = 0, q = 0;
    for (int termini = 0; termini < 40; ++termini) {
        const double t = std::floor(x);
        const auto ti = static_cast<std::int64_t>(t);
        p = ti * p1 + p2;
        q = ti * q1 + q2;
        if (p > suMassimo || q < 1) {
            return {p1, q1};
        }
        if (x - t < 1e-12) {
            return {p, q};
        }
        x = 1.0 / (x - t);
        p2 = p1;
        p1 = p;
        q2 = q1;
        q1 = q;
    }
    return {p, q};
}

ConvertitoreA48k::ConvertitoreA48k(int pezzoMassimo, int frequenzaIngresso)
    : frequenzaIngresso_(frequenzaIngresso), identico_(frequenzaIngresso == frequenzaUscita),
      pezzoMassimo_(pezzoMassimo) {
    if (identico_) {
        capienzaUscita_ = pezzoMassimo + 6;
    } else {
        std::tie(su_, giu_) = frazione(frequenzaUscita, frequenzaIngresso);
        const double rapporto = std::max(static_cast<double>(frequenzaIngresso) / frequenzaUscita, 1.0);
        prese_ = 2 * static_cast<int>(std::ceil(rapporto * 32.0));
        capienzaUscita_ = static_cast<int>(std::ceil(static_cast<double>(su_) * (pezzoMassimo + prese_ + 2) /
                                                     static_cast<double>(giu_))) +
                          4;
    }
    capienzaStoria_ = pezzoMassimo + prese_ + 2;
    zeri(uscitaS_, static_cast<std::size_t>(capienzaUscita_));
    zeri(uscitaD_, static_cast<std::size_t>(capienzaUscita_));
    zeri(storiaS_, static_cast<std::size_t>(capienzaStoria_));
    zeri(storiaD_, static_cast<std::size_t>(capienzaStoria_));
    zeri(coefficienti_, static_cast<std::size_t>(std::max<std::int64_t>(su_ * prese_, 1)));
    if (!identico_) {
        riempiCoefficienti();
    }
    azzera();
}

void ConvertitoreA48k::riempiCoefficienti() {
    const int h = prese_ / 2;
    constexpr double beta = 8.0;
    const double i0Beta = besselI0(beta);
    const double taglio = 0.92 * std::min(static_cast<double>(frequenzaUscita) / frequenzaIngresso_, 1.0);
    std::vector<double> riga(static_cast<std::size_t>(prese_));
    for (std::int64_t p = 0; p < su_; ++p) {
        const double frac = static_cast<double>(p) / static_cast<double>(su_);
        double somma = 0.0;
        for (int k = 0; k < prese_; ++k) {
            const double t = frac - k + (h - 1);
            const double u = t / h;
            double presa = 0.0;
            if (std::abs(u) <= 1.0) {
                const double w = besselI0(beta * std::sqrt(1.0 - u * u)) / i0Beta;
                const double x = std::numbers::pi * taglio * t;
                const double sinc = std::abs(x) < 1e-12 ? 1.0 : std::sin(x) / x;
                presa = sinc * taglio * w;
            }
            riga[static_cast<std::size_t>(k)] = presa;
            somma += presa;
        }
        float* destinazione = coefficienti_.get() + p * prese_;
        for (int k = 0; k < prese_; ++k) {
            destinazione[k] = somma == 0.0 ? 0.0f : static_cast<float>(riga[static_cast<std::size_t>(k)] / somma);
        }
    }
}

void ConvertitoreA48k::azzera() {
    const int a = (identico_ || prese_ < 2) ? 0 : prese_ / 2 - 1;
    inStoria_ = a;
    baseStoria_ = -a;
    std::fill_n(storiaS_.get(), capienzaStoria_, 0.0f);
    std::fill_n(storiaD_.get(), capienzaStoria_, 0.0f);
    prossimaIntera_ = 0;
    prossimaFase_ = 0;
    ingressiTotali_ = 0;
    usciteTotali_ = 0;
}

int ConvertitoreA48k::converti(const float* sinistro, const float* destro, int passo, int quanti) {
    if (quanti < 1 || quanti > pezzoMassimo_ || passo < 1) {
        return 0;
    }
    ingressiTotali_ += quanti;
    if (identico_) {
        for (int i = 0; i < quanti; ++i) {
            uscitaS_[i] = sinistro[static_cast<std::ptrdiff_t>(i) * passo];
            uscitaD_[i] = destro[static_cast<std::ptrdiff_t>(i) * passo];
        }
        usciteTotali_ += quanti;
        return quanti;
    }
    for (int i = 0; i < quanti; ++i) {
        storiaS_[inStoria_ + i] = sinistro[static_cast<std::ptrdiff_t>(i) * passo];
        storiaD_[inStoria_ + i] = destro[static_cast<std::ptrdiff_t>(i) * passo];
    }
    inStoria_ += quanti;
    const std::int64_t h = prese_ / 2;
    const std::int64_t ultimo = baseStoria_ + inStoria_ - 1;
    int j = 0;
    for (; prossimaIntera_ + h <= ultimo && j < capienzaUscita_; ++j) {
        const std::int64_t inizio = prossimaIntera_ - h + 1 - baseStoria_;
        const float* riga = coefficienti_.get() + prossimaFase_ * prese_;
        const float* s = storiaS_.get() + inizio;
        const float* d = storiaD_.get() + inizio;
        float accS = 0.0f;
        float accD = 0.0f;
        for (int k = 0; k < prese_; ++k) {
            accS += riga[k] * s[k];
            accD += riga[k] * d[k];
        }
        uscitaS_[j] = accS;
        uscitaD_[j] = accD;
        prossimaFase_ += giu_;
        prossimaIntera_ += prossimaFase_ / su_;
        prossimaFase_ %= su_;
    }
    const std::int64_t primoNecessario = prossimaIntera_ - h + 1;
    if (primoNecessario > baseStoria_) {
        const std::int64_t via = primoNecessario - baseStoria_;
        const auto restano = static_cast<int>(std::max<std::int64_t>(inStoria_ - via, 0));
        if (restano > 0) {
            std::memmove(storiaS_.get(), storiaS_.get() + via, sizeof(float) * static_cast<std::size_t>(restano));
            std::memmove(storiaD_.get(), storiaD_.get() + via, sizeof(float) * static_cast<std::size_t>(restano));
        }
        inStoria_ = restano;
        baseStoria_ = primoNecessario;
    }
    usciteTotali_ += j;
    return j;
}

} // namespace orvanto
