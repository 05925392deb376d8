#pragma once

#include "screen/MotoreSchermo.hpp"

#include <string>
#include <vector>

namespace orvanto {

// The engine as a window sees it, for window tests: its state, list,
// notice and session fields set by hand (each change told to the observers
// as the engine's own), and every action the windows call recorded by name
// instead of done. Nothing opens: no listener, no discovery, no dial.
class TestMotoreSchermo final : public MotoreSchermo {
  public:
    // Settings in `deposito`, observers told on `principale`.
    TestMotoreSchermo(WorkQueue& principale, Defaults& deposito);

    // "accendi", "estendi Studio aMano", "automatico false", ... in call order.
    std::vector<std::string> azioni;

    void impostaStato(StatoSchermo stato);
    void impostaTrovati(std::vector<DispositivoSchermo> trovati);
    void impostaAvviso(std::optional<Avviso> avviso);
    // A running session with `nome`; ends with impostaStato.
    void impostaSessione(const std::string& nome, bool estendo, std::optional<TipoCollegamento> strada);
    void impostaEsteso(std::optional<std::string> dispositivo, std::optional<std::string> nome,
                       std::optional<std::string> chiave, std::optional<Percorso> percorso);
    void impostaRitmo(bool affanno, std::optional<Ritmo> ritmo);
    void impostaRichiesta(std::optional<std::string> servizio, std::optional<std::string> codice, bool cifre,
                          int tentativi);
    void impostaReteLocaleNegata(bool valore);
    void impostaUltimoMonitor(std::optional<std::string> id);
    // The screen a return after sleep is bringing back.
    void impostaRitorno(std::optional<DispositivoSchermo> dispositivo);
    void impostaPorta(std::uint16_t porta);
    void impostaAcceso(bool valore);
    void impostaWiFi(bool valore);
    void impostaPuoEstendere(bool valore);

    void avvia() override;
    void termina() override;
    void accendi() override;
    void spegni() override;
    void automatico(bool valore) override;
    bool automatico() const override { return automatico_; }
    void wifiAmmesso(bool valore) override;
    bool wifiAmmesso() const override { return wifi_; }
    bool acceso() const override { return acceso_; }
    bool puoEstendere() const override { return puoEstendere_; }
    std::uint16_t porta() const override { return porta_; }
    void estendi(const DispositivoSchermo& dispositivo, bool aMano) override;
    void annulla() override;
    void ferma() override;
    void annullaRitorno(const std::string& motivo) override;
    void cambiaStrada(TipoCollegamento tipo) override;
    void segnalaRitmo(bool affanno, int disegnati, int decodificati) override;
    void altroRuoloPartito() override;
    void ruoloFermato() override;
    std::optional<DispositivoSchermo> dispositivoInRitorno() const override { return ritorno_; }

  private:
    void segna(std::string azione);

    std::uint16_t porta_ = 0;
    bool acceso_ = true;
    bool automatico_ = true;
    bool wifi_ = true;
    bool puoEstendere_ = true;
    std::optional<DispositivoSchermo> ritorno_;
};

} // namespace orvanto
