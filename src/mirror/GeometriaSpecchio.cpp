#include "mirror/GeometriaSpecchio.hpp"

#include <algorithm>
#include <cmath>

namespace orvanto {

namespace {

constexpr double quotaAltezza = 0.94;
constexpr double quotaLarghezza = 0.9;
constexpr double scostamentoTondo = 6;

} // namespace

std::optional<GeometriaSpecchio> GeometriaSpecchio::calcola(const Richiesta& r) {
    if (r.visibileLarghezza <= 0 || r.visibileAltezza <= 0) return std::nullopt;
    const ModelloSpecchio& m = r.modello;
    const double pw = r.larghezza > 0 ? r.larghezza : 1170;
    const double ph = r.altezza > 0 ? r.altezza : 2532;
    const double vh = r.visibileAltezza;
    const double vw = r.visibileLarghezza;

    GeometriaSpecchio g;
    g.orizzontale = pw > ph;
    const double a = r.grandezza * vh;
    double w = g.orizzontale ? a : pw * a / ph;
    double h = g.orizzontale ? ph * a / pw : a;
    if (const double prima = std::min(w, h); h + 2 * prima * m.sopraSotto > quotaAltezza * vh) {
        h = quotaAltezza * vh - 2 * prima * m.sopraSotto;
        w = pw * h / ph;
    }
    if (w > quotaLarghezza * vw) {
        w = quotaLarghezza * vw;
        h = ph * w / pw;
    }
    const double s = std::min(w, h);
    g.lato = s;
    const double b = s * (g.orizzontale ? m.sopraSotto : m.lati);
    const double t = s * (g.orizzontale ? m.lati : m.sopraSotto);
    const double bw = w + 2 * b;
    const double bh = h + 2 * t;
    g.larghezzaFinestra = bw + 2 * margine;
    g.altezzaFinestra = bh + 2 * margine;

    // Worked out with the origin at the bottom left, then turned over.
    const double altezzaTotale = g.altezzaFinestra;
    const auto capovolto = [altezzaTotale](RettangoloSpecchio x) {
        x.y = altezzaTotale - x.y - x.altezza;
        return x;
    };

    const RettangoloSpecchio c{margine, margine, bw, bh};
    g.cornice = {capovolto(c), m.tastoHome ? 0.12 * s : s * m.lati + s * m.raggio};
    const RettangoloSpecchio sc{margine + b, margine + t, w, h};
    g.schermo = {capovolto(sc), s * m.raggio};

    const double l = m.larghezzaTacca * s;
    if (m.tacca == TaccaSpecchio::tacca) {
        const double d = 0.082 * s;
        const RettangoloSpecchio forma =
            g.orizzontale ? RettangoloSpecchio{sc.x - 20, sc.centroY() - l / 2, d + 20, l}
                          : RettangoloSpecchio{sc.centroX() - l / 2, sc.sotto() - d, l, d + 20};
        g.tacca = FormaArrotondata{capovolto(forma), 0.45 * d};
    } else if (m.tacca == TaccaSpecchio::isola) {
        const double i = 0.094 * s;
        const double gap = 0.028 * s;
        const RettangoloSpecchio forma =
            g.orizzontale ? RettangoloSpecchio{sc.x + gap, sc.centroY() - l / 2, i, l}
                          : RettangoloSpecchio{sc.centroX() - l / 2, sc.sotto() - gap - i, l, i};
        g.tacca = FormaArrotondata{capovolto(forma), i / 2};
    }

    if (m.tastoHome) {
        const double d = s * (m.iPhone ? 0.15 : 0.06);
        const double cx = g.orizzontale ? c.destra() - 0.5 * s * m.sopraSotto : c.centroX();
        const double cy = g.orizzontale ? c.centroY() : c.y + 0.5 * s * m.sopraSotto;
        g.tastoHome = capovolto({cx - d / 2, cy - d / 2, d, d});
    }

    if (!g.orizzontale && m.iPhone) {
        const double alto = c.sotto();
        const double ch = c.altezza;
        const auto tasto = [&](double x, double dalBasso, double quota) {
            g.tasti.push_back({capovolto({x, alto - dalBasso * ch, 3.5, quota * ch}), 1});
        };
        tasto(c.x - 2.5, 0.215, 0.045);
        tasto(c.x - 2.5, 0.325, 0.085);
        tasto(c.x - 2.5, 0.425, 0.085);
        tasto(c.destra() - 1, 0.33, 0.13);
    }

    g.etichetta = capovolto({sc.x + 16, sc.centroY() - 66, w - 32, 96});

    const double delta = diametroTondo;
    const double raggio = s * m.raggio;
    const double minimo = scostamentoTondo + delta / 2;
    const double k = std::max(minimo, raggio - (raggio - minimo) / std::sqrt(2.0));
    const double x =
        r.destraSinistra ? std::floor(sc.destra() - k - delta / 2) : std::ceil(sc.x + k - delta / 2);
    const double y = std::floor(sc.sotto() - k - delta / 2);
    g.tondo = capovolto({x, y, delta, delta});
    return g;
}

bool GeometriaSpecchio::escCiSta(double larghezzaSchermo, double larghezzaTesto, double larghezzaRiga) {
    return larghezzaSchermo >= std::max(larghezzaTesto, larghezzaRiga) + 24;
}

GeometriaSpecchio::Pannello GeometriaSpecchio::pannello(const RettangoloSpecchio& etichetta,
                                                        double testoLarghezza, double testoAltezza,
                                                        std::optional<std::pair<double, double>> riga) {
    const double tw = std::min(testoLarghezza, etichetta.larghezza);
    const double th = std::min(testoAltezza, etichetta.altezza);
    const RettangoloSpecchio testo{etichetta.centroX() - tw / 2, etichetta.y, tw, th};
    Pannello p;
    double sinistra = testo.x;
    double destra = testo.destra();
    double sotto = testo.sotto();
    if (riga) {
        const RettangoloSpecchio r{std::round(etichetta.centroX() - riga->first / 2),
                                   std::round(testo.sotto() + 8), riga->first, riga->second};
        sinistra = std::min(sinistra, r.x);
        destra = std::max(destra, r.destra());
        sotto = std::max(sotto, r.sotto());
        p.riga = r;
    }
    p.fondo = {sinistra - 12, testo.y - 8, destra - sinistra + 24, sotto - testo.y + 16};
    return p;
}

} // namespace orvanto
