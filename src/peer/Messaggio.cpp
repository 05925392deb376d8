#include "peer/Messaggio.hpp"

#include "foundation/stream/ByteOrder.hpp"

#include <bit>
#include <cmath>

namespace orvanto {
namespace {

constexpr float limiteIntero = 16'777'216.0f; // 2^24: every whole float below it is exact

// A whole number in [0, 2^24), else none.
std::optional<int> intero(float v) {
    if (!(v >= 0.0f) || v >= limiteIntero || std::trunc(v) != v) return std::nullopt;
    return static_cast<int>(v);
}

} // namespace

std::optional<TipoMessaggio> tipoMessaggioDa(std::uint8_t numero) {
    if ((numero >= 1 && numero <= 16) || numero == 18 || numero == 19) return static_cast<TipoMessaggio>(numero);
    return std::nullopt;
}

std::optional<SottotipoTocco> sottotipoToccoDa(std::uint16_t numero) {
    if (numero >= 1 && numero <= 4) return static_cast<SottotipoTocco>(numero);
    return std::nullopt;
}

std::optional<SottotipoVista> sottotipoVistaDa(std::uint8_t numero) {
    if (numero >= 1 && numero <= 4) return static_cast<SottotipoVista>(numero);
    return std::nullopt;
}

std::optional<StatoVista> statoVistaDa(std::uint8_t numero) {
    if (numero <= 4) return static_cast<StatoVista>(numero);
    return std::nullopt;
}

std::optional<MotivoVista> motivoVistaDa(std::uint16_t codice) {
    switch (codice) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 20:
    case 21:
        return static_cast<MotivoVista>(codice);
    default:
        return std::nullopt;
    }
}

std::array<std::uint8_t, Messaggio::lunghezza> Messaggio::codifica() const {
    std::array<std::uint8_t, lunghezza> dati{};
    dati[0] = static_cast<std::uint8_t>(tipo);
    dati[1] = giu;
    ByteOrder::write16(&dati[2], codice);
    ByteOrder::write32(&dati[4], flag);
    ByteOrder::write32(&dati[8], std::bit_cast<std::uint32_t>(x));
    ByteOrder::write32(&dati[12], std::bit_cast<std::uint32_t>(y));
    ByteOrder::write32(&dati[16], std::bit_cast<std::uint32_t>(a));
    ByteOrder::write32(&dati[20], std::bit_cast<std::uint32_t>(b));
    ByteOrder::write32(&dati[24], seq);
    return dati;
}

std::optional<Messaggio> Messaggio::decodifica(std::span<const std::uint8_t> dati) {
    if (dati.size() < lunghezza) return std::nullopt;
    auto tipo = tipoMessaggioDa(dati[0]);
    if (!tipo) return std::nullopt;
    const std::uint8_t* p = dati.data();
    return Messaggio{*tipo,
                     p[1],
                     ByteOrder::read16(p + 2),
                     ByteOrder::read32(p + 4),
                     std::bit_cast<float>(ByteOrder::read32(p + 8)),
                     std::bit_cast<float>(ByteOrder::read32(p + 12)),
                     std::bit_cast<float>(ByteOrder::read32(p + 16)),
                     std::bit_cast<float>(ByteOrder::read32(p + 20)),
                     ByteOrder::read32(p + 24)};
}

bool Messaggio::operator==(const Messaggio& altro) const {
    return codifica() == altro.codifica();
}

Messaggio Messaggio::vistaAccendi(std::uint16_t porta, std::uint32_t schermo, int larghezza, int altezza,
                                  bool hevc) {
    return Messaggio{TipoMessaggio::vista,
                     static_cast<std::uint8_t>(SottotipoVista::accendi),
                     porta,
                     schermo,
                     static_cast<float>(larghezza),
                     static_cast<float>(altezza),
                     hevc ? 1.0f : 0.0f};
}

Messaggio Messaggio::vistaScegli(std::uint32_t schermo) {
    return Messaggio{TipoMessaggio::vista, static_cast<std::uint8_t>(SottotipoVista::scegli), 0, schermo};
}

Messaggio Messaggio::vistaSpegni() {
    return Messaggio{TipoMessaggio::vista, static_cast<std::uint8_t>(SottotipoVista::spegni)};
}

Messaggio Messaggio::vistaKeyframe() {
    return Messaggio{TipoMessaggio::vista, static_cast<std::uint8_t>(SottotipoVista::keyframe)};
}

Messaggio Messaggio::statoVista(StatoVista stato, MotivoVista motivo, std::uint32_t schermo, int larghezza,
                                int altezza, bool hevc, int fotogrammi) {
    return Messaggio{TipoMessaggio::statoVista,
                     static_cast<std::uint8_t>(stato),
                     static_cast<std::uint16_t>(motivo),
                     schermo,
                     static_cast<float>(larghezza),
                     static_cast<float>(altezza),
                     hevc ? 1.0f : 0.0f,
                     static_cast<float>(fotogrammi)};
}

std::optional<RichiestaVista> RichiestaVista::leggi(const Messaggio& m) {
    if (m.tipo != TipoMessaggio::vista) return std::nullopt;
    auto sottotipo = sottotipoVistaDa(m.giu);
    if (!sottotipo) return std::nullopt;
    switch (*sottotipo) {
    case SottotipoVista::accendi: {
        auto larghezza = intero(m.x);
        auto altezza = intero(m.y);
        if (m.codice == 0 || !larghezza || !altezza || *larghezza < 160 || *larghezza > 7680 ||
            *altezza < 90 || *altezza > 4320)
            return RichiestaVista{NonValida{}};
        return RichiestaVista{Accendi{m.codice, m.flag, *larghezza, *altezza, m.a == 1.0f}};
    }
    case SottotipoVista::spegni:
        return RichiestaVista{Spegni{}};
    case SottotipoVista::scegli:
        return RichiestaVista{Scegli{m.flag}};
    case SottotipoVista::keyframe:
        return RichiestaVista{Keyframe{}};
    }
    return std::nullopt;
}

std::optional<StatoVistaLetto> StatoVistaLetto::leggi(const Messaggio& m) {
    if (m.tipo != TipoMessaggio::statoVista) return std::nullopt;
    return StatoVistaLetto{statoVistaDa(m.giu),
                           m.codice,
                           m.flag,
                           intero(m.x).value_or(0),
                           intero(m.y).value_or(0),
                           m.a == 1.0f,
                           intero(m.b).value_or(0)};
}

} // namespace orvanto
