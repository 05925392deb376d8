#pragma once

#include "control/MotoreControllo.hpp"

#include <string>
#include <vector>

namespace orvanto {

// The engine as a window sees it, for window tests: its state, list, code,
// counters and flags set by hand (each publication posted as the engine's
// own), its log and stored settings the real ones, and every action the
// windows call recorded by name instead of done.
class TestMotoreControllo final : public MotoreControllo {
  public:
    // Settings in `deposito`, the main queue `principale`; no listener, no
    // discovery, no clipboard, no monitors.
    static std::shared_ptr<TestMotoreControllo> crea(
        WorkQueue& principale, Defaults& deposito, std::function<bool()> lockdown = [] { return false; });

    // "accendi", "comanda Anna", "impostaWiFi true", ... in call order.
    std::vector<std::string> azioni;
    // The log's console lines, in order.
    std::vector<std::string> console;
    // Told each action once recorded, to answer it as the engine would.
    std::function<void(const std::string& azione)> dopoAzione;

    void impostaStato(StatoPonte stato) { assegnaStato(std::move(stato)); }
    // Stores the list and publishes it.
    void impostaTrovati(std::vector<MacDaComandare> trovati);
    void impostaRicercaDa(std::optional<Clock::TimePoint> da) { ricercaDa_ = da; }
    void impostaCodice(std::optional<std::string> codice) { codiceInCorso_ = std::move(codice); }
    void impostaGuasto(std::optional<Guasto> guasto) { guasto_ = guasto; }
    void impostaContatori(int ricevuti, int eseguiti);
    void impostaSospesoPerSchermo(bool valore) { sospesoPerSchermo_ = valore; }
    void impostaDiLa(bool valore) { diLa_ = valore; }
    void impostaAcceso(bool valore) { acceso_ = valore; }
    void impostaVuoleAcceso(bool valore) { vuoleAcceso_ = valore; }
    // The machine's interfaces as the engine reads them (the system's until set).
    void impostaInterfacce(InterfaceInfo interfacce) { a_.interfacce = std::move(interfacce); }

    void accendi() override;
    void spegni() override;
    void spegniDaUtente() override;
    void sospendiPerSchermo() override;
    void riprendiDopoSchermo() override;
    // Stored, not acted on.
    void impostaWiFi(bool valore) override;
    void impostaAutomatico(bool valore) override;
    void impostaAppunti(bool valore) override;
    void avviaVedetta() override;
    void comanda(const MacDaComandare& mac) override;
    void stacca(const std::string& motivo) override;
    BordoDiUscita bordo() const override { return bordo_; }
    void impostaBordo(BordoDiUscita bordo) override;
    void caricaBordo() override;
    void riprendiCursore() override;

    bool diLa() const override { return diLa_; }
    bool acceso() const override { return acceso_; }
    bool vuoleAcceso() const override { return vuoleAcceso_; }

  private:
    using MotoreControllo::MotoreControllo;
    void fatto(std::string azione);

    bool diLa_ = false;
    bool acceso_ = false;
    bool vuoleAcceso_ = true;
    BordoDiUscita bordo_ = BordoDiUscita::destro;
};

} // namespace orvanto
