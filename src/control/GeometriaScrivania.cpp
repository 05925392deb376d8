#include "control/GeometriaScrivania.hpp"

#include <algorithm>
#include <cmath>

namespace orvanto::GeometriaScrivania {

namespace {

const Rettangolo* primoCheContiene(Punto punto, std::span<const Rettangolo> rettangoli) {
    for (const auto& rettangolo : rettangoli)
        if (contiene(punto, rettangolo)) return &rettangolo;
    return nullptr;
}

constexpr double passoMassimo = 8;
constexpr double passiAlPiu = 4000;

} // namespace

bool contiene(Punto punto, const Rettangolo& r) {
    return punto.x >= r.minX() && punto.x <= r.maxX() - 1 && punto.y >= r.minY() && punto.y <= r.maxY() - 1;
}

bool contieneAlcuno(Punto punto, std::span<const Rettangolo> rettangoli) {
    return primoCheContiene(punto, rettangoli) != nullptr;
}

Punto bloccaDentro(Punto punto, const Rettangolo& r) {
    return {std::min(std::max(punto.x, r.minX()), r.maxX() - 1), std::min(std::max(punto.y, r.minY()), r.maxY() - 1)};
}

Rettangolo unione(std::span<const Rettangolo> rettangoli) {
    if (rettangoli.empty()) return {};
    double minX = rettangoli.front().minX(), minY = rettangoli.front().minY();
    double maxX = rettangoli.front().maxX(), maxY = rettangoli.front().maxY();
    for (const auto& r : rettangoli.subspan(1)) {
        minX = std::min(minX, r.minX());
        minY = std::min(minY, r.minY());
        maxX = std::max(maxX, r.maxX());
        maxY = std::max(maxY, r.maxY());
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

std::optional<Rettangolo> schermoDi(Punto punto, std::span<const Rettangolo> rettangoli) {
    if (const auto* trovato = primoCheContiene(punto, rettangoli)) return *trovato;
    if (rettangoli.empty()) return std::nullopt;
    return rettangoli.front();
}

Punto sposta(Punto p, double dx, double dy, std::span<const Rettangolo> rettangoli) {
    const double lunghezza = std::sqrt(dx * dx + dy * dy);
    if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(lunghezza) || rettangoli.empty()) return p;
    const double passi = std::clamp(std::ceil(lunghezza / passoMassimo), 1.0, passiAlPiu);
    const double sx = dx / passi, sy = dy / passi;
    for (int i = 0; i < static_cast<int>(passi); ++i) {
        const Punto c{p.x + sx, p.y + sy};
        if (contieneAlcuno(c, rettangoli))
            p = c;
        else if (const auto* r = primoCheContiene({c.x, p.y}, rettangoli))
            p = bloccaDentro(c, *r);
        else if (const auto* r = primoCheContiene({p.x, c.y}, rettangoli))
            p = bloccaDentro(c, *r);
        else
            p = bloccaDentro(c, *schermoDi(p, rettangoli));
    }
    return p;
}

} // namespace orvanto::GeometriaScrivania
