#pragma once

#include "platform/dispatch/Clock.hpp"
#include "sender/GuardianoCattura.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvanto {

class Displays;
class LoginSession;
class WorkQueue;

// The sender's guard of a capture that starts and then delivers nothing:
// it ties the capture's first sample to the connection steps, and without
// one asks GuardianoCattura, round after round, whether to wait longer,
// restart the capture once, or give up and close the extended screen.
//
// Main queue only. Every handler carries the session it was armed for and
// does nothing once the sender's session has moved on. Held in a
// shared_ptr: its timers and answers hold it weakly.
class GuardiaCattura : public std::enable_shared_from_this<GuardiaCattura> {
public:
    // What the restart's line says of the virtual display.
    struct StatoSchermo {
        std::optional<std::int64_t> larghezza;
        std::optional<std::int64_t> altezza;
        bool addormentato = false;
        bool duplicato = false;
    };

    struct Dipendenze {
        WorkQueue* principale = nullptr;
        std::function<std::uint64_t()> sessioneCorrente;
        std::function<bool()> captureStarted;
        std::function<GuardianoCattura::Condizioni()> condizioniAdesso;
        // GuardianoCattura::Orologi::adesso in the sender.
        std::function<GuardianoCattura::Orologi()> orologi;
        // Samples of the capture's current flow, answered on the main queue.
        std::function<void(std::function<void(std::int64_t)>)> leggiCampioni;
        // The capture's current flow number.
        std::function<std::int64_t()> flussoAttuale;
        // Restarts the capture as a new flow; the answer (an error's
        // description, or none) comes on the main queue.
        std::function<void(std::function<void(std::optional<std::string>)>)> riavvia;
        std::function<void()> fermaCattura;
        std::function<StatoSchermo()> statoSchermo;
        std::function<bool()> permessoRegistrazione;
        // The capture delivers: the capture and streaming steps are done.
        std::function<void(const std::string& destIP)> catturaRiuscita;
        // Given up: the capture and streaming steps failed, the transmission stops.
        std::function<void()> chiusa;
        std::function<void(std::string_view)> registra;
    };

    static std::shared_ptr<GuardiaCattura> create(Dipendenze dipendenze);

    // Locked and at the console as the login session says (normal when it
    // says nothing), awake as the monitors' power says.
    static GuardianoCattura::Condizioni condizioniAdesso(LoginSession& sessione, Displays& displays);

    GuardiaCattura(const GuardiaCattura&) = delete;
    GuardiaCattura& operator=(const GuardiaCattura&) = delete;

    // A new guard for the capture started in `sessione`.
    void crea(std::uint64_t sessione);
    // The capture's first sample of flow `flusso`, `millisecondi` after its start.
    void primoCampione(std::uint64_t sessione, std::int64_t flusso, std::int64_t millisecondi);
    // The pipeline is complete.
    void armaGuardia(std::uint64_t sessione, const std::string& destIP);
    // Gives up on the capture.
    void chiudiPerCatturaMuta(std::optional<std::string> dettaglio);
    // No guard any more (the sender's tear-downs).
    void togli() { stato_.reset(); }

    bool esiste() const { return stato_.has_value(); }
    bool riuscitaDetta() const { return stato_ && stato_->riuscitaDetta; }

private:
    struct Stato {
        std::uint64_t sessione = 0;
        std::optional<std::string> destIP;
        bool riuscitaDetta = false;
        bool campioneInAnticipo = false;
        bool riavviata = false;
        std::optional<GuardianoCattura::Fase> fase;
        std::int64_t giro = 0;
        GuardianoCattura::Condizioni inizio;
        GuardianoCattura::Orologi orologi;
        Clock::TimePoint avvio;
        std::set<std::string, std::less<>> rimandiDetti;
    };

    explicit GuardiaCattura(Dipendenze dipendenze);

    bool corrente(std::uint64_t sessione) const;
    bool correnteAlGiro(std::uint64_t sessione, std::int64_t giro) const;
    void programmaControllo();
    void controllaCattura(std::uint64_t sessione, std::int64_t giro);
    void decidiCattura(std::uint64_t sessione, std::int64_t giro, std::int64_t campioni);
    void riavviaCattura();
    void riavviaSuMain(std::uint64_t sessione);
    void riavvioTornato(std::uint64_t sessione, const std::optional<std::string>& errore);
    void sorvegliaRiavvio();
    void controllaRiavvio(std::uint64_t sessione, std::int64_t giro);
    void diciRimando(GuardianoCattura::Motivo motivo, GuardianoCattura::Fase fase);
    void nuovoGiro();
    void dopo(double secondi, std::function<void(GuardiaCattura&)> lavoro);
    void registra(std::string_view testo) const;

    Dipendenze d_;
    std::optional<Stato> stato_;
};

} // namespace orvanto
