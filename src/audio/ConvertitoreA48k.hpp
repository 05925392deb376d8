#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace orvanto {

// Converts a stereo float stream from the capture's rate to 48 kHz: a
// polyphase windowed-sinc filter (Kaiser window) whose table is computed
// once here, so that converti() only does one dot product per output and
// channel. At exactly 48 kHz it only copies. Everything is allocated by
// crea(); converti() allocates nothing, takes no lock and never blocks: it
// runs on the audio IO thread.
class ConvertitoreA48k {
public:
    static constexpr int frequenzaUscita = 48'000;
    static constexpr std::int64_t suMassimo = 1'024;

    // None when `pezzoMassimo` <= 0 or the rate is not finite or lies
    // outside 7 999.5 ... 768 000.5 Hz.
    static std::unique_ptr<ConvertitoreA48k> crea(int pezzoMassimo, double frequenza);

    // The ratio a / b reduced to a fraction whose numerator is at most
    // suMassimo (the closest continued-fraction convergent when the exact
    // one is larger).
    static std::pair<std::int64_t, std::int64_t> frazione(std::int64_t a, std::int64_t b);

    // Reads frame i at sinistro[i * passo] and destro[i * passo] for i below
    // `quanti` and returns how many outputs it wrote to uscitaS()/uscitaD()
    // (valid until the next call). 0, with nothing changed, when quanti < 1,
    // quanti > pezzoMassimo or passo < 1.
    int converti(const float* sinistro, const float* destro, int passo, int quanti);

    // Forgets the history and the position.
    void azzera();

    const float* uscitaS() const { return uscitaS_.get(); }
    const float* uscitaD() const { return uscitaD_.get(); }
    // The caller may work on the outputs in place until its next call.
    float* uscitaS() { return uscitaS_.get(); }
    float* uscitaD() { return uscitaD_.get(); }
    int frequenzaIngresso() const { return frequenzaIngresso_; }
    int pezzoMassimo() const { return pezzoMassimo_; }
    std::int64_t ingressiTotali() const { return ingressiTotali_; }
    std::int64_t usciteTotali() const { return usciteTotali_; }
    // The filter's half-length, in input samples.
    int ritardo() const { return prese_ / 2; }

    int su() const { return static_cast<int>(su_); }
    int giu() const { return static_cast<int>(giu_); }
    int prese() const { return prese_; }
    int capienzaUscita() const { return capienzaUscita_; }
    int capienzaStoria() const { return capienzaStoria_; }
    int inStoria() const { return inStoria_; }
    std::int64_t prossimaIntera() const { return prossimaIntera_; }
    std::int64_t prossimaFase() const { return prossimaFase_; }

private:
    ConvertitoreA48k(int pezzoMassimo, int frequenzaIngresso);
    void riempiCoefficienti();

    int frequenzaIngresso_;
    std::int64_t su_ = 1;
    std::int64_t giu_ = 1;
    int prese_ = 0;
    bool identico_;
    int pezzoMassimo_;
    int capienzaUscita_ = 0;
    std::unique_ptr<float[]> uscitaS_;
    std::unique_ptr<float[]> uscitaD_;
    std::unique_ptr<float[]> coefficienti_;
    int capienzaStoria_ = 0;
    std::unique_ptr<float[]> storiaS_;
    std::unique_ptr<float[]> storiaD_;
    int inStoria_ = 0;
    std::int64_t baseStoria_ = 0;
    std::int64_t prossimaIntera_ = 0;
    std::int64_t prossimaFase_ = 0;
    std::int64_t ingressiTotali_ = 0;
    std::int64_t usciteTotali_ = 0;
};

} // namespace orvanto
