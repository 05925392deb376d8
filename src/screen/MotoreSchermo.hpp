#pragma once

#include "foundation/AppRole.hpp"
#include "foundation/network/Percorso.hpp"
#include "foundation/network/TipoCollegamento.hpp"
#include "screen/DispositivoSchermo.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

// The screen-session engine: one Mac asks another to be its screen, and the
// roles start and stop through the hooks the application fills. Not built
// yet: it finds nothing, opens no session and only logs that it is missing.
class MotoreSchermo {
public:
    // Another link in use when a screen session is asked for.
    struct ConnessioneInCorso {
        enum class Tipo { controllo, trasferimento };
        Tipo tipo;
        std::string nome; // the other Mac, for controllo

        bool operator==(const ConnessioneInCorso&) const = default;
    };

    static MotoreSchermo& condiviso();

    virtual ~MotoreSchermo() = default;

    std::function<void()> avviaEstensione;
    std::function<void()> avviaRicezione;
    std::function<void()> fermaSessione;
    std::function<std::optional<AppRole>()> ruoloAttuale;
    std::function<std::optional<std::uint32_t>()> schermoVirtualeAttuale;
    std::function<std::optional<ConnessioneInCorso>()> connessioneInCorso;
    std::function<void()> chiudiConnessioneInCorso;
    std::function<void()> riportaIlPuntatore;

    virtual void avvia();
    virtual void altroRuoloPartito();
    virtual void annullaRitorno(const std::string& motivo);
    virtual std::optional<std::vector<std::uint8_t>> chiaveAudio() const;
    virtual void chiudiPerUscita();
    virtual void ferma();
    virtual bool inSessione() const;
    virtual bool prendiRicezioneDelRitorno();
    virtual bool puoEstendere() const;
    virtual void ruoloFinito();
    virtual void segnalaRitmo(bool verdetto, int disegnati, int decodificati);
    virtual std::vector<DispositivoSchermo> trovati() const;

    // The device this Mac extends onto in the running session: its kind
    // ("mac", "iphone", "ipad"), name, settings key, and the path its
    // control channel verified. None while no session runs.
    virtual std::optional<std::string> dispositivoEsteso() const;
    virtual std::optional<std::string> nomeEsteso() const;
    virtual std::optional<std::string> chiaveEstesa() const;
    virtual std::optional<Percorso> percorsoEsteso() const;
    // Whether the session may carry its video over Wi-Fi: Wi-Fi allowed and
    // Lockdown off.
    virtual bool wifiAmmesso() const;
    // The link the video of the session now takes.
    virtual void cambiaStrada(TipoCollegamento tipo);
};

} // namespace orvanto
