#pragma once

#include "audio/AmbienteAudioSessione.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanto {

class DispatchTimer;
class WorkQueue;

// The system sound of one screen session, on the sender: sends it to the
// receiver when the user chose the other machine for the device, keeps it
// here otherwise, mutes this machine only while the other one plays it,
// and tells every decision in the engine's log. Lives on the main queue:
// its operations, its timer and every completion run there.
class AudioDiSessione : public std::enable_shared_from_this<AudioDiSessione> {
public:
    using Registra = std::function<void(const std::string&)>;

    // The previous policy when it serves the same device, phone flag and key
    // (only its port changes), else a new one; the previous then ends.
    static std::shared_ptr<AudioDiSessione> perSessione(std::shared_ptr<AudioDiSessione> precedente,
                                                        std::optional<Crypto::SymmetricKey> chiave,
                                                        std::optional<std::uint16_t> porta,
                                                        std::optional<std::string> dispositivo, bool telefono,
                                                        AmbienteAudioSessione ambiente, Registra log);
    ~AudioDiSessione();
    AudioDiSessione(const AudioDiSessione&) = delete;
    AudioDiSessione& operator=(const AudioDiSessione&) = delete;

    // The video goes to `ip` and leaves from `sorgente`.
    void videoPartito(const std::string& ip, std::optional<std::string> sorgente);
    // The user chose (again) where the device's sound plays.
    void sceltaCambiata();
    // Capture and sending stop; the session goes on.
    void interrompi(const std::string& motivo);
    // For good.
    void finisci(const std::string& motivo);

    // Why the sound stays here; none: it may go.
    std::optional<std::string> motivoPerNonMandare() const;

private:
    struct Chiave {};

public:
    AudioDiSessione(Chiave, std::optional<Crypto::SymmetricKey> chiave, std::optional<std::uint16_t> porta,
                    std::optional<std::string> dispositivo, bool telefono, AmbienteAudioSessione ambiente,
                    Registra log);

private:
    struct Destinazione {
        std::string ip;
        std::optional<std::string> sorgente;
        bool operator==(const Destinazione&) const = default;
    };

    bool sceltoAltroMac() const;
    bool vuoleAltroMac() const;
    void cambiaPorta(std::optional<std::uint16_t> porta);
    void valuta();
    void avvia();
    void fermaCattura(const std::string& motivo);
    void lasciaCattura();
    void aggiornaOrologio();
    void giro();
    void regolaMuto(double adesso);
    void esitoMuto(std::int64_t uso, bool muto, bool riuscito);
    std::string rigaDiStato() const;
    void avviaProva();
    void fermaProva();
    void catturaNonParte(std::int64_t uso, const std::string& testo);
    void provaNonParte(std::int64_t uso, const std::string& testo);
    CatturaPerSessione::SuNota notaVersoIlLog();
    void log(const std::string& riga) const;

    std::optional<Crypto::SymmetricKey> chiave_;
    std::optional<std::uint16_t> porta_;
    std::optional<std::string> dispositivo_;
    bool telefono_;
    AmbienteAudioSessione ambiente_;
    Registra log_;
    WorkQueue& codaCatture_;
    std::optional<Destinazione> destinazione_;
    std::shared_ptr<InvioPerSessione> invio_;
    std::shared_ptr<CatturaPerSessione> cattura_;
    bool finita_ = false;
    bool avvioFallito_ = false;
    std::int64_t uso_ = 0;
    std::unique_ptr<DispatchTimer> orologio_;
    std::optional<double> passoOrologio_;
    bool mutoInVolo_ = false;
    double prossimoTentativoMuto_;
    double ultimoRegistro_ = 0;
    double ultimoPermesso_ = 0;
    double ultimaAttesa_;
    bool suonoRicordato_ = false;
    std::optional<std::string> ultimoMotivoDetto_;
    std::shared_ptr<CatturaPerSessione> prova_;
    double provaFinoA_ = 0;
};

} // namespace orvanto
