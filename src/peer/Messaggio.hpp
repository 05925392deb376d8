#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

namespace orvanto {

// The wire number of a control record's type.
enum class TipoMessaggio : std::uint8_t {
    movimento = 1,
    pulsante = 2,
    rotella = 3,
    tasto = 4,
    modificatori = 5,
    confine = 6,
    battito = 7,
    saluto = 8,
    rilasciaTutto = 9,
    appunti = 10,  // payload kind, never a record
    identita = 11, // payload kind, never a record
    schermo = 12,
    scrivania = 13,
    tocco = 14,
    vista = 15,
    statoVista = 16,
    schermiVista = 18, // payload kind, never a record
    // Whether the sender takes clipboard texts now: `giu` 1 yes, 0 no. Peers
    // that do not know it skip it, and go on sending.
    appuntiAccolti = 19,
};
std::optional<TipoMessaggio> tipoMessaggioDa(std::uint8_t numero);

// The phase of a touch, carried in `codice` of a `tocco` record.
enum class SottotipoTocco : std::uint16_t { inizio = 1, muovi = 2, pulsante = 3, fine = 4 };
std::optional<SottotipoTocco> sottotipoToccoDa(std::uint16_t numero);

// A view request's kind, carried in `giu` of a `vista` record.
enum class SottotipoVista : std::uint8_t { accendi = 1, spegni = 2, scegli = 3, keyframe = 4 };
std::optional<SottotipoVista> sottotipoVistaDa(std::uint8_t numero);

// The state of the view, carried in `giu` of a `statoVista` record.
enum class StatoVista : std::uint8_t { nonDisponibile = 0, disponibile = 1, accesa = 2, no = 3, fermata = 4 };
std::optional<StatoVista> statoVistaDa(std::uint8_t numero);

// Why the view is in its state, carried in `codice` of a `statoVista` record.
enum class MotivoVista : std::uint16_t {
    nessuno = 0,
    sistemaVecchio = 1,
    permesso = 2,
    bloccato = 3,
    codificatore = 6,
    nonOfferto = 7,
    catturaFermata = 8,
    videoNonArriva = 9,
    guasto = 10,
    richiestaNonValida = 11,
    nonTrovatoSiVedeIlPrincipale = 20,
    sparitoSiVedeIlPrincipale = 21,
};
// A code outside the table is no reason.
std::optional<MotivoVista> motivoVistaDa(std::uint16_t codice);

// The fixed 32-byte control record: big-endian fields, floats as their
// IEEE-754 single-precision bits, bytes 28-31 zero.
struct Messaggio {
    static constexpr std::size_t lunghezza = 32;

    TipoMessaggio tipo;
    std::uint8_t giu = 0;
    std::uint16_t codice = 0;
    std::uint32_t flag = 0;
    float x = 0;
    float y = 0;
    float a = 0;
    float b = 0;
    std::uint32_t seq = 0; // stamped by the channel when it sends the record

    std::array<std::uint8_t, lunghezza> codifica() const;
    // The record of the first 32 bytes; none when shorter or of no known type.
    static std::optional<Messaggio> decodifica(std::span<const std::uint8_t> dati);

    // The view requests of the commanding device.
    static Messaggio vistaAccendi(std::uint16_t porta, std::uint32_t schermo, int larghezza, int altezza,
                                  bool hevc);
    static Messaggio vistaScegli(std::uint32_t schermo);
    static Messaggio vistaSpegni();
    static Messaggio vistaKeyframe();
    // The state report the viewed machine sends.
    static Messaggio statoVista(StatoVista stato, MotivoVista motivo, std::uint32_t schermo, int larghezza,
                                int altezza, bool hevc, int fotogrammi);

    // Field by field on the bits of the floats, so a record equals its round trip.
    bool operator==(const Messaggio& altro) const;
};

// A view request as the viewed machine reads it.
struct RichiestaVista {
    struct Accendi {
        std::uint16_t porta;
        std::uint32_t schermo;
        int larghezza;
        int altezza;
        bool hevc;
        bool operator==(const Accendi&) const = default;
    };
    struct Scegli {
        std::uint32_t schermo;
        bool operator==(const Scegli&) const = default;
    };
    struct Spegni {
        bool operator==(const Spegni&) const = default;
    };
    struct Keyframe {
        bool operator==(const Keyframe&) const = default;
    };
    struct NonValida {
        bool operator==(const NonValida&) const = default;
    };

    std::variant<Accendi, Scegli, Spegni, Keyframe, NonValida> caso;
    bool operator==(const RichiestaVista&) const = default;

    // None for a record of another type or an unknown request kind.
    static std::optional<RichiestaVista> leggi(const Messaggio& messaggio);
};

// A view state report as the commanding device reads it.
struct StatoVistaLetto {
    std::optional<StatoVista> stato;
    std::uint16_t motivo = 0; // the wire code as it came
    std::uint32_t schermo = 0;
    int larghezza = 0;
    int altezza = 0;
    bool hevc = false;
    int fotogrammi = 0;
    bool operator==(const StatoVistaLetto&) const = default;

    static std::optional<StatoVistaLetto> leggi(const Messaggio& messaggio);
};

} // namespace orvanto
