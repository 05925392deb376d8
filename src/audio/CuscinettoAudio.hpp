#pragma once

#include "foundation/stream/PacchettoAudio.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace orvanto {

// The receiver's jitter buffer: opened packets in any order and timing in,
// a continuous float stream out. It decides when playback starts, conceals
// missing packets, adapts its depth to the jitter it sees and corrects the
// drift between the two clocks one packet at a time.
//
// It runs on the render thread only, under the render side's lock: nothing
// here locks, allocates, logs or makes a system call. All storage is inside
// the object.
class CuscinettoAudio {
public:
    static constexpr int fotogrammi = static_cast<int>(PacchettoAudio::fotogrammiPerPacchetto);
    static constexpr int posti = 64;
    // 15 ms: on a cable or a quiet network packets come steadily, and a
    // shortfall raises the target where they do not.
    static constexpr int bersaglioMinimo = 3;
    static constexpr int bersaglioMassimo = 28;

    struct Conti {
        std::int64_t inseriti = 0;
        std::int64_t inRitardo = 0;
        std::int64_t doppi = 0;
        std::int64_t troppoAvanti = 0;
        std::int64_t nascosti = 0;
        std::int64_t tolti = 0;
        std::int64_t ripetuti = 0;
        std::int64_t salti = 0;
        std::int64_t svuotamenti = 0;
        std::int64_t partenze = 0;
        std::int64_t saltatiAllaPartenza = 0;
        std::int64_t vuoti = 0;
        std::int64_t salite = 0;
        std::int64_t discese = 0;
        std::int64_t campioniUsciti = 0;
        std::int64_t campioniSuonati = 0;

        bool operator==(const Conti&) const = default;
    };

    enum class Esito { preso, doppio, inRitardo, troppoAvanti };

    Esito inserisci(std::uint64_t contatore, std::uint16_t volume, bool muto,
                    std::span<const std::int16_t, PacchettoAudio::campioni> campioni);
    // Writes exactly n frames into two separate channels; nothing when n < 1.
    void riempi(float* sinistro, float* destro, int n);
    void azzera();

    const Conti& conti() const { return conti_; }
    bool suona() const { return suona_; }
    double mediaMs() const { return suona_ ? media_ / 48.0 : 0.0; }
    int bersaglioMs() const { return bersaglio_ * fotogrammi / 48; }
    std::uint64_t prossimo() const { return prossimo_; }

    // 0 when muted, else (volume / 65535) squared.
    static float guadagnoDi(std::uint16_t volume, bool muto);
    // The target after a shortfall, none when it is already at the cap.
    static std::optional<int> bersaglioAlzato(int bersaglio);
    // The target after a calm window, none when it is already at the floor.
    static std::optional<int> bersaglioAbbassato(int bersaglio);

private:
    struct Posto {
        std::array<std::int16_t, PacchettoAudio::campioni> campioni{};
        std::uint64_t contatoreDi = 0;
        bool pieno = false;
        std::uint16_t volumeDi = 0;
        bool mutoDi = false;
    };

    static int postoDi(std::uint64_t contatore) { return static_cast<int>(contatore % posti); }
    bool presente(std::uint64_t contatore) const;
    bool copertoDaPoco(std::uint64_t contatore) const;
    // The oldest counter a packet being played still reads, none between packets.
    std::optional<std::uint64_t> piuVecchioLetto() const;
    void registraVuoto();
    void nuovaCalma();
    void parti();
    void alConfine();
    int suonaDentro(float* sinistro, float* destro, int quanti);
    void comincia(std::uint64_t a, std::optional<std::uint64_t> b, std::uint64_t v);
    void nascondi();

    std::array<Posto, posti> posti_{};
    std::array<std::uint64_t, posti> copertiContatore_{};
    std::array<std::int64_t, posti> copertiQuando_{};
    int copertiScritti_ = 0;

    bool suona_ = false;
    Conti conti_{};
    int bersaglio_ = bersaglioMinimo;
    std::optional<std::uint64_t> consumatoFino_;
    std::optional<std::uint64_t> massimo_;
    std::optional<std::uint64_t> piuVecchioInAttesa_;
    std::uint64_t prossimo_ = 0;
    int postoA_ = -1;
    int postoB_ = -1;
    bool incrocio_ = false;
    int posizione_ = fotogrammi;
    bool guardatoAvanti_ = true;
    std::optional<std::uint64_t> finale_;
    // The fade envelope in whole steps of 1/96, so that fades are exact.
    int inviluppo_ = 0;
    int inviluppoBersaglio_ = 0;
    float guadagno_ = 0;
    float guadagnoBersaglio_ = 0;
    bool guadagnoPronto_ = false;
    double media_ = 0;
    std::int64_t ultimaCorrezione_ = 0;
    std::optional<std::uint64_t> attesoDopoVuoto_;
    std::int64_t uscitiAlVuoto_ = 0;
    std::int64_t ultimoVuoto_ = -(std::int64_t{1} << 62);
    int daAggiungere_ = 0;
    int daTogliere_ = 0;
    std::int64_t suonatiAInizioCalma_ = 0;
    int margineMinimo_ = std::numeric_limits<int>::max();
};

} // namespace orvanto
